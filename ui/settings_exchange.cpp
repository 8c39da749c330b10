/*
 * Fills the settings screen from the first Config and Setting records, commits, and runs it
 * modally; its close check carries the rest. On each close attempt readSettingsTexts checks the
 * number and folder texts into a SettingsNumbers, stopping at the first bad one. storeSettingForm
 * then sets the screen's values over copies of the stored records and compares them with what was
 * shown, refusing before any write if another program changed the same field. Only when both
 * records pass are they written through update cursors. The close check captures numbers and shown
 * by reference, so they outlive each attempt until exec returns.
 */
#include "ui/settings_exchange.h"

#include "platform/big5.h"
#include "platform/form_controls.h"
#include "platform/radio_group.h"
#include "shop/field_number.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"
#include "ui/main_form.h"
#include "ui/record_editor.h"
#include "ui/setting_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <limits>

namespace {

// A number box of the screen, the name its message gives and the values it takes.
struct NumberBox
{
    // A member pointer, so one table serves all eight boxes; readSettingsTexts reaches the edit
    // through form.*control.
    QLineEdit* TSettingForm::*control;
    // Looked up with findChild when the box is refused, so a name matching no child shows the
    // message but leaves the page and focus unchanged.
    const char* name;
    const char* label;
    // Inclusive bounds given to readWholeNumber; they keep store's narrowing cast exact, e.g.
    // printCount's 1 to 127 fits int1 and the counts' 1 to 32767 fit int2.
    int64_t least;
    int64_t most;
    void (*store)(SettingsNumbers& numbers, int64_t value); // REQUIRES: value within least to most
};

// The int4 limits widened to int64_t, so the sale number and window sizes accept any int4 and
// their int4 cast never wraps.
constexpr int64_t kInt4Least = std::numeric_limits<int4>::min();
constexpr int64_t kInt4Most = std::numeric_limits<int4>::max();

// In the order of the screen's pages.
const NumberBox kNumberBoxes[] = {
    {&TSettingForm::totalBackup, "totalBackup", "每日保留數目", 1, 32767,
     [](SettingsNumbers& n, int64_t v) { n.totalBackup = int2(v); }},
    {&TSettingForm::totalSaleBackup, "totalSaleBackup", "每次銷售保留數目", 1, 32767,
     [](SettingsNumbers& n, int64_t v) { n.totalSaleBackup = int2(v); }},
    {&TSettingForm::soID, "soID", "銷售編號", kInt4Least, kInt4Most,
     [](SettingsNumbers& n, int64_t v) { n.soID = int4(v); }},
    {&TSettingForm::printCount, "printCount", "列印張數", 1, 127,
     [](SettingsNumbers& n, int64_t v) { n.printCount = int1(v); }},
    {&TSettingForm::soWidth, "soWidth", "闊度", kInt4Least, kInt4Most,
     [](SettingsNumbers& n, int64_t v) { n.soWidth = int4(v); }},
    {&TSettingForm::soHeight, "soHeight", "高度", kInt4Least, kInt4Most,
     [](SettingsNumbers& n, int64_t v) { n.soHeight = int4(v); }},
    {&TSettingForm::soTop, "soTop", "Top", kInt4Least, kInt4Most,
     [](SettingsNumbers& n, int64_t v) { n.soTop = int4(v); }},
    {&TSettingForm::soLeft, "soLeft", "Left", kInt4Least, kInt4Most,
     [](SettingsNumbers& n, int64_t v) { n.soLeft = int4(v); }},
};

// The page that holds control, so the screen can show it.
int pageOf(const TSettingForm& form, QWidget* control)
{
    // isAncestorOf holds at any depth, so a control inside a nested panel still yields its page.
    for (int i = 0; i < form.PageControl1->count(); ++i) {
        if (form.PageControl1->widget(i)->isAncestorOf(control))
            return i;
    }
    // No page holds the control: the first page is shown.
    return 0;
}

// Rejects a closing screen with a bad text: the message, then its page shown and the text selected.
bool checkBeforeClosing(TSettingForm& form, SettingsNumbers& numbers)
{
    // False here keeps the window open, so nothing is stored; numbers may already hold the boxes
    // read before the bad one.
    const std::optional<SettingsFault> fault = readSettingsTexts(form, numbers);
    if (!fault)
        return true;
    showMessageBox(fault->message, &form);
    auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(fault->control));
    if (edit != nullptr) {
        form.PageControl1->setCurrentIndex(pageOf(form, edit));
        focusAndSelect(edit);
    }
    return false;
}

} // namespace

std::optional<SettingsFault> readSettingsTexts(const TSettingForm& form, SettingsNumbers& numbers)
{
    // Table order decides which fault is named: with a bad totalBackup and a bad printCount, only
    // totalBackup is reported.
    for (const NumberBox& box : kNumberBoxes) {
        // An empty result is taken as a refusal for this box's range.
        const std::optional<int64_t> value = readWholeNumber((form.*box.control)->text(), box.least, box.most);
        if (!value)
            return SettingsFault{box.name, fieldRefusal(QString::fromUtf8(box.label))};
        box.store(numbers, *value);
    }
    const QString path = form.path->text();
    const Big5Result folder = toBig5(path);
    // Refused when the text has no Big5 form, or is non-empty without a leading '/': "backup"
    // fails, "/mnt/b" passes, and an empty path passes.
    if (!folder.ok || (!path.isEmpty() && !path.startsWith(QLatin1Char('/'))))
        return SettingsFault{"path", QStringLiteral("備份位置錯誤.")};
    // formToSetting points setting.path into these bytes, so numbers must outlive the write.
    numbers.path = folder.bytes;
    return std::nullopt;
}

const std::vector<FieldMerge<Config>>& configMergeFields()
{
    // Built once on first call; fieldValues and mergeTyped both walk this list, so a SettingsShown
    // vector lines up with it entry by entry.
    static const std::vector<FieldMerge<Config>> fields = {
        mergeField(QStringLiteral("每日備份"), &Config::everyday),
        mergeField(QStringLiteral("每次銷售備份"), &Config::everytime),
        mergeField(QStringLiteral("每日保留數目"), &Config::totalBackup),
        mergeField(QStringLiteral("每次銷售保留數目"), &Config::totalSaleBackup),
    };
    return fields;
}

const std::vector<FieldMerge<Setting>>& settingMergeFields()
{
    // Each label names its field in a refusal message.
    static const std::vector<FieldMerge<Setting>> fields = {
        mergeField(QStringLiteral("收銀機"), &Setting::cashier_port),
        mergeField(QStringLiteral("顯示器"), &Setting::display_port),
        mergeField(QStringLiteral("銷售編號"), &Setting::soID),
        mergeField(QStringLiteral("自動列印收據"), &Setting::printReceipt),
        mergeField(QStringLiteral("列印張數"), &Setting::printCount),
        mergeField(QStringLiteral("金額小數位"), &Setting::dec_len),
        mergeField(QStringLiteral("銷售單價顯示"), &Setting::priceDisplay),
        mergeField(QStringLiteral("容許負數庫存"), &Setting::allowNegative),
        mergeField(QStringLiteral("備份位置"), &Setting::path),
        mergeField(QStringLiteral("銷售顯示"), &Setting::soDisplay),
        mergeField(QStringLiteral("高度"), &Setting::soHeight),
        mergeField(QStringLiteral("Top"), &Setting::soTop),
        mergeField(QStringLiteral("Left"), &Setting::soLeft),
        mergeField(QStringLiteral("闊度"), &Setting::soWidth),
        mergeField(QStringLiteral("收據"), &Setting::receiptType),
    };
    return fields;
}

namespace {

// The screen's controls over config and setting, the numbers as readSettingsTexts checked them.
void formToConfig(const TSettingForm& form, const SettingsNumbers& numbers, Config& config)
{
    config.everytime = form.everytime->isChecked();
    config.everyday = form.everyday->isChecked();
    config.totalBackup = numbers.totalBackup;
    config.totalSaleBackup = numbers.totalSaleBackup;
}

// Texts point into numbers.
void formToSetting(const TSettingForm& form, const SettingsNumbers& numbers, Setting& setting)
{
    // A stored port outside the lists shows no choice; it is kept rather than turned into -1.
    if (form.cashier_port->itemIndex() >= 0)
        setting.cashier_port = int1(form.cashier_port->itemIndex());
    // -1 means no choice is shown, as for a stored port outside the list.
    if (form.display_port->itemIndex() >= 0)
        setting.display_port = int1(form.display_port->itemIndex());
    setting.soID = numbers.soID;
    setting.printReceipt = form.printReceipt->isChecked();
    setting.printCount = numbers.printCount;
    // A combo with no current item leaves the stored value.
    if (form.dec_len->currentIndex() >= 0)
        setting.dec_len = int1(form.dec_len->currentIndex());
    if (form.priceDisplay->currentIndex() >= 0)
        setting.priceDisplay = int1(form.priceDisplay->currentIndex());
    setting.allowNegative = form.allowNegative->isChecked();
    // Points into numbers.path rather than copying it.
    setting.path = numbers.path.c_str();
    setting.soDisplay = form.soDisplay->isChecked();
    setting.soHeight = numbers.soHeight;
    setting.soTop = numbers.soTop;
    setting.soLeft = numbers.soLeft;
    setting.soWidth = numbers.soWidth;
    // Neither roll nor A4 chosen gives the template, so fr's own state is never read.
    setting.receiptType = form.pos->isChecked() ? kReceiptRoll : form.a4->isChecked() ? kReceiptA4 : kReceiptTemplate;
}

} // namespace

SettingsShown fillSettingForm(TSettingForm& form)
{
    SettingsShown shown;
    // A view-only cursor; with no Config record, shown.config stays empty and storeSettingForm
    // later writes no Config.
    zorvoCursor<Config> config(dbCursorViewOnly);
    if (config.select() > 0) {
        form.everytime->setChecked(config->everytime);
        form.everyday->setChecked(config->everyday);
        form.totalBackup->setText(QString::number(config->totalBackup));
        form.totalSaleBackup->setText(QString::number(config->totalSaleBackup));
        shown.config = fieldValues(configMergeFields(), *config.get());
    }
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    // No Setting record: the Setting controls keep their defaults and shown.setting stays empty.
    if (setting.select() == 0)
        return shown;
    form.cashier_port->setItemIndex(setting->cashier_port);
    // Called directly so whatever the click handler adjusts follows the stored port, as after a
    // user click.
    form.cashier_portClick();
    form.display_port->setItemIndex(setting->display_port);
    form.soID->setText(QString::number(setting->soID));
    form.printReceipt->setChecked(setting->printReceipt);
    // Likewise brings the receipt controls in line with the stored checkbox.
    form.printReceiptClick();
    form.dec_len->setCurrentIndex(setting->dec_len);
    form.priceDisplay->setCurrentIndex(setting->priceDisplay);
    form.allowNegative->setChecked(setting->allowNegative);
    form.soDisplay->setChecked(setting->soDisplay);
    form.soHeight->setText(QString::number(setting->soHeight));
    form.soWidth->setText(QString::number(setting->soWidth));
    form.soTop->setText(QString::number(setting->soTop));
    form.soLeft->setText(QString::number(setting->soLeft));
    form.printCount->setText(QString::number(setting->printCount));
    form.path->setText(fromBig5(setting->path));
    const int1 type = setting->receiptType;
    (type == kReceiptRoll ? form.pos : type == kReceiptA4 ? form.a4 : form.fr)->setChecked(true);
    shown.setting = fieldValues(settingMergeFields(), *setting.get());
    return shown;
}

std::optional<QString> storeSettingForm(const TSettingForm& form, const SettingsNumbers& numbers, SettingsShown& shown)
{
    zorvoCursor<Config> config;
    zorvoCursor<Setting> setting;
    // A record the screen showed nothing of, because none existed when it was filled, is not
    // written even if one exists now.
    const bool hasConfig = config.select() > 0 && !shown.config.empty();
    const bool hasSetting = setting.select() > 0 && !shown.setting.empty();
    // Checked before the first write: a field another program changed too refuses the whole screen.
    Config typedConfig = hasConfig ? *config.get() : Config{};
    Setting typedSetting = hasSetting ? *setting.get() : Setting{};
    formToConfig(form, numbers, typedConfig);
    formToSetting(form, numbers, typedSetting);
    if (hasConfig) {
        // A scratch copy: this pass only looks for conflicts, so a conflict in Setting also leaves
        // Config unwritten.
        Config merged = *config.get();
        if (std::optional<QString> refusal = mergeTyped(configMergeFields(), shown.config, typedConfig, merged))
            return refusal;
    }
    if (hasSetting) {
        Setting merged = *setting.get();
        if (std::optional<QString> refusal = mergeTyped(settingMergeFields(), shown.setting, typedSetting, merged))
            return refusal;
    }
    // The second pass applies the same merge to the record read for update, then writes it.
    zorvoCursor<Config> configWrite(dbCursorForUpdate);
    if (hasConfig && configWrite.select() > 0) {
        mergeTyped(configMergeFields(), shown.config, typedConfig, *configWrite.get());
        configWrite.update();
    }
    zorvoCursor<Setting> settingWrite(dbCursorForUpdate);
    if (hasSetting && settingWrite.select() > 0) {
        mergeTyped(settingMergeFields(), shown.setting, typedSetting, *settingWrite.get());
        settingWrite.update();
        // Takes dec_len after the merge, so an unchanged control yields the value now stored.
        decimalLength = settingWrite->dec_len;
    }
    return std::nullopt;
}

void storeSettingForm(const TSettingForm& form, const SettingsNumbers& numbers)
{
    // Shown is set to the stored values, so every control that differs from them counts as changed
    // by the user and none as changed elsewhere.
    SettingsShown storedNow;
    {
        // The block ends these read cursors before storeSettingForm opens its own.
        zorvoCursor<Config> config;
        if (config.select() > 0)
            storedNow.config = fieldValues(configMergeFields(), *config.get());
        zorvoCursor<Setting> setting;
        if (setting.select() > 0)
            storedNow.setting = fieldValues(settingMergeFields(), *setting.get());
    }
    storeSettingForm(form, numbers, storedNow);
}

void runSettingsExchange(TMainForm& menu)
{
    TSettingForm form(&menu);
    form.updatePermission = menu.updatePermission;
    SettingsShown shown = fillSettingForm(form);
    // Committed straight after filling so no lock is held while the user works.
    database.commit();
    SettingsNumbers numbers;
    // A restore ends the program with the database closed: nothing is left to check or write then.
    // Stored as the screen closes, in one commit: a write another program's lock refuses, or a field another
    // program changed too, keeps the screen open with what was chosen, so that closing again stores it.
    form.closeCheck = [&form, &numbers, &shown] {
        // After a restore the database is closed and the window simply closes.
        if (!database.isOpen())
            return true;
        if (!checkBeforeClosing(form, numbers))
            return false;
        // The body returns 0 on a refusal and 1 otherwise; closeCheck is true only for a nonzero
        // result, so a 0 keeps the window open with the user's choices.
        return storeInOneCommit(&form, [&]() -> oid_t {
                   if (const std::optional<QString> refusal = storeSettingForm(form, numbers, shown)) {
                       showMessageBox(*refusal, &form);
                       return 0;
                   }
                   return 1;
               }) != 0;
    };
    // Blocks until the window closes; form, numbers and shown are locals the close check refers
    // to, so they must live until here.
    form.exec();
}
