/*
 * Counts and removes the sale, expense and cash records stamped before a limit. Each function
 * binds the limit into a dbQuery through beforeLimit, then selects through a zorvoCursor. Removing
 * sales first deletes the lines each old order refers to, then the orders themselves. All changes
 * stay in the caller's transaction.
 */
#include "shop/history_clearing.h"

#include "engine/db_query.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"

namespace {

// Records dated strictly before the limit, the limit bound as a parameter.
void beforeLimit(dbQuery& query, const int4& limit)
{
    // The comparison is strict, so records stamped exactly at the limit, which is 00:00 of the
    // chosen day, are kept.
    query = "transDate.stamp<", limit;
}

template <class T> HistoryCount countRecords(dbDateTime limit)
{
    const int4 stamp = limit.stamp;
    dbQuery query;
    beforeLimit(query, stamp);
    zorvoCursor<T> cursor(dbCursorViewOnly);
    HistoryCount count;
    const uint32_t all = cursor.select();
    // The same cursor is reselected; remaining is the whole table less the cleared ones, for
    // example 120 - 45 = 75.
    count.cleared = cursor.select(query);
    count.remaining = all - count.cleared;
    return count;
}

template <class T> uint32_t removeRecords(dbDateTime limit)
{
    const int4 stamp = limit.stamp;
    dbQuery query;
    beforeLimit(query, stamp);
    zorvoCursor<T> cursor(dbCursorForUpdate);
    const uint32_t count = cursor.select(query);
    // With nothing selected there is nothing to remove, and removeAllSelected is not called.
    if (count > 0)
        cursor.removeAllSelected();
    return count;
}

// A sale's lines go with it; a line reference to a record that no longer lives (or whose id a record of another
// table took since) is skipped.
void removeSaleLines(dbDateTime limit)
{
    const int4 stamp = limit.stamp;
    dbQuery query;
    beforeLimit(query, stamp);
    zorvoCursor<SaleOrder> orders(dbCursorViewOnly);
    zorvoCursor<SaleItem> items(dbCursorForUpdate);
    if (orders.select(query) == 0)
        return;
    do {
        // The line references are copied out of the order before any line is removed.
        const dbArray<dbReference<SaleItem>> lines = orders->saleItems;
        for (size_t i = 0; i < lines.length(); ++i) {
            // The id is checked first, so at() is only tried on ids that name a live record.
            if (database.isValidRecordId(lines[i]) && items.at(lines[i]) != nullptr)
                items.remove();
        }
    } while (orders.next() != nullptr);
}

} // namespace

QString historyTableName(HistoryTable table)
{
    switch (table) {
    case HistoryTable::sales:
        return QStringLiteral("銷售記錄");
    case HistoryTable::expenses:
        return QStringLiteral("雜項支出記錄");
    case HistoryTable::cash:
        return QStringLiteral("現金管理記錄");
    }
    // Reached only for a value outside the enum; the result is an empty name.
    return {};
}

HistoryCount countHistory(HistoryTable table, dbDateTime limit)
{
    switch (table) {
    case HistoryTable::sales:
        return countRecords<SaleOrder>(limit);
    case HistoryTable::expenses:
        return countRecords<Expense>(limit);
    case HistoryTable::cash:
        return countRecords<Cash>(limit);
    }
    return {};
}

uint32_t clearHistory(HistoryTable table, dbDateTime limit)
{
    switch (table) {
    case HistoryTable::sales:
        // Lines must go first, because they are found through orders that removeRecords then
        // deletes.
        removeSaleLines(limit);
        return removeRecords<SaleOrder>(limit);
    case HistoryTable::expenses:
        return removeRecords<Expense>(limit);
    case HistoryTable::cash:
        return removeRecords<Cash>(limit);
    }
    return 0;
}
