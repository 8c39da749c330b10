/*
 * Builds the settings dialog's seven tabs in code and handles their buttons. Each control gets its
 * member's name as objectName. The constructor builds the pages first, because
 * refreshClearingCounts, listPrinters and connectHandlers use controls those builders create.
 * Handlers that reach the shared database end with a commit or a rollback, so no transaction stays
 * open between clicks; backup, restore, the cash drawer and the pole display are handed to backup
 * and device services. The setup and price buttons call the installed screen openers and stay
 * disabled when an opener is empty. done defers to closeCheck when one is set, so a close can be
 * refused.
 */
#include "ui/setting_form.h"

#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/connect_handler.h"
#include "platform/device_output.h"
#include "platform/dialogs.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "platform/print_spooler.h"
#include "platform/radio_group.h"
#include "shop/counter_devices.h"
#include "shop/date_text.h"
#include "shop/history_clearing.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_database.h"
#include "ui/backup_service.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"
#include "ui/screen_openers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A choice's position in this list is the value cashier_port's itemIndex reports and
// openCashDrawer receives, so the order matters; counting from 0, item 15 is "USB Default", the
// item kUsbDrawerItem names.
const QStringList kDrawerTypes = {
    QStringLiteral("沒有"),        QStringLiteral("COM1"),        QStringLiteral("COM2"),
    QStringLiteral("COM3"),        QStringLiteral("COM4"),        QStringLiteral("COM5"),
    QStringLiteral("COM6"),        QStringLiteral("COM7"),        QStringLiteral("COM8"),
    QStringLiteral("列印機 COM1"), QStringLiteral("列印機 COM2"), QStringLiteral("列印機 COM3"),
    QStringLiteral("列印機 COM4"), QStringLiteral("LPT1"),        QStringLiteral("PCI Card"),
    QStringLiteral("USB Default"),
};
// display_port's itemIndex into this list is the port number passed to showOnPoleDisplay.
const QStringList kDisplayPorts = {QStringLiteral("沒有"), QStringLiteral("COM1"), QStringLiteral("COM2"),
                                   QStringLiteral("COM3"), QStringLiteral("COM4"), QStringLiteral("COM5"),
                                   QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8")};

// The drawer type whose printer is chosen on the screen.
constexpr int kUsbDrawerItem = 15;

QCheckBox* newNamedCheckBox(QWidget* parent, const char* name, const QString& caption)
{
    // Each factory sets objectName from name, the name that lookups by objectName on this form go
    // by.
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QComboBox* newNamedCombo(QWidget* parent, const char* name, const QStringList& items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->addItems(items);
    return combo;
}

QRadioButton* newNamedRadio(QWidget* parent, const char* name, const QString& caption)
{
    auto* radio = new QRadioButton(caption, parent);
    radio->setObjectName(QString::fromLatin1(name));
    return radio;
}

QLabel* newNote(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    // Word wrap lets a long note break onto more lines instead of widening its page.
    label->setWordWrap(true);
    return label;
}

// The name the backup's and restore's file dialogs start with: "Tessivar" in the backup folder typed in the box
// when that folder exists, else in the working directory.
QString backupDialogName(const QString& folder)
{
    const QString name = QStringLiteral("Tessivar");
    // A folder made only of spaces counts as blank, and a path that names a file or a missing
    // folder also falls back to the bare name, because isDir is false for both.
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir())
        return name;
    return QDir(folder).filePath(name);
}

} // namespace

TSettingForm::TSettingForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("SettingForm"));
    setWindowTitle(QStringLiteral("系統設定"));
    // The order of the addTab calls fixes each page's tab index; every builder runs here, before
    // any later step in the constructor touches its controls.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(buildBackupPage(), QStringLiteral("備份"));
    PageControl1->addTab(buildSalePage(), QStringLiteral("銷售"));
    PageControl1->addTab(buildClearingPage(), QStringLiteral("清除"));
    PageControl1->addTab(buildReceiptPage(), QStringLiteral("收據"));
    PageControl1->addTab(buildDrawerPage(), QStringLiteral("收銀機"));
    PageControl1->addTab(buildDisplayPage(), QStringLiteral("顯示器"));
    PageControl1->addTab(buildSaleDisplayPage(), QStringLiteral("銷售顯示"));
    PageControl1->setCurrentIndex(0);
    PageControl1->setUsesScrollButtons(false); // the window grows to show all seven tabs at once

    helpButton = newNamedButton(this, "helpButton", QStringLiteral("說明"));
    NoButton = newNamedButton(this, "NoButton", QStringLiteral("關閉"));
    // The bar stays hidden except during a backup or a restore, which reset it to 0, show it, and
    // hide it afterwards; the 0 to 100 range matches the percent the progress callbacks pass.
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ProgressBar1, 1);
    bottom->addStretch();
    bottom->addWidget(helpButton);
    bottom->addWidget(NoButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(bottom);

    historyDate->setDate(currentDateTime().date().addYears(-1)); // 29 February gives 28 February
    // historyDate's dateChanged is not connected yet, so setting the date above triggers no
    // handler and the counts are filled explicitly here.
    refreshClearingCounts();
    // Fills the USB printer combo before any handler can show its panel.
    listPrinters();
    // Connected last, so that none of the setup above calls a handler.
    connectHandlers();
    centreOnScreen();
}

QWidget* TSettingForm::buildBackupPage()
{
    // Each builder parents its controls to a new page and stores them in members; addTab then
    // makes the tab widget the page's parent.
    auto* page = new QWidget;
    path = newNamedEdit(page, "path");
    pathButton = newNamedButton(page, "pathButton", QStringLiteral("..."));
    pathButton->setToolTip(QStringLiteral("設定Excel檔"));
    backup = newNamedButton(page, "backup", QStringLiteral("執行備份"));
    restore = newNamedButton(page, "restore", QStringLiteral("執行修復 "));
    auto* automatic = new QGroupBox(QStringLiteral("自動備份"), page);
    everyday = newNamedCheckBox(automatic, "everyday", QStringLiteral("每日"));
    // These texts are only starting values; the settings opener fills the form from the stored
    // settings and writes every value back however the dialog closed.
    totalBackup = newNamedEdit(automatic, "totalBackup", QStringLiteral("1"));
    everytime = newNamedCheckBox(automatic, "everytime", QStringLiteral("每次銷售"));
    totalSaleBackup = newNamedEdit(automatic, "totalSaleBackup", QStringLiteral("1000"));
    auto* automaticLayout = new QGridLayout(automatic);
    automaticLayout->addWidget(everyday, 0, 0);
    automaticLayout->addWidget(new QLabel(QStringLiteral("保留數目:"), automatic), 0, 1);
    automaticLayout->addWidget(totalBackup, 0, 2);
    automaticLayout->addWidget(everytime, 1, 0);
    automaticLayout->addWidget(new QLabel(QStringLiteral("保留數目:"), automatic), 1, 1);
    automaticLayout->addWidget(totalSaleBackup, 1, 2);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("備份位置:"), page));
    pathRow->addWidget(path, 1);
    pathRow->addWidget(pathButton);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(backup);
    buttons->addWidget(restore);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(pathRow);
    layout->addLayout(buttons);
    layout->addWidget(automatic);
    layout->addStretch();
    return page;
}

QWidget* TSettingForm::buildSalePage()
{
    auto* page = new QWidget;
    soID = newNamedEdit(page, "soID");
    // The items are the texts "0", "1" and "2", so an item's index equals the number it shows.
    dec_len = newNamedCombo(page, "dec_len", {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    priceDisplay = newNamedCombo(page, "priceDisplay", {QStringLiteral("原價"), QStringLiteral("折扣價")});
    priceDisplay->setCurrentIndex(0);
    allowNegative = newNamedCheckBox(page, "allowNegative", QStringLiteral("容許負數庫存"));
    priceButton = newNamedButton(page, "priceButton", QStringLiteral("更改貨品價格"));
    auto* form = new QFormLayout;
    form->addRow(newNote(page, QStringLiteral("在這裡設定銷售的開始編號:")));
    form->addRow(QStringLiteral("銷售編號:"), soID);
    form->addRow(QStringLiteral("金額小數位:"), dec_len);
    form->addRow(QStringLiteral("銷售單價顯示:"), priceDisplay);
    form->addRow(allowNegative);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addWidget(priceButton, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

QWidget* TSettingForm::buildClearingPage()
{
    auto* page = new QWidget;
    historyDate = new QDateEdit(page);
    historyDate->setObjectName(QStringLiteral("historyDate"));
    historyDate->setCalendarPopup(true);
    grid = new StringGrid(page);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setColCount(3);
    // Row 0 holds the column captions; refreshClearingCounts keeps that row and appends one row
    // for each history table below it, so grid row n shows HistoryTable n.
    grid->setRowCount(1);
    const QStringList captions = {QStringLiteral("資料"), QStringLiteral("剩餘"), QStringLiteral("清除")};
    const int widths[] = {200, 50, 50};
    for (int col = 0; col < 3; ++col) {
        grid->setCell(col, 0, captions[col]);
        grid->setColWidth(col, widths[col]);
    }
    removeHistoryButton = newNamedButton(page, "removeHistoryButton", QStringLiteral("執行清除"));
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(new QLabel(QStringLiteral("由"), page));
    dateRow->addWidget(historyDate);
    dateRow->addWidget(new QLabel(QStringLiteral("日期前"), page));
    dateRow->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(dateRow);
    layout->addWidget(grid, 1);
    layout->addWidget(removeHistoryButton, 0, Qt::AlignLeft);
    return page;
}

QWidget* TSettingForm::buildReceiptPage()
{
    auto* page = new QWidget;
    printReceipt = newNamedCheckBox(page, "printReceipt", QStringLiteral("自動列印收據"));
    printPanel = new QWidget(page);
    printPanel->setObjectName(QStringLiteral("printPanel"));
    printCount = newNamedEdit(printPanel, "printCount", QStringLiteral("1"));
    auto* panelLayout = new QHBoxLayout(printPanel);
    panelLayout->addWidget(new QLabel(QStringLiteral("列印張數:"), printPanel));
    panelLayout->addWidget(printCount);
    // Hidden until printReceipt is checked; printReceiptClick keeps the panel in step with the
    // box.
    printPanel->setVisible(false);
    pos = newNamedRadio(page, "pos", QStringLiteral("使用 POS 7cm 列印機"));
    a4 = newNamedRadio(page, "a4", QStringLiteral("A4 列印機"));
    fr = newNamedRadio(page, "fr", QStringLiteral("發票範本"));
    posButton = newNamedButton(page, "posButton", QStringLiteral("POS 收據設定"));
    a4Button = newNamedButton(page, "a4Button", QStringLiteral("A4  收據設定"));
    frButton = newNamedButton(page, "frButton", QStringLiteral("發票範本設定"));
    const ScreenOpeners& openers = screenOpeners();
    // A button whose opener is empty stays disabled; runSetupScreen also returns early when the
    // opener is empty.
    posButton->setEnabled(bool(openers.posReceiptSetup));
    a4Button->setEnabled(bool(openers.a4ReceiptSetup));
    frButton->setEnabled(bool(openers.invoiceDesigner));
    auto* layout = new QGridLayout(page);
    layout->addWidget(printReceipt, 0, 0);
    layout->addWidget(printPanel, 0, 1);
    layout->addWidget(pos, 1, 0);
    layout->addWidget(posButton, 1, 1);
    layout->addWidget(a4, 2, 0);
    layout->addWidget(a4Button, 2, 1);
    layout->addWidget(fr, 3, 0);
    layout->addWidget(frButton, 3, 1);
    layout->setRowStretch(4, 1);
    return page;
}

QWidget* TSettingForm::buildDrawerPage()
{
    auto* page = new QWidget;
    // The group's itemIndex is the position of the chosen item in kDrawerTypes.
    cashier_port = new RadioGroup(page, "cashier_port", QStringLiteral("Com Port"), kDrawerTypes, 2);
    cashPanel = new QWidget(page);
    cashPanel->setObjectName(QStringLiteral("cashPanel"));
    printer = newNamedCombo(cashPanel, "printer", {});
    auto* panelLayout = new QHBoxLayout(cashPanel);
    panelLayout->addWidget(new QLabel(QStringLiteral("USB 列印機:"), cashPanel));
    panelLayout->addWidget(printer, 1);
    // Shown only while the USB drawer item is chosen (cashier_portClick).
    cashPanel->setVisible(false);
    openButton = newNamedButton(page, "openButton", QStringLiteral("測試"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(newNote(page, QStringLiteral("這裡讓你設定收銀機的開啟.")));
    layout->addWidget(newNote(page, QStringLiteral("請選擇Com Port, 然後按[測試]鈕制, 測試收銀機是否可以開啟.")));
    layout->addWidget(cashier_port);
    layout->addWidget(cashPanel);
    layout->addWidget(openButton, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

QWidget* TSettingForm::buildDisplayPage()
{
    auto* page = new QWidget;
    display_port = new RadioGroup(page, "display_port", QStringLiteral("Com Port"), kDisplayPorts, 2);
    displayButton = newNamedButton(page, "displayButton", QStringLiteral("測試"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(newNote(page, QStringLiteral("這裡讓你設定顯示器的設定.")));
    layout->addWidget(
        newNote(page, QStringLiteral("請選擇Com Port, 然後按[測試]鈕制, 如果成功, 會有'OK'顯示在顯示器上.")));
    layout->addWidget(display_port);
    layout->addWidget(displayButton, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

QWidget* TSettingForm::buildSaleDisplayPage()
{
    auto* page = new QWidget;
    soDisplay = newNamedCheckBox(page, "soDisplay", QStringLiteral("在另一顯示器顯示銷售單視窗"));
    soWidth = newNamedEdit(page, "soWidth", QStringLiteral("1024"));
    soHeight = newNamedEdit(page, "soHeight", QStringLiteral("768"));
    soTop = newNamedEdit(page, "soTop", QStringLiteral("0"));
    soLeft = newNamedEdit(page, "soLeft", QStringLiteral("1024"));
    auto* form = new QFormLayout;
    form->addRow(soDisplay);
    form->addRow(QStringLiteral("闊度:"), soWidth);
    form->addRow(QStringLiteral("高度:"), soHeight);
    form->addRow(QStringLiteral("Top:"), soTop);
    form->addRow(QStringLiteral("Left:"), soLeft);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addStretch();
    return page;
}

void TSettingForm::connectHandlers()
{
    connectHandler(backup, &QPushButton::clicked, this, &TSettingForm::backupClick);
    connectHandler(restore, &QPushButton::clicked, this, &TSettingForm::restoreClick);
    connectHandler(pathButton, &QPushButton::clicked, this, &TSettingForm::pathButtonClick);
    connectHandler(historyDate, &QDateEdit::dateChanged, this, &TSettingForm::historyDateChange);
    connectHandler(removeHistoryButton, &QPushButton::clicked, this, &TSettingForm::removeHistoryButtonClick);
    connectHandler(priceButton, &QPushButton::clicked, this, &TSettingForm::priceButtonClick);
    connectHandler(printReceipt, &QCheckBox::clicked, this, &TSettingForm::printReceiptClick);
    connectHandler(posButton, &QPushButton::clicked, this, &TSettingForm::posButtonClick);
    connectHandler(a4Button, &QPushButton::clicked, this, &TSettingForm::a4ButtonClick);
    connectHandler(frButton, &QPushButton::clicked, this, &TSettingForm::frButtonClick);
    connectHandler(cashier_port, &RadioGroup::clicked, this, &TSettingForm::cashier_portClick);
    connectHandler(openButton, &QPushButton::clicked, this, &TSettingForm::openButtonClick);
    connectHandler(displayButton, &QPushButton::clicked, this, &TSettingForm::displayButtonClick);
    connectHandler(helpButton, &QPushButton::clicked, this, &TSettingForm::helpButtonClick);
    // Closing goes through reject and therefore through done, where closeCheck can keep the dialog
    // open.
    connectHandler(NoButton, &QPushButton::clicked, this, [this] { reject(); });
    // The price button is enabled only when a price-list opener is installed.
    priceButton->setEnabled(bool(screenOpeners().priceList));
}

void TSettingForm::listPrinters()
{
    const PrintSpooler* spooler = deviceOutput().spooler;
    // With no spooler, or with no printer names, the combo stays empty.
    if (spooler == nullptr)
        return;
    const QStringList names = printerNamesByName(*spooler);
    if (names.isEmpty())
        return;
    printer->addItems(names);
    // Selects the spooler's default printer; indexOf gives -1 when the default is not in the list,
    // and max clamps that to the first item.
    printer->setCurrentIndex(std::max(0, int(names.indexOf(spooler->defaultPrinterName()))));
}

void TSettingForm::done(int result)
{
    // reject and accept both end here, so a set closeCheck that returns false refuses every kind
    // of close.
    if (closeCheck && !closeCheck())
        return;
    FormDialog::done(result);
}

void TSettingForm::refreshClearingCounts()
{
    const dbDateTime limit = toDbDateTime(historyDate->date());
    // Drops every row except the caption row before re-adding them, so repeated refreshes never
    // pile up rows.
    grid->setRowCount(1);
    // Rows 1 to kHistoryTableCount map one to one onto HistoryTable values, the same mapping
    // removeHistoryButtonClick uses for the selected row.
    for (int row = 1; row <= kHistoryTableCount; ++row) {
        const HistoryTable table = static_cast<HistoryTable>(row);
        const HistoryCount count = countHistory(table, limit);
        grid->addRow({historyTableName(table), QString::number(count.remaining), QString::number(count.cleared)});
    }
    // Counting only reads; this commit ends the transaction the counts opened, so none stays open
    // while the dialog waits.
    database.commit();
}

void TSettingForm::historyDateChange()
{
    refreshClearingCounts();
}

// One transaction for the whole clearing: an engine error half way leaves every record in place.
void TSettingForm::removeHistoryButtonClick()
{
    const int row = grid->selectedRow();
    // Any row outside 1 to kHistoryTableCount, including the caption row 0, does nothing.
    if (row < 1 || row > kHistoryTableCount)
        return;
    const HistoryTable table = static_cast<HistoryTable>(row);
    const dbDateTime limit = toDbDateTime(historyDate->date());
    // Counts again at click time instead of trusting the grid, and both branches commit, so no
    // read transaction stays open during the message or the confirmation.
    const HistoryCount count = countHistory(table, limit);
    if (count.cleared == 0) {
        database.commit();
        showMessageBox(QStringLiteral("沒有任何清除記錄, 請更改日期再試."), this);
        return;
    }
    database.commit();
    if (!confirmBox(QStringLiteral("清除") + QString::number(count.cleared) + QStringLiteral("個") +
                        historyTableName(table) + QStringLiteral("嗎?"),
                    this))
        return;
    zorvoCommitAction(database, [&] { clearHistory(table, limit); });
    // Recounts afterwards, so the grid shows what is left after the clearing.
    refreshClearingCounts();
}

void TSettingForm::showProgress(int percent)
{
    ProgressBar1->setValue(percent);
}

void TSettingForm::backupClick()
{
    QString fileName = backupDialogName(path->text());
    // The dialog starts at backupDialogName's path; fileName then holds the chosen name, and a
    // false return (a cancel) ends the handler before anything is written.
    if (!askSaveFileName(fileName,
                         {QStringLiteral("請輸入備份檔案"), fileName, QStringLiteral("Zorvo備份檔案 (*.zbf)"),
                          QStringLiteral("zbf")},
                         this))
        return;
    if (QFileInfo::exists(fileName) && !confirmBox(fileName + QStringLiteral("已存在, 取代它嗎?"), this))
        return; // the old file stays until the new archive is complete
    // The wait cursor and the progress bar stay up across the backupToFile call, which reports its
    // progress through the callback into ProgressBar1.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    backupToFile(fileName, this, [this](int percent) { showProgress(percent); });
    ProgressBar1->hide();
    QApplication::restoreOverrideCursor();
}

void TSettingForm::restoreClick()
{
    QString fileName = backupDialogName(path->text());
    if (!askOpenFileName(fileName, {{}, fileName, QStringLiteral("Zorvo Backup File (*.zbf)"), QStringLiteral("zbf")},
                         this))
        return;
    // A name that does not exist is reported, and nothing is restored.
    if (!QFileInfo::exists(fileName)) {
        showMessageBox(QStringLiteral("檔案不存在."), this);
        return;
    }
    // Restoring replaces the current database, so the user must confirm first.
    if (!confirmBox(QStringLiteral("修復會取代現有的資料庫, 確定嗎?"), this))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    restoreFromFile(fileName, this, [this](int percent) { showProgress(percent); });
    ProgressBar1->hide();
    QApplication::restoreOverrideCursor();
}

void TSettingForm::pathButtonClick()
{
    QString folder = path->text();
    // The box changes only when the folder dialog returns true; a cancelled choice keeps the typed
    // path.
    if (folderSelectBox(folder, this))
        path->setText(folder);
}

void TSettingForm::runSetupScreen(const std::function<void(QWidget*)>& opener)
{
    // An empty opener does nothing, and its button is already disabled.
    if (!opener)
        return;
    opener(this);
    database.commit(); // a later rollback (the price list's) must not drop what the setup screen changed
}

// The price list commits each change it makes; closed otherwise than with OK, what is left open goes.
void TSettingForm::priceButtonClick()
{
    const ScreenOpeners& openers = screenOpeners();
    if (!openers.priceList)
        return;
    // updatePermission decides whether the price list offers its change action; true (closed with
    // OK) commits what remains open, and any other close rolls it back.
    if (openers.priceList(this, updatePermission))
        database.commit();
    else
        database.rollback();
}

void TSettingForm::printReceiptClick()
{
    // Shows the print-count panel only while automatic receipt printing is checked.
    printPanel->setVisible(printReceipt->isChecked());
}

void TSettingForm::posButtonClick()
{
    runSetupScreen(screenOpeners().posReceiptSetup);
}

void TSettingForm::a4ButtonClick()
{
    runSetupScreen(screenOpeners().a4ReceiptSetup);
}

void TSettingForm::frButtonClick()
{
    runSetupScreen(screenOpeners().invoiceDesigner);
}

void TSettingForm::cashier_portClick()
{
    // The USB printer combo is shown only for the USB drawer item; every other choice hides it.
    cashPanel->setVisible(cashier_port->itemIndex() == kUsbDrawerItem);
}

void TSettingForm::openButtonClick()
{
    // For the USB item, the printer chosen on screen is stored in cashDrawerPrinter before the
    // drawer opens, so the test uses that printer.
    if (cashier_port->itemIndex() == kUsbDrawerItem)
        cashDrawerPrinter = printer->currentIndex();
    openCashDrawer(cashier_port->itemIndex());
}

void TSettingForm::displayButtonClick()
{
    // Sends a fixed sample text to the port chosen in display_port as the test.
    showOnPoleDisplay(display_port->itemIndex(), QByteArrayLiteral("12345.78"), 1);
}

void TSettingForm::helpButtonClick()
{
    showHelpPage(QStringLiteral("setting"), this);
}
