#pragma once

#include "catalogue/grid_list_form.h"
#include "shop/permissions.h"

class QDateEdit;
class QLabel;
class QLineEdit;

// The cash list "現金管理列表": the movements of cash into and out of the till outside sales over a date range,
// oldest first, filtered by remark, with the till balance beside "現金結餘:". It adds, changes and deletes them
// through TCashForm; each keeps the till (Config's cash) in step in the same commit and then opens the drawer.
// It prints in portrait and has no export. Every refresh ends with a commit, so no lock is held while the user
// looks at the list. Texts are Big5 in the records, Unicode here. User-interface thread only; the database open.
class TCashListForm : public GridListForm
{
    Q_OBJECT

public:
    // Maximised, six columns with the widths of ColWidth type 11 (stored with the designed widths when there are
    // none), the 30 days up to today, the balance, and the first refresh.
    explicit TCashListForm(QWidget* owner);

    QDateEdit* fromDate = nullptr;
    QDateEdit* toDate = nullptr;
    QLineEdit* remark = nullptr;
    QLabel* balance = nullptr; // the till balance as moneyText shows it

    // Refills the grid from the pickers and the remark, then commits.
    void refreshList();

protected:
    void queryList() override;
    oid_t editRecord(oid_t id) override;
    QString deleteQuestion(oid_t id) override;
    void removeRecord(oid_t id) override;
    // The new balance shown, and the drawer opened.
    void recordsCommitted() override;

private:
    void buildFilters();
};

// The main menu's opener: the list with the record rights of the cash bit, shown modally.
void openCashList(QWidget* owner, const RecordRights& rights);
