#pragma once
// Old .xls workbooks, read by the child program zorvo-xls-reader: its walk over the file's records
// (platform/xls_records) runs there, under a memory and processor limit, and what it says comes back over a pipe and is
// checked before it is believed. A crash, a limit or a hang of the child is the file's damage, never the program's end.
// Any one thread.

#include "platform/spreadsheet.h"

#include <QString>

// The child program, found beside the running program (the build puts it beside the application and copies it
// beside the test programs), or the one a XlsReaderProgramScope names.
QString xlsReaderProgram();

// Tests: the child program is program while the scope lives, waited for wallSeconds (0: the reader's own bound).
// Scopes do not nest.
class XlsReaderProgramScope
{
public:
    explicit XlsReaderProgramScope(const QString& program, int wallSeconds = 0);
    ~XlsReaderProgramScope();
    XlsReaderProgramScope(const XlsReaderProgramScope&) = delete;
    XlsReaderProgramScope& operator=(const XlsReaderProgramScope&) = delete;

    const QString& program() const { return m_program; }
    int wallSeconds() const { return m_wallSeconds; }

private:
    QString m_program;
    int m_wallSeconds;
};

// The first sheet of the .xls open at fd (not moved; the child reads it from its own start), as readSheet gives
// it; fileName names the file in a refusal. Refusals: "<file> 已損壞: ..." for damage (the child's crash, its time
// running out, a broken compound document or record, an answer that does not hold together), sheetNotWorkbookText() for
// a compound document without a workbook, sheetPasswordText() for a workbook (or an .xlsx) encrypted with a password,
// "工作表太大, 記憶體不足" when the child's memory limit is reached, the refusal of sheetFormulaTextNotStored for a
// formula cell in a kept column whose text the file does not hold, that of sheetTextTooLong for one whose tokens
// build a text longer than a cell holds, and the cell and text bounds of readSheet. An answer of a text over a cell's
// characters or holding U+0000 is damage; the child runs in a process group of its own, and the whole group is ended
// with the read.
SheetReadResult readXls(int fd, const QString& fileName, int columns);
