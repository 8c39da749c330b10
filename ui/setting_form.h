#pragma once

#include "platform/form_dialog.h"
#include "shop/records.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class RadioGroup;
class StringGrid;

// "系統設定": the settings screen of the main menu. Its option controls are filled from Config and Setting and
// written back by the settings exchange (settings_exchange.h), never by the screen itself. Its own actions work
// at once: the manual backup and restore (backup_service.h), clearing old history (history_clearing.h), the
// drawer and display tests, and the setup screens it opens through the screen openers, after each of which it
// commits. The controls belong to the form. User-interface thread only; the database must be open.
class TSettingForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TSettingForm(QWidget* owner);

    QTabWidget* PageControl1 = nullptr;
    // "備份"
    QLineEdit* path = nullptr;
    QPushButton* pathButton = nullptr;
    QPushButton* backup = nullptr;
    QPushButton* restore = nullptr;
    QCheckBox* everyday = nullptr;
    QLineEdit* totalBackup = nullptr;
    QCheckBox* everytime = nullptr;
    QLineEdit* totalSaleBackup = nullptr;
    // "銷售"
    QLineEdit* soID = nullptr;
    QComboBox* dec_len = nullptr;
    QComboBox* priceDisplay = nullptr;
    QCheckBox* allowNegative = nullptr;
    QPushButton* priceButton = nullptr;
    // "清除"
    QDateEdit* historyDate = nullptr;
    StringGrid* grid = nullptr;
    QPushButton* removeHistoryButton = nullptr;
    // "收據"
    QCheckBox* printReceipt = nullptr;
    QWidget* printPanel = nullptr;
    QLineEdit* printCount = nullptr;
    QRadioButton* pos = nullptr;
    QRadioButton* a4 = nullptr;
    QRadioButton* fr = nullptr;
    QPushButton* posButton = nullptr;
    QPushButton* a4Button = nullptr;
    QPushButton* frButton = nullptr;
    // "收銀機"
    RadioGroup* cashier_port = nullptr;
    QWidget* cashPanel = nullptr;
    QComboBox* printer = nullptr;
    QPushButton* openButton = nullptr;
    // "顯示器"
    RadioGroup* display_port = nullptr;
    QPushButton* displayButton = nullptr;
    // "銷售顯示"
    QCheckBox* soDisplay = nullptr;
    QLineEdit* soWidth = nullptr;
    QLineEdit* soHeight = nullptr;
    QLineEdit* soTop = nullptr;
    QLineEdit* soLeft = nullptr;

    QPushButton* helpButton = nullptr;
    QPushButton* NoButton = nullptr;
    QProgressBar* ProgressBar1 = nullptr; // shown only while an archive is written or read

    // The logged-in employee's update word, passed on to the price list. Set by the caller.
    int4 updatePermission = 0;
    // Asked whenever the window is about to close; false keeps it open (the exchange's check of the texts).
    std::function<bool()> closeCheck;

    // Fills the clearing grid for the day in historyDate, then commits (counting only reads).
    void refreshClearingCounts();

    void backupClick();
    void restoreClick();
    void pathButtonClick();
    void historyDateChange();
    void removeHistoryButtonClick();
    void priceButtonClick();
    void printReceiptClick();
    void posButtonClick();
    void a4ButtonClick();
    void frButtonClick();
    void cashier_portClick();
    void openButtonClick();
    void displayButtonClick();
    void helpButtonClick();

    void done(int result) override; // runs closeCheck first

private:
    QWidget* buildBackupPage();
    QWidget* buildSalePage();
    QWidget* buildClearingPage();
    QWidget* buildReceiptPage();
    QWidget* buildDrawerPage();
    QWidget* buildDisplayPage();
    QWidget* buildSaleDisplayPage();
    void connectHandlers();
    void listPrinters();
    void showProgress(int percent);
    // Runs a setup screen's opener, then commits what it changed; a missing opener has disabled its button.
    void runSetupScreen(const std::function<void(QWidget*)>& opener);
};
