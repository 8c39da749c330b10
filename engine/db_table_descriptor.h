#pragma once

#include "engine/db_field_descriptor.h"
#include "engine/db_record.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class dbDatabase;
struct dbTableRecord;

// A describe function: builds the field list of a record type (or structure) and returns its first field.
using dbDescribeFunction = dbFieldDescriptor* (*)();

// One table: its name, its fields laid out in the stored record, and the lists the indexes and the query
// compiler walk. The application builds one per record type, of static duration, during static initialisation
// (DB_REGISTER); opening a database binds it. Owns its field descriptors. Built on the starting thread; read
// without locks afterwards.
class dbTableDescriptor
{
public:
    dbTableDescriptor* nextDescriptor = nullptr; // the global list (firstDescriptor)
    dbTableDescriptor* nextInDatabase = nullptr; // the bound database's list
    const char* name;                            // interned
    oid_t tableId = 0;                           // the table's record in the table of tables; 0 until bound
    dbFieldDescriptor* columns = nullptr;        // the describe list: the top-level fields
    dbFieldDescriptor* hashedFields = nullptr;   // linked by nextHashed
    dbFieldDescriptor* treeFields = nullptr;     // linked by nextTree
    dbFieldDescriptor* inverseFields = nullptr;  // linked by nextInverse
    dbFieldDescriptor* firstField = nullptr;     // every laid-out field, parents before components (nextInTable)
    dbFieldDescriptor** lastFieldLink = &firstField;
    dbDatabase* database; // nullptr when unbound; cloneMarker() for an unbound clone
    bool fixedDatabase;   // a database was given at construction
    bool isStatic = true;
    int32_t appSize = 0;                  // the application structure as laid out
    int32_t fixedSize = sizeof(dbRecord); // the stored fixed part, header included
    int32_t nFields = 0;                  // fields in the flattened list
    int32_t nColumns = 0;                 // top-level fields
    dbTableDescriptor* cloneOf;           // the source of a clone; nullptr otherwise; not owned
    dbDescribeFunction describe;

    // Head of the list of every descriptor that is not a clone, newest first.
    static inline dbTableDescriptor* firstDescriptor = nullptr;

    // Interns name (without a copy: it must live until exit), calls describe and lays the fields out. A
    // descriptor that is no clone joins the global list. When the laid-out fields fall short of appSize (the
    // structure's sizeof) a warning goes to stderr. Throws dbException (code 0) on a structural error in the
    // describe list: a method first or a field after a method, a method of a non-scalar kind, an inverse name on
    // a field that is not a reference or array of references, index or inverse flags inside an array.
    dbTableDescriptor(const char* name, dbDatabase* database, size_t appSize, dbDescribeFunction describe,
                      dbTableDescriptor* cloneOf = nullptr);
    ~dbTableDescriptor(); // leaves the global list; frees the fields
    dbTableDescriptor(const dbTableDescriptor&) = delete;
    dbTableDescriptor& operator=(const dbTableDescriptor&) = delete;

    // The top-level field with that interned name, or nullptr.
    dbFieldDescriptor* findColumn(const char* internedName) const;
    // A descriptor of the same table for another database: described again, database cloneMarker(), not on the
    // global list.
    std::unique_ptr<dbTableDescriptor> clone();
    // The bound database (nullptr when unbound). Throws dbException (code 0) for an unbound clone.
    dbDatabase* getDatabase() const;

    // The stored definition (db_schema.cpp). Names and offsets read from the file are bounds-checked: a
    // damaged table record throws dbException code 0.
    // True when the stored definition equals this one; then every field takes its stored index ids.
    bool sameAsStoredTable(const dbTableRecord* rec);
    // Matches every field with the stored entry of its path name, filling oldType, oldOffset and oldSize
    // (dbMissingType when absent) and taking over the index ids of fields whose type is kept (their entries'
    // ids become 0). unchanged when no field moved or changed type; unconvertible, at the first field found,
    // for an incompatible pair or for a stored field left unmatched when column removal is not allowed.
    // REQUIRES: rec writable.
    enum class StoredMatch { unchanged, converted, unconvertible };
    StoredMatch matchStoredTable(dbTableRecord* rec, bool allowColumnRemoval);
    // Gives a field with a stored T-tree id the T-tree flag, otherwise one with a hash id the hash flag.
    void adoptStoredIndexes();
    // Bytes of names in the table record.
    size_t tableRecordNamesSize() const;
    // Writes the definition into rec, which has tableRecordSize() bytes (header kept; no rows).
    void writeTableRecord(dbTableRecord* rec) const;
    size_t tableRecordSize() const;
    // Binds each inverse field to the field it names, or reports code 11 through the database.
    void resolveInverseReferences();

    // The database value of a clone that no database has bound yet.
    static dbDatabase* cloneMarker() { return reinterpret_cast<dbDatabase*>(intptr_t(-1)); }

private:
    int32_t layoutComponents(dbFieldDescriptor* first, const std::string& prefix, int32_t base, uint32_t indexMask,
                             uint32_t& layout);
    void layoutMethods(dbFieldDescriptor* first, dbFieldDescriptor* method, uint32_t layout);
    void layoutField(dbFieldDescriptor* field, const std::string& prefix, int32_t base, uint32_t indexMask,
                     uint32_t& layout);
    void placeField(dbFieldDescriptor* field, int32_t base, uint32_t& layout);
    void layoutArray(dbFieldDescriptor* field, uint32_t& layout);
    void layoutStructure(dbFieldDescriptor* field, int32_t base, uint32_t& layout);
    void unlink();
};

// Defines the table descriptor of record type Record, which declares `static dbTableDescriptor descriptor;` and
// `static dbFieldDescriptor* describeComponents();`. The table is named after the type.
#define DB_REGISTER(Record)                                                                                            \
    dbTableDescriptor Record::descriptor(#Record, nullptr, sizeof(Record), &Record::describeComponents)
