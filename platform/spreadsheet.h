#pragma once
// Spreadsheet files without a spreadsheet program: a workbook of one sheet written as .xlsx, every cell a text;
// the first sheet of an .xlsx or an old .xls workbook read back as texts. User-interface thread or any one thread.

#include "platform/file_replace.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A rectangle of texts to write, rows and columns from 0. The grid exports adapt a string grid to it.
class SheetCells
{
public:
    virtual int rowCount() const = 0;
    virtual int colCount() const = 0;
    virtual QString cell(int col, int row) const = 0;

protected:
    ~SheetCells() = default;
};

// The most rows and columns a sheet holds.
inline constexpr int kSheetMaxRows = 1048576;
inline constexpr int kSheetMaxCols = 16384;
// The most characters a cell holds.
inline constexpr int kSheetCellCharacters = 32767;

// Writes cells as the one sheet of a new .xlsx workbook at path (cell (0, 0) is A1), each a text cell, through a
// temporary file (replaceFile); a text that looks like the format's escape ("_x000D_") is written escaped
// ("_x005F_x000D_"), so that it reads back as typed. Memory stays flat however many rows: rows are streamed to the file
// in order. Refuses, before writing anything, more rows or columns than a sheet holds.
FileStatus writeXlsx(const QString& path, const SheetCells& cells);

// The first sheet of a workbook as rows of texts: row i of the result is sheet row i + 1, cell j of it column j;
// rows end at their last cell, and missing rows and cells are empty. Only the first columns columns are kept (an
// import asks for the ones it reads); at most kSheetReadCells cells are held, counting the empty ones before a
// row's last ("工作表有太多儲存格: 超過 <n> 個"). Numbers come as spreadsheet programs show them in the general format:
// rounded to 15 significant digits, then the shortest decimal text ("12.50" as "12.5", "29.849999999999998" as
// "29.85", "4.710000000001E+12" as "4710000000001"; only magnitudes under 1E-9 or from 1E+21 keep an exponent); numbers
// under a date or time format (an .xlsx cell style with a built-in date format or a custom one made of date
// letters, an .xls date cell) as "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" or "HH:mm:ss", and an .xlsx date cell (ISO
// 8601) as the same moment would be: its date, with its time when that is not midnight. Strings come with their
// escapes decoded ("_x000D_") and without their phonetic runs. A formula cell comes as its stored result; one
// without a stored result is a bad cell ("第 6 列 H 欄: 公式沒有儲存的結果, ..."), and so is an .xls formula that
// gives a text the file does not hold ("第 6 列 H 欄: 公式的文字結果沒有存在檔案中, ..."; platform/xls_records says
// which), and a text of more than
// kSheetCellCharacters ("第 6 列 H 欄: 文字超過儲存格的 32767 字"; a shared string that long is damage), refused as
// it is gathered. Number formats count only in the styleSheet's numFmts (a conditional format's own in dxfs formats
// no cell), and a format code over 255 characters is damage. A cell or row outside a sheet's limits (past
// XFD1048576) makes the file bad, the reference named in the error. The kind is told by the file's contents (a
// zip is .xlsx, a compound document .xls), not by its name; an .xls is read in a child program (platform/xls_reader).
// A file of neither kind, or a zip without the package's content types, relationships and xl/workbook.xml (an
// .ods), is refused in the words of sheetNotWorkbookText ("不是活頁簿檔案, 請...另存為 Excel 活頁簿 (.xlsx) 後再匯入");
// an .xls, or an .xlsx, saved with a password in those of sheetPasswordText ("活頁簿設有密碼, 請...移除密碼..."). A
// number cell whose text, as spreadsheet programs show it, is not its exact value (29.849999999999998 read as "29.85"):
// row and col from 0, as in SheetReadResult's rows.
struct SheetExactNumber
{
    int row = 0;
    int col = 0;
    double value = 0;
};

struct SheetReadResult
{
    std::vector<QStringList> rows;
    QString error; // empty for success; otherwise why the file could not be read (the file named only in the
                   // damage of a part, "<name> 已損壞: ...", or when the file system refused it)
    bool refusedByFileSystem = false; // missing, a folder, no permission...: error names the file
    // The exact values of the number cells whose texts round them, in order of row, then column: an import that
    // reads such a cell as a number takes the number the file holds.
    std::vector<SheetExactNumber> exactNumbers{};

    bool ok() const { return error.isEmpty(); }
    // The exact value of the number cell at row and col whose text rounds it; none for any other cell.
    std::optional<double> exactNumber(int row, int col) const;
};
// The imports read 15 columns at most, of every row a sheet holds.
inline constexpr long long kSheetReadCells = 15LL * kSheetMaxRows;
// Beyond the cells, a workbook's XML is bounded too, and a file past a bound refused. No part declares a document
// type ("<file> 已損壞: <part> 含有文件類型宣告", so no entity is ever expanded) or a namespace longer than 1 KB
// ("<file> 已損壞: <part> 的命名空間太長"). Elements nested deeper than kSheetReadDepth
// ("<file> 已損壞: <part> 的巢狀太深"),
// one token (a tag, an attribute value, a comment, a processing instruction, a text run) over kSheetReadToken
// bytes ("<file> 已損壞: <part> 有超過 16 MB 的單一標記"; parts are fed in pieces of 1 MiB, so time stays linear),
// more than kSheetReadText characters of text handed on (the shared strings once, and the text of each kept
// cell, a shared string again for every kept cell that names it although it is held once; text of columns not
// kept is not held and not counted), more than kSheetReadMemory bytes held for the shared strings and the kept
// cells, each cell's place and own text counted ("工作表太大: 儲存格與文字超過 448 MB"; so any file within the
// bounds is read in under 600 MB), more than kSheetReadSharedStrings shared strings, more than kSheetReadStyles
// number formats and cell styles together ("工作表太大: 超過 <n> 個儲存格樣式"; spreadsheet programs keep far
// fewer). A parser fault is named once with its place ("<file> 已損壞: <part> 第 3 行第 7 欄格式錯誤"), a part
// whose zip check fails is damage ("<file> 已損壞: <part> 的檢查碼不符"), <file> the file's name; memory running
// out is a refusal too ("工作表太大, 記憶體不足"). The parts are the ones the package's relationships name, their
// targets resolved as the package rules say (relative to the naming part's folder, "." and ".." folded, absolute
// from the root, percent-escapes decoded): the main part that "_rels/.rels" names, its first sheet, shared
// strings and styles. A part named and missing from the zip is damage ("<file> 已損壞: 活頁簿缺少 <part>"), and so
// is any worksheet named and missing; the file is never read without it. Strict namespaces read as the
// transitional ones; zip64 sizes are taken. In the columns kept, a cell naming a shared string the table lacks, or
// of a type no workbook holds, is a bad cell: the file is refused with the cell named ("第 5 列 B 欄: 共用字串 99
// 不存在").
inline constexpr int kSheetReadDepth = 64;
inline constexpr long long kSheetReadToken = 16LL << 20;
inline constexpr long long kSheetReadText = 256LL << 20;
inline constexpr long long kSheetReadMemory = 448LL << 20;
inline constexpr long long kSheetReadSharedStrings = 16777216;
inline constexpr long long kSheetReadStyles = 1048576;
// A sheet written in order meets each row and each cell once: a row met again or a kept cell written again or out
// of order is counted, and more than kSheetReadRewrites are damage ("<file> 已損壞: <part> 有超過 1000 個重複或順序
// 顛倒的列與儲存格").
inline constexpr long long kSheetReadRewrites = 1000;
// The XML of one part is fed to the parser up to kSheetReadInflation times its packed size, or kSheetReadFloor
// whichever is more; more is damage ("<file> 已損壞: <part> 解壓後超過 <n> MB"). Spreadsheet programs' parts
// inflate 10 to 20 times; so a file of 2 MB is parsed for 100 MB or so at the most, a few seconds on one core.
// Only the XML that yields nothing kept counts against it (elements skipped, cells of columns not kept, a row's
// markup past a small allowance): the XML of kept cells and their rows, each within an allowance for its markup
// beside its value and formula, is bounded by the cells bound and by kSheetReadKeptXml ("工作表太大: 讀取的儲存格
// 超過 2048 MB 的 XML"), so that a sheet filled down to its last row reads in the memory its cells take.
inline constexpr long long kSheetReadInflation = 50;
inline constexpr long long kSheetReadFloor = 16LL << 20;
inline constexpr long long kSheetReadKeptXml = 2048LL << 20;
// Names and namespaces count too, as they are met. An element or attribute name over 1 KB ("<file> 已損壞: <part>
// 有超過 1 KB 的名稱"), more than 4,096 distinct names in a part ("... 有超過 4096 個不同的名稱"; the parser keeps
// every name it meets, spreadsheet parts use a few hundred) and more than 1,000 namespace declarations open at once
// ("... 同時宣告超過 1000 個命名空間") are damage; the parser's own buffers and tables are held to 96 MB besides, so
// the 600 MB above holds with them counted. Every cell parsed in a kept column counts against kSheetReadCells, a cell
// written again and the cells of a row met again each time. The workbook, styles, shared strings and sheet are read
// in their own namespace (workbookPr only as the workbook's child): an element of any other is skipped with its
// children, an attribute of any other is not its element's, and a part that declares none reads as its own. A date
// cell's zone is left out and its "24:00:00" is the next day's midnight; one the same number would give no date
// for comes as written. An escape of a character XML cannot hold ("_x0000_", a lone "_xD800_") stays as written,
// and a formula's string result ("str") is decoded like any text.
// The package is read as other tools read it. Part names are compared with their ASCII letters in either case; a
// relationship's target is decoded segment by segment, and one over 2 KB, or one that decodes to a NUL, a separator
// ("%2F") or bytes that are no UTF-8, is damage ("<file> 已損壞: <part> 的關係目標 <target> 不正確"). A part's
// name in a message is cut as zipPartText cuts it. Damage is named as damage, every such refusal beginning
// "<file> 已損壞: " (a zip cut short, a part of a method no workbook uses, a workbook without a sheet); a part
// whose parse stops early is read on to its end, so that a failing zip check, not the fault its damage made, is
// named.
SheetReadResult readSheet(const QString& path, int columns = kSheetMaxCols);

// Counts the bytes fed to the workbook parsers while it lives (tests: a refusal comes after a bounded count, not a
// bounded time). Scopes do not nest.
class SheetFeedCount
{
public:
    SheetFeedCount();
    ~SheetFeedCount();
    SheetFeedCount(const SheetFeedCount&) = delete;
    SheetFeedCount& operator=(const SheetFeedCount&) = delete;

    long long bytes() const { return m_bytes; }

private:
    friend void countSheetFeed(long long bytes);
    long long m_bytes = 0;
};

// "第 5 列 B 欄: ", the start of a message about the cell of col (from 0) in sheet row sheetRow (from 1).
QString sheetCellName(int sheetRow, int col);
