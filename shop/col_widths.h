#pragma once
// The stored column widths of the grids: the ColWidth rows of one screen, found by their type (a kColWidth code).
// Writes go into the calling thread's open transaction; committing is the caller's. The database is open.

#include "shop/records.h"

#include <functional>
#include <optional>
#include <vector>

// The screen's rows in stored order; empty when it has stored none yet.
std::vector<ColWidth> storedColWidths(int1 type);

// Stores one row per width, column 0 first.
void insertColWidths(int1 type, const std::vector<int>& widths);

// Each stored row of the screen takes the width widthOf gives its column; a column it gives none (nullopt) keeps
// its row as it is. Returns whether any row was written.
bool updateColWidths(int1 type, const std::function<std::optional<int>(int col)>& widthOf);

// The screen's rows become one per width, column 0 first.
void replaceColWidths(int1 type, const std::vector<int>& widths);
