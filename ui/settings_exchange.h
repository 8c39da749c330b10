#pragma once

// The settings exchange of the main menu's "系統設定 F9": the settings screen is filled from Config and Setting,
// the transaction committed (no lock is held while the user works), and the screen shown. When it is about to
// close, however that happens, every text is checked first: a count from 1 to 32,767, `printCount` from 1 to 127,
// the sale number and the window's sizes whole numbers, `path` empty or an absolute folder. A bad text is named
// in a message and the screen stays open on it, nothing written. Otherwise Config and Setting take, in one commit,
// the controls the user changed since the screen was filled (a sale number another till moved meanwhile stays,
// unless it was typed in), and decimalLength the decimals stored; a control that another program changed too
// (named with its stored value), or a write refused by another program's lock (or a wait for it left), keeps the
// screen open with what was chosen. The caller places the sale display window and commits.

#include "shop/records.h"
#include "ui/field_merge.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class TMainForm;
class TSettingForm;

// What the screen's texts give, once checked.
struct SettingsNumbers
{
    int2 totalBackup = 1;
    int2 totalSaleBackup = 1;
    int4 soID = 0;
    int1 printCount = 1;
    int4 soWidth = 0;
    int4 soHeight = 0;
    int4 soTop = 0;
    int4 soLeft = 0;
    std::string path; // Big5
};

// A text the exchange refuses: the control's name and the message that names its field.
struct SettingsFault
{
    const char* control;
    QString message;
};

// Reads the screen's number and folder texts into numbers; the first bad one in screen order, or nullopt.
std::optional<SettingsFault> readSettingsTexts(const TSettingForm& form, SettingsNumbers& numbers);

// What the screen showed of Config and Setting, as their saves compare it (ui/field_merge).
struct SettingsShown
{
    std::vector<FieldValue> config;
    std::vector<FieldValue> setting;
};
const std::vector<FieldMerge<Config>>& configMergeFields();
const std::vector<FieldMerge<Setting>>& settingMergeFields();

// Fills the screen from the first Config and Setting records; returns what it showed.
SettingsShown fillSettingForm(TSettingForm& form);

// Writes into Config and Setting as stored now the controls (numbers as checked by readSettingsTexts) whose value
// differs from shown, and sets decimalLength. Returns the refusal, nothing written, when another program changed
// one of them too (shown then takes its stored value). Does not commit.
std::optional<QString> storeSettingForm(const TSettingForm& form, const SettingsNumbers& numbers, SettingsShown& shown);
// Writes every control, as the user set it, into Config and Setting. Does not commit.
void storeSettingForm(const TSettingForm& form, const SettingsNumbers& numbers);

// The exchange, from the main menu (its update word goes on to the price list).
void runSettingsExchange(TMainForm& menu);
