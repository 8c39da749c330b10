#pragma once
// A grid's column widths as the stored ColWidth rows of its screen take them.

#include "shop/col_widths.h"

#include <vector>

class StringGrid;

// The grid's column widths, column 0 first: what a screen stores on its first opening.
std::vector<int> gridColWidths(const StringGrid& grid);

// updateColWidths with the grid's widths: rows for columns the grid lacks stay as they are.
bool storeGridColWidths(int1 type, const StringGrid& grid);
