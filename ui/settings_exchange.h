#pragma once

// The settings exchange of the main menu's "系統設定 F9": the settings screen is filled from Config and Setting,
// the transaction committed (no lock is held while the user works), and the screen shown. When it is about to
// close, however that happens, every text is checked first: a count from 1 to 32,767, `printCount` from 1 to 127,
// the sale number and the window's sizes whole numbers, `path` empty or an absolute folder. A bad text is named
// in a message and the screen stays open on it, nothing written. Otherwise Config and Setting take every control
// and decimalLength the new decimals, in one commit; a write refused by another program's lock (or a wait for it
// left) keeps the screen open with what was chosen. The caller places the sale display window and commits.

#include "shop/records.h"

#include <QString>

#include <optional>
#include <string>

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

// Fills the screen from the first Config and Setting records.
void fillSettingForm(TSettingForm& form);

// Writes every control into Config and Setting (numbers as checked by readSettingsTexts) and sets
// decimalLength. Does not commit.
void storeSettingForm(const TSettingForm& form, const SettingsNumbers& numbers);

// The exchange, from the main menu (its update word goes on to the price list).
void runSettingsExchange(TMainForm& menu);
