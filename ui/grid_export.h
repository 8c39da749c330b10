#pragma once
// Exporting a list's or report's grid to a file the user names: the "輸出 F5" of the list and report screens (one
// sheet of an .xlsx workbook) and the print preview's "輸出" (.csv, .xlsx, .htm or .odt). Both write through a
// temporary file, so a failure leaves an old file as it was and says so ("輸出失敗: "); success asks whether to
// open the file, through the desktop. User-interface thread only.

#include <functional>

class GridContents;
class QString;
class QWidget;
class SheetCells;

// Which grid rows go to the sheet.
enum class SheetRows {
    withCaptions, // grid row r on sheet row r + 1: the caption row heads the sheet
    dataOnly,     // the sale list's: grid row r (from 1) on sheet row r, no caption row
};

// "輸出 F5": a grid with no data row shows "沒有資料."; one longer than a sheet is refused before anything is
// asked. The save dialog offers .xlsx (a typed ".xls" becomes ".xlsx"); an existing file is replaced only after
// "檔案存在, 取代它嗎?". Grid column 1 goes to sheet column A (the identifier column is left out), every cell as
// text. Then "n資料已成功輸出到<file>, 開啟嗎?" with n the grid's rows less one.
void exportGridToSheet(const GridContents& grid, QWidget* owner, SheetRows rows = SheetRows::withCaptions);

// The same steps for cells a screen lays out itself (its own sheet layout); dataRows is the count the closing
// question names, and no data row shows "沒有資料.". A list's rows are settled once the file is named: settle,
// when given, runs then, right before the writing, drops from cells the rows whose record another program removed
// or replaced while the user chose the file, and returns how many. The closing question then starts with
// "n 筆資料已被另一個程式刪除或更改, 沒有輸出." and counts the rows written; with none left nothing is written.
void exportCellsToSheet(const SheetCells& cells, int dataRows, QWidget* owner, const std::function<int()>& settle = {});

// The preview's "輸出": every row, the columns wider than 5 pixels packed from the left. The kind follows the
// name's ending, compared without regard to case (".xls" is written as ".xlsx", ".doc" and ".html" as ".odt"
// and ".htm"); a name with another ending takes the kind of the filter chosen. Then "n 個資料已成功輸出到<file>,
// 開啟嗎?".
void exportPreviewGrid(const GridContents& grid, QWidget* owner);
