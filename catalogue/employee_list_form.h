#pragma once

#include "catalogue/grid_list_form.h"

class QLineEdit;
class QPushButton;

// The employee list "員工列表": the employees searched by number and name. As a picker (actionPanel hidden) a
// double click or Enter on a data row closes it with OK and the caller reads the Employee record id in column 0
// of grid->selectedRow(). Texts are Big5 in the records, Unicode here.
class TEmployeeListForm : public GridListForm
{
    Q_OBJECT

public:
    // Maximised, 4 columns with the widths of ColWidth type 8, and the first query.
    explicit TEmployeeListForm(QWidget* owner);

    QLineEdit* id = nullptr; // upper case
    QLineEdit* name = nullptr;

    // Refills the grid from the search bar: the number must equal a whole number typed (anything else finds no
    // one) and the name contain the text typed. Reads without committing.
    void runQuery();

    // "刪除 F4": an employee the logged-in one may not manage is refused before the question.
    void deleteActionExecute() override;

protected:
    void queryList() override;
    // Management: the employee editor (catalogue/employee_editing) and the refusals of employee_rules.
    oid_t editRecord(oid_t id) override;
    QString deleteQuestion(oid_t id) override;
    QString deleteRefusal(oid_t id) override;
    void removeRecord(oid_t id) override;

private:
    static QStringList employeeRow(oid_t id, const Employee& employee);
};
