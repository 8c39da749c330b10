/*
 * Turns report figures into exact integers and texts, and stores report rows compactly. Money and
 * quantities become cents or hundredths that match what roundText and quantityText show, so sums
 * add the shown values. Per-line amounts and costs go through two fixed-size caches keyed by the
 * float bits of quantity and price. ReportTable keeps cells as tagged 64-bit values in one
 * row-major vector after any row source's rows; texts, literals and Big5 bytes sit in side stores
 * that the cells index, and a cell is formatted only when its row is asked for.
 */
#include "reports/report_kit.h"

#include "platform/big5.h"
#include "platform/date_time_text.h"
#include "platform/grid_model.h"
#include "shop/date_text.h"
#include "shop/number_text.h"
#include "shop/sale_amount.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <numeric>

bool isTimeOfDayText(std::string_view text)
{
    // Length and colon are checked before any digit is read, so "7:30" and "07:30:00" are refused.
    if (text.size() != 5 || text[2] != ':')
        return false;
    for (const size_t i : {0, 1, 3, 4}) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    // "23:59" passes with 23 and 59; "24:00" and "12:60" are refused.
    return hours <= 23 && minutes <= 59;
}

std::optional<ReportPeriod> reportPeriod(const QDateTime& fromDate, std::string_view fromTime, const QDateTime& toDate,
                                         std::string_view toTime)
{
    if (!isTimeOfDayText(fromTime) || !isTimeOfDayText(toTime))
        return std::nullopt;
    // Both boxes are checked before either picker is converted; a failing setTimeOfDay also gives
    // nothing.
    ReportPeriod period{toDbDateTime(fromDate), toDbDateTime(toDate)};
    if (!setTimeOfDay(period.from, fromTime) || !setTimeOfDay(period.to, toTime))
        return std::nullopt;
    return period;
}

QString shortDateText(dbDateTime date)
{
    if (!date.isValid())
        return {};
    return dateText(QDateTime::fromSecsSinceEpoch(date.getTime()).date());
}

int64_t moneyCents(double value)
{
    // Larger values go through the text roundText shows, parsed back and scaled, so the cents
    // still match that text.
    if (std::fabs(value) < kExactFigures)
        return roundTextCents(value);
    return std::llround(textToFloat(roundText(value)) * 100.0);
}

int64_t shownCents(int64_t cents)
{
    // A decimalLength of -1 counts as two decimals.
    const int decimals = decimalLength == -1 ? 2 : decimalLength;
    const int64_t unit = decimals >= 2 ? 1 : decimals == 1 ? 10 : 100;
    // The magnitude is rounded and the sign put back, so halves go away from zero: at one decimal,
    // 205 becomes (205 + 5) / 10 * 10 = 210 and -205 becomes -210; at none, 205 becomes 200.
    const int64_t magnitude = (std::abs(cents) + unit / 2) / unit * unit;
    return cents < 0 ? -magnitude : magnitude;
}

// Rounded in whole numbers first: 2.05 as a double lies below 2.05, and roundText would show it as 2.0.
QString centsText(int64_t cents)
{
    return QString::fromStdString(roundText(double(shownCents(cents)) / 100.0));
}

int64_t quantityHundredths(double value)
{
    // Same split as moneyCents, against quantityText.
    if (std::fabs(value) < kExactFigures)
        return quantityTextHundredths(value);
    return std::llround(textToFloat(quantityText(value)) * 100.0);
}

QString hundredthsText(int64_t hundredths)
{
    return QString::fromStdString(quantityText(double(hundredths) / 100.0));
}

namespace {

// A report works out the cents of every line of its period, up to millions, while the pairs of quantity and
// price repeat from line to line. So the last answer for each slot of pairs is kept, with the decimals it was
// worked out for: a pair met again costs a look-up instead of the rounding.
struct LineCentsSlot
{
    // Quantity bits in the high half, price bits in the low half.
    uint64_t pair;
    int64_t cents;
    // Kept so that a change of decimalLength misses instead of returning cents rounded for the old
    // decimals.
    int decimals;
    // Marks a filled slot, so a never-filled slot is not taken for the all-zero pair.
    bool used;
};
// 4096 slots per cache. A colliding pair overwrites the slot, so the cache saves work but never
// changes a result.
constexpr int kLineCentsSlotBits = 12;
using LineCentsCache = LineCentsSlot[size_t(1) << kLineCentsSlotBits];
LineCentsCache amountSlots; // amounts: rounded at decimalLength
LineCentsCache costSlots;   // costs: always whole cents

// Costs keep hundredths whatever decimalLength is, so costSlots never misses on decimals.
constexpr int kCostDecimals = 2;

int64_t amountCents(real4 quantity, real4 price)
{
    return std::llround(saleLineAmount(quantity, price) * 100.0);
}

int64_t costCents(real4 quantity, real4 averagePrice)
{
    // Worked out in doubles; large products take the text round trip as moneyCents does.
    const double cost = double(quantity) * double(averagePrice);
    if (std::fabs(cost) < kExactFigures)
        return roundTextCents(cost, kCostDecimals);
    return std::llround(textToFloat(roundText(cost, kCostDecimals)) * 100.0);
}

// Apart, so that a pair found costs no more than the look-up.
[[gnu::noinline]] int64_t workOutLineCents(LineCentsSlot& slot, uint64_t pair, int decimals, int64_t cents)
{
    // Replaces whatever pair held the slot before.
    slot = {pair, cents, decimals, true};
    return cents;
}

template <int64_t (*workOut)(real4, real4)>
int64_t cachedCents(LineCentsCache& cache, int decimals, real4 quantity, real4 price)
{
    // Bit patterns are keyed, not values, so 0.0 and -0.0 are different pairs.
    const uint64_t pair = (uint64_t(std::bit_cast<uint32_t>(quantity)) << 32) | std::bit_cast<uint32_t>(price);
    // A multiplicative hash whose top 12 bits give the slot, 0 to 4095.
    LineCentsSlot& slot = cache[(pair * 0x9E3779B97F4A7C15ULL) >> (64 - kLineCentsSlotBits)];
    // A miss when the slot is empty, holds another pair, or was filled for other decimals.
    if (!slot.used || slot.pair != pair || slot.decimals != decimals)
        return workOutLineCents(slot, pair, decimals, workOut(quantity, price));
    return slot.cents;
}

} // namespace

int64_t lineCents(real4 quantity, real4 price)
{
    // amountSlots is keyed with the current decimalLength, so the cached cents follow the decimals
    // setting.
    return cachedCents<amountCents>(amountSlots, decimalLength, quantity, price);
}

int64_t lineCostCents(real4 quantity, real4 averagePrice)
{
    return cachedCents<costCents>(costSlots, kCostDecimals, quantity, averagePrice);
}

void CompensatedSum::add(double value)
{
    const double sum = m_sum + value;
    // Neumaier's step: the low bits that the larger addend swamps are added to m_carry, and
    // value() adds them back at the end.
    if (std::fabs(m_sum) >= std::fabs(value))
        m_carry += (m_sum - sum) + value;
    else
        m_carry += (value - sum) + m_sum;
    m_sum = sum;
}

void CategoryPositions::add(oid_t oid)
{
    // On a duplicate oid, emplace keeps the first position, but m_oids still grows.
    m_positions.emplace(oid, int(m_oids.size()));
    m_oids.push_back(oid);
}

int CategoryPositions::position(oid_t oid) const
{
    // A null reference never has a position.
    if (oid == 0)
        return -1;
    const auto found = m_positions.find(oid);
    return found == m_positions.end() ? -1 : found->second;
}

ReportCell ReportCell::moneyOf(double value)
{
    const int64_t cents = moneyCents(value);
    // Values such as -0.004 round to zero cents but are not zero; they are kept as moneyZero with
    // their sign, to show as "-0.00".
    if (cents == 0 && std::fabs(value) >= 0.001)
        return {Kind::moneyZero, value < 0 ? -1 : 1};
    return money(cents);
}

int ReportTable::addText(const QString& text)
{
    m_texts.push_back(text);
    return int(m_texts.size()) - 1;
}

int ReportTable::addBig5(std::string_view bytes)
{
    // Texts are appended to one string and only their end offsets are recorded; the returned index
    // is the count minus one.
    m_big5.append(bytes);
    m_big5Ends.push_back(uint32_t(m_big5.size()));
    return int(m_big5Ends.size()) - 1;
}

int ReportTable::literal(const QString& text)
{
    // A literal already stored returns its first index, so every row shares one copy.
    const auto found = m_literals.constFind(text);
    if (found != m_literals.constEnd())
        return found.value();
    const int index = addText(text);
    m_literals.insert(text, index);
    return index;
}

ReportCell ReportCell::quantityOf(double value)
{
    return quantity(quantityHundredths(value));
}

int ReportTable::addRow()
{
    // Grows the cell vector by one row of empty cells.
    m_cells.resize(m_cells.size() + columns.size());
    return rowCount() - 1;
}

int ReportTable::addRow(std::initializer_list<RowValue> values)
{
    const int row = addRow();
    setCells(row, 0, values);
    return row;
}

void ReportTable::setCells(int row, int first, std::initializer_list<RowValue> values)
{
    int col = first;
    // Values fill columns left to right from first.
    for (const RowValue& value : values) {
        switch (value.m_kind) {
        case RowValue::Kind::cell:
            at(col, row) = value.m_cell;
            break;
        case RowValue::Kind::text:
            setText(col, row, value.m_text);
            break;
        case RowValue::Kind::literal:
            setLiteral(col, row, value.m_text);
            break;
        }
        ++col;
    }
}

void ReportTable::setRowSource(std::shared_ptr<const ReportRowSource> source)
{
    // Cell rows are indexed past the source's rows, and writeRow fills a buffer of kMaxColumns,
    // hence both requirements.
    Q_ASSERT(colCount() <= ReportRowSource::kMaxColumns && m_cells.empty());
    m_source = std::move(source);
}

ReportCell ReportTable::at(int col, int row) const
{
    if (row >= sourceRows())
        return m_cells[size_t(row - sourceRows()) * columns.size() + size_t(col)];
    std::array<ReportCell, ReportRowSource::kMaxColumns> cells{};
    // A source row is written whole into a zeroed buffer, so reading one cell costs a full row
    // write.
    m_source->writeRow(row, cells.data());
    return cells[size_t(col)];
}

QString ReportTable::textOf(ReportCell cell) const
{
    switch (cell.kind()) {
    case ReportCell::Kind::empty:
        return {};
    case ReportCell::Kind::text:
        return textAt(int(cell.value()));
    case ReportCell::Kind::integer:
        return QString::number(cell.value());
    case ReportCell::Kind::money:
        return centsText(cell.value());
    case ReportCell::Kind::quantity:
        return hundredthsText(cell.value());
    case ReportCell::Kind::date: {
        dbDateTime date;
        // The cell holds only the stamp; the rest of dbDateTime stays default.
        date.stamp = int32_t(cell.value());
        return shortDateText(date);
    }
    case ReportCell::Kind::unsignedId:
        return QString::number(uint32_t(cell.value()));
    case ReportCell::Kind::moneyZero:
        // The value is the sign, so this shows roundText of 0.001 or -0.001.
        return QString::fromStdString(roundText(0.001 * double(cell.value())));
    case ReportCell::Kind::big5: {
        const size_t index = size_t(cell.value());
        // Big5 text 0 starts at offset 0; every other text starts where the previous one ends.
        const uint32_t begin = index == 0 ? 0 : m_big5Ends[index - 1];
        return fromBig5(std::string_view(m_big5).substr(begin, m_big5Ends[index] - begin));
    }
    }
    return {};
}

QString ReportTable::cellText(int col, int row) const
{
    return textOf(at(col, row));
}

QStringList ReportTable::rowTexts(int row) const
{
    QStringList texts;
    texts.reserve(colCount());
    // A source row is written once for all its columns, not once per cell as cellText would do.
    if (row < sourceRows()) {
        std::array<ReportCell, ReportRowSource::kMaxColumns> cells{};
        m_source->writeRow(row, cells.data());
        for (int col = 0; col < colCount(); ++col)
            texts << textOf(cells[size_t(col)]);
        return texts;
    }
    for (int col = 0; col < colCount(); ++col)
        texts << cellText(col, row);
    return texts;
}

int64_t ReportTable::columnSum(int col, int rows) const
{
    int64_t sum = 0;
    for (int row = 0; row < rows; ++row) {
        const ReportCell cell = at(col, row);
        // Text, date, identifier, Big5 and moneyZero cells add nothing; callers pass columns of a
        // single numeric kind.
        if (cell.kind() == ReportCell::Kind::money || cell.kind() == ReportCell::Kind::quantity ||
            cell.kind() == ReportCell::Kind::integer)
            sum += cell.value();
    }
    return sum;
}

void ReportTable::sortRows(int col, Qt::SortOrder order, int rows)
{
    rows = std::min(rows, rowCount());
    // Fewer than two rows, a column out of range, or a row source leave the table unchanged.
    if (rows < 2 || col < 0 || col >= colCount() || m_source)
        return;
    std::vector<GridSortKey> keys;
    keys.reserve(size_t(rows));
    for (int row = 0; row < rows; ++row)
        keys.push_back(gridSortKey(cellText(col, row)));
    std::vector<int> ranks(static_cast<size_t>(rows));
    std::iota(ranks.begin(), ranks.end(), 0);
    std::stable_sort(ranks.begin(), ranks.end(), [&](int a, int b) {
        // Descending order swaps the arguments, so equal keys keep their order either way.
        return order == Qt::AscendingOrder ? gridSortLess(keys[size_t(a)], keys[size_t(b)])
                                           : gridSortLess(keys[size_t(b)], keys[size_t(a)]);
    });
    const size_t width = columns.size();
    // Only the first rows are copied and written back in rank order; rows after them, such as a
    // totals row, stay in place.
    std::vector<ReportCell> sorted(m_cells.begin(), m_cells.begin() + ptrdiff_t(size_t(rows) * width));
    for (int row = 0; row < rows; ++row)
        std::copy_n(sorted.begin() + ptrdiff_t(size_t(ranks[size_t(row)]) * width), width,
                    m_cells.begin() + ptrdiff_t(size_t(row) * width));
}
