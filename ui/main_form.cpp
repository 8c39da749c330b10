/*
 * Builds and runs the main menu dialog: eleven actions, each with a function key and a button laid
 * out four to a row, nine of which open a screen through screenOpeners() using the permission
 * words held in the member fields. After each screen returns, the menu commits the database so no
 * read transaction stays open while it waits, and exec tells the TransactionFreeWait child which
 * event-loop level is the menu's own. When shown, and after each settings exchange, it creates,
 * places or removes the sale display window according to the Setting record; on close it removes
 * it. The global MainForm points to the newest menu until that menu is destroyed.
 */
#include "ui/main_form.h"

#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "ui/backup_service.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"
#include "ui/screen_openers.h"
#include "ui/transaction_free_wait.h"

#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

TMainForm* MainForm = nullptr;

namespace {

// Buttons per grid row; with eleven actions the grid has three rows, the last holding indexes 8 to
// 10.
constexpr int kButtonColumns = 4;

// Back from a screen: what it read (a list's last look at its rows) ends with it, so the menu waits without a lock;
// what it stored it has committed itself.
void endScreenTransaction()
{
    // Skipped when no database is open, so the menu also works without one.
    if (database.isOpen())
        database.commit();
}

} // namespace

TMainForm::TMainForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Zorvo零售管理系統  (銷售版)"));
    // Actions come first: buildLayout makes one button per entry of ActionList1, and the loop
    // below indexes that list.
    buildActions();
    buildLayout();
    // Before any login sets the permission words, each action is enabled only when its screen
    // exists; enableActionsByPermission later narrows the middle actions by permission as well.
    for (int i = 0; i < ActionList1.size(); ++i)
        ActionList1[i]->setEnabled(screenAvailable(i));
    loadDecimalLength();
    placeWindow();
    saleDisplayForm = nullptr;
    MainForm = this;
    m_freeWait = new TransactionFreeWait(*this);
}

TMainForm::~TMainForm()
{
    // A later menu may have replaced the global; clearing it only when it still points here leaves
    // that newer menu reachable.
    if (MainForm == this)
        MainForm = nullptr;
}

int TMainForm::exec()
{
    m_freeWait->setLoopLevel(QThread::currentThread()->loopLevel() + 1); // the loop exec is about to run
    const int result = FormDialog::exec();
    m_freeWait->setLoopLevel(0);
    return result;
}

void TMainForm::buildActions()
{
    // Each action gets an object name, a caption naming its key, its function key and its handler;
    // the order of ActionList1 below is the index used by screenAvailable and the permission
    // checks.
    helpAction =
        addFormAction(this, "helpAction", QStringLiteral("說明 F1"), Qt::Key_F1, &TMainForm::helpActionExecute);
    quickSaleAction = addFormAction(this, "quickSaleAction", QStringLiteral("銷售貨品 F2"), Qt::Key_F2,
                                    &TMainForm::quickSaleActionExecute);
    saleAction =
        addFormAction(this, "saleAction", QStringLiteral("銷售記錄 F3"), Qt::Key_F3, &TMainForm::saleActionExecute);
    customerAction = addFormAction(this, "customerAction", QStringLiteral("客戶管理 F4"), Qt::Key_F4,
                                   &TMainForm::customerActionExecute);
    productAction = addFormAction(this, "productAction", QStringLiteral("貨品管理 F5"), Qt::Key_F5,
                                  &TMainForm::productActionExecute);
    expenseAction = addFormAction(this, "expenseAction", QStringLiteral("雜項支出 F6"), Qt::Key_F6,
                                  &TMainForm::expenseActionExecute);
    cashAction =
        addFormAction(this, "cashAction", QStringLiteral("現金管理 F7"), Qt::Key_F7, &TMainForm::cashActionExecute);
    employeeAction = addFormAction(this, "employeeAction", QStringLiteral("員工管理 F8"), Qt::Key_F8,
                                   &TMainForm::employeeActionExecute);
    systemAction =
        addFormAction(this, "systemAction", QStringLiteral("系統設定 F9"), Qt::Key_F9, &TMainForm::systemActionExecute);
    reportAction =
        addFormAction(this, "reportAction", QStringLiteral("報表 F10"), Qt::Key_F10, &TMainForm::reportActionExecute);
    exitAction =
        addFormAction(this, "exitAction", QStringLiteral("退出 F12"), Qt::Key_F12, &TMainForm::exitActionExecute);
    // Index 0 is help and index 10 is exit; indexes 1 to 9 match the cases of screenAvailable.
    ActionList1 = {helpAction, quickSaleAction, saleAction,   customerAction, productAction, expenseAction,
                   cashAction, employeeAction,  systemAction, reportAction,   exitAction};
}

void TMainForm::buildLayout()
{
    regName = new QLabel(this);
    regName->setObjectName(QStringLiteral("regName"));
    regName->setAlignment(Qt::AlignCenter);
    QFont nameFont = regName->font();
    nameFont.setBold(true);
    nameFont.setPointSize(nameFont.pointSize() * 2);
    regName->setFont(nameFont);

    auto* grid = new QGridLayout;
    for (int i = 0; i < ActionList1.size(); ++i) {
        // Button i sits at row i / 4, column i % 4: exit, index 10, lands at row 2, column 2.
        QPushButton* button = newActionButton(this, ActionList1[i]);
        button->setMinimumHeight(80);
        grid->addWidget(button, i / kButtonColumns, i % kButtonColumns);
        buttons.append(button);
    }

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    statusPanel = new QLabel(QStringLiteral("可按 [F1] 鍵查看說明"), StatusBar1);
    statusPanel->setObjectName(QStringLiteral("statusPanel"));
    // Stretch 1 lets the one panel take the whole width of the status bar.
    StatusBar1->addWidget(statusPanel, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(regName);
    // The button grid takes all spare height; the name label and the status bar keep their natural
    // heights.
    layout->addLayout(grid, 1);
    layout->addWidget(StatusBar1);
}

// On a screen of exactly 800 x 600 the menu fills it; anywhere else it is 800 x 600 in the middle of the desktop.
void TMainForm::placeWindow()
{
    resize(800, 600);
    // The owner's screen when there is one, so the menu opens on the same monitor as the window
    // that created it; with no screen found the window stays sized but unmoved.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        return;
    if (screen->geometry().size() == QSize(800, 600)) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    // An 800 x 600 frame centred in the available area: with 1920 x 1040 available from (0, 0),
    // the centre is (959, 519) and the top-left becomes (560, 220).
    QRect frame(QPoint(0, 0), QSize(800, 600));
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

bool TMainForm::screenAvailable(int index) const
{
    // Each case tests whether the matching opener is set; an empty opener keeps that action
    // disabled.
    const ScreenOpeners& openers = screenOpeners();
    switch (index) {
    case 1:
        return bool(openers.saleScreen);
    case 2:
        return bool(openers.saleList);
    case 3:
        return bool(openers.customerList);
    case 4:
        return bool(openers.productList);
    case 5:
        return bool(openers.expenseList);
    case 6:
        return bool(openers.cashList);
    case 7:
        return bool(openers.employeeList);
    case 8:
        return bool(openers.settings);
    case 9:
        return bool(openers.reports);
    default:
        // Indexes outside 1 to 9 are available only when they are help's or exit's, which open no
        // screen.
        return index == kMenuHelpAction || index == kMenuExitAction;
    }
}

void TMainForm::enableActionsByPermission()
{
    // Skips help and the last entry, exit, so those two keep the state set in the constructor;
    // each action between needs both its permission bit and its screen.
    for (int i = kMenuHelpAction + 1; i < ActionList1.size() - 1; ++i)
        ActionList1[i]->setEnabled(menuActionPermitted(permission, i) && screenAvailable(i));
}

PermissionWords TMainForm::permissionWords() const
{
    return {permission, addPermission, updatePermission, deletePermission};
}

void TMainForm::helpActionExecute()
{
    showHelpPage(QStringLiteral("index"), this);
}

// A handler called while its action is disabled (no right, or its screen not in the build) does nothing, as the
// key and the button do.
void TMainForm::quickSaleActionExecute()
{
    if (!quickSaleAction->isEnabled() || !screenOpeners().saleScreen)
        return;
    screenOpeners().saleScreen(this, permissionWords());
    endScreenTransaction();
}

void TMainForm::saleActionExecute()
{
    if (!saleAction->isEnabled() || !screenOpeners().saleList)
        return;
    // Listing sales needs at least one product; productsExist has already shown the message and
    // ended its read, so this just returns.
    if (!productsExist())
        return;
    // The list receives the words and the record rights derived from them for kListSales.
    screenOpeners().saleList(this, permissionWords(), listRecordRights(permissionWords(), kListSales));
    endScreenTransaction();
}

void TMainForm::customerActionExecute()
{
    if (!customerAction->isEnabled() || !screenOpeners().customerList)
        return;
    screenOpeners().customerList(this, listRecordRights(permissionWords(), kListCustomers));
    endScreenTransaction();
}

void TMainForm::productActionExecute()
{
    if (!productAction->isEnabled() || !screenOpeners().productList)
        return;
    screenOpeners().productList(this, listRecordRights(permissionWords(), kListProducts));
    endScreenTransaction();
}

void TMainForm::expenseActionExecute()
{
    if (!expenseAction->isEnabled() || !screenOpeners().expenseList)
        return;
    screenOpeners().expenseList(this, listRecordRights(permissionWords(), kListExpenses));
    endScreenTransaction();
}

void TMainForm::cashActionExecute()
{
    if (!cashAction->isEnabled() || !screenOpeners().cashList)
        return;
    screenOpeners().cashList(this, listRecordRights(permissionWords(), kListCash));
    endScreenTransaction();
}

void TMainForm::employeeActionExecute()
{
    if (!employeeAction->isEnabled() || !screenOpeners().employeeList)
        return;
    screenOpeners().employeeList(this, listRecordRights(permissionWords(), kListEmployees));
    endScreenTransaction();
}

void TMainForm::systemActionExecute()
{
    if (!systemAction->isEnabled() || !screenOpeners().settings)
        return;
    // Taken before the settings screen runs, as that screen may set or clear the backup folder.
    const bool hadFolder = !backupFolderSetting().empty();
    screenOpeners().settings(*this);
    // Setting may have switched the sale display on or off or moved it, so it is placed again.
    placeSaleDisplay();
    database.commit();
    // A start whose data file cannot be read finds the chosen folder there; only a folder taken away here ends it.
    keepBackupFolderFile(hadFolder);
}

void TMainForm::reportActionExecute()
{
    if (!reportAction->isEnabled() || !screenOpeners().reports)
        return;
    screenOpeners().reports(this);
    endScreenTransaction();
}

void TMainForm::exitActionExecute()
{
    // Closing runs closeEvent, which removes the sale display before the dialog ends.
    close();
}

void TMainForm::FormShow()
{
    placeSaleDisplay();
    endScreenTransaction(); // the reads of Setting and the decimals end too
}

void TMainForm::FormClose()
{
    removeSaleDisplay();
}

void TMainForm::showEvent(QShowEvent* event)
{
    FormDialog::showEvent(event);
    // Only shows the program asks for re-run FormShow; a spontaneous show, sent by the window
    // system as when a minimised window is restored, does not.
    if (!event->spontaneous())
        runGuarded(this, [this] { FormShow(); });
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    FormDialog::closeEvent(event);
}

// A menu built with no database open (the form alone) keeps the current decimals.
void TMainForm::loadDecimalLength()
{
    if (!database.isOpen())
        return;
    // A read-only cursor on Setting; with no row, select returns 0 and decimalLength keeps its
    // current value.
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    if (setting.select() > 0)
        decimalLength = setting->dec_len;
}

void TMainForm::placeSaleDisplay()
{
    if (!database.isOpen())
        return;
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    // No Setting row, or one with soDisplay off, removes any open display.
    if (setting.select() == 0 || !setting->soDisplay) {
        removeSaleDisplay();
        return;
    }
    // Created once and kept across calls; a build without createSaleDisplay, or a null result from
    // it, leaves no display.
    if (saleDisplayForm == nullptr && screenOpeners().createSaleDisplay)
        saleDisplayForm = screenOpeners().createSaleDisplay(this);
    if (saleDisplayForm == nullptr)
        return;
    // Read before the window shows: its showing reads the latest sales and commits, which empties this cursor.
    QRect frame(setting->soLeft, setting->soTop, setting->soWidth, setting->soHeight);
    saleDisplayForm->show();
    // A place on no monitor (the second one unplugged since) opens on the primary one; Setting keeps the place.
    if (QGuiApplication::screenAt(frame.center()) == nullptr && QGuiApplication::primaryScreen() != nullptr)
        frame.moveTopLeft(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
    saleDisplayForm->setGeometry(frame);
}

// Deleting the window skips its own close handler, so it keeps the position it stored when the user last
// closed it.
void TMainForm::removeSaleDisplay()
{
    // Deleting null does nothing, so this may be called when no display exists.
    delete saleDisplayForm;
    saleDisplayForm = nullptr;
}

bool TMainForm::productsExist()
{
    {
        // The braces destroy the cursor before the commit and the message that follow.
        zorvoCursor<Product> products(dbCursorViewOnly);
        if (products.select() > 0)
            return true;
    }
    database.commit(); // the message waits without a lock
    showMessageBox(QStringLiteral("請先按 [貨品] 鈕制輸入貨品."), this);
    return false;
}
