// Which table each row belongs to. Ids are reused last in, first out by every table, and neither a record's
// header nor its index entry names its table; only the row lists do. A reference kept by one record to a
// removed record of another table would otherwise reach whatever row took the freed id next. So the process
// keeps a map from id to table, two bytes an id (a table number; the numbers name table records):
//   - made when first asked for: every table record gets its number (a walk of the Metatable's short list),
//     and a table's own list is walked the first time a row of that table is asked about, so that a question
//     about a category never walks the sales;
//   - forgotten whenever the working state may have changed underneath it (an open, a recovery, another
//     process's commit or rollback);
//   - kept by newRow, freeRow and deleteAllRows while it is known, each change journalled, so that a rollback
//     undoes exactly this transaction's changes. A list walked after the transaction changed rows has no whole
//     journal (nor has a journal that outgrew its cap): the rollback then forgets the map instead.
// Readers of several threads may ask at once: making, walking and forgetting take rowTableMutex, and the
// flags that say what is done are atomic. A writer changes the map only under the exclusive lock, when no
// reader of any thread holds the shared one.
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_monitor.h"
#include "engine/db_table_record.h"

#include <algorithm>
#include <limits>

namespace {

constexpr size_t kMaxTableNumbers = std::numeric_limits<uint16_t>::max();

bool walkedFlag(const std::vector<uint8_t>& walked, uint16_t number)
{
    return __atomic_load_n(&walked[number], __ATOMIC_ACQUIRE) != 0;
}

// A reader may look at one entry while another reader's walk claims others.
uint16_t loadNumber(const uint16_t& entry)
{
    return __atomic_load_n(&entry, __ATOMIC_RELAXED);
}

void storeNumber(uint16_t& entry, uint16_t number)
{
    __atomic_store_n(&entry, number, __ATOMIC_RELAXED);
}

} // namespace

bool dbDatabase::isRowOf(oid_t id, oid_t tableId)
{
    if (id == 0 || tableId == 0 || workingIndex == nullptr || id >= workingIndexUsed ||
        (workingIndex[id] & kLiveRecordMask) != 0)
        return false;
    if (!rowTablesKnown.load(std::memory_order_acquire))
        makeRowTables();
    const uint16_t number = findTableNumber(tableId);
    if (number == 0)
        return false; // no table record of this file
    if (!walkedFlag(tableWalked, number))
        walkRowsOf(number);
    return id < rowTable.size() && loadNumber(rowTable[id]) == number;
}

oid_t dbDatabase::knownTableOfRow(oid_t id) const
{
    if (!rowTablesKnown.load(std::memory_order_acquire) || id >= rowTable.size())
        return 0;
    return tableOfNumber[loadNumber(rowTable[id])];
}

bool dbDatabase::rowsOfTableAreKnown(oid_t tableId) const
{
    if (!rowTablesKnown.load(std::memory_order_acquire))
        return false;
    const uint16_t number = findTableNumber(tableId);
    return number != 0 && walkedFlag(tableWalked, number);
}

uint16_t dbDatabase::findTableNumber(oid_t tableId) const
{
    for (size_t n = 1; n < tableOfNumber.size(); ++n) {
        if (tableOfNumber[n] == tableId)
            return uint16_t(n);
    }
    return 0;
}

void dbDatabase::forgetRowTables()
{
    dbCriticalSection cs(rowTableMutex);
    clearRowTables();
}

void dbDatabase::clearRowTables()
{
    rowTablesKnown.store(false, std::memory_order_release);
    rowTable = {};
    tableOfNumber.clear();
    tableWalked.clear();
    rowTableJournal = {};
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
    // other can have made the map again.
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

// Numbers for the Metatable (1) and every table record on its list; the Metatable's list is walked at once.
void dbDatabase::makeRowTables()
{
    dbCriticalSection cs(rowTableMutex);
    if (rowTablesKnown.load(std::memory_order_relaxed))
        return; // another reader made it meanwhile
    rowTable.assign(workingIndexUsed, 0);
    tableOfNumber.assign(1, 0);
    tableWalked.assign(1, 1);
    rowTableJournal.clear();
    rowTableJournalWhole = !modified; // changes made before now are in the lists but in no journal
    tableOfNumber.push_back(kMetatableId);
    tableWalked.push_back(0);
    std::vector<oid_t> tables;
    claimRowsOf(1, &tables);
    __atomic_store_n(&tableWalked[1], uint8_t(1), __ATOMIC_RELEASE);
    for (oid_t t : tables) {
        if (tableOfNumber.size() > kMaxTableNumbers)
            break; // more tables than numbers: the rows of the rest stay unknown, so no reference reaches them
        tableOfNumber.push_back(t);
        tableWalked.push_back(0);
    }
    rowTablesKnown.store(true, std::memory_order_release);
}

void dbDatabase::walkRowsOf(uint16_t number)
{
    dbCriticalSection cs(rowTableMutex);
    if (walkedFlag(tableWalked, number))
        return;
    if (modified)
        rowTableJournalWhole = false;
    claimRowsOf(number, nullptr);
    __atomic_store_n(&tableWalked[number], uint8_t(1), __ATOMIC_RELEASE);
}

// Claims the rows on the list of table `number`; `claimed` receives their ids. A damaged list is followed
// only as far as it names live records inside the file, at most nRows of them, and a row claimed twice keeps
// its first table: the consistency checker reports such lists, and asking never throws for them.
void dbDatabase::claimRowsOf(uint16_t number, std::vector<oid_t>* claimed)
{
    const uint32_t entry = workingIndex[tableOfNumber[number]];
    if ((entry & kLiveRecordMask) != 0 || entry < kPageSize ||
        uint64_t(entry) + sizeof(dbTableRecord) > getMappedSize())
        return;
    const auto* table = reinterpret_cast<const dbTableRecord*>(baseAddr + entry);
    if (table->size < sizeof(dbTableRecord))
        return; // a file laid out by the storage alone has no tables
    int64_t left = std::min<int64_t>(table->nRows, workingIndexUsed);
    for (oid_t id = table->firstRow; id != 0 && left-- > 0;) {
        if (id >= workingIndexUsed || (workingIndex[id] & kLiveRecordMask) != 0 || workingIndex[id] < kPageSize ||
            uint64_t(workingIndex[id]) + sizeof(dbRecord) > getMappedSize())
            break;
        if (rowTable[id] == 0) {
            storeNumber(rowTable[id], number);
            if (claimed != nullptr)
                claimed->push_back(id);
        }
        id = reinterpret_cast<const dbRecord*>(baseAddr + workingIndex[id])->next;
    }
}

void dbDatabase::setRowTable(oid_t id, oid_t tableId)
{
    if (!rowTablesKnown.load(std::memory_order_relaxed))
        return;
    if (id >= rowTable.size())
        rowTable.resize(std::max<size_t>(workingIndexUsed, size_t(id) + 1), 0);
    uint16_t number = 0;
    if (tableId != 0) {
        number = findTableNumber(tableId);
        if (number == 0)
            return; // a table without a number: its rows are never asked about
    }
    if (tableId == kMetatableId && tableOfNumber.size() <= kMaxTableNumbers) {
        // A new table: its list is empty, so it is walked already.
        tableOfNumber.push_back(id);
        tableWalked.push_back(1);
    }
    if (rowTableJournalWhole) {
        // A load of many rows would keep a journal as long as the map: past a cap, a rollback forgets the map.
        if (rowTableJournal.size() >= std::max<size_t>(4096, rowTable.size() / 4)) {
            rowTableJournalWhole = false;
            rowTableJournal = {};
        } else {
            rowTableJournal.push_back({id, rowTable[id]});
        }
    }
    rowTable[id] = number;
}

void dbDatabase::undoRowTableChanges()
{
    if (!rowTablesKnown.load(std::memory_order_relaxed))
        return;
    if (!rowTableJournalWhole) {
        forgetRowTables();
        return;
    }
    for (size_t i = rowTableJournal.size(); i-- > 0;)
        rowTable[rowTableJournal[i].id] = rowTableJournal[i].number;
    rowTableJournal.clear();
}

void dbDatabase::keepRowTableChanges()
{
    rowTableJournal.clear();
    rowTableJournalWhole = true;
}
