// Which table each row belongs to. Ids are reused last in, first out by every table, and neither a record's
// header nor its index entry names its table; only the row lists do. A reference kept by one record to a
// removed record of another table would otherwise reach whatever row took the freed id next. So the process
// keeps a map from id to table, two bytes an id (a table number; tableOfNumber names each number's table
// record), 0 for "not known":
//   - learnt when asked: a row whose table is not known yet is followed along its list, both ways, to the
//     nearest row that is known or to an end of the list, which names the table (the firstRow or lastRow of
//     its table record); every row on the way is then known too. Rows asked about one after another lie near
//     each other on their list, so each costs a step or two, and no row is followed twice;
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
// Marks the rows of a walk in progress: a walk that meets its own mark has gone round a loop, and a reader that
// meets it asks again under the mutex, after the walk.
constexpr uint16_t kBeingLearnt = 0xFFFF;

uint16_t loadNumber(const uint16_t& entry)
{
    return __atomic_load_n(&entry, __ATOMIC_ACQUIRE);
}

void storeNumber(uint16_t& entry, uint16_t number)
{
    __atomic_store_n(&entry, number, __ATOMIC_RELEASE);
}

// What the learning loops read of the map and the file, held for one loop.
struct RowView
{
    uint16_t* numbers;
    const uint32_t* index;
    const char* base;
    uint64_t mapped;
    oid_t used; // ids below it have an index entry and an entry in the map

    // The live record `id` inside the file, or nullptr (as dbDatabase::liveRowAt).
    const dbRecord* row(oid_t id) const
    {
        const uint32_t entry = index[id];
        if ((entry & kLiveRecordMask) != 0 || entry < kPageSize || uint64_t(entry) + sizeof(dbRecord) > mapped)
            return nullptr;
        return reinterpret_cast<const dbRecord*>(base + entry);
    }
};

// Ids after `from` up to `last` (before it, down to `last`, when !forward), each learnt from its list neighbour
// (the row before it, after it when !forward) when that one is known and names it back. The first id already
// known ends the loop when stopAtKnown, else it is passed over.
template <bool forward> void learnAlongIdsIn(const RowView& v, oid_t from, oid_t last, bool stopAtKnown)
{
    const RowView view = v; // held apart from the map the loop writes
    uint16_t* const numbers = view.numbers;
    for (oid_t at = from; at != last;) {
        at = forward ? at + 1 : at - 1;
        // Only the thread that learns writes the map: its own reads need no order.
        if (__atomic_load_n(&numbers[at], __ATOMIC_RELAXED) != 0) {
            if (stopAtKnown)
                return;
            continue;
        }
        const dbRecord* rec = view.row(at);
        if (rec == nullptr || rec->next == 0 || rec->prev == 0)
            continue; // an end is learnt from the table that names it (learnTableOf)
        const oid_t beside = forward ? rec->prev : rec->next;
        if (beside == 0 || beside >= view.used)
            continue;
        const uint16_t number = __atomic_load_n(&numbers[beside], __ATOMIC_RELAXED);
        if (number == 0 || number == kBeingLearnt)
            continue;
        const dbRecord* besideRec = view.row(beside);
        if (besideRec != nullptr && (forward ? besideRec->next : besideRec->prev) == at)
            storeNumber(numbers[at], number);
    }
}

// How a run of a list followed forward from a row ended.
struct Run
{
    oid_t last = 0;      // the last row taken, 0 when the run proves nothing
    uint16_t number = 0; // the number of the known row met next, 0 when `last` ends its list
};

// A row's list followed forward as the walk would, but by counting ids up to each next row rather than jumping
// to it. Rows stored one after another have ids one after another, so the next row is mostly an id or two on,
// and the ids to read come from the count, not from the row read before: the reads overlap, where jumping waits
// for each row before the next. Each row taken names the one before it back. The run ends at a known row or at
// the end of the list; it proves nothing when the list turns back to a lower id or is damaged.
Run followByIds(const RowView& v, oid_t id, const dbRecord* start)
{
    constexpr oid_t kGap = 64; // a next row further on is jumped to
    Run run;
    oid_t last = id;
    const dbRecord* lastRec = start;
    for (oid_t at = id + 1; at < v.used; ++at) {
        const oid_t next = lastRec->next;
        if (next != at) {
            if (next <= last)
                return {}; // turns back, or ends at id
            if (next - at > kGap)
                at = next - 1;
            continue;
        }
        const dbRecord* rec = v.row(at);
        if (rec == nullptr || rec->prev != last)
            return {};
        const uint16_t number = loadNumber(v.numbers[at]);
        if (number == kBeingLearnt)
            return {};
        if (number != 0)
            return {last, number};
        last = at;
        lastRec = rec;
        if (rec->next == 0)
            return {last, 0};
    }
    return {};
}

} // namespace

bool dbDatabase::isRowOf(oid_t id, oid_t tableId)
{
    // Record 1, the Metatable's own, is on no list: whatever end names it is damage.
    if (id <= kMetatableId || tableId == 0 || workingIndex == nullptr || id >= workingIndexUsed ||
        (workingIndex[id] & kLiveRecordMask) != 0)
        return false;
    uint16_t number = id < rowTable.size() ? loadNumber(rowTable[id]) : 0;
    if (number == 0 || number == kBeingLearnt)
        number = learnTableOf(id);
    return number != 0 && tableOfNumber[number] == tableId;
}

oid_t dbDatabase::knownTableOfRow(oid_t id) const
{
    const uint16_t number = id < rowTable.size() ? loadNumber(rowTable[id]) : 0;
    return number == kBeingLearnt ? 0 : tableOfNumber[number];
}

void dbDatabase::forgetRowTables()
{
    dbCriticalSection cs(rowTableMutex);
    clearRowTables();
}

void dbDatabase::clearRowTables()
{
    rowTable.clear();
    rowTableGiven.clear();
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
    if (tableCount == kMaxTableNumbers - 1) // the last number is kBeingLearnt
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

// The table record whose list begins (first) or ends (!first) at `row`: the Metatable's own list or one of the
// tables it lists; 0 when none, kClaimedTwice when another table names the row at either of its ends too (a
// damaged file: the row is no table's).
oid_t dbDatabase::tableAtEnd(oid_t row, bool first) const
{
    oid_t found = 0;
    bool other = false;
    auto look = [&](oid_t tableId) {
        const dbRecord* rec = liveRowAt(tableId);
        if (rec == nullptr || rec->size < sizeof(dbTableRecord))
            return;
        const auto* table = reinterpret_cast<const dbTableRecord*>(rec);
        if ((first ? table->firstRow : table->lastRow) == row && found == 0)
            found = tableId;
        else if (table->firstRow == row || table->lastRow == row)
            other = true;
    };
    look(kMetatableId);
    const dbRecord* meta = liveRowAt(kMetatableId);
    if (meta != nullptr && meta->size >= sizeof(dbTableRecord)) { // else laid out by the storage alone: no tables
        int64_t left = reinterpret_cast<const dbTableRecord*>(meta)->nRows;
        for (oid_t t = reinterpret_cast<const dbTableRecord*>(meta)->firstRow; t != 0 && left-- > 0;) {
            look(t);
            const dbRecord* rec = liveRowAt(t);
            t = rec != nullptr ? rec->next : 0;
        }
    }
    return other ? kClaimedTwice : found;
}

// Follows the row list of `id` both ways at once, a step each in turn, until a row whose table is known or an
// end of the list, which names the table (the firstRow or lastRow of its table record); every row on the way
// then has that table too. A walk so costs about the distance to the nearest row already known, and rows are
// learnt once. The rows of a walk are marked while it runs; a second pass gives them the number found. A
// damaged list (a link to no live record or one its target does not return, an end that is no table's or that
// two tables name, a loop) teaches nothing: the answer is 0, and asking never throws.
uint16_t dbDatabase::learnTableOf(oid_t id)
{
    dbCriticalSection cs(rowTableMutex);
    rowTable.grow(workingIndexUsed);
    giveRowTablePages(id, id);
    uint16_t number = loadNumber(rowTable[id]);
    if (number != 0 && number != kBeingLearnt)
        return number; // learnt by another reader meanwhile
    const dbRecord* start = liveRowAt(id);
    if (start == nullptr)
        return 0;
    number = 0;
    bool damaged = false; // a row two tables claim: nothing is learnt
    // The table whose list begins (first) or ends at `row`, when there is one.
    auto takeEnd = [&](oid_t row, bool first) {
        const oid_t table = tableAtEnd(row, first);
        if (table == kClaimedTwice)
            damaged = true;
        else if (table != 0)
            number = tableNumber(table);
    };
    struct Walk
    {
        oid_t at;     // the row to look at next
        oid_t from;   // the row it was reached from, which its link back must name
        oid_t marked; // the last row it marked, 0 before the first
        bool forward;
        bool going;
    };
    // One step: marks the row and moves on, or stops, setting `number` when the row or an end names the table.
    auto step = [&](Walk& w) {
        const dbRecord* rec = liveRowAt(w.at);
        const uint16_t seen = rec != nullptr ? loadNumber(rowTable[w.at]) : kBeingLearnt;
        if (rec == nullptr || seen == kBeingLearnt || (w.forward ? rec->prev : rec->next) != w.from) {
            w.going = false; // damaged, or round a loop
            return;
        }
        if (seen != 0) {
            number = seen;
            return;
        }
        storeNumber(rowTable[w.at], kBeingLearnt);
        w.marked = w.at;
        const oid_t next = w.forward ? rec->next : rec->prev;
        if (next == 0) {
            takeEnd(w.at, !w.forward);
            w.going = false;
            return;
        }
        w.from = w.at;
        w.at = next;
    };
    Walk ahead{id, start->prev, 0, true, true};
    Walk behind{start->prev, id, 0, false, start->prev != 0};
    // An end of its list is learnt from the table that names it, never from a neighbour: another table may name
    // it too. Rows beside a known one are learnt likewise (learnAlongIdsIn) only when they are no end.
    if (start->prev == 0)
        takeEnd(id, true);
    if (start->next == 0 && number == 0 && !damaged)
        takeEnd(id, false);
    // Three steps forward to one back: rows asked about are mostly recent, and their list's end is near; the
    // step back comes first, for a row just after one already known. A walk that found nothing near is far
    // from any known row, most likely in a map still empty there: the rest of the way forward is followed by
    // ids, up to runEnd.
    constexpr int kRoundsBeforeRun = 64;
    const RowView view{&rowTable[0], workingIndex, baseAddr, getMappedSize(),
                       oid_t(std::min<size_t>(rowTable.size(), workingIndexUsed))};
    oid_t runEnd = 0;
    for (int round = 1; number == 0 && !damaged && (ahead.going || behind.going); ++round) {
        if (behind.going)
            step(behind);
        for (int k = 0; k < 3 && number == 0 && !damaged && ahead.going; ++k)
            step(ahead);
        if (round == kRoundsBeforeRun && number == 0 && ahead.going && ahead.marked != 0) {
            const Run run = followByIds(view, ahead.marked, liveRowAt(ahead.marked));
            if (run.last != 0 && run.number == 0) {
                takeEnd(run.last, false);
            } else {
                number = run.number;
            }
            if (number != 0)
                runEnd = run.last;
        }
    }
    // The marked rows lie in one run from the first the backward walk reached to the last the forward one did.
    for (bool forward : {true, false}) {
        oid_t at = forward ? id : start->prev;
        while (at != 0 && at < rowTable.size() && loadNumber(rowTable[at]) == kBeingLearnt) {
            storeNumber(rowTable[at], number);
            const dbRecord* rec = liveRowAt(at);
            at = forward ? rec->next : rec->prev;
        }
    }
    if (number != 0) {
        storeNumber(rowTable[id], number); // a row whose neighbour was known is learnt without a step of its own
        if (runEnd != 0) {
            // The run is of the same table: learnt now by ids, each from the one before it.
            giveRowTablePages(ahead.marked, runEnd);
            learnAlongIdsIn<true>(view, ahead.marked, runEnd, false);
        }
        learnBeside(runEnd != 0 ? runEnd : ahead.marked != 0 ? ahead.marked : id, true);
        learnBeside(behind.marked != 0 ? behind.marked : id, false);
    }
    return number;
}

// The rows beside one just learnt are asked about next as often as not (a report reading the lines of its sales
// in order, or newest first), so a stretch of them is learnt now and needs no walk of its own. Rows stored one
// after another have ids one after another, whatever their tables: each id beyond `from` (before it when
// !forward), up to the first one already known, is learnt from its neighbour on its list, the row before it
// (after it when !forward), when that one is known and names it back. Following the list instead would wait
// for each row to be read before the next could be; here every id to look at is known in advance, so the
// reads overlap. A row whose neighbour is not known is passed over and learnt when asked about.
void dbDatabase::learnBeside(oid_t from, bool forward)
{
    constexpr oid_t kBeside = 1024;
    const oid_t used = oid_t(std::min<size_t>(rowTable.size(), workingIndexUsed));
    const oid_t last = forward ? std::min<oid_t>(used - 1, from + kBeside) : from > kBeside ? from - kBeside : 1;
    if (last == from)
        return;
    giveRowTablePages(std::min(from, last), std::max(from, last));
    const RowView view{&rowTable[0], workingIndex, baseAddr, getMappedSize(), used};
    if (forward)
        learnAlongIdsIn<true>(view, from, last, true);
    else
        learnAlongIdsIn<false>(view, from, last, true);
}

// The pages of the map's entries for ids first..last are given by the system in one call, a stretch of
// kGivenEntries entries at a time, before learning writes them: a page first touched alone costs a fault of its
// own, several times what the system takes to give many pages at once. The map's memory still grows only where
// it is used, a stretch at a time.
void dbDatabase::giveRowTablePages(oid_t first, oid_t last)
{
    constexpr size_t kGivenEntries = 128 * 1024;
    if (rowTable.size() == 0)
        return;
    for (size_t stretch = first / kGivenEntries; stretch <= last / kGivenEntries; ++stretch) {
        if (stretch >= rowTableGiven.size())
            rowTableGiven.resize(stretch + 1);
        else if (rowTableGiven[stretch])
            continue;
        rowTableGiven[stretch] = true;
        const size_t begin = stretch * kGivenEntries;
        rowTable.populate(begin, std::min(kRowTableCapacity, begin + kGivenEntries));
    }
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
