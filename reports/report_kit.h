#pragma once

// What every report of the report screen and the report windows shares: the period, money and quantity figures
// as the grids show them, the positions of categories, and the report table, whose rows are compact records
// (numbers, and indexes into the run's texts) formatted only when a grid row is shown, printed or exported.
// User-interface thread only (decimalLength, the thread's transaction).

#include "shop/records.h"
#include "shop/zorvo_cursor.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// From and to of a report, both ends included.
struct ReportPeriod
{
    dbDateTime from;
    dbDateTime to;
};

// True for "hh:mm" from "00:00" to "23:59", nothing else.
bool isTimeOfDayText(std::string_view text);

// The period of two pickers and their time boxes: each picker's local date at its box's time ("23:59" ends at
// 23:59:59). Nothing when a box is not isTimeOfDayText: the caller shows "時間錯誤." and runs nothing.
std::optional<ReportPeriod> reportPeriod(const QDateTime& fromDate, std::string_view fromTime, const QDateTime& toDate,
                                         std::string_view toTime);

// The local day of a stamp as the reports show dates, by the platform's one date text (dateText); empty for an
// unset stamp.
QString shortDateText(dbDateTime date);

// Money as shown, in integer cents: what roundText(value) shows at decimalLength, so that adding cents adds what
// the rows show, exactly.
int64_t moneyCents(double value);
// Cents rounded half away from zero to decimalLength, still in cents (205 gives 210 at one decimal, 200 at none):
// what a sum of whole-cent costs shows.
int64_t shownCents(int64_t cents);
// The money text of cents: roundText of shownCents(cents) / 100.
QString centsText(int64_t cents);
// A quantity as quantityText shows it, in hundredths; quantityText(hundredths / 100) gives the same text.
int64_t quantityHundredths(double value);
QString hundredthsText(int64_t hundredths);
// The cents of one sale line as the sale screen and the receipt show it (saleLineAmount).
int64_t lineCents(real4 quantity, real4 price);
// The cost of one sale line in whole cents, whatever the money decimals: quantity x averagePrice in 8-byte floats,
// rounded half away from zero to hundredths as roundText rounds (a return's with its sign). A cost is never
// charged, so it is not rounded as an amount is. Every cost and profit that a report, report window or the chart
// shows adds these, so any grouping of the same lines gives the same profit to the cent; a total is rounded to
// the money decimals only when shown.
int64_t lineCostCents(real4 quantity, real4 averagePrice);

// A sum of doubles with its rounding error carried (Neumaier), for costs and other unrounded figures.
class CompensatedSum
{
public:
    void add(double value);
    double value() const { return m_sum + m_carry; }

private:
    double m_sum = 0;
    double m_carry = 0;
};

// The 0-based position of each record of a category table in table order. A reference not in the table (null, or
// removed) has no position, so nothing is ever counted outside the list.
class CategoryPositions
{
public:
    // Reads every record of T's table in the calling thread's transaction.
    template <class T> static CategoryPositions of()
    {
        CategoryPositions positions;
        zorvoCursor<T> cursor;
        if (cursor.select() > 0) {
            do
                positions.add(cursor.currentId().getOid());
            while (cursor.next());
        }
        return positions;
    }
    int count() const { return int(m_oids.size()); }
    int position(oid_t oid) const; // -1 when not in the list
    oid_t oidAt(int position) const { return m_oids[size_t(position)]; }

private:
    void add(oid_t oid);
    std::vector<oid_t> m_oids;
    std::unordered_map<oid_t, int> m_positions;
};

// Small numbers by key for the lookups a run makes per sale or line: open addressing in one array, so a lookup
// touches a cache line or two. Key: an object id or a pair of them, never all ones.
template <class Key> class KeySlots
{
public:
    // The value stored for key, or -1.
    int find(Key key) const
    {
        if (m_entries.empty())
            return -1;
        for (size_t i = home(key);; i = (i + 1) & (m_entries.size() - 1)) {
            const Entry& entry = m_entries[i];
            if (entry.key == key)
                return entry.value;
            if (entry.key == kFree)
                return -1;
        }
    }
    // REQUIRES: key not stored yet, value >= 0.
    void insert(Key key, int value)
    {
        if (2 * (m_used + 1) > m_entries.size())
            grow();
        place(key, value);
        ++m_used;
    }

private:
    static constexpr Key kFree = ~Key(0);
    struct Entry
    {
        Key key = kFree;
        int value = -1;
    };
    size_t home(Key key) const
    {
        return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ULL) >> 32) & (m_entries.size() - 1);
    }
    void place(Key key, int value)
    {
        size_t i = home(key);
        while (m_entries[i].key != kFree)
            i = (i + 1) & (m_entries.size() - 1);
        m_entries[i] = {key, value};
    }
    void grow()
    {
        std::vector<Entry> old(std::max<size_t>(64, 2 * m_entries.size()));
        old.swap(m_entries);
        for (const Entry& entry : old) {
            if (entry.key != kFree)
                place(entry.key, entry.value);
        }
    }
    std::vector<Entry> m_entries; // a power of two, at most half full
    size_t m_used = 0;
};

// One cell of a report row: a kind and a 60-bit value.
class ReportCell
{
public:
    // moneyZero: a money figure that shows as zero with its decimals ("0.00", "-0.00"), its value the sign.
    // big5: a stored text kept in its Big5 bytes, decoded only when shown.
    enum class Kind : uint8_t { empty, text, integer, money, quantity, date, unsignedId, moneyZero, big5 };
    ReportCell() = default;
    static ReportCell text(int index) { return {Kind::text, index}; }
    static ReportCell big5(int index) { return {Kind::big5, index}; }
    static ReportCell integer(int64_t value) { return {Kind::integer, value}; }
    static ReportCell money(int64_t cents) { return {Kind::money, cents}; }
    static ReportCell quantity(int64_t hundredths) { return {Kind::quantity, hundredths}; }
    static ReportCell date(dbDateTime date) { return {Kind::date, date.stamp}; }
    static ReportCell id(oid_t oid) { return {Kind::unsignedId, int64_t(oid)}; }
    // A quantity as quantityText shows value.
    static ReportCell quantityOf(double value);
    // Money as roundText shows value: its cents, or a zero that keeps its decimals and sign.
    static ReportCell moneyOf(double value);

    Kind kind() const { return Kind(m_bits & 15); }
    int64_t value() const { return int64_t(m_bits) >> 4; }

private:
    ReportCell(Kind kind, int64_t value) : m_bits((uint64_t(value) << 4) | uint64_t(kind)) {}
    uint64_t m_bits = 0;
};

// One value of a row being built: a cell as it stands, a new text of the run, or a literal stored once per run.
class RowValue
{
public:
    RowValue(ReportCell cell) : m_cell(cell) {}
    RowValue(QString text) : m_text(std::move(text)), m_kind(Kind::text) {}
    static RowValue literal(QString text)
    {
        RowValue value(std::move(text));
        value.m_kind = Kind::literal;
        return value;
    }

private:
    friend class ReportTable;
    enum class Kind : uint8_t { cell, text, literal };
    ReportCell m_cell;
    QString m_text;
    Kind m_kind = Kind::cell;
};

// Rows that a report keeps as its own compact records and writes out only when one is shown, printed or
// exported: the first rows of a table. Cells of kind text index the table's texts.
class ReportRowSource
{
public:
    static constexpr int kMaxColumns = 16;
    virtual ~ReportRowSource() = default;
    virtual int rowCount() const = 0;
    // Writes the cells of row into `cells`, which hold the table's columns, all empty.
    virtual void writeRow(int row, ReportCell* cells) const = 0;
};

struct ReportColumn
{
    QString title;
    int width = 64;
};

// The grid of one report run: its columns, its rows of cells and the texts they index. Row r of the table is
// grid row r + 1. A totals row, when there is one, is the last row. The first rows may come from a row source;
// the rows added after them are kept as cells.
class ReportTable
{
public:
    std::vector<ReportColumn> columns;
    int textCols = 0;       // the alignment column: columns after it are right-aligned
    bool hasTotals = false; // the last row adds up the rows above

    int colCount() const { return int(columns.size()); }
    int rowCount() const { return sourceRows() + (colCount() == 0 ? 0 : int(m_cells.size() / size_t(colCount()))); }

    // The rows of `source` become the table's first rows. REQUIRES: the columns set (at most
    // ReportRowSource::kMaxColumns), no row added yet.
    void setRowSource(std::shared_ptr<const ReportRowSource> source);

    int addText(const QString& text); // the index of a new text of this run
    // The index of a new stored text of this run, kept as its Big5 bytes (a big5 cell) and decoded only when a
    // row shows it: most rows of a long report are never shown.
    int addBig5(std::string_view bytes);
    // A literal used on many rows ("總數:", "非客戶") is stored once.
    int literal(const QString& text);
    const QString& textAt(int index) const { return m_texts[size_t(index)]; }

    int addRow(); // an empty row at the end; returns its index
    // A row at the end with its cells from column 0 on, one value a column; returns its index.
    int addRow(std::initializer_list<RowValue> values);
    // Sets the cells of row from column first on, one value a column.
    void setCells(int row, int first, std::initializer_list<RowValue> values);
    // A cell to write. REQUIRES: row is not one of the row source's.
    ReportCell& at(int col, int row) { return m_cells[size_t(row - sourceRows()) * columns.size() + size_t(col)]; }
    ReportCell at(int col, int row) const;
    void setText(int col, int row, const QString& text) { at(col, row) = ReportCell::text(addText(text)); }
    void setLiteral(int col, int row, const QString& text) { at(col, row) = ReportCell::text(literal(text)); }

    QString cellText(int col, int row) const;
    QStringList rowTexts(int row) const;

    // Adds a column's shown figures of rows [0, rows): money cells in cents, quantities in hundredths, integers.
    int64_t columnSum(int col, int rows) const;

    // Orders rows [0, rows) by the texts of col as the grid's own caption sort does; stable. A table with a row
    // source is not sorted.
    void sortRows(int col, Qt::SortOrder order, int rows);

private:
    int sourceRows() const { return m_source ? m_source->rowCount() : 0; }
    QString textOf(ReportCell cell) const;

    std::vector<QString> m_texts;
    std::string m_big5;               // the Big5 texts one after another
    std::vector<uint32_t> m_big5Ends; // where each ends in m_big5
    QHash<QString, int> m_literals;
    std::shared_ptr<const ReportRowSource> m_source;
    std::vector<ReportCell> m_cells;
};
