#pragma once

// The label screen's designed sheet as a settings record, for the label tests: A4, margins top 15.15 and left 10,
// cells 26.70 x 63.33, 3 columns, 10 rows, bars 10 mm high at (5, 10) in the cell with their code under them,
// Code 128B without numbering, the texts printed, one page.

#include "shop/label_settings.h"

inline LabelSetting designedLabels()
{
    LabelSetting s;
    s.value = 1;
    s.increment = 1;
    s.displayText = true;
    s.barHeight = 10;
    s.pageSize = 1;
    s.pageHeight = 297;
    s.pageWidth = 210;
    s.pageNo = 1;
    s.topMargin = 15.15;
    s.leftMargin = 10;
    s.cellHeight = 26.70;
    s.cellWidth = 63.33;
    s.col = 3;
    s.row = 10;
    s.horizontal = 5;
    s.vertical = 10;
    s.printBarcode = true;
    s.printString = true;
    return s;
}
