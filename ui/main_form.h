#pragma once

#include "platform/form_dialog.h"
#include "shop/permissions.h"

#include <QList>

class QAction;
class QLabel;
class QPushButton;
class QStatusBar;
class TransactionFreeWait;

// The main menu: eleven large buttons, one per action, each also on its function key. The login (or the start-up
// with no employee on file) constructs it, sets the four permission words and the shop name, enables the actions
// and shows it modally. Each action opens its screen through the installed ScreenOpeners with this window as
// owner; an action whose screen is not in the build stays disabled. While open it owns the customer-facing sale
// display window. The controls belong to the form. User-interface thread only.
class TMainForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget* owner);
    ~TMainForm() override;
    // Shows the menu modally. While it waits for the user no transaction stays open (TransactionFreeWait).
    int exec() override;

    QLabel* regName = nullptr; // the shop name
    QStatusBar* StatusBar1 = nullptr;
    QLabel* statusPanel = nullptr; // the status line's one panel: "可按 [F1] 鍵查看說明", or who logged in

    QAction* helpAction = nullptr;
    QAction* quickSaleAction = nullptr;
    QAction* saleAction = nullptr;
    QAction* customerAction = nullptr;
    QAction* productAction = nullptr;
    QAction* expenseAction = nullptr;
    QAction* cashAction = nullptr;
    QAction* employeeAction = nullptr;
    QAction* systemAction = nullptr;
    QAction* reportAction = nullptr;
    QAction* exitAction = nullptr;
    QList<QAction*> ActionList1; // the eleven actions in menu order (kMenuActionCount)
    QList<QPushButton*> buttons; // the button of each action, in the same order

    // Copies of the logged-in employee's words, or kEveryPermission each with no employee on file. Set by the
    // caller before the window is shown.
    int4 permission = 0;
    int4 addPermission = 0;
    int4 updatePermission = 0;
    int4 deletePermission = 0;

    // The sale display window while one is open (owned by this window), else null.
    QWidget* saleDisplayForm = nullptr;

    // Enables the actions 1 to 9 exactly when `permission` has their bit and their screen is in the build; help
    // and exit stay enabled.
    void enableActionsByPermission();
    // Whether the screen of the action at index is in the build (help and exit always are).
    bool screenAvailable(int index) const;
    PermissionWords permissionWords() const;

    // Creates, shows and places the sale display window when Setting asks for one; removes it when Setting no
    // longer does. Run when the menu shows and after each settings exchange.
    void placeSaleDisplay();

    void helpActionExecute();
    void quickSaleActionExecute();
    void saleActionExecute();
    void customerActionExecute();
    void productActionExecute();
    void expenseActionExecute();
    void cashActionExecute();
    void employeeActionExecute();
    void systemActionExecute();
    void reportActionExecute();
    void exitActionExecute();
    // Places the sale display window; the reads of the menu's showing end before it waits.
    void FormShow();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildActions();
    void buildLayout();
    void placeWindow();
    void loadDecimalLength();
    void removeSaleDisplay();
    bool productsExist();

    TransactionFreeWait* m_freeWait = nullptr; // a child of the window
};

// The most recently constructed main menu, null once it is destroyed; the sale screen reaches the sale display
// window through it. Not owned.
extern TMainForm* MainForm;
