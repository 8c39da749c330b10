#pragma once

#include <QByteArray>
#include <QString>

// The shop's counter devices: the cash drawer, the customer pole display, and raw jobs to a printer. Each call
// opens its device, sends, closes it and returns; nothing is kept between calls. Trouble is shown in the
// platform's plain message dialog (showPlatformMessage), and a failing device never throws: the sale or
// cash movement that asked for it goes on. User-interface thread only.

// The drawer printer of drawer type 15: an index into the printer names sorted by name (an index outside
// that list means the default printer). Start-up loads it from Setting; the settings screen's drawer test sets it.
extern int cashDrawerPrinter;

// Opens the cash drawer by the channel of drawerType (Setting's cashier_port):
//   0 none; 1-8 the byte 07 to COM1-COM8 at 9600 baud; 9-12 the helper program "D_COM1.exe" to "D_COM4.exe"
//   and 14 "Open.exe", in the "drawer" folder under the application root; 13 ESC p 1 100 100 to "lpt1";
//   15 a raw job of ESC p 0 25 250 and a zero byte to the drawer printer.
// Returns true when the bytes were written or the program started, and always for type 15 (the spooler's
// outcome is neither waited for nor shown); false otherwise, including types outside 0 to 15.
bool openCashDrawer(int drawerType);

// Lights the lamp (ESC "s" and the digit lamp) and writes the Big5 text (ESC "Q" "A", a blank, the text and CR)
// on the pole display at COM<displayPort>, at 2400 baud. A text longer than 78 bytes is cut there, never in the
// middle of a character. Port 0 or one outside 1 to 8 sends nothing. True when both commands were written.
bool showOnPoleDisplay(int displayPort, const QByteArray& text, int lamp);

// Sends the first count bytes of data unchanged as one raw job of one page to the named printer. True only when
// every step succeeded and the spooler took exactly count bytes; false for a count outside 0 to data's size.
bool rawPrintJob(const QString& printerName, const QByteArray& data, int count);
