// Stored table definitions. Every table has a record in the Metatable (id 1) that describes its stored layout
// field by field (db_table_record.h). Opening the database compares each compiled descriptor with it: an
// equal one is bound as it is, a different one is matched by path name and every row converted to the new
// layout, a missing one is written anew. Everything read from a table record is bounds-checked first.
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_hash_index.h"
#include "engine/db_index_check.h"
#include "engine/db_table_descriptor.h"
#include "engine/db_table_record.h"
#include "engine/db_tree_index.h"
#include "engine/symbol_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace {

// Entries start right after the fixed header, so an entry's offset is both its position in the
// record and the value fields.offset must hold.
constexpr size_t kEntriesOffset = sizeof(dbTableRecord);

// A zero-terminated name stored at word.offset from base; the whole of it lies before end.
std::string_view storedName(const char* base, const char* end, const dbStoredVarying& word)
{
    // word.size counts the terminator, so a name "ab" is stored as 3 bytes and yields a view of
    // length 2; both checks keep every byte read inside [base+offset, end).
    dbAssert(word.size >= 1 && base + word.offset < end && word.size <= size_t(end - (base + word.offset)));
    const char* text = base + word.offset;
    dbAssert(text[word.size - 1] == '\0');
    return std::string_view(text, word.size - 1);
}

dbFieldRecord* entriesOf(const dbTableRecord* rec)
{
    // The count comes from the stored record, so it is checked against the bytes the record
    // actually has before any entry is indexed.
    const size_t n = rec->fields.size;
    dbAssert(rec->size >= sizeof(dbTableRecord) && rec->fields.offset == kEntriesOffset &&
             n <= (rec->size - kEntriesOffset) / sizeof(dbFieldRecord));
    // The record is only read here, but callers that hold a writable record use the same pointer
    // to update entries in place.
    return reinterpret_cast<dbFieldRecord*>(reinterpret_cast<char*>(const_cast<dbTableRecord*>(rec)) + kEntriesOffset);
}

const char* recordEnd(const dbTableRecord* rec)
{
    return reinterpret_cast<const char*>(rec) + rec->size;
}

std::string_view entryName(const dbTableRecord* rec, const dbFieldRecord& e, const dbStoredVarying& word)
{
    // Names in an entry are stored at offsets from that entry's own start, not the record's, so
    // the entry's address is the base.
    return storedName(reinterpret_cast<const char*>(&e), recordEnd(rec), word);
}

const char* referencedName(const dbFieldDescriptor* fd)
{
    // A field without a referenced table stores an empty name, so stored and compiled layouts
    // compare equal in that case.
    return fd->referencedTable != nullptr ? fd->referencedTable->name : "";
}

const char* inverseNameOf(const dbFieldDescriptor* fd)
{
    return fd->inverseName != nullptr ? fd->inverseName : "";
}

// Writes text at pos (from base) and its word; returns the next free position.
size_t putName(char* base, size_t pos, dbStoredVarying& word, size_t from, const char* text)
{
    // The size includes the terminator: writing "id" at pos 200 with from 56 stores word {3, 144}
    // and returns 203.
    const size_t size = std::strlen(text) + 1;
    std::memcpy(base + pos, text, size);
    word = dbStoredVarying{uint32_t(size), uint32_t(pos - from)};
    return pos + size;
}

bool isScalar(int32_t type)
{
    // Relies on the type codes from bool through real8 being contiguous; every type in that range
    // converts through convertScalar.
    return type >= dbBoolType && type <= dbReal8Type;
}

// The Metatable's own definition: name, type code, stored size and offset of each field.
struct dbMetaEntry
{
    const char* name;
    int32_t type;
    int32_t size;
    int32_t offset;
};
// Top-level offsets are positions in the table record; the fields[] entries give offsets inside
// one 44-byte field entry, running from 0 to 40.
constexpr dbMetaEntry kMetatableEntries[] = {
    {"name", dbStringType, 8, 12},
    {"fields", dbArrayType, 8, 20},
    {"fields[]", dbStructureType, 44, 0},
    {"fields[].name", dbStringType, 8, 0},
    {"fields[].tableName", dbStringType, 8, 8},
    {"fields[].inverse", dbStringType, 8, 16},
    {"fields[].type", dbInt4Type, 4, 24},
    {"fields[].offset", dbInt4Type, 4, 28},
    {"fields[].size", dbInt4Type, 4, 32},
    {"fields[].hashTable", dbReferenceType, 4, 36},
    {"fields[].tTree", dbReferenceType, 4, 40},
    {"fixedSize", dbInt4Type, 4, 28},
    {"nRows", dbInt4Type, 4, 32},
    {"nColumns", dbInt4Type, 4, 36},
    {"firstRow", dbReferenceType, 4, 40},
    {"lastRow", dbReferenceType, 4, 44},
};
constexpr int32_t kMetatableColumns = 5; // stored as the definition has always said, though seven are top-level

} // namespace

// ---- table records ----

size_t dbTableDescriptor::tableRecordNamesSize() const
{
    // Each field adds its path name plus three terminators (name, table name, inverse), so empty
    // names still cost one byte each; this must agree with what writeTableRecord writes.
    size_t size = std::strlen(name) + 1;
    for (const dbFieldDescriptor* fd = firstField; fd != nullptr; fd = fd->nextInTable)
        size += fd->pathName.size() + 3 + std::strlen(referencedName(fd)) + std::strlen(inverseNameOf(fd));
    return size;
}

size_t dbTableDescriptor::tableRecordSize() const
{
    // Header, then one entry per field, then all names; writeTableRecord asserts it fills exactly
    // this many bytes.
    return kEntriesOffset + sizeof(dbFieldRecord) * size_t(nFields) + tableRecordNamesSize();
}

void dbTableDescriptor::writeTableRecord(dbTableRecord* rec) const
{
    char* base = reinterpret_cast<char*>(rec);
    // The record's size is not written here: the caller must already have sized it with
    // tableRecordSize.
    rec->fields = dbStoredVarying{uint32_t(nFields), uint32_t(kEntriesOffset)};
    rec->fixedSize = fixedSize;
    rec->nColumns = nColumns;
    // A fresh record has no rows; rewriteTableRecord puts the old row list back after this call.
    rec->nRows = 0;
    rec->firstRow = rec->lastRow = 0;
    size_t pos = kEntriesOffset + sizeof(dbFieldRecord) * size_t(nFields);
    // The table name's offset is taken from the record start (from 0), while each field's names
    // are taken from its entry (from at).
    pos = putName(base, pos, rec->name, 0, name);
    size_t i = 0;
    for (const dbFieldDescriptor* fd = firstField; fd != nullptr; fd = fd->nextInTable, ++i) {
        const size_t at = kEntriesOffset + i * sizeof(dbFieldRecord);
        auto* e = reinterpret_cast<dbFieldRecord*>(base + at);
        pos = putName(base, pos, e->name, at, fd->pathName.c_str());
        pos = putName(base, pos, e->tableName, at, referencedName(fd));
        pos = putName(base, pos, e->inverse, at, inverseNameOf(fd));
        e->type = fd->type;
        e->offset = fd->storedOffset;
        e->size = fd->storedSize;
        // The index ids come from the descriptor, so they must already be set (or zero) when the
        // record is written.
        e->hashTable = fd->hashIndex;
        e->tTree = fd->treeIndex;
    }
    // Any mismatch between this layout and tableRecordNamesSize would leave gaps or overrun the
    // record.
    dbAssert(pos == rec->size);
}

bool dbTableDescriptor::sameAsStoredTable(const dbTableRecord* rec)
{
    // entriesOf is called first so its bounds checks run before any field is compared.
    const dbFieldRecord* entries = entriesOf(rec);
    // The count is compared first because the loop below indexes entries by field position.
    if (rec->nColumns != nColumns || int64_t(rec->fields.size) != nFields || rec->fixedSize != fixedSize)
        return false;
    size_t i = 0;
    for (const dbFieldDescriptor* fd = firstField; fd != nullptr; fd = fd->nextInTable, ++i) {
        const dbFieldRecord& e = entries[i];
        // Stored size is not compared; names, referenced table, inverse, offset and type must all
        // match in field order.
        if (entryName(rec, e, e.name) != fd->pathName || entryName(rec, e, e.tableName) != referencedName(fd) ||
            entryName(rec, e, e.inverse) != inverseNameOf(fd) || e.offset != fd->storedOffset || e.type != fd->type)
            return false;
    }
    // Index ids are adopted only after every field matched, so a failed comparison leaves the
    // descriptor's ids untouched.
    i = 0;
    for (dbFieldDescriptor* fd = firstField; fd != nullptr; fd = fd->nextInTable, ++i) {
        fd->hashIndex = entries[i].hashTable;
        fd->treeIndex = entries[i].tTree;
    }
    return true;
}

dbTableDescriptor::StoredMatch dbTableDescriptor::matchStoredTable(dbTableRecord* rec, bool allowColumnRemoval)
{
    dbFieldRecord* entries = entriesOf(rec);
    const size_t n = rec->fields.size;
    // Marks which stored entries found a compiled field; the rest are removed columns.
    std::vector<bool> matched(n, false);
    // Starts as unchanged only when the field count is equal; any mismatch found below clears it.
    bool unchanged = int64_t(n) == nFields;
    for (dbFieldDescriptor* fd = firstField; fd != nullptr; fd = fd->nextInTable) {
        // Reset first, so a field with no stored counterpart converts as missing: an empty string,
        // a zero scalar, an empty array.
        fd->oldType = dbMissingType;
        fd->oldOffset = fd->oldSize = 0;
        fd->hashIndex = fd->treeIndex = 0;
        size_t i = 0;
        // Linear search by path name, so fields may be matched even after reordering; the first
        // entry with that name wins.
        while (i < n && entryName(rec, entries[i], entries[i].name) != fd->pathName)
            ++i;
        if (i == n) {
            unchanged = false;
            continue;
        }
        dbFieldRecord& e = entries[i];
        // References stay compatible only when both point at the same table by name.
        const bool bothReferences = fd->type == dbReferenceType && e.type == dbReferenceType &&
                                    entryName(rec, e, e.tableName) == referencedName(fd);
        // Scalars convert into each other, strings stay strings, and arrays and other compound
        // types need the identical type.
        const bool compatible = bothReferences || (isScalar(fd->type) && isScalar(e.type)) ||
                                (fd->type == dbStringType && e.type == dbStringType) ||
                                (fd->type >= dbArrayType && fd->type != dbReferenceType && e.type == fd->type);
        // One incompatible field refuses the whole table before any row is touched; entries
        // already moved into the descriptor are left as they are.
        if (!compatible)
            return StoredMatch::unconvertible;
        matched[i] = true;
        fd->oldType = e.type;
        fd->oldOffset = e.offset;
        fd->oldSize = e.size;
        // A stored size change alone does not clear unchanged; only type or offset do.
        if (e.type != fd->type || e.offset != fd->storedOffset)
            unchanged = false;
        // An index is kept only if the type is unchanged, because its keys were built from the old
        // type.
        if (e.type == fd->type) {
            if (fd->indexFlags & dbFieldDescriptor::hashIndexed) {
                fd->hashIndex = e.hashTable;
                // Zeroing the record's id means the record no longer names this index when
                // rewriteTableRecord drops the ones the old record names.
                e.hashTable = 0;
            }
            if (fd->indexFlags & dbFieldDescriptor::treeIndexed) {
                fd->treeIndex = e.tTree;
                e.tTree = 0;
            }
        }
    }
    // Removing columns is refused unless allowed, even when every remaining field converts.
    if (!allowColumnRemoval && std::find(matched.begin(), matched.end(), false) != matched.end())
        return StoredMatch::unconvertible;
    return unchanged ? StoredMatch::unchanged : StoredMatch::converted;
}

void dbTableDescriptor::adoptStoredIndexes()
{
    for (dbFieldDescriptor* fd = firstField; fd != nullptr; fd = fd->nextInTable) {
        // A stored tree index takes precedence: a field that has one does not also adopt a stored
        // hash index here.
        if (fd->treeIndex != 0 && !(fd->indexFlags & dbFieldDescriptor::treeIndexed)) {
            fd->indexFlags |= dbFieldDescriptor::treeIndexed;
            fd->nextTree = treeFields; // kept up to date from now on, like a described one
            treeFields = fd;
        } else if (fd->treeIndex == 0 && fd->hashIndex != 0 && !(fd->indexFlags & dbFieldDescriptor::hashIndexed)) {
            fd->indexFlags |= dbFieldDescriptor::hashIndexed;
            fd->nextHashed = hashedFields;
            hashedFields = fd;
        }
    }
}

void dbTableDescriptor::resolveInverseReferences()
{
    // Walks only the fields that name an inverse; for an array of references the target table
    // comes from its element.
    for (dbFieldDescriptor* fd = inverseFields; fd != nullptr; fd = fd->nextInverse) {
        dbTableDescriptor* target = fd->type == dbArrayType ? fd->components->referencedTable : fd->referencedTable;
        // With no target table the lookup is skipped and the field is reported as unresolved.
        dbFieldDescriptor* inverse = target != nullptr ? target->findColumn(fd->inverseName) : nullptr;
        char msg[256];
        if (inverse == nullptr) {
            std::snprintf(msg, sizeof msg, "Failed to locate inverse reference field %s.%s for field %s.%s",
                          target != nullptr ? target->name : "", fd->inverseName, name, fd->pathName.c_str());
            database->handleError(11, msg);
        } else if (inverse->inverseName != fd->name) {
            std::snprintf(msg, sizeof msg,
                          "Inverse references for field %s.%s is %s.%s, but its inverse reference is %s", name,
                          fd->pathName.c_str(), target->name, fd->inverseName, inverseNameOf(inverse));
            database->handleError(11, msg);
        } else {
            fd->inverseField = inverse;
        }
    }
}

// ---- conversion of one record ----

size_t dbFieldDescriptor::measureConverted(const void* oldRecord, size_t size) const
{
    const auto* old = static_cast<const uint8_t*>(oldRecord);
    // Measuring runs the same walk as converting with no output frame, so the two always agree on
    // size. Example: fixed size 40 plus one string "ab" (3 bytes) gives 43.
    return convertList(nullptr, old, old + static_cast<const dbRecord*>(oldRecord)->size, size);
}

size_t dbFieldDescriptor::convertFields(void* newRecord, const void* oldRecord, size_t free) const
{
    const auto* old = static_cast<const uint8_t*>(oldRecord);
    // newRecord must already be zeroed and at least measureConverted bytes long: fields with
    // nothing to copy are left as found.
    return convertList(static_cast<uint8_t*>(newRecord), old, old + static_cast<const dbRecord*>(oldRecord)->size,
                       free);
}

namespace {

uint32_t roundUpTo(size_t n, int32_t alignment)
{
    // An alignment of 0 or 1 leaves n unchanged; 43 rounded to 4 is 44.
    const size_t a = alignment <= 1 ? 1 : size_t(alignment);
    const size_t r = (n + a - 1) / a * a;
    dbAssert(r <= UINT32_MAX);
    return uint32_t(r);
}

dbStoredVarying oldWord(const uint8_t* oldFrame, const uint8_t* oldEnd, int32_t offset)
{
    // Copied through memcpy, so the old word need not be aligned in the old record.
    dbAssert(offset >= 0 && oldFrame + offset + sizeof(dbStoredVarying) <= oldEnd);
    dbStoredVarying word;
    std::memcpy(&word, oldFrame + offset, sizeof word);
    return word;
}

} // namespace

// frame is the new record (or array element), or nullptr to measure; free counts from it.
size_t dbFieldDescriptor::convertList(uint8_t* frame, const uint8_t* oldFrame, const uint8_t* oldEnd, size_t free) const
{
    // Fields form a ring through next; the walk stops when it returns to the first field or
    // reaches a method.
    const dbFieldDescriptor* fd = this;
    do {
        if (fd->isMethod())
            break;
        switch (fd->type) {
        case dbStructureType:
            // A structure's components share the same frame and old frame, so their offsets stay
            // relative to the enclosing record or element.
            free = fd->components->convertList(frame, oldFrame, oldEnd, free);
            break;
        case dbStringType: {
            // A string that did not exist before becomes the empty string: one zero byte.
            dbStoredVarying word{1, 0};
            const uint8_t* text = reinterpret_cast<const uint8_t*>("");
            if (fd->oldType == dbStringType) {
                word = oldWord(oldFrame, oldEnd, fd->oldOffset);
                // The old string must lie wholly inside the old record, terminator included.
                dbAssert(word.size >= 1 && oldFrame + word.offset < oldEnd &&
                         word.size <= size_t(oldEnd - (oldFrame + word.offset)));
                text = oldFrame + word.offset;
            }
            if (frame != nullptr) {
                // The new offset is free itself, relative to frame, so text is laid out in field
                // order after the fixed part.
                const dbStoredVarying stored{word.size, uint32_t(free)};
                std::memcpy(frame + fd->storedOffset, &stored, sizeof stored);
                std::memcpy(frame + free, text, word.size);
            }
            free += word.size;
            break;
        }
        case dbArrayType:
            free = fd->convertArray(frame, oldFrame, oldEnd, free);
            break;
        case dbReferenceType:
            // A reference from anything other than a reference stays zero, as left by the zeroed
            // buffer.
            if (frame != nullptr && fd->oldType == dbReferenceType) {
                dbAssert(fd->oldOffset >= 0 && oldFrame + fd->oldOffset + 4 <= oldEnd);
                std::memcpy(frame + fd->storedOffset, oldFrame + fd->oldOffset, 4);
            }
            break;
        case dbRawBinaryType:
            if (frame != nullptr && fd->oldType == dbRawBinaryType) {
                // Raw binary is truncated or zero-padded to the new size: 12 old bytes into an
                // 8-byte field keep the first 8.
                const int32_t n = std::min(fd->oldSize, fd->storedSize);
                dbAssert(n >= 0 && fd->oldOffset >= 0 && oldFrame + fd->oldOffset + n <= oldEnd);
                std::memcpy(frame + fd->storedOffset, oldFrame + fd->oldOffset, size_t(n));
            }
            break;
        default:
            // Scalar to scalar only, as matchStoredTable allowed; a missing field stays zero.
            if (frame != nullptr && fd->oldType != dbMissingType) {
                dbAssert(fd->oldOffset >= 0 && fd->oldSize >= 0 && oldFrame + fd->oldOffset + fd->oldSize <= oldEnd);
                fd->convertScalar(frame + fd->storedOffset, oldFrame + fd->oldOffset);
            }
            break;
        }
        fd = fd->next;
    } while (fd != this);
    return free;
}

size_t dbFieldDescriptor::convertArray(uint8_t* frame, const uint8_t* oldFrame, const uint8_t* oldEnd,
                                       size_t free) const
{
    const dbFieldDescriptor* element = components;
    // A field that was not an array before becomes an empty array: count 0, offset 0, and no space
    // used.
    if (oldType != dbArrayType) {
        if (frame != nullptr)
            std::memset(frame + storedOffset, 0, sizeof(dbStoredVarying));
        return free;
    }
    const dbStoredVarying word = oldWord(oldFrame, oldEnd, oldOffset);
    // With a missing element layout every element reads from the same old position.
    const size_t oldStride = size_t(element->oldType == dbMissingType ? 0 : element->oldSize);
    const uint8_t* oldBody = oldFrame + word.offset;
    // Checks that the old body starts inside the old record and that all its elements fit, using
    // division to avoid overflow.
    dbAssert(word.offset <= size_t(oldEnd - oldFrame) &&
             (oldStride == 0 || word.size <= size_t(oldEnd - oldBody) / oldStride));
    // Example: free 43 with element alignment 4 and 3 elements of 8 bytes gives body 44 and free
    // 68.
    const uint32_t body = roundUpTo(free, element->alignment);
    free = body + size_t(word.size) * size_t(element->storedSize);
    if (frame != nullptr) {
        const dbStoredVarying stored{word.size, body};
        std::memcpy(frame + storedOffset, &stored, sizeof stored);
    }
    // Each element is a frame of its own: its varying data follows all the elements, at offsets from its start.
    for (size_t i = 0; i < word.size; ++i) {
        const size_t at = body + i * size_t(element->storedSize);
        uint8_t* elementFrame = frame != nullptr ? frame + at : nullptr;
        // Each element gets free as an offset from its own start (68 - 44 = 24 for the first
        // element above), and the result is turned back into an offset from the frame.
        free = at + element->convertList(elementFrame, oldBody + i * oldStride, oldEnd, free - at);
    }
    dbAssert(free <= UINT32_MAX);
    return free;
}

void dbFieldDescriptor::convertScalar(uint8_t* to, const uint8_t* from) const
{
    int64_t i = 0;
    double d = 0;
    bool real = false;
    // The old value is first widened to int64 or double, then narrowed to the new type, so any
    // scalar pair converts through two steps.
    switch (oldType) {
    case dbBoolType:
        i = from[0];
        // The bool's byte is taken as stored, so any nonzero byte counts as true when converting.
        break; // the byte, unsigned
    case dbInt1Type:
        i = int8_t(from[0]);
        break;
    case dbInt2Type: {
        int16_t v;
        std::memcpy(&v, from, 2);
        i = v;
        break;
    }
    case dbInt4Type: {
        int32_t v;
        std::memcpy(&v, from, 4);
        i = v;
        break;
    }
    case dbInt8Type:
        std::memcpy(&i, from, 8);
        break;
    case dbReal4Type: {
        float v;
        std::memcpy(&v, from, 4);
        d = v;
        real = true;
        break;
    }
    case dbReal8Type:
        std::memcpy(&d, from, 8);
        real = true;
        break;
    default:
        dbAssert(false);
    }
    switch (type) {
    case dbBoolType:
        // Any nonzero value becomes 1, including a real such as 0.5.
        to[0] = real ? d != 0.0 : i != 0;
        break;
    case dbInt1Type:
    case dbInt2Type:
    case dbInt4Type:
    case dbInt8Type: {
        const int64_t v = real ? realToInt8(d) : i;
        // A narrower integer keeps only the low bytes: 300 stored as int1 becomes 44.
        std::memcpy(to, &v, size_t(storedSize)); // the low bytes: little-endian
        break;
    }
    case dbReal4Type: {
        const float v = real ? float(d) : float(i);
        std::memcpy(to, &v, 4);
        break;
    }
    case dbReal8Type: {
        const double v = real ? d : double(i);
        std::memcpy(to, &v, 8);
        break;
    }
    default:
        dbAssert(false);
    }
}

// ---- binding the registered tables at open ----

void dbDatabase::createMetatable()
{
    // Each entry needs its name's terminator plus two empty names, hence three extra bytes, as in
    // tableRecordNamesSize.
    size_t names = std::strlen("Metatable") + 1;
    for (const dbMetaEntry& m : kMetatableEntries)
        names += std::strlen(m.name) + 3;
    constexpr size_t n = std::size(kMetatableEntries);
    const size_t size = kEntriesOffset + n * sizeof(dbFieldRecord) + names;
    auto* rec = reinterpret_cast<dbTableRecord*>(resizeRecord(kMetatableId, size));
    char* base = reinterpret_cast<char*>(rec);
    // Clearing everything after the header leaves the row counts, row list and every index id at
    // zero.
    std::memset(base + sizeof(dbRecord), 0, size - sizeof(dbRecord));
    rec->fields = dbStoredVarying{uint32_t(n), uint32_t(kEntriesOffset)};
    // The Metatable's fixed part is exactly its header.
    rec->fixedSize = int32_t(kEntriesOffset);
    rec->nColumns = kMetatableColumns;
    // Names start right after the entries; each entry's names are written with offsets from that
    // entry.
    size_t pos = putName(base, kEntriesOffset + n * sizeof(dbFieldRecord), rec->name, 0, "Metatable");
    for (size_t i = 0; i < n; ++i) {
        const size_t at = kEntriesOffset + i * sizeof(dbFieldRecord);
        auto* e = reinterpret_cast<dbFieldRecord*>(base + at);
        pos = putName(base, pos, e->name, at, kMetatableEntries[i].name);
        pos = putName(base, pos, e->tableName, at, "");
        pos = putName(base, pos, e->inverse, at, "");
        e->type = kMetatableEntries[i].type;
        e->size = kMetatableEntries[i].size;
        e->offset = kMetatableEntries[i].offset;
    }
}

// The stored table record named like desc among the checked table records: from the one at searchPos on, going
// round to the first.
static oid_t findStoredTable(dbDatabase& db, const std::vector<oid_t>& tables, const char* name, size_t& searchPos)
{
    // Starts at the last match and wraps around, so descriptors registered in stored order are
    // each found on the first try.
    for (size_t k = 0; k < tables.size(); ++k) {
        const size_t at = (searchPos + k) % tables.size();
        const auto* rec = reinterpret_cast<const dbTableRecord*>(db.getRow(tables[at]));
        if (storedName(reinterpret_cast<const char*>(rec), recordEnd(rec), rec->name) == name) {
            searchPos = at;
            return tables[at];
        }
    }
    // 0 means no stored table has this name.
    return 0;
}

bool dbDatabase::bindTable(dbTableDescriptor* desc, size_t& searchPos, bool mayChange)
{
    // Only these access types may write; any other still binds unchanged tables but cannot alter
    // them.
    const bool writable = accessType == dbAllAccess || accessType == dbConcurrentUpdate;
    for (dbFieldDescriptor* fd = desc->firstField; fd != nullptr; fd = fd->nextInTable) {
        // Index ids are cleared so they come only from the stored record, through
        // sameAsStoredTable or matchStoredTable.
        fd->hashIndex = fd->treeIndex = 0;
        fd->layoutFlags &= ~dbFieldDescriptor::changed;
    }
    const std::vector<oid_t> stored = tableRecords(); // a copy: adding a table below extends the list
    const oid_t tableId = findStoredTable(*this, stored, desc->name, searchPos);
    // The rows, once their list and the indexes are checked: what conversion and new indexes are built from.
    std::vector<oid_t> rows;
    bool rowsChecked = false;
    if (tableId != 0) {
        // An identical stored layout is bound without writing anything.
        if (desc->sameAsStoredTable(reinterpret_cast<const dbTableRecord*>(getRow(tableId)))) {
            linkTable(desc, tableId);
        } else {
            if (!mayChange || !writable) {
                handleError(4, "Incompatible class definition in application");
                return false;
            }
            // Checked whole before the file is marked dirty: a damaged table is refused unconverted.
            if (!checkRowsAndIndexes(tableId, rows))
                return refuseDamagedTable();
            rowsChecked = true;
            setDirty();
            // With no rows there is nothing to convert, so the record is rewritten directly and
            // every old index is dropped.
            if (!rows.empty())
                convertTable(desc, tableId, rows);
            else
                rewriteTableRecord(desc, tableId);
        }
        // Stored indexes the descriptor did not ask for are adopted, so they keep being
        // maintained.
        desc->adoptStoredIndexes();
    } else {
        if (!writable) {
            handleError(4, "New table definition can not be added to read only database");
            return false;
        }
        setDirty();
        addTable(desc);
        rowsChecked = true; // a new table has none
    }
    if (!writable)
        return true;
    if (!indexChangesAllowed(desc, mayChange)) {
        handleError(4, "Failed to alter indices with active applications");
        return false;
    }
    // A new index is sized and filled from the list, checked before anything is allocated or written.
    if (!rowsChecked && lacksAnIndex(desc) && !checkRowsAndIndexes(desc->tableId, rows))
        return refuseDamagedTable();
    // rows is empty when no index was missing, which is enough for dropping unwanted indexes.
    alterIndexes(desc, rows);
    return true;
}

bool dbDatabase::refuseDamagedTable()
{
    // Records the refusal so the caller can tell damaged contents from other open failures.
    lastOpenFailure.refusedContents = true;
    handleError(4, "Database file was corrupted: damaged row list");
    return false;
}

bool dbDatabase::checkRowsAndIndexes(oid_t tableId, std::vector<oid_t>& rows)
{
    return dbFalseOnCheckFailure([&] {
        // The same list is used for the index check, the conversion and the filling of new
        // indexes.
        rows = checkedRows(tableId);
        return storedIndexesHold(tableId, rows);
    });
}

bool dbDatabase::storedIndexesHold(oid_t tableId, const std::vector<oid_t>& rows)
{
    const auto* rec = reinterpret_cast<const dbTableRecord*>(getRow(tableId));
    return dbForEachStoredIndex(entriesOf(rec), rec->fields.size, [&](size_t, oid_t index, bool tree) {
        return tree ? dbTreeIndexHoldsExactly(*this, index, rows) : dbHashIndexHoldsExactly(*this, index, rows);
    });
}

bool dbDatabase::emptyListsHaveEmptyIndexes()
{
    // A true result here lets the open go on to the refusal reported for unreadable records.
    if (!readTableRecords())
        return true; // refused by cutRowLists
    auto isEmpty = [this](size_t, oid_t index, bool tree) {
        // An index counts as empty when a tree has no root or a hash has no used entries.
        return tree ? reinterpret_cast<const dbTreeIndex*>(getObject(index, dbTtreeObject))->root == 0
                    : reinterpret_cast<const dbHashIndex*>(getObject(index, dbHashTableObject))->used == 0;
    };
    return dbFalseOnCheckFailure([&] {
        for (const oid_t t : tableRecordIds) {
            const auto* rec = reinterpret_cast<const dbTableRecord*>(getRow(t));
            // Only tables whose row list is empty at both ends are checked.
            if ((rec->firstRow == 0 && rec->lastRow == 0) &&
                !dbForEachStoredIndex(entriesOf(rec), rec->fields.size, isEmpty))
                return false;
        }
        return true;
    });
}

void dbDatabase::convertTable(dbTableDescriptor* desc, oid_t tableId, const std::vector<oid_t>& rows)
{
    // The writable record is needed because matchStoredTable clears the ids of indexes it moves
    // into the descriptor.
    auto* rec = reinterpret_cast<dbTableRecord*>(getWritableRecord(tableId));
    const dbTableDescriptor::StoredMatch match = desc->matchStoredTable(rec, columnRemovalAllowed);
    if (match == dbTableDescriptor::StoredMatch::unconvertible) {
        lastOpenFailure.unconvertibleTable = true;
        // The flag is set before failing so the caller can report an unconvertible table.
        dbAssertFailed(); // out of open with code 0, as every failed check of the stored layout
    }
    // Nothing to convert in the rows; the record is still rewritten to store the new names and
    // index ids.
    if (match == dbTableDescriptor::StoredMatch::unchanged) {
        rewriteTableRecord(desc, tableId);
        return;
    }
    // matchStoredTable has already copied each field's old type, offset and size into the
    // descriptor, so the old record is no longer needed.
    rewriteTableRecord(desc, tableId);
    const size_t fixed = size_t(desc->fixedSize);
    for (const oid_t id : rows) {
        const dbRecord* old = getRow(id);
        // The old row is measured and converted into a zeroed buffer before resizeRecord runs, so
        // every old byte is read before the row's storage changes.
        const size_t size = desc->columns->measureConverted(old, fixed);
        dbSmallBuffer buffer(size);
        std::memset(buffer.base(), 0, size);
        desc->columns->convertFields(buffer.base(), old, fixed);
        dbRecord* row = resizeRecord(id, size);
        // Only the bytes after the header are copied, so the row keeps the header resizeRecord
        // gave it.
        std::memcpy(reinterpret_cast<char*>(row) + sizeof(dbRecord), buffer.base() + sizeof(dbRecord),
                    size - sizeof(dbRecord));
    }
}

void dbDatabase::rewriteTableRecord(dbTableDescriptor* desc, oid_t tableId)
{
    const auto* old = reinterpret_cast<const dbTableRecord*>(getRow(tableId));
    // The row count and list are saved because writeTableRecord resets them.
    const int32_t nRows = old->nRows;
    const oid_t firstRow = old->firstRow;
    const oid_t lastRow = old->lastRow;
    std::vector<oid_t> hashes, trees;
    // Ids that matchStoredTable moved into the descriptor were zeroed in the record; the rest
    // belong to removed or retyped fields and are dropped.
    dbForEachStoredIndex(entriesOf(old), old->fields.size, [&](size_t, oid_t index, bool tree) {
        (tree ? trees : hashes).push_back(index);
        return true;
    });
    for (oid_t h : hashes)
        dbHashIndex::drop(this, h);
    for (oid_t t : trees)
        dbTreeIndex::drop(this, t);
    // Linked before resizing so the descriptor carries the table id while the new record is
    // written.
    linkTable(desc, tableId);
    auto* rec = reinterpret_cast<dbTableRecord*>(resizeRecord(tableId, desc->tableRecordSize()));
    desc->writeTableRecord(rec);
    rec->nRows = nRows;
    rec->firstRow = firstRow;
    rec->lastRow = lastRow;
}

void dbDatabase::addTable(dbTableDescriptor* desc)
{
    // newRow sizes the record, which writeTableRecord then fills exactly.
    const oid_t id = newRow(kMetatableId, desc->tableRecordSize());
    linkTable(desc, id);
    desc->writeTableRecord(reinterpret_cast<dbTableRecord*>(getRow(id)));
}

namespace {

// Whether fd may carry an index (a structure may not), and which kinds it asks for.
bool asksForIndex(const dbFieldDescriptor* fd, bool& hashed, bool& treed)
{
    // Structures never take an index, whatever their flags say.
    hashed = fd->indexFlags & dbFieldDescriptor::hashIndexed;
    treed = fd->indexFlags & dbFieldDescriptor::treeIndexed;
    return fd->type != dbStructureType;
}

} // namespace

bool dbDatabase::lacksAnIndex(const dbTableDescriptor* desc)
{
    for (const dbFieldDescriptor* fd = desc->firstField; fd != nullptr; fd = fd->nextInTable) {
        bool hashed, treed;
        // True when a requested index of either kind has no stored id.
        if (asksForIndex(fd, hashed, treed) && ((hashed && fd->hashIndex == 0) || (treed && fd->treeIndex == 0)))
            return true;
    }
    return false;
}

bool dbDatabase::indexChangesAllowed(const dbTableDescriptor* desc, bool mayChange)
{
    for (const dbFieldDescriptor* fd = desc->firstField; fd != nullptr; fd = fd->nextInTable) {
        bool hashed, treed;
        if (!asksForIndex(fd, hashed, treed))
            continue;
        const bool missing = (hashed && fd->hashIndex == 0) || (treed && fd->treeIndex == 0);
        const bool unwanted = (!hashed && fd->hashIndex != 0) || (!treed && fd->treeIndex != 0);
        // Building a missing index is refused only if the schema may not change and the table is
        // shared.
        if (missing && !mayChange && isShared(desc->tableId))
            return false;
        // Dropping an index the application no longer asks for needs mayChange, even for an
        // unshared table.
        if (unwanted && !mayChange)
            return false;
    }
    return true;
}

// Creates the indexes a field asks for, sized for and filled from `rows`, and forgets those it no longer asks
// for; the table record then names them.
void dbDatabase::alterIndexes(dbTableDescriptor* desc, const std::vector<oid_t>& rows)
{
    std::vector<dbFieldDescriptor*> newHashes, newTrees;
    bool forgotten = false;
    for (dbFieldDescriptor* fd = desc->firstField; fd != nullptr; fd = fd->nextInTable) {
        bool hashed, treed;
        if (!asksForIndex(fd, hashed, treed))
            continue;
        // The file is marked dirty before any index is allocated.
        if ((hashed && fd->hashIndex == 0) || (treed && fd->treeIndex == 0))
            setDirty();
        if (hashed && fd->hashIndex == 0) {
            // A new hash index is sized by the number of rows it will receive.
            fd->hashIndex = dbHashIndex::allocate(this, rows.size());
            newHashes.push_back(fd);
        } else if (!hashed && fd->hashIndex != 0) {
            fd->hashIndex = 0;
            forgotten = true;
        }
        if (treed && fd->treeIndex == 0) {
            fd->treeIndex = dbTreeIndex::allocate(this);
            newTrees.push_back(fd);
        } else if (!treed && fd->treeIndex != 0) {
            fd->treeIndex = 0;
            forgotten = true;
        }
    }
    const size_t nRows = rows.size();
    // Rows are inserted into every new index in a single pass over the checked list.
    for (const oid_t id : rows) {
        for (dbFieldDescriptor* fd : newHashes)
            dbHashIndex::insert(this, fd->hashIndex, id, fd->type, fd->storedSize, fd->storedOffset, nRows * 2);
        for (dbFieldDescriptor* fd : newTrees)
            dbTreeIndex::insert(this, fd->treeIndex, id, fd->type, fd->storedSize, fd->byteCompare, fd->storedOffset);
    }
    // The table record is rewritten only when some index id changed.
    if (forgotten || !newHashes.empty() || !newTrees.empty())
        storeIndexIds(desc);
}

// Each entry of the table record names its field's index ids; an index it named before is dropped.
void dbDatabase::storeIndexIds(dbTableDescriptor* desc)
{
    size_t i = 0;
    for (dbFieldDescriptor* fd = desc->firstField; fd != nullptr; fd = fd->nextInTable, ++i) {
        // Fetched for each field because dropping an index may change the table record's storage.
        auto* rec = reinterpret_cast<dbTableRecord*>(getWritableRecord(desc->tableId));
        dbAssert(i < rec->fields.size);
        const oid_t oldHash = entriesOf(rec)[i].hashTable;
        const oid_t oldTree = entriesOf(rec)[i].tTree;
        // An id that changed and was nonzero belongs to an index the field no longer uses, so it
        // is dropped.
        if (oldHash != fd->hashIndex && oldHash != 0)
            dbHashIndex::drop(this, oldHash);
        if (oldTree != fd->treeIndex && oldTree != 0)
            dbTreeIndex::drop(this, oldTree);
        // Fetched again after the drops so the new ids are written through a current pointer.
        rec = reinterpret_cast<dbTableRecord*>(getWritableRecord(desc->tableId));
        entriesOf(rec)[i].hashTable = fd->hashIndex;
        entriesOf(rec)[i].tTree = fd->treeIndex;
    }
}

bool dbDatabase::loadSchema(bool mayChange)
{
    const bool writable = accessType == dbAllAccess || accessType == dbConcurrentUpdate;
    // Writers take an exclusive lock so that no one else sees the schema while it changes.
    if (!beginTransaction(writable ? dbExclusiveLock : dbSharedLock))
        return false;
    forgetTableRecords(); // read again under this transaction's lock
    if (!dbIsMetatableRecord(getRow(kMetatableId))) {
        // A file just laid out holds nothing else; a Metatable is never created over live objects.
        if (hasLiveUserIds()) {
            rollback();
            lastOpenFailure.refusedContents = true;
            handleError(4, "Database file was corrupted: record 1 is no Metatable");
            return false;
        }
        // A read-only open goes on without a Metatable; any table it needs then fails to bind.
        if (writable) {
            setDirty();
            createMetatable();
        }
    }
    // Shared across descriptors so the round search in findStoredTable resumes where the last
    // match was found.
    size_t searchPos = 0;
    for (dbTableDescriptor* desc = dbTableDescriptor::firstDescriptor; desc != nullptr; desc = desc->nextDescriptor) {
        if (desc->database != nullptr && desc->database != this)
            continue; // bound to another open database, or made for one
        // Already bound to this database: binding again would trip linkTable's assertion.
        if (desc->tableId != 0 && desc->database == this)
            continue;
        desc->tableId = 0;
        if (!bindTable(desc, searchPos, mayChange)) {
            // One failed table undoes the whole transaction and unbinds every table bound so far.
            rollback();
            unbindTables();
            return false;
        }
    }
    // Inverse references are resolved after all tables are bound, because a target may be bound
    // later in the loop.
    for (dbTableDescriptor* desc = tables; desc != nullptr; desc = desc->nextInDatabase)
        desc->resolveInverseReferences();
    commit();
    return true;
}

void dbDatabase::linkTable(dbTableDescriptor* desc, oid_t tableId)
{
    // A descriptor is linked only once; callers clear tableId first.
    dbAssert(desc->tableId == 0);
    desc->database = this;
    desc->tableId = tableId;
    desc->nextInDatabase = tables;
    tables = desc;
}

dbTableDescriptor* dbDatabase::findTable(dbTableDescriptor* desc) const
{
    for (dbTableDescriptor* t = tables; t != nullptr; t = t->nextInDatabase) {
        // A clone made from desc also counts as desc's table.
        if (t == desc || t->cloneOf == desc)
            return t;
    }
    return nullptr;
}

void dbDatabase::unbindTables()
{
    while (dbTableDescriptor* t = tables) {
        tables = t->nextInDatabase;
        t->nextInDatabase = nullptr;
        t->tableId = 0;
        // A descriptor fixed to a database keeps that binding after it is unbound.
        if (!t->fixedDatabase)
            t->database = nullptr;
        // Index ids are cleared so a later bind takes them only from the stored record.
        for (dbFieldDescriptor* fd = t->firstField; fd != nullptr; fd = fd->nextInTable)
            fd->hashIndex = fd->treeIndex = 0;
    }
}
