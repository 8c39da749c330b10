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
// looks at the list. A movement has no number: its row knows it by every field the row shows (shop/listed_record),
// so one another program replaced, even within the same second, shows blank, and its change or deletion writes
// nothing and says so. Texts are Big5 in the records, Unicode here. User-interface thread only; the database open.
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
    // The dialog for a new movement (id 0) or the movement id; a change is stored only onto the movement the
    // dialog showed, checked under the write lock (replacedRecordText otherwise, and the list queried again).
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
