#pragma once

// Driving a list's grid as the user and the pickers' callers do: reading a column, finding the row of a record or
// of a text, selecting it, double-clicking a cell, and reading the record id a picker's caller reads (column 0 of
// the selected row). Grid rows count from 1 for data, as StringGrid's do.

#include "engine/db_record.h"

#include <QString>
#include <QStringList>

class StringGrid;

// Column col of every data row, top down.
QStringList gridColumn(const StringGrid& grid, int col);
// The record id in column 0 of the selected row; 0 when no data row is selected.
oid_t pickedRecordId(const StringGrid& grid);
// The first data row whose column col reads text; 0 when none does.
int rowWithText(const StringGrid& grid, int col, const QString& text);
// Selects the row of record id (column 0); false, the selection unchanged, when no row holds it.
bool selectRecordRow(StringGrid& grid, oid_t id);
// Selects the first row whose column col reads text; false when none does.
bool selectRowWithText(StringGrid& grid, int col, const QString& text);
// A double click with the mouse on the cell's centre.
void doubleClickCell(StringGrid& grid, int col, int row);
