#pragma once

// The sales analysis chart as data: the choice lists of its window, the sale condition of a set of filters, the
// title lines, and one bar per slot of a grouping (amount, quantity or profit). Sales are grouped by record (a
// category, a payment category, an employee), never by name, so two records of one name keep their own bars.
// User-interface thread only (decimalLength, the thread's transaction).

#include "shop/records.h"

#include <QString>
#include <QStringList>

#include <vector>

enum class ChartFigure { amount, quantity, profit }; // "銷售額", "銷售量", "利潤"

// In the order of the grouping list.
enum class ChartGrouping { productCategory, customerCategory, saleType, employee, year, month, day };

// The records behind a choice list, in table order, with their names.
struct ChartRecords
{
    std::vector<oid_t> oids;
    QStringList names;
};

// What the window's lists offer besides their fixed items: read once, when the window is built.
struct ChartLists
{
    ChartRecords productCategories;
    ChartRecords customerCategories;
    ChartRecords saleTypes; // payment categories
    ChartRecords employees; // removed ones too
    std::vector<int> years; // each year with a sale (voided ones too), ascending
};

// Reads every category, payment category and employee in table order, and the years of the sales.
ChartLists chartLists();

// The lists' chosen items. Item 0 is "所有" everywhere; customerCategory 1 is "非客戶", 2 on the categories;
// productCategory, saleType and employee from 1 are their records; year from 1 is years[item - 1]; month and
// day are their numbers.
struct ChartChoices
{
    ChartFigure figure = ChartFigure::amount;
    ChartGrouping grouping = ChartGrouping::day;
    int productCategory = 0;
    int customerCategory = 0;
    int saleType = 0;
    int employee = 0;
    int year = 0;
    int month = 0;
    int day = 0;
};

// A change of grouping puts the filters it makes pointless back to "所有" (year: month and day too; month: day).
ChartChoices resetFiltersFor(ChartChoices choices, ChartGrouping grouping);

// Title line 1: the grouping's word, the figure's and "分析報表".
QString chartTitleLine(ChartGrouping grouping, ChartFigure figure);
// Title line 2: " 貨品: name", " 客戶: ...", " 銷售: ...", " 員工: ...", " 年: ", " 月: ", " 日: " for each filter
// not at "所有", in that order; empty with none.
QString chartFilterLine(const ChartLists& lists, const ChartChoices& choices);

struct ChartBar
{
    QString label;
    double value = 0; // amount and profit rounded to the decimals shown; quantity cut toward zero
};

struct SaleChart
{
    bool found = false;         // a sale matched the filters
    QStringList title;          // two lines, a third ("總數: ...") for the month and day groupings when found
    std::vector<ChartBar> bars; // one per slot of the grouping, zeros too, in slot order
};

// Selects the sales of the choices (never voided ones) and sums their lines per slot of the grouping.
SaleChart saleChart(const ChartLists& lists, const ChartChoices& choices);
