#pragma once

#include "platform/form_dialog.h"
#include "shop/listed_record.h"
#include "shop/permissions.h"
#include "shop/records.h"
#include "shop/zorvo_buffer.h"
#include "ui/field_merge.h"

#include <array>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// "員工表格": one employee entered or changed. The form stores nothing: "儲存 F8" closes it with OK after its own
// checks, and the employee list checks the number and barcode, fills a record through formToEmployee and inserts
// or updates it. The password, its confirmation and the login barcode are masked. The password boxes start
// empty: a new employee needs a password of 4 or more Big5 bytes; on a change both boxes left empty keep the
// stored hash, and a typed password replaces it with a new salted hash. Items of the four permission lists for
// rights the logged-in employee lacks are disabled (none with nobody logged in), so no one grants or removes a
// right they do not hold; each word is rebuilt from its ticks alone. Texts are Unicode here and Big5 in the
// records. User-interface thread only; the database is open.
class TEmployeeForm : public FormDialog
{
    Q_OBJECT

public:
    // The controls with their designed contents, no item ticked; a new employee (employee null). The items the
    // logged-in employee (currentEmployee, when set) lacks are disabled.
    explicit TEmployeeForm(QWidget* owner);

    QLineEdit* id = nullptr;
    QLineEdit* password = nullptr; // masked
    QLineEdit* verify = nullptr;   // masked
    QLineEdit* barcode = nullptr;  // masked
    QLineEdit* name = nullptr;
    QLineEdit* hkid = nullptr;
    QLineEdit* telephone = nullptr;
    QLineEdit* commission = nullptr; // a whole percentage, -128 to 127
    QPlainTextEdit* address = nullptr;
    QPlainTextEdit* remark = nullptr;
    QListWidget* permission = nullptr; // item i: bit i of the word
    QListWidget* addPermission = nullptr;
    QListWidget* updatePermission = nullptr;
    QListWidget* deletePermission = nullptr;
    QCheckBox* removed = nullptr; // "己刪除": may not log in
    QPushButton* productButton = nullptr;

    QAction* saveAction = nullptr;   // "儲存 F8"
    QAction* cancelAction = nullptr; // "取消 F9"
    QAction* printAction = nullptr;  // "列印條碼 F11"
    QAction* helpAction = nullptr;   // "說明 F1"

    dbReference<Employee> employee; // the stored employee being changed; null for a new one

    // A new employee: number proposed, the new-employee words ticked where the logged-in employee may give them.
    void presetNewEmployee(const QString& number);
    // At the save, in its transaction: a proposed number the user left alone becomes the next one now (another
    // program may have taken it meanwhile). A typed number is left as it is.
    void renewProposedNumber(const QString& next);
    // Shows a stored employee: every field but the password (both password boxes stay empty), the ticks from
    // its words; remembers what it showed for the save. The caller sets employee first.
    void employeeToForm(const Employee& record);
    // What the employee shown is known by (its number).
    const ListedKey& shownKey() const { return m_shownKey; }
    // Writes into stored (the employee as stored now) the fields of typed (formToEmployee's, over a copy of stored)
    // the user changed since employeeToForm; the others keep what is stored. Returns the refusal, stored untouched,
    // when another program changed one of those fields too.
    std::optional<QString> mergeInto(const Employee& typed, Employee& stored);

    // Validates the form and fills record; false after its refusal message, record untouched. Refusals: "登入ID錯誤"
    // (blank, or no whole 32-bit number), "密碼字串必須四個或以上.", "利潤佣金錯誤." (no whole number from -128
    // to 127), a character Big5 lacks. The password is hashed only when one was typed (always for a new
    // employee); otherwise record.password is left as it is. Texts point into the form's arena.
    bool formToEmployee(Employee& record);

    // The four words as ticked.
    PermissionWords tickedWords() const;
    // Ticks each item by its bit of words; the enabled state is left alone.
    void tickWords(const PermissionWords& words);

    // "儲存 F8": blank number "登入ID錯誤" (focus to id), a short password, a confirmation that differs
    // ("確認密碼錯誤.", confirmation selected); otherwise closes with OK.
    void saveActionExecute();
    void cancelActionExecute(); // closes with Cancel
    // "列印條碼 F11": the login card from the typed number, name and login barcode, through the label screen.
    void printActionExecute();
    void helpActionExecute();
    // "員工銷售報表": the stored employee's sales report; for a new employee only a message.
    void productButtonClick();

private:
    void buildControls();
    void buildActions();
    void buildLayout();
    QListWidget* listOf(PermissionWord word) const;
    // Whether the password boxes are to be checked and stored: always for a new employee, else when typed in.
    bool passwordTyped() const;
    // The password in Big5 when long enough; otherwise false, the refusal shown when say.
    bool passwordAccepted(std::string& big5, bool say);
    // formToEmployee, its refusals shown only when say.
    bool readEmployee(Employee& record, bool say);

    zorvoBuffer m_arena;
    ShownFields m_shown; // the fields employeeToForm showed
    ListedKey m_shownKey;
    QString m_proposedNumber; // the number presetNewEmployee proposed
};

// An employee's fields as the editor's save merges them, labelled.
const std::vector<FieldMerge<Employee>>& employeeMergeFields();
