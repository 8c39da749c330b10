#pragma once

#include "platform/form_dialog.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
struct Employee;

// The login window, the application's main form: alive for the whole run; closing it ends the program. Its
// constructor runs the start-up sequence (openDatabaseAtStartUp and what follows). An employee logs in by number
// and password or by a login barcode; a login that passes hides this window and shows the main menu modally with
// the employee's rights. Anybody may open the sales brief and the login help page. While it waits in the
// application's loop no transaction stays open (TransactionFreeWait); a refusal ends its read before it is shown.
// The controls belong to the form. User-interface thread only.
class TLoginForm : public FormDialog
{
    Q_OBJECT

public:
    // Builds the window and runs the start-up sequence, which may end the program (endProgram) before returning.
    explicit TLoginForm(QWidget* owner);

    QLineEdit* barcode = nullptr; // login barcode, shown as "*"
    QLineEdit* id = nullptr;      // employee number
    QLineEdit* password = nullptr;
    QPushButton* YesButton = nullptr;
    QPushButton* NoButton = nullptr;
    QPushButton* queryButton = nullptr;
    QPushButton* helpButton = nullptr;
    QLabel* regName = nullptr; // the shop name
    QLabel* english = nullptr; // the system's title
    QAction* YesAction = nullptr;
    QAction* NoAction = nullptr;
    QAction* reportAction = nullptr;
    QAction* helpAction = nullptr;

    void YesActionExecute();    // log in by number and password
    void passwordKeyPress();    // Enter in the password: the same
    void idKeyPress();          // Enter in the number: on to the password
    void barcodeKeyPress();     // Enter in the barcode: log in by barcode
    void NoActionExecute();     // closes the window
    void reportActionExecute(); // the sales brief
    void helpActionExecute();   // the login help page
    // Confirms the end of the program and shows the about box; false when the user keeps the program running.
    bool FormClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildLayout();
    void loginByNumber(bool fromPasswordKey);
    bool passwordMatches(zorvoCursor<Employee>& employee);
};

// The common end of both logins: refuses a removed employee or one without the log-in right, each with its
// message; otherwise hides the login window, makes the employee current and shows the main menu with the
// employee's rights modally, then empties the three edit boxes and shows the login window again. Commits before
// the menu shows. REQUIRES: employeeRef names a live Employee.
void loginEmployee(TLoginForm& login, dbReference<Employee> employeeRef);
