#include "engine/db_check.h"

#include "engine/db_database.h"
#include "engine/db_header.h"
#include "engine/db_index_check.h"
#include "engine/db_table_record.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void dbProblemList::add(const char* format, ...)
{
    if (m_texts.size() > kMaxProblems)
        return;
    if (m_texts.size() == kMaxProblems) {
        m_texts.emplace_back("(further problems not listed)");
        return;
    }
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_texts.emplace_back(text);
}

namespace {

// One pass over a file image. Claims record which quanta the objects of the state under check occupy.
class StorageChecker
{
public:
    StorageChecker(const char* image, size_t size) : m_base(image), m_size(size) {}

    std::vector<std::string> take() { return m_problems.take(); }

    template <class... Args> void problem(const char* format, Args... args) { m_problems.add(format, args...); }

    bool checkHeader();
    void checkState(int rootNo, bool withCommitted);
    // After checkState: the table record whose list holds each id of the last state checked (0: none), and
    // whether that state has tables at all.
    const std::vector<oid_t>& listOwners() const { return m_owner; }
    bool hasTables() const { return m_hasTables; }

private:
    const dbHeader& header() const { return *reinterpret_cast<const dbHeader*>(m_base); }
    const uint32_t* indexOf(const dbRoot& root) const
    {
        return reinterpret_cast<const uint32_t*>(m_base + root.indexOffset);
    }
    bool inside(uint64_t pos, uint64_t size) const { return pos + size <= m_size; }
    bool checkRoot(const char* state, const dbRoot& root);
    bool objectExtent(uint32_t entry, uint64_t& pos, uint64_t& size) const;
    void claim(const char* state, const char* what, uint32_t id, uint64_t pos, uint64_t size);
    void claimObjects(const char* state, const dbRoot& root, const uint32_t* skipSameAs);
    void checkFreeList(const char* state, const dbRoot& root);
    void checkBitmap(const char* state, const dbRoot& root);
    const dbTableRecord* tableRecord(const dbRoot& root, oid_t id) const;
    const dbRecord* liveRecord(const dbRoot& root, oid_t id) const;
    void checkRowLists(const char* state, const dbRoot& root, bool working);
    void walkRowList(const char* state, const dbRoot& root, oid_t tableId, bool working, std::vector<oid_t>* rows);

    const char* m_base;
    size_t m_size;
    dbProblemList m_problems;
    std::vector<uint8_t> m_claimed; // one bit per quantum of the file, laid out as the bitmap is
    std::vector<oid_t> m_owner;     // by id: the table record whose row list holds it
    bool m_hasTables = false;
};

bool StorageChecker::checkHeader()
{
    if (m_size < sizeof(dbHeader)) {
        problem("file of %zu bytes is too short for the header", m_size);
        return false;
    }
    const dbHeader& h = header();
    if (h.initialised != 1)
        problem("header: initialised is %u", h.initialised);
    if (h.versionMajor != kVersionMajor || h.versionMinor != kVersionMinor)
        problem("header: version %u.%u", h.versionMajor, h.versionMinor);
    if (h.dirty > 1)
        problem("header: dirty is %u", h.dirty);
    if (h.fileSize > m_size)
        problem("header: file size %u, file has %zu bytes", h.fileSize, m_size);
    if (h.currentRoot > 1) {
        problem("header: current root %u", h.currentRoot);
        return false;
    }
    return true;
}

bool StorageChecker::checkRoot(const char* state, const dbRoot& root)
{
    const uint64_t bytes = uint64_t(root.indexCapacity) * 4;
    const uint64_t shadowBytes = uint64_t(root.shadowIndexCapacity) * 4;
    bool ok = true;
    if (root.indexOffset < kPageSize || root.indexOffset % kAllocationQuantum != 0 ||
        !inside(root.indexOffset, bytes)) {
        problem("%s root: index copy at %u of %u entries lies outside the file", state, root.indexOffset,
                root.indexCapacity);
        ok = false;
    }
    if (root.shadowIndexOffset < kPageSize || root.shadowIndexOffset % kAllocationQuantum != 0 ||
        !inside(root.shadowIndexOffset, shadowBytes))
        problem("%s root: shadow index copy at %u lies outside the file", state, root.shadowIndexOffset);
    if (root.indexUsed < kFirstUserId || root.indexUsed > root.indexCapacity) {
        problem("%s root: %u entries used of %u", state, root.indexUsed, root.indexCapacity);
        ok = false;
    }
    if (root.freeListHead >= root.indexUsed)
        problem("%s root: free list head %u beyond the %u ids in use", state, root.freeListHead, root.indexUsed);
    return ok;
}

bool StorageChecker::objectExtent(uint32_t entry, uint64_t& pos, uint64_t& size) const
{
    const uint32_t kind = entry & kObjectKindMask;
    pos = entry - kind;
    if (kind == dbRecordObject) {
        if (!inside(pos, sizeof(dbRecord)))
            return false;
        size = reinterpret_cast<const dbRecord*>(m_base + pos)->size;
        if (size < sizeof(dbRecord))
            return false;
    } else {
        size = kObjectKindSize[kind];
        if (size == 0)
            return false;
    }
    return pos >= kPageSize && inside(pos, size);
}

void StorageChecker::claim(const char* state, const char* what, uint32_t id, uint64_t pos, uint64_t size)
{
    const uint64_t first = pos / kAllocationQuantum;
    const uint64_t last = (pos + size + kAllocationQuantum - 1) / kAllocationQuantum;
    // Two sweeps over the same bytes: first look for an overlap, then mark.
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (uint64_t q = first; q < last;) {
            const uint32_t bit = uint32_t(q % 8);
            const uint32_t n = uint32_t(std::min<uint64_t>(last - q, 8 - bit));
            const uint8_t mask = uint8_t(((1u << n) - 1) << bit);
            uint8_t& byte = m_claimed[q / 8];
            if (sweep == 1) {
                byte |= mask;
            } else if (byte & mask) {
                const uint64_t at = q + uint64_t(__builtin_ctz(byte & mask)) - bit;
                problem("%s: %s %u at %llu overlaps other space at %llu", state, what, id, (unsigned long long)pos,
                        (unsigned long long)(at * kAllocationQuantum));
                return;
            }
            q += n;
        }
    }
}

// Claims every live object of the root's index, except those whose entry equals the one skipSameAs holds.
void StorageChecker::claimObjects(const char* state, const dbRoot& root, const uint32_t* skipSameAs)
{
    const uint32_t* idx = indexOf(root);
    if (idx[0] != kFreeEntryFlag)
        problem("%s: id 0 has entry %#x", state, idx[0]);
    if ((idx[kMetatableId] & kLiveRecordMask) != 0)
        problem("%s: the Metatable (id 1) has entry %#x", state, idx[kMetatableId]);
    bool pagesEnded = false;
    for (uint32_t id = kMetatableId; id < root.indexUsed; ++id) {
        const uint32_t entry = idx[id];
        const bool pageSlot = id >= kFirstBitmapId && id < kFirstUserId;
        if (entry & kFreeEntryFlag) {
            if (pageSlot && entry != kFreeEntryFlag)
                problem("%s: bitmap slot %u holds %#x", state, id, entry);
            pagesEnded = pagesEnded || pageSlot;
            continue;
        }
        if (pageSlot && (pagesEnded || (entry & kObjectKindMask) != dbPageObject || (entry - 1) % kPageSize != 0))
            problem("%s: bitmap slot %u holds %#x", state, id, entry);
        if (skipSameAs != nullptr && skipSameAs[id] == entry)
            continue;
        uint64_t pos, size;
        if (!objectExtent(entry, pos, size)) {
            problem("%s: object %u (entry %#x) lies outside the file", state, id, entry);
            continue;
        }
        claim(state, "object", id, pos, size);
    }
}

void StorageChecker::checkFreeList(const char* state, const dbRoot& root)
{
    const uint32_t* idx = indexOf(root);
    std::vector<bool> onList(root.indexUsed, false);
    uint32_t id = root.freeListHead;
    while (id != 0) {
        if (id < kFirstUserId || id >= root.indexUsed) {
            problem("%s: free list holds id %u, outside %u..%u", state, id, kFirstUserId, root.indexUsed - 1);
            return;
        }
        if (onList[id]) {
            problem("%s: free list has a cycle through id %u", state, id);
            return;
        }
        if ((idx[id] & kFreeEntryFlag) == 0) {
            problem("%s: free list holds live id %u", state, id);
            return;
        }
        onList[id] = true;
        id = idx[id] - kFreeEntryFlag;
    }
    for (uint32_t i = kFirstUserId; i < root.indexUsed; ++i) {
        if ((idx[i] & kFreeEntryFlag) && !onList[i])
            problem("%s: free id %u is not on the free list", state, i);
    }
}

// Compares the state's bitmap with the claims, reporting runs of quanta that differ.
void StorageChecker::checkBitmap(const char* state, const dbRoot& root)
{
    const uint32_t* idx = indexOf(root);
    uint64_t covered = 0;
    uint64_t runStart = 0;
    int runKind = 0; // 0 none, 1 leaked (marked, unused), 2 unmarked (used, not marked)
    auto flush = [&](uint64_t q) {
        if (runKind != 0)
            problem("%s: bytes %llu..%llu %s", state, (unsigned long long)(runStart * kAllocationQuantum),
                    (unsigned long long)(q * kAllocationQuantum - 1),
                    runKind == 1 ? "are marked but hold nothing (leak)" : "are in use but not marked");
        runKind = 0;
    };
    for (uint32_t id = kFirstBitmapId; id < kFirstUserId && id < root.indexUsed; ++id) {
        const uint32_t entry = idx[id];
        if (entry & kFreeEntryFlag)
            break;
        const uint64_t pos = entry & ~kObjectKindMask;
        if (!inside(pos, kPageSize))
            break;
        const auto* bits = reinterpret_cast<const uint8_t*>(m_base + pos);
        const uint64_t firstByte = uint64_t(id - kFirstBitmapId) * kPageSize;
        for (uint32_t b = 0; b < kPageSize; ++b) {
            const uint64_t at = firstByte + b;
            const uint8_t used = at < m_claimed.size() ? m_claimed[at] : 0;
            if (bits[b] == used && runKind == 0)
                continue;
            for (uint32_t j = 0; j < 8; ++j) {
                const bool marked = (bits[b] >> j) & 1;
                const bool inUse = (used >> j) & 1;
                const int kind = marked == inUse ? 0 : marked ? 1 : 2;
                if (kind != runKind) {
                    flush(at * 8 + j);
                    runKind = kind;
                    runStart = at * 8 + j;
                }
            }
        }
        covered = (firstByte + kPageSize) * 8;
    }
    flush(covered);
    for (uint64_t at = covered / 8; at < m_claimed.size(); ++at) {
        if (m_claimed[at]) {
            problem("%s: space at %llu lies beyond the bitmap pages", state,
                    (unsigned long long)(at * 8 * kAllocationQuantum));
            break;
        }
    }
}

// Checks the state of root rootNo; withCommitted also claims the committed objects, which the working bitmap
// keeps marked until commit.
void StorageChecker::checkState(int rootNo, bool withCommitted)
{
    const char* state = withCommitted ? "working" : "committed";
    const dbRoot& root = header().roots[rootNo];
    m_owner.clear(); // what the lists hold is known only of a state whose root could be read
    m_hasTables = false;
    if (!checkRoot(state, root))
        return;
    m_claimed.assign((m_size + kAllocationQuantum * 8 - 1) / (kAllocationQuantum * 8), 0);
    claim(state, "header page", 0, 0, kPageSize);
    claim(state, "index copy of root", uint32_t(rootNo), root.indexOffset, uint64_t(root.indexCapacity) * 4);
    if (inside(root.shadowIndexOffset, uint64_t(root.shadowIndexCapacity) * 4))
        claim(state, "shadow index copy of root", uint32_t(rootNo), root.shadowIndexOffset,
              uint64_t(root.shadowIndexCapacity) * 4);
    claimObjects(state, root, nullptr);
    if (withCommitted) {
        const dbRoot& committed = header().roots[1 - rootNo];
        if (committed.indexUsed > root.indexUsed)
            problem("working root uses %u ids, fewer than the committed %u", root.indexUsed, committed.indexUsed);
        else if (checkRoot("committed", committed))
            claimObjects("held for commit", committed, indexOf(root));
    }
    checkFreeList(state, root);
    checkBitmap(state, root);
    checkRowLists(state, root, withCommitted);
}

// The live record `id` of the state, whole inside the file; nullptr otherwise.
const dbRecord* StorageChecker::liveRecord(const dbRoot& root, oid_t id) const
{
    if (id == 0 || id >= root.indexUsed)
        return nullptr;
    const uint32_t entry = indexOf(root)[id];
    if ((entry & kLiveRecordMask) != 0 || entry < kPageSize || !inside(entry, sizeof(dbRecord)))
        return nullptr;
    const auto* rec = reinterpret_cast<const dbRecord*>(m_base + entry);
    return rec->size >= sizeof(dbRecord) && inside(entry, rec->size) ? rec : nullptr;
}

const dbTableRecord* StorageChecker::tableRecord(const dbRoot& root, oid_t id) const
{
    const dbRecord* rec = liveRecord(root, id);
    if (rec == nullptr || rec->size < sizeof(dbTableRecord))
        return nullptr;
    return reinterpret_cast<const dbTableRecord*>(rec);
}

// Every table's row list: the Metatable's list names the table records, each of which heads a list of its rows.
// Each list runs from firstRow to lastRow through live records whose prev names the row before, holds nRows
// rows, and no record is on two lists (nor twice on one); every live record but the Metatable is on one. In the
// committed state a last row may link on to a row of the open transaction (a link set in place), so its next
// is not followed there.
void StorageChecker::checkRowLists(const char* state, const dbRoot& root, bool working)
{
    m_owner.assign(root.indexUsed, 0);
    // A file laid out by the storage alone has no tables: its record 1 is the bare record header the layout
    // made. Anything else there that is not the Metatable's definition is damage.
    const dbRecord* first = liveRecord(root, kMetatableId);
    m_hasTables = first != nullptr && dbIsMetatableRecord(first);
    if (!m_hasTables) {
        if (first != nullptr && first->size != sizeof(dbRecord))
            problem("%s: record 1 holds %u bytes but is no Metatable", state, first->size);
        return;
    }
    std::vector<oid_t> tables;
    walkRowList(state, root, kMetatableId, working, &tables);
    for (oid_t t : tables) {
        if (m_problems.full())
            return;
        if (tableRecord(root, t) == nullptr)
            problem("%s: table record %u is too short", state, t);
        else
            walkRowList(state, root, t, working, nullptr);
    }
    const uint32_t* idx = indexOf(root);
    for (oid_t id = kFirstUserId; id < root.indexUsed && !m_problems.full(); ++id) {
        if ((idx[id] & kLiveRecordMask) == 0 && m_owner[id] == 0)
            problem("%s: record %u is on no table's row list", state, id);
    }
}

void StorageChecker::walkRowList(const char* state, const dbRoot& root, oid_t tableId, bool working,
                                 std::vector<oid_t>* rows)
{
    const dbTableRecord* table = tableRecord(root, tableId);
    uint32_t count = 0;
    oid_t prev = 0;
    for (oid_t id = table->firstRow; id != 0;) {
        const dbRecord* rec = liveRecord(root, id);
        if (rec == nullptr) {
            problem("%s: table %u: its row list names %u, which is no live record", state, tableId, id);
            break;
        }
        if (id == kMetatableId || (tableId != kMetatableId && m_owner[id] == kMetatableId)) {
            problem("%s: table %u: its row list holds %s %u", state, tableId,
                    id == kMetatableId ? "the Metatable's own record" : "table record", id);
            break;
        }
        if (m_owner[id] != 0) {
            if (m_owner[id] == tableId)
                problem("%s: table %u: its row list comes back to row %u", state, tableId, id);
            else
                problem("%s: record %u is on the row lists of tables %u and %u", state, id, m_owner[id], tableId);
            break;
        }
        m_owner[id] = tableId;
        if (rows != nullptr)
            rows->push_back(id);
        if (rec->prev != prev)
            problem("%s: table %u: row %u has prev %u, the row before it is %u", state, tableId, id, rec->prev, prev);
        count += 1;
        prev = id;
        if (!working && id == table->lastRow)
            break;
        id = rec->next;
    }
    if (prev != table->lastRow)
        problem("%s: table %u: its row list ends at %u, lastRow is %u", state, tableId, prev, table->lastRow);
    if (int64_t(count) != table->nRows)
        problem("%s: table %u: %u rows on its list, nRows is %d", state, tableId, count, table->nRows);
}

// What the database knows of each row's table agrees with the working state's lists.
void checkRowTables(const dbDatabase& db, const StorageChecker& checker, dbProblemList& problems)
{
    if (!checker.hasTables())
        return;
    const std::vector<oid_t>& owners = checker.listOwners();
    for (oid_t id = kFirstUserId; id < owners.size() && !problems.full(); ++id) {
        const oid_t known = db.knownTableOfRow(id);
        const oid_t owner = owners[id];
        if (known != 0 && known != owner)
            problems.add("database: row %u is taken for one of table %u, its list is table %u's", id, known, owner);
    }
}

// The readable field entries of table record tableId, or nullptr (a problem said) when they lie outside it.
const dbFieldRecord* fieldEntries(dbDatabase& db, oid_t tableId, size_t& n, dbProblemList& problems)
{
    const dbRecord* rec = db.getRow(tableId);
    if (rec->size < sizeof(dbTableRecord))
        return nullptr; // said by the walk of the lists
    const auto* table = reinterpret_cast<const dbTableRecord*>(rec);
    n = table->fields.size;
    if (table->fields.offset != sizeof(dbTableRecord) ||
        n > (rec->size - sizeof(dbTableRecord)) / sizeof(dbFieldRecord)) {
        problems.add("table %u: its field entries lie outside its record", tableId);
        return nullptr;
    }
    return reinterpret_cast<const dbFieldRecord*>(reinterpret_cast<const char*>(rec) + sizeof(dbTableRecord));
}

// The name of entry e of table record rec, or its number when the name cannot be read.
std::string entryName(const dbRecord* rec, const dbFieldRecord& e, size_t i)
{
    const char* from = reinterpret_cast<const char*>(&e);
    const char* end = reinterpret_cast<const char*>(rec) + rec->size;
    if (e.name.size >= 1 && e.name.offset < size_t(end - from) && e.name.size <= size_t(end - (from + e.name.offset)) &&
        from[e.name.offset + e.name.size - 1] == '\0')
        return std::string(from + e.name.offset, e.name.size - 1);
    return "#" + std::to_string(i);
}

// Every index a table record names holds exactly the rows of that table's list in the working state, each once,
// and is sound as its checker sees it: an index that serves another table's rows, or rows its list lost, would
// give one answer by index and another by scan. Raw binary keys are ordered byte by byte, as every field's are.
void checkIndexesAgainstLists(dbDatabase& db, const StorageChecker& checker, dbProblemList& problems)
{
    if (!checker.hasTables())
        return;
    const std::vector<oid_t>& owners = checker.listOwners();
    std::vector<oid_t> tables;
    std::vector<uint32_t> slot(owners.size(), 0); // by table record: 1 + its place in `tables`
    for (oid_t id = kFirstUserId; id < owners.size(); ++id) {
        if (owners[id] == kMetatableId) {
            tables.push_back(id);
            slot[id] = uint32_t(tables.size());
        }
    }
    std::vector<std::vector<oid_t>> rows(tables.size());
    for (oid_t id = kFirstUserId; id < owners.size(); ++id) {
        if (owners[id] != 0 && owners[id] != kMetatableId && slot[owners[id]] != 0)
            rows[slot[owners[id]] - 1].push_back(id);
    }
    for (size_t k = 0; k < tables.size() && !problems.full(); ++k) {
        size_t n = 0;
        const dbFieldRecord* entries = fieldEntries(db, tables[k], n, problems);
        if (entries == nullptr)
            continue;
        dbForEachStoredIndex(entries, n, [&](size_t i, oid_t index, bool tree) {
            const dbFieldRecord& e = entries[i];
            const std::string field = entryName(db.getRow(tables[k]), e, i);
            const std::vector<std::string> found =
                tree ? dbCheckTreeIndex(db, index, e.type, e.size, &dbByteCompare, e.offset, rows[k])
                     : dbCheckHashIndex(db, index, e.type, e.size, e.offset, rows[k]);
            for (const std::string& p : found)
                problems.add("table %u: field %s: %s index %u: %s", tables[k], field.c_str(), tree ? "tree" : "hash",
                             index, p.c_str());
            return !problems.full();
        });
    }
}

} // namespace

std::vector<std::string> dbCheckFileImage(const char* image, size_t size, bool withWorkingState)
{
    StorageChecker checker(image, size);
    if (checker.checkHeader()) {
        const auto* h = reinterpret_cast<const dbHeader*>(image);
        checker.checkState(int(h->currentRoot), false);
        if (withWorkingState)
            checker.checkState(1 - int(h->currentRoot), true);
    }
    return checker.take();
}

std::vector<std::string> dbCheckDatabase(dbDatabase& db)
{
    db.writeBitmapCopies(); // the image then holds the working bitmap whole
    std::vector<std::string> problems;
    {
        StorageChecker checker(db.getBase(), db.getMappedSize());
        if (checker.checkHeader()) {
            const dbHeader* h = db.getHeader();
            checker.checkState(int(h->currentRoot), false);
            checker.checkState(1 - int(h->currentRoot), true);
        }
        problems = checker.take();
        dbProblemList more;
        checkRowTables(db, checker, more);
        checkIndexesAgainstLists(db, checker, more);
        for (std::string& p : more.take())
            problems.push_back(std::move(p));
    }
    const dbHeader* h = db.getHeader();
    if (h->currentRoot <= 1) {
        if (db.getWorkingIndexUsed() != h->roots[1 - h->currentRoot].indexUsed)
            problems.push_back("database: working index used differs from the working root");
        if (db.getCommittedIndexUsed() != h->roots[h->currentRoot].indexUsed)
            problems.push_back("database: committed index used differs from the committed root");
    }
    if (db.getPendingAllocationCount() != 0)
        problems.push_back("database: allocations left pending");
    // Commit and rollback copy only the index pages marked changed.
    if (h->currentRoot <= 1 && problems.empty()) {
        const auto* committed = reinterpret_cast<const uint32_t*>(db.getBase() + h->roots[h->currentRoot].indexOffset);
        const auto* working =
            reinterpret_cast<const uint32_t*>(db.getBase() + h->roots[1 - h->currentRoot].indexOffset);
        for (uint32_t id = 0; id < db.getCommittedIndexUsed(); ++id) {
            if (committed[id] != working[id] && !db.isIndexPageDirty(id / kIndexEntriesPerPage)) {
                problems.push_back("database: id " + std::to_string(id) + " changed in an index page not marked");
                break;
            }
        }
    }
    return problems;
}
