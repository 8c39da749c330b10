/*
 * Keeps each screen's column widths as ColWidth rows keyed by type and column number. Reading
 * copies out a type's rows, inserting adds one row per column, updating rewrites only the columns
 * widthOf answers for, and replacing removes a type's rows before inserting the new ones.
 */
#include "shop/col_widths.h"

#include "engine/db_cursor.h"
#include "engine/db_query.h"
#include "shop/zorvo_cursor.h"

namespace {

// The rows of one type, selected in the cursor; false when there are none.
bool selectType(zorvoCursor<ColWidth>& widths, int1 type)
{
    int4 bound = type;
    dbQuery query;
    query = "type=", bound;
    return widths.select(query) > 0;
}

} // namespace

std::vector<ColWidth> storedColWidths(int1 type)
{
    std::vector<ColWidth> rows;
    zorvoCursor<ColWidth> widths(dbCursorViewOnly);
    if (selectType(widths, type)) {
        for (const ColWidth* row = widths.first(); row != nullptr; row = widths.next())
            rows.push_back(*row);
    }
    return rows;
}

void insertColWidths(int1 type, const std::vector<int>& widths)
{
    // A column's number is its place in widths: widths {60, 120} give rows (type, 0, 60) and
    // (type, 1, 120).
    for (std::size_t col = 0; col < widths.size(); ++col)
        insert(ColWidth{type, int1(col), int2(widths[col])});
}

bool updateColWidths(int1 type, const std::function<std::optional<int>(int col)>& widthOf)
{
    zorvoCursor<ColWidth> widths(dbCursorForUpdate);
    if (!selectType(widths, type))
        return false;
    bool written = false;
    // selectType already leaves the cursor on the first row, so the loop body runs before next()
    // is called.
    do {
        // Columns that widthOf answers with nothing keep their stored width; the result is true
        // only if at least one row was rewritten.
        if (const std::optional<int> width = widthOf(widths->col)) {
            widths->width = int2(*width);
            widths.update();
            written = true;
        }
    } while (widths.next());
    return written;
}

void replaceColWidths(int1 type, const std::vector<int>& widths)
{
    zorvoCursor<ColWidth> old(dbCursorForUpdate);
    // Rows are removed only when the type has some; the new widths are inserted either way.
    if (selectType(old, type))
        old.removeAllSelected();
    insertColWidths(type, widths);
}
