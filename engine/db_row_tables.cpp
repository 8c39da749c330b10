// Which table each row belongs to. Ids are reused last in, first out by every table, and neither a record's
// header nor its index entry names its table; only the row lists do. A reference kept by one record to a
// removed record of another table would otherwise reach whatever row took the freed id next. So the process
// keeps a map from id to table, two bytes an id (a table number; tableOfNumber names each number's table
// record), 0 for "not known":
//   - learnt when asked: a row whose table is not known yet is followed along its next links to the first row
//     that is known, or to the end of its list, whose last row names the table (lastRow of its table record);
//     every row on the way is then known too. Recent rows lie near the end of their list, so asking about
//     them costs little, and no row is followed twice;
//   - forgotten whenever the working state may have changed underneath it (an open, a recovery, another
//     process's commit or rollback);
//   - kept by newRow, freeRow and deleteAllRows, the only ways a live row changes table, each change
//     journalled, so that a rollback undoes exactly this transaction's changes (a journal that outgrew its
//     cap makes the rollback forget the map instead). What a walk learns needs no journal: a row that lives
//     in the committed state has the same table in every working state built on it.
// Several reader threads may ask at once: a question answered by the map reads it without a lock, walking
// and forgetting take rowTableMutex. A writer changes the map only under the exclusive lock, when no reader of
// any thread holds the shared one.
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_monitor.h"
#include "engine/db_table_record.h"

#include <algorithm>

namespace {

uint16_t loadNumber(const uint16_t& entry)
{
    return __atomic_load_n(&entry, __ATOMIC_ACQUIRE);
}

void storeNumber(uint16_t& entry, uint16_t number)
{
    __atomic_store_n(&entry, number, __ATOMIC_RELEASE);
}

} // namespace

bool dbDatabase::isRowOf(oid_t id, oid_t tableId)
{
    if (id == 0 || tableId == 0 || workingIndex == nullptr || id >= workingIndexUsed ||
        (workingIndex[id] & kLiveRecordMask) != 0)
        return false;
    uint16_t number = id < rowTable.size() ? loadNumber(rowTable[id]) : 0;
    if (number == 0)
        number = learnTableOf(id);
    return number != 0 && tableOfNumber[number] == tableId;
}

oid_t dbDatabase::knownTableOfRow(oid_t id) const
{
    if (id >= rowTable.size())
        return 0;
    return tableOfNumber[loadNumber(rowTable[id])];
}

void dbDatabase::forgetRowTables()
{
    dbCriticalSection cs(rowTableMutex);
    clearRowTables();
}

void dbDatabase::clearRowTables()
{
    rowTable.clear();
    tableCount = 1;
    rowTableJournal = {};
    rowTableJournalWhole = true;
}

// A transaction that begins after another process committed or rolled back (the monitor's count moved)
// cannot trust the map: the other process changed the rows.
void dbDatabase::followOtherProcesses()
{
    if (monitor == nullptr)
        return;
    const uint32_t count = __atomic_load_n(&monitor->transactionCount, __ATOMIC_ACQUIRE);
    if (count == rowTablesSeenCount.load(std::memory_order_acquire))
        return;
    // Compared again under the mutex: of two readers that begin at once, only the first forgets, before the
    // other can have learnt anything again.
    dbCriticalSection cs(rowTableMutex);
    if (count != rowTablesSeenCount.load(std::memory_order_relaxed)) {
        clearRowTables();
        rowTablesSeenCount.store(count, std::memory_order_release);
    }
}

void dbDatabase::countOwnTransactionEnd(uint32_t before, uint32_t after)
{
    // Only the thread that holds the exclusive lock gets here: no reader of this process runs meanwhile.
    if (rowTablesSeenCount.load(std::memory_order_relaxed) == before)
        rowTablesSeenCount.store(after, std::memory_order_release);
}

// The number of table record tableId, given one when it has none (0 when no number is left: its rows then
// stay unknown, so no reference reaches them). Under rowTableMutex or the exclusive lock.
uint16_t dbDatabase::tableNumber(oid_t tableId)
{
    if (!tableOfNumber)
        tableOfNumber.reset(new oid_t[kMaxTableNumbers]());
    for (uint16_t n = 1; n < tableCount; ++n) {
        if (tableOfNumber[n] == tableId)
            return n;
    }
    if (tableCount == kMaxTableNumbers)
        return 0;
    tableOfNumber[tableCount] = tableId; // written before any entry of the map can name it
    return tableCount++;
}

// The live record `id` inside the file, or nullptr (a damaged list names something else).
const dbRecord* dbDatabase::liveRowAt(oid_t id) const
{
    if (id == 0 || id >= workingIndexUsed)
        return nullptr;
    const uint32_t entry = workingIndex[id];
    if ((entry & kLiveRecordMask) != 0 || entry < kPageSize || uint64_t(entry) + sizeof(dbRecord) > getMappedSize())
        return nullptr;
    return reinterpret_cast<const dbRecord*>(baseAddr + entry);
}

// The table record whose list ends at row `last`: the Metatable's own list or one of the tables it lists.
oid_t dbDatabase::tableEndingAt(oid_t last) const
{
    auto endsHere = [&](oid_t tableId) {
        const dbRecord* rec = liveRowAt(tableId);
        return rec != nullptr && rec->size >= sizeof(dbTableRecord) &&
               reinterpret_cast<const dbTableRecord*>(rec)->lastRow == last;
    };
    if (endsHere(kMetatableId))
        return kMetatableId;
    const dbRecord* meta = liveRowAt(kMetatableId);
    if (meta == nullptr || meta->size < sizeof(dbTableRecord))
        return 0; // a file laid out by the storage alone has no tables
    int64_t left = reinterpret_cast<const dbTableRecord*>(meta)->nRows;
    for (oid_t t = reinterpret_cast<const dbTableRecord*>(meta)->firstRow; t != 0 && left-- > 0;) {
        if (endsHere(t))
            return t;
        const dbRecord* rec = liveRowAt(t);
        t = rec != nullptr ? rec->next : 0;
    }
    return 0;
}

// Follows the next links from `id` until a row whose table is known or the end of the list, and records the
// table for every row on the way. A damaged list (a link to no live record, an end that is no table's last
// row, a loop) teaches nothing: the answer is 0, and asking never throws.
uint16_t dbDatabase::learnTableOf(oid_t id)
{
    dbCriticalSection cs(rowTableMutex);
    rowTable.grow(workingIndexUsed);
    std::vector<oid_t>& path = learningPath;
    path.clear();
    uint16_t number = 0;
    // A loop is found by Brent's method: a mark that jumps ahead in growing powers of two.
    oid_t mark = 0;
    size_t power = 1, sinceMark = 0;
    for (oid_t at = id;;) {
        const dbRecord* rec = liveRowAt(at);
        if (rec == nullptr)
            break;
        if ((number = loadNumber(rowTable[at])) != 0)
            break;
        path.push_back(at);
        if (rec->next == 0) {
            if (const oid_t table = tableEndingAt(at))
                number = tableNumber(table);
            break;
        }
        at = rec->next;
        if (at == mark)
            break; // a loop
        if (++sinceMark == power) {
            mark = at;
            power *= 2;
            sinceMark = 0;
        }
    }
    if (number != 0) {
        for (oid_t row : path)
            storeNumber(rowTable[row], number);
    }
    return number;
}

void dbDatabase::setRowTable(oid_t id, oid_t tableId)
{
    rowTable.grow(std::max<size_t>(workingIndexUsed, size_t(id) + 1));
    const uint16_t number = tableId == 0 ? 0 : tableNumber(tableId);
    if (rowTableJournalWhole) {
        // A load of many rows would keep a journal as long as the map: past a cap, a rollback forgets the map.
        if (rowTableJournal.size() >= std::max<size_t>(4096, rowTable.size() / 4)) {
            rowTableJournalWhole = false;
            rowTableJournal = {};
        } else {
            rowTableJournal.push_back({id, rowTable[id]});
        }
    }
    storeNumber(rowTable[id], number);
}

void dbDatabase::undoRowTableChanges()
{
    if (!rowTableJournalWhole) {
        forgetRowTables();
        return;
    }
    for (size_t i = rowTableJournal.size(); i-- > 0;)
        storeNumber(rowTable[rowTableJournal[i].id], rowTableJournal[i].number);
    rowTableJournal.clear();
}

void dbDatabase::keepRowTableChanges()
{
    rowTableJournal.clear();
    rowTableJournalWhole = true;
}
