/*
 * Turns a grid's current column widths into the stored ColWidth rows of its screen.
 */
#include "ui/grid_col_widths.h"

#include "platform/grid.h"

#include <optional>

std::vector<int> gridColWidths(const StringGrid& grid)
{
    std::vector<int> widths;
    for (int col = 0; col < grid.colCount(); ++col)
        widths.push_back(grid.colWidth(col));
    return widths;
}

bool storeGridColWidths(int1 type, const StringGrid& grid)
{
    // Columns the grid lacks answer nullopt, so updateColWidths leaves their rows as stored.
    return updateColWidths(type, [&grid](int col) -> std::optional<int> {
        if (col >= 0 && col < grid.colCount())
            return grid.colWidth(col);
        return std::nullopt;
    });
}
