#pragma once

// The help pages of 說明 and F1: root/help/<page>.htm, opened through the desktop. No pages ship with the program;
// while the folder help/ is missing, every 說明 says where the pages are looked for, so a shop knows where to put
// them. A folder without the page asked for opens nothing. User-interface thread only; the root directory is set.

class QString;
class QWidget;

// Opens page (without ".htm"), or says "找不到說明資料夾 <root>/help. ..." when that folder is missing.
void showHelpPage(const QString& page, QWidget* owner);
