#pragma once

#include "engine/db_array.h"
#include "engine/db_record.h"
#include "engine/db_reference.h"
#include "engine/db_types.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

class dbAnyMethodTrampoline;
class dbFieldDescriptor;
class dbTableDescriptor;

// Field kinds. Every field carries a stored and an application code; the describe functions make them equal.
// Stored in the data file; never renumber.
enum dbTypeCode : int32_t {
    dbBoolType = 0,
    dbInt1Type = 1,
    dbInt2Type = 2,
    dbInt4Type = 3,
    dbInt8Type = 4,
    dbReal4Type = 5,
    dbReal8Type = 6,
    dbStringType = 7,
    dbReferenceType = 8,
    dbArrayType = 9,
    dbMethodType = 10, // 10 to 18: a method returning the kind of (code - 10); 13 returns int4
    dbMethodLastType = 18,
    dbStructureType = 19,
    dbRawBinaryType = 20,
    dbMissingType = 22, // during conversion: a field that the stored table does not have
};

// The 8 bytes of a string or array field in the fixed part: the string's size including its zero, or the
// array's element count, then the offset of the first byte or element from the start of the record (inside an
// array element: from that element's start). Stored in the data file; never change.
struct dbStoredVarying
{
    uint32_t size;
    uint32_t offset;
};
static_assert(sizeof(dbStoredVarying) == 8 && offsetof(dbStoredVarying, offset) == 4);

// The bytes that word (read from a frame: a record, or an array element) names: elements of elementSize bytes, or
// a text with its zero. Throws dbException (code 0) when they reach outside the record, which ends at end, or the
// text lacks its zero: a damaged file must never make a reader run past its record.
const uint8_t* dbVaryingPart(const uint8_t* frame, const uint8_t* end, dbStoredVarying word, size_t elementSize,
                             bool text);

// The platform's byte compare, as handed to the T-tree with a field.
using dbByteCompareFunction = int (*)(const void* a, const void* b, size_t size);
int dbByteCompare(const void* a, const void* b, size_t size);

template <class T> struct dbIsReference : std::false_type
{};
template <class T> struct dbIsReference<dbReference<T>> : std::true_type
{
    using Target = T;
};
template <class T> struct dbIsArray : std::false_type
{};
template <class T> struct dbIsArray<dbArray<T>> : std::true_type
{
    using Element = T;
};

template <class T>
concept dbDescribedStructure = requires
{
    {
        T::describeComponents()
        } -> std::same_as<dbFieldDescriptor*>;
};

// The type code of the field kind that describes a member of type T, or -1 when no kind does.
template <class T> constexpr int32_t dbKindOf()
{
    if constexpr (std::is_same_v<T, bool>)
        return dbBoolType;
    else if constexpr (std::is_same_v<T, int1>)
        return dbInt1Type;
    else if constexpr (std::is_same_v<T, int2>)
        return dbInt2Type;
    else if constexpr (std::is_same_v<T, int4>)
        return dbInt4Type;
    else if constexpr (std::is_same_v<T, int8>)
        return dbInt8Type;
    else if constexpr (std::is_same_v<T, real4>)
        return dbReal4Type;
    else if constexpr (std::is_same_v<T, real8>)
        return dbReal8Type;
    else if constexpr (std::is_same_v<T, const char*>)
        return dbStringType;
    else if constexpr (dbIsReference<T>::value)
        return dbReferenceType;
    else if constexpr (dbIsArray<T>::value)
        return dbArrayType;
    else if constexpr (dbDescribedStructure<T>)
        return dbStructureType;
    else
        return -1;
}

// The table descriptor of record type T: every record type that references point to declares
// `static dbTableDescriptor descriptor;` (defined by DB_REGISTER).
template <class T> dbTableDescriptor* dbTableOf()
{
    return &T::descriptor;
}

// One field of a record type, or a component of a structure, array or string field: its kind, its place in the
// application structure and its place in the stored record. Built by describe functions during static
// initialisation and laid out by the dbTableDescriptor that owns it; read without locks after that.
// Ownership: a field owns its `components` list (an array's or string's "[]" element, a structure's fields and
// methods), except that a method's `components` points at its structure's first field and owns nothing; a table
// descriptor owns its `columns` list. Not copyable.
class dbFieldDescriptor
{
public:
    enum LayoutFlags : uint32_t {
        inArray = 1,    // an array element, or inside one
        hasVarying = 2, // the field or one of its components owns a string or an array
        sameLayout = 4, // the components' stored form equals their application form byte for byte
        changed = 8,    // an update changes this indexed field; cleared by the update and at schema load
    };
    // Index flags. Stored in the data file; never renumber.
    enum IndexFlags : uint32_t {
        hashIndexed = 1,
        treeIndexed = 2,
        cascadeDelete = 8,              // on an inverse reference; never set by the system
        indexJustCreated = 0x80000000u, // while the schema loads
    };

    dbFieldDescriptor* next; // siblings of one component list, circular, in describe order
    dbFieldDescriptor* prev;
    dbFieldDescriptor* nextInTable = nullptr; // the table's flattened field list
    dbFieldDescriptor* nextHashed = nullptr;
    dbFieldDescriptor* nextTree = nullptr;
    dbFieldDescriptor* nextInverse = nullptr;
    int32_t fieldNumber = 0;                      // place in the flattened list, from 0
    const char* name;                             // interned
    std::string pathName;                         // "transDate.stamp", "saleItems[]"; the name itself at the top level
    dbTableDescriptor* referencedTable = nullptr; // references and arrays of references; not owned
    dbTableDescriptor* ownerTable = nullptr;      // not owned
    dbFieldDescriptor* inverseField = nullptr;    // not owned
    const char* inverseName;                      // interned, or nullptr
    int32_t type = dbStructureType;
    int32_t appType = dbStructureType;
    uint32_t indexFlags;
    int32_t storedOffset = 0; // from the record's start; inside an array element, from its start
    int32_t appOffset;        // in the enclosing application structure (or element)
    dbFieldDescriptor* components;
    oid_t hashIndex = 0;
    oid_t treeIndex = 0;
    int32_t storedSize; // bytes in the fixed part
    int32_t appSize;    // bytes in the application structure (sizeof)
    int32_t alignment;  // stored alignment
    dbByteCompareFunction byteCompare = &dbByteCompare;
    uint32_t layoutFlags = 0;
    int32_t oldType = 0; // the stored table definition's view, set when it is matched
    int32_t oldOffset = 0;
    int32_t oldSize = 0;
    std::unique_ptr<dbAnyMethodTrampoline> trampoline; // methods only
    dbArrayAssigner arrayAssigner = nullptr;           // arrays only

    // A field of the given name (interned without a copy: it must live until exit), place and size (stored
    // size, application size and alignment all start at size). Kind structure until a kind setter runs. A list
    // of one.
    dbFieldDescriptor(const char* name, size_t appOffset, size_t size, uint32_t indexFlags,
                      const char* inverseName = nullptr, dbFieldDescriptor* components = nullptr);
    // A method component (see describeMethod): no place, no index, layout flags sameLayout.
    explicit dbFieldDescriptor(const char* name);
    ~dbFieldDescriptor();
    dbFieldDescriptor(const dbFieldDescriptor&) = delete;
    dbFieldDescriptor& operator=(const dbFieldDescriptor&) = delete;

    // Splices the list that starts at other after the last member of this list; returns this (the first).
    dbFieldDescriptor& operator,(dbFieldDescriptor& other);

    // Kind setters: give this field the kind of a member of type T and return it. Strings are `const char*`,
    // references dbReference<X> (X must declare its table, see dbTableOf), arrays dbArray<E> of any describable
    // E, structures any type with a static describeComponents().
    template <class T> dbFieldDescriptor* describeField();
    template <class T> dbFieldDescriptor* describeField(T&) { return describeField<T>(); }
    // Raw binary: the member's bytes, copied and compared as they are; stored size and alignment = its size.
    dbFieldDescriptor* describeRaw();

    // Moves the application offset of every field of this list by delta.
    void shiftOffsets(int32_t delta);

    bool isMethod() const { return trampoline != nullptr; }
    // The component of this structure field with that interned name (fields and methods), or nullptr.
    dbFieldDescriptor* findComponent(const char* internedName) const;

    // The record operations below walk the component list that starts at this field (a table's `columns`, or a
    // structure's or array's components). They stop at the first method.

    // Size of the stored form of the application record app: size (the table's fixedSize) plus every string's
    // bytes and array body, with alignment. Equals what storeFields returns for the same start.
    size_t measureRecord(const void* app, size_t size) const;
    // Writes app's fields into the stored record at stored: the fixed part at the stored offsets, the varying
    // part from offset free on. Returns the next free offset. REQUIRES: stored holds measureRecord(app, free)
    // bytes, aligned at least to 8. A null string is stored as an empty one. Throws dbException (code 0) when a
    // size would not fit 32 bits.
    size_t storeFields(void* stored, const void* app, size_t free) const;
    // Fills app from the stored record of size bytes. Strings and arrays of the same layout borrow the stored
    // bytes: they stay valid only while those bytes stay where they are. Arrays of another layout get elements of
    // their own (whose strings still borrow). Throws dbException (code 0) when a field reaches outside the record
    // or a text lacks its zero: a damaged file.
    void fetchFields(void* app, const void* stored, size_t size) const;
    // The same for a frame (a record, or an array element) whose record ends at end.
    void fetchList(uint8_t* app, const uint8_t* frame, const uint8_t* end) const;
    // Sets `changed` on each hash- or tree-indexed field whose application value differs from the stored one
    // (structures component by component; arrays are not compared). Clears nothing.
    void markChangedFields(const void* stored, const void* app);

    // Conversion from a stored record of an older layout, as matched by dbTableDescriptor::matchStoredTable
    // (db_schema.cpp). The size the record will have once converted, from size (the table's fixedSize) on.
    size_t measureConverted(const void* oldRecord, size_t size) const;
    // Builds the record in the new layout at newRecord (zero-filled, measureConverted bytes) from oldRecord;
    // returns the next free offset.
    size_t convertFields(void* newRecord, const void* oldRecord, size_t free) const;

private:
    size_t convertList(uint8_t* frame, const uint8_t* oldFrame, const uint8_t* oldEnd, size_t free) const;
    size_t convertArray(uint8_t* frame, const uint8_t* oldFrame, const uint8_t* oldEnd, size_t free) const;
    void convertScalar(uint8_t* to, const uint8_t* from) const;
    void setStringKind();
    void setArrayKind(dbArrayAssigner assigner, dbFieldDescriptor* element);
    size_t packFields(uint8_t* frame, const uint8_t* app, size_t free) const;
    size_t packString(uint8_t* frame, const uint8_t* app, size_t free) const;
    size_t packArray(uint8_t* frame, const uint8_t* app, size_t free) const;
    void fetchArray(uint8_t* app, const uint8_t* frame, const uint8_t* end) const;
    bool sameValue(const uint8_t* frame, const uint8_t* app) const;
};

// A method component's way into its structure: calls the method on a record's stored bytes. Owned by its field
// descriptor; read-only after layout, so any thread may invoke it.
class dbAnyMethodTrampoline
{
public:
    explicit dbAnyMethodTrampoline(dbFieldDescriptor* method) : method(method) {}
    virtual ~dbAnyMethodTrampoline() = default;

    // Calls the method on the structure inside the stored record (or array element) at record, whose record ends
    // at end, and writes the result, a value of the method's result type, to result. Throws dbException (code 0)
    // when the structure reaches past end.
    virtual void invoke(const void* record, const void* end, void* result) const = 0;
    // A trampoline that does the same on a structure whose stored form equals its application form.
    virtual std::unique_ptr<dbAnyMethodTrampoline> optimize() const = 0;

    dbFieldDescriptor* method; // the method's own descriptor; not owned
};

// Fetches the structure into a temporary T (default-constructed) and calls the method on it.
template <class T, class R> class dbMethodTrampoline : public dbAnyMethodTrampoline
{
public:
    using Method = R (T::*)() const;

    dbMethodTrampoline(dbFieldDescriptor* field, Method function) : dbAnyMethodTrampoline(field), function(function) {}

    void invoke(const void* record, const void* end, void* result) const override
    {
        T object;
        method->components->fetchList(reinterpret_cast<uint8_t*>(&object), static_cast<const uint8_t*>(record),
                                      static_cast<const uint8_t*>(end));
        storeResult((object.*function)(), result);
    }
    std::unique_ptr<dbAnyMethodTrampoline> optimize() const override;

protected:
    static void storeResult(const R& value, void* result)
    {
        if constexpr (std::is_trivially_copyable_v<R>)
            std::memcpy(result, &value, sizeof(R));
        else
            dbAssert(false); // the layout refuses methods of non-scalar kinds
    }

    Method function;
};

// Calls the method straight on the stored bytes at the method's stored offset: for structures whose stored form
// equals their application form (the date fields).
template <class T, class R> class dbMethodFastTrampoline : public dbMethodTrampoline<T, R>
{
public:
    using dbMethodTrampoline<T, R>::dbMethodTrampoline;

    void invoke(const void* record, const void* end, void* result) const override
    {
        T object;
        dbAssert(this->method->storedOffset >= 0 &&
                 static_cast<const char*>(record) + this->method->storedOffset + sizeof(T) <= end);
        std::memcpy(static_cast<void*>(&object), static_cast<const char*>(record) + this->method->storedOffset,
                    sizeof(T));
        this->storeResult((object.*(this->function))(), result);
    }
};

template <class T, class R> std::unique_ptr<dbAnyMethodTrampoline> dbMethodTrampoline<T, R>::optimize() const
{
    if constexpr (std::is_trivially_copyable_v<T>)
        return std::make_unique<dbMethodFastTrampoline<T, R>>(method, function);
    else
        return std::make_unique<dbMethodTrampoline<T, R>>(method, function);
}

template <class T> dbFieldDescriptor* dbFieldDescriptor::describeField()
{
    constexpr int32_t kind = dbKindOf<T>();
    static_assert(kind >= 0, "no field kind describes this type");
    if constexpr (kind == dbStructureType) {
        components = T::describeComponents();
    } else if constexpr (kind == dbStringType) {
        setStringKind();
    } else if constexpr (kind == dbArrayType) {
        using Element = typename dbIsArray<T>::Element;
        auto* element = new dbFieldDescriptor("[]", 0, sizeof(Element), 0);
        setArrayKind(&T::arrayAssigner, element->describeField<Element>());
    } else if constexpr (kind == dbReferenceType) {
        referencedTable = dbTableOf<typename dbIsReference<T>::Target>();
    }
    type = appType = kind;
    return this;
}

// Makes the name-only descriptor field a method component of T that returns R, and returns it. Methods follow
// every field of their component list. A method of a kind other than bool, integers, reals, string or reference
// makes the table's layout fail (dbException, code 0).
template <class T, class R> dbFieldDescriptor* describeMethod(dbFieldDescriptor* field, R (T::*function)() const)
{
    constexpr int32_t kind = dbKindOf<R>();
    static_assert(kind >= 0, "no field kind describes this result type");
    field->type = field->appType = kind + dbMethodType;
    field->trampoline = std::make_unique<dbMethodTrampoline<T, R>>(field, function);
    return field;
}

// Describe-function helpers. A record type R lists its fields, in the order they are to be stored, in
//     static dbFieldDescriptor* describeComponents()
//     {
//         return &(DB_KEY(R, id, dbFieldDescriptor::hashIndexed), DB_FIELD(R, name), DB_FIELD(R, transDate));
//     }
// and registers its table in one source file with DB_REGISTER(R) (see db_table_descriptor.h).
#define DB_KEY(Record, member, flags)                                                                                  \
    (*(new dbFieldDescriptor(#member, offsetof(Record, member), sizeof(Record::member), (flags)))                      \
          ->describeField<decltype(Record::member)>())
#define DB_FIELD(Record, member) DB_KEY(Record, member, 0)
// A reference (or array of references) whose inverse is the field inverseName of the referenced table.
#define DB_INVERSE(Record, member, inverseName, flags)                                                                 \
    (*(new dbFieldDescriptor(#member, offsetof(Record, member), sizeof(Record::member), (flags), inverseName))         \
          ->describeField<decltype(Record::member)>())
#define DB_RAW(Record, member, flags)                                                                                  \
    (*(new dbFieldDescriptor(#member, offsetof(Record, member), sizeof(Record::member), (flags)))->describeRaw())
#define DB_METHOD(Class, function) (*describeMethod(new dbFieldDescriptor(#function), &Class::function))
