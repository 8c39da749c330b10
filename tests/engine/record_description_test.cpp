/*
 * Checks how a describe list of DB_FIELD, DB_KEY, DB_RAW, DB_METHOD and DB_INVERSE entries becomes
 * a table descriptor: the field chain and its order, stored offsets, sizes and alignments, layout
 * flags, and the checks that throw on a bad list. Records are then pushed through a descriptor:
 * measureRecord and storeFields write a fixed part followed by a varying part into a StoredBuffer,
 * fetchFields reads them back, borrowing stored bytes where layouts match, and markChangedFields
 * flags indexed fields that differ. Registered descriptors share one global list, which local,
 * failed and cloned descriptors must leave as they found it. The last tests cover dbArray
 * ownership and the date class with its calendar methods.
 */
#include "engine/db_array.h"
#include "engine/db_datetime.h"
#include "engine/db_exception.h"
#include "engine/db_field_descriptor.h"
#include "engine/db_reference.h"
#include "engine/db_table_descriptor.h"
#include "engine/symbol_table.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// A table that references point into.
struct Target
{
    int4 code;

    // The comma between DB_FIELD entries links them into one list and & takes its first entry;
    // every describe list here uses this form.
    static dbFieldDescriptor* describeComponents() { return &(DB_FIELD(Target, code)); }
    static dbTableDescriptor descriptor;
};
// Registers the static descriptor, which joins the global list when constructed; the list test
// relies on Target being constructed before SaleOrderShape.
DB_REGISTER(Target);

// Shaped like the sale record: its members declared in another order than they are described.
struct SaleOrderShape
{
    int4 id;
    RecordDateTime transDate;
    dbReference<Target> customer;
    dbArray<dbReference<Target>> saleItems;
    dbReference<Target> category;
    dbReference<Target> employee;
    const char* remark;
    int1 discount;
    real4 receive;
    bool cancel;

    // Describe order, not member order, fixes the stored layout: remark is described before
    // category, so it is stored at 32, ahead of category at 40, although it is declared after
    // employee.
    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_KEY(SaleOrderShape, id, dbFieldDescriptor::hashIndexed),
                 DB_KEY(SaleOrderShape, transDate, dbFieldDescriptor::treeIndexed), DB_FIELD(SaleOrderShape, customer),
                 DB_FIELD(SaleOrderShape, saleItems), DB_FIELD(SaleOrderShape, remark),
                 DB_FIELD(SaleOrderShape, category), DB_FIELD(SaleOrderShape, employee),
                 DB_FIELD(SaleOrderShape, discount), DB_FIELD(SaleOrderShape, receive),
                 DB_FIELD(SaleOrderShape, cancel));
    }
    static dbTableDescriptor descriptor;
};
DB_REGISTER(SaleOrderShape);

// A linear walk of the whole field chain, nested paths included, such as "transDate.stamp" or
// "saleItems[]"; null when no path matches.
const dbFieldDescriptor* fieldByPath(const dbTableDescriptor& table, const std::string& path)
{
    for (const dbFieldDescriptor* fd = table.firstField; fd != nullptr; fd = fd->nextInTable) {
        if (fd->pathName == path)
            return fd;
    }
    return nullptr;
}

struct OffsetCase
{
    const char* path;
    int32_t type;
    int32_t storedOffset;
};

// Worked layout: fields start after a 12-byte header; id takes 12-16, transDate 16, customer 20,
// the 8-byte saleItems 24, remark 32, category 40, employee 44, discount 48; receive rounds 49 up
// to 52, and cancel at 56 ends the fixed part at 57. saleItems[] sits at 0 because an element's
// offset counts from the element.
TEST(RecordDescriptionTest, SaleOrderIsLaidOutInDescribeOrder)
{
    const OffsetCase kCases[] = {
        {"id", dbInt4Type, 12},
        {"transDate", dbStructureType, 16},
        {"transDate.stamp", dbInt4Type, 16},
        {"customer", dbReferenceType, 20},
        {"saleItems", dbArrayType, 24},
        {"saleItems[]", dbReferenceType, 0},
        {"remark", dbStringType, 32},
        {"category", dbReferenceType, 40},
        {"employee", dbReferenceType, 44},
        {"discount", dbInt1Type, 48},
        {"receive", dbReal4Type, 52},
        {"cancel", dbBoolType, 56},
    };
    const dbTableDescriptor& table = SaleOrderShape::descriptor;
    for (const OffsetCase& c : kCases) {
        SCOPED_TRACE(c.path);
        const dbFieldDescriptor* fd = fieldByPath(table, c.path);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->type, c.type);
        EXPECT_EQ(fd->appType, c.type);
        EXPECT_EQ(fd->storedOffset, c.storedOffset);
    }
    EXPECT_EQ(table.fixedSize, 57);
    // The ten columns are the top-level entries; the two extra fields are transDate.stamp and
    // saleItems[].
    EXPECT_EQ(table.nColumns, 10);
    EXPECT_EQ(table.nFields, 12);
    EXPECT_STREQ(table.name, "SaleOrderShape");
    // The element of a reference array carries the referenced table given by the template
    // argument.
    EXPECT_EQ(fieldByPath(table, "saleItems[]")->referencedTable, &Target::descriptor);
}

// Shaped like the configuration record, whose date is a plain dbDateTime.
struct ConfigShape
{
    int2 version;
    const char* regName;
    dbDateTime lastBackupDate;

    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_FIELD(ConfigShape, version), DB_FIELD(ConfigShape, regName), DB_FIELD(ConfigShape, lastBackupDate));
    }
    static dbTableDescriptor descriptor;
};
DB_REGISTER(ConfigShape);

// Both date classes describe as a structure whose components are stamp followed by eight methods;
// every component keeps the date's own stored offset, because the methods work from the stamp.
TEST(RecordDescriptionTest, DatesOfEitherClassHaveTheStampAndEightMethods)
{
    const char* kComponents[] = {"stamp", "year", "month", "day", "dayOfYear", "dayOfWeek", "hour", "minute", "second"};
    const dbFieldDescriptor* kDates[] = {
        ConfigShape::descriptor.findColumn(dbSymbolTable::intern("lastBackupDate")),
        SaleOrderShape::descriptor.findColumn(dbSymbolTable::intern("transDate")),
    };
    for (const dbFieldDescriptor* date : kDates) {
        SCOPED_TRACE(date->pathName);
        ASSERT_EQ(date->type, dbStructureType);
        const dbFieldDescriptor* fd = date->components;
        for (const char* name : kComponents) {
            SCOPED_TRACE(name);
            EXPECT_STREQ(fd->name, name);
            // Only the first component, stamp, is a plain int4; the others are method types over
            // int4.
            EXPECT_EQ(fd->type, fd == date->components ? int32_t(dbInt4Type) : dbMethodType + dbInt4Type);
            EXPECT_EQ(fd->storedOffset, date->storedOffset);
            fd = fd->next;
        }
        EXPECT_EQ(fd, date->components); // a circular list of nine
        EXPECT_EQ(date->components->prev->name, dbSymbolTable::intern("second"));
    }
    // version takes 12-14, regName rounds up to 16 and takes 8 bytes, so the date lands at 24 and
    // the fixed part ends at 28.
    EXPECT_EQ(kDates[0]->storedOffset, 24);
    EXPECT_EQ(ConfigShape::descriptor.fixedSize, 28);
    // columns is circular like components, so its prev is the last described column.
    EXPECT_EQ(SaleOrderShape::descriptor.columns->prev->name, dbSymbolTable::intern("cancel"));
}

TEST(RecordDescriptionTest, ColumnsAndComponentsAreFoundByInternedName)
{
    const dbTableDescriptor& table = SaleOrderShape::descriptor;
    dbFieldDescriptor* transDate = table.findColumn(dbSymbolTable::intern("transDate"));
    ASSERT_NE(transDate, nullptr);
    // findColumn searches only top-level columns, and names are compared as interned symbols.
    EXPECT_EQ(table.findColumn(dbSymbolTable::intern("stamp")), nullptr);
    dbFieldDescriptor* year = transDate->findComponent(dbSymbolTable::intern("year"));
    ASSERT_NE(year, nullptr);
    EXPECT_TRUE(year->isMethod());
    EXPECT_EQ(year->type, dbMethodType + dbInt4Type);
    EXPECT_EQ(year->storedOffset, 16);
    // The index flag given to the transDate key is carried by its stamp component.
    EXPECT_EQ(transDate->findComponent(dbSymbolTable::intern("stamp"))->indexFlags,
              uint32_t(dbFieldDescriptor::treeIndexed));
}

// One field of every kind, described in member order.
struct Line
{
    const char* label;
    int2 weight;

    // Line and Inner have no table descriptor: they are described only as the element of lines and
    // as the inner structure of Everything.
    static dbFieldDescriptor* describeComponents() { return &(DB_FIELD(Line, label), DB_FIELD(Line, weight)); }
};

struct Inner
{
    int1 a;
    int4 b;

    static dbFieldDescriptor* describeComponents() { return &(DB_FIELD(Inner, a), DB_FIELD(Inner, b)); }
};

struct Everything
{
    bool flag;
    int1 tiny;
    int2 small;
    int4 medium;
    int8 large;
    real4 single;
    real8 twice;
    const char* text;
    dbReference<Target> target;
    dbArray<dbReference<Target>> targets;
    dbArray<int1> bytes;
    dbArray<Line> lines;
    Inner inner;
    RecordDateTime when;
    // A raw member described with no index flags; its stored alignment equals its size, 5.
    char raw[5];

    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_FIELD(Everything, flag), DB_FIELD(Everything, tiny), DB_FIELD(Everything, small),
                 DB_FIELD(Everything, medium), DB_FIELD(Everything, large), DB_FIELD(Everything, single),
                 DB_FIELD(Everything, twice), DB_FIELD(Everything, text), DB_FIELD(Everything, target),
                 DB_FIELD(Everything, targets), DB_FIELD(Everything, bytes), DB_FIELD(Everything, lines),
                 DB_FIELD(Everything, inner), DB_FIELD(Everything, when), DB_RAW(Everything, raw, 0));
    }
    static dbTableDescriptor descriptor;
};
DB_REGISTER(Everything);

struct LayoutCase
{
    const char* path;
    int32_t type;
    int32_t storedOffset;
    int32_t storedSize;
    int32_t alignment;
};

TEST(RecordDescriptionTest, EveryKindIsPackedAtItsAlignment)
{
    // Worked packing: single bytes at 12 and 13, small at 14, medium at 16; large needs 8, so 20
    // rounds to 24; the 8-byte string and array slots align to 4; inner's a at 84 pads to b at 88;
    // when ends at 96, and raw, aligned to 5, starts at 100, so the fixed part is 105.
    const LayoutCase kCases[] = {
        {"flag", dbBoolType, 12, 1, 1},
        {"tiny", dbInt1Type, 13, 1, 1},
        {"small", dbInt2Type, 14, 2, 2},
        {"medium", dbInt4Type, 16, 4, 4},
        {"large", dbInt8Type, 24, 8, 8},
        {"single", dbReal4Type, 32, 4, 4},
        {"twice", dbReal8Type, 40, 8, 8},
        {"text", dbStringType, 48, 8, 4},
        {"target", dbReferenceType, 56, 4, 4},
        {"targets", dbArrayType, 60, 8, 4},
        {"targets[]", dbReferenceType, 0, 4, 4},
        {"bytes", dbArrayType, 68, 8, 4},
        {"bytes[]", dbInt1Type, 0, 1, 1},
        {"lines", dbArrayType, 76, 8, 4},
        {"lines[]", dbStructureType, 0, 12, 4}, // an element is a fixed part of its own
        {"lines[].label", dbStringType, 0, 8, 4},
        {"lines[].weight", dbInt2Type, 8, 2, 2},
        {"inner", dbStructureType, 84, 8, 4},
        {"inner.a", dbInt1Type, 84, 1, 1},
        {"inner.b", dbInt4Type, 88, 4, 4},
        {"when", dbStructureType, 92, 4, 4},
        {"when.stamp", dbInt4Type, 92, 4, 4},
        {"raw", dbRawBinaryType, 100, 5, 5}, // raw bytes align to their own size
    };
    const dbTableDescriptor& table = Everything::descriptor;
    // Field numbers count the chain from zero, so the count after the walk must equal nFields.
    int32_t number = 0;
    const dbFieldDescriptor* fd = table.firstField;
    for (const LayoutCase& c : kCases) {
        SCOPED_TRACE(c.path);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->pathName, c.path); // parents before their components
        EXPECT_EQ(fd->fieldNumber, number++);
        EXPECT_EQ(fd->type, c.type);
        EXPECT_EQ(fd->storedOffset, c.storedOffset);
        EXPECT_EQ(fd->storedSize, c.storedSize);
        EXPECT_EQ(fd->alignment, c.alignment);
        EXPECT_EQ(fd->ownerTable, &table);
        fd = fd->nextInTable;
    }
    EXPECT_EQ(fd, nullptr);
    EXPECT_EQ(table.fixedSize, 105);
    EXPECT_EQ(table.nFields, number);
    EXPECT_EQ(table.nColumns, 15);
    // Application sizes come from the C++ types, unlike the packed stored sizes.
    EXPECT_EQ(table.appSize, int32_t(sizeof(Everything)));
    EXPECT_EQ(fieldByPath(table, "lines[]")->appSize, int32_t(sizeof(Line)));
}

struct FlagCase
{
    const char* path;
    uint32_t layoutFlags;
};

TEST(RecordDescriptionTest, LayoutFlagsTellWhatCanBeCopiedInOneBlock)
{
    using F = dbFieldDescriptor;
    // sameLayout marks data whose stored bytes match the application's and can be copied as one
    // block; hasVarying marks elements holding strings, copied one by one; inArray marks every
    // field reached through an array.
    const FlagCase kCases[] = {
        {"targets", F::inArray | F::sameLayout}, // references: the stored elements are the application's
        {"targets[]", F::inArray | F::sameLayout},
        {"bytes", F::inArray | F::sameLayout},
        {"lines", F::inArray | F::hasVarying}, // strings inside: element by element
        {"lines[]", F::inArray | F::hasVarying},
        {"lines[].label", F::inArray | F::sameLayout},
        {"inner", 0}, // app offsets 96/100 against stored 84/88
        {"text", F::sameLayout},
    };
    for (const FlagCase& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fieldByPath(Everything::descriptor, c.path)->layoutFlags, c.layoutFlags);
    }
}

// A buffer for one stored record, aligned as the data file aligns records.
struct StoredBuffer
{
    // Filled with 0xAA so bytes the store never writes keep a pattern the checks can spot;
    // alignas(8) keeps borrowed 8-byte elements aligned.
    alignas(8) uint8_t bytes[512];

    StoredBuffer() { std::memset(bytes, 0xAA, sizeof bytes); }

    // Reads through memcpy because most offsets are not aligned for T.
    template <class T> T at(size_t offset) const
    {
        T value;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
    // The slot a string or array keeps in the fixed part: a size and an offset.
    dbStoredVarying varying(size_t offset) const { return at<dbStoredVarying>(offset); }
    const char* text(size_t offset) const { return reinterpret_cast<const char*>(bytes + offset); }
};

// Stores app the way an insert does: the varying part starts after the fixed part. Returns the size, and checks
// that measuring agrees with it.
template <class T> size_t storeRecord(StoredBuffer& buffer, const T& app)
{
    const dbTableDescriptor& table = T::descriptor;
    // Both calls start the varying part at fixedSize, so a record with no strings or arrays would
    // measure exactly fixedSize; bytes before the first field are left untouched.
    const size_t measured = table.columns->measureRecord(&app, table.fixedSize);
    EXPECT_LE(measured, sizeof buffer.bytes);
    const size_t stored = table.columns->storeFields(buffer.bytes, &app, table.fixedSize);
    EXPECT_EQ(stored, measured);
    return stored;
}

// A value in every field, and two lines, the second with a null label.
Everything sampleEverything()
{
    Everything e{};
    e.flag = true;
    e.tiny = -5;
    e.small = -300;
    e.medium = 123456789;
    e.large = -(int8(1) << 40);
    e.single = 1.5f;
    e.twice = -2.25;
    e.text = "abc";
    e.target = 7;
    const dbReference<Target> refs[] = {1, 2, 3};
    e.targets.assign(refs, 3);
    const int1 bytes[] = {-1, 5};
    e.bytes.assign(bytes, 2);
    e.lines.append(Line{"x", 10});
    e.lines.append(Line{nullptr, 20});
    e.inner = Inner{9, -9};
    e.when = RecordDateTime(2016, 1, 1, 0, 0, 0);
    std::memcpy(e.raw, "\x01\x02\x03\x04\x05", 5);
    return e;
}

TEST(RecordDescriptionTest, StoredRecordHoldsTheFixedPartThenTheVaryingPart)
{
    const Everything e = sampleEverything();
    StoredBuffer b;
    // Worked varying part: "abc" and its terminator take 105-109; targets align to 112 and take 12
    // bytes; bytes take 124-126; lines align to 128 and hold two 12-byte elements up to 152; then
    // label "x" at 152 and the empty label at 154 end the record at 155.
    EXPECT_EQ(storeRecord(b, e), 155u);

    EXPECT_EQ(b.at<uint32_t>(0), 0xAAAAAAAAu); // the header belongs to the caller
    EXPECT_EQ(b.at<uint8_t>(12), 1);
    EXPECT_EQ(b.at<int8_t>(13), -5);
    EXPECT_EQ(b.at<int16_t>(14), -300);
    EXPECT_EQ(b.at<int32_t>(16), 123456789);
    EXPECT_EQ(b.at<int64_t>(24), -(int64_t(1) << 40));
    EXPECT_EQ(b.at<float>(32), 1.5f);
    EXPECT_EQ(b.at<double>(40), -2.25);
    EXPECT_EQ(b.at<uint32_t>(56), 7u);
    EXPECT_EQ(b.at<int8_t>(84), 9);
    EXPECT_EQ(b.at<int32_t>(88), -9);
    EXPECT_EQ(b.at<int32_t>(92), e.when.stamp);
    EXPECT_EQ(std::memcmp(b.bytes + 100, "\x01\x02\x03\x04\x05", 5), 0);

    // The string right after the fixed part, then each array body at its element alignment.
    EXPECT_EQ(b.varying(48).size, 4u);
    EXPECT_EQ(b.varying(48).offset, 105u);
    EXPECT_STREQ(b.text(105), "abc");
    EXPECT_EQ(b.varying(60).size, 3u);
    EXPECT_EQ(b.varying(60).offset, 112u);
    EXPECT_EQ(b.at<uint32_t>(112), 1u);
    EXPECT_EQ(b.at<uint32_t>(120), 3u);
    EXPECT_EQ(b.varying(68).size, 2u);
    EXPECT_EQ(b.varying(68).offset, 124u);
    EXPECT_EQ(b.at<int8_t>(124), -1);
    EXPECT_EQ(b.at<int8_t>(125), 5);
    EXPECT_EQ(b.varying(76).size, 2u);
    EXPECT_EQ(b.varying(76).offset, 128u);

    // Two 12-byte elements at 128 and 140; their strings follow both, at offsets from each element's start.
    EXPECT_EQ(b.varying(128).size, 2u);
    // Element strings are offset from their own element: 128 + 24 = 152 and 140 + 14 = 154.
    EXPECT_EQ(b.varying(128).offset, 24u);
    EXPECT_STREQ(b.text(128 + 24), "x");
    EXPECT_EQ(b.at<int16_t>(136), 10);
    EXPECT_EQ(b.varying(140).size, 1u); // a null string is stored empty
    EXPECT_EQ(b.varying(140).offset, 14u);
    EXPECT_EQ(b.at<uint8_t>(140 + 14), 0);
    EXPECT_EQ(b.at<int16_t>(148), 20);
}

TEST(RecordDescriptionTest, FetchingBorrowsTheStoredBytes)
{
    const Everything e = sampleEverything();
    StoredBuffer b;
    storeRecord(b, e);

    Everything f{};
    // Fixed fields come back by value, but texts and same-layout arrays point into b, so the
    // fetched record is usable only while b lives.
    Everything::descriptor.columns->fetchFields(&f, b.bytes, sizeof b.bytes);
    EXPECT_TRUE(f.flag);
    EXPECT_EQ(f.tiny, -5);
    EXPECT_EQ(f.small, -300);
    EXPECT_EQ(f.medium, 123456789);
    EXPECT_EQ(f.large, e.large);
    EXPECT_EQ(f.single, 1.5f);
    EXPECT_EQ(f.twice, -2.25);
    EXPECT_EQ(f.text, b.text(105));
    EXPECT_EQ(f.target, dbReference<Target>(7));
    EXPECT_EQ(f.inner.a, 9);
    EXPECT_EQ(f.inner.b, -9);
    EXPECT_EQ(f.when.stamp, e.when.stamp);
    EXPECT_EQ(std::memcmp(f.raw, e.raw, 5), 0);

    EXPECT_FALSE(f.targets.ownsData()); // same layout: borrowed where it is stored
    EXPECT_EQ(f.targets.get(), reinterpret_cast<const dbReference<Target>*>(b.bytes + 112));
    ASSERT_EQ(f.targets.length(), 3u);
    EXPECT_EQ(f.targets[2], dbReference<Target>(3));
    EXPECT_FALSE(f.bytes.ownsData());
    EXPECT_EQ(f.bytes.length(), 2u);
    EXPECT_EQ(f.bytes[0], -1);

    EXPECT_TRUE(f.lines.ownsData()); // another layout: elements of its own, strings still borrowed
    ASSERT_EQ(f.lines.length(), 2u);
    EXPECT_EQ(f.lines[0].label, b.text(152));
    EXPECT_EQ(f.lines[0].weight, 10);
    ASSERT_NE(f.lines[1].label, nullptr);
    EXPECT_STREQ(f.lines[1].label, "");
    EXPECT_EQ(f.lines[1].weight, 20);
}

TEST(RecordDescriptionTest, NullStringsAndEmptyArraysComeBackEmpty)
{
    Everything e{};
    e.text = nullptr;
    StoredBuffer b;
    // 105: the empty text; the empty arrays' offsets sit at the aligned free position.
    EXPECT_EQ(storeRecord(b, e), 108u);
    EXPECT_EQ(b.varying(48).size, 1u);
    EXPECT_EQ(b.varying(48).offset, 105u);
    EXPECT_EQ(b.varying(60).size, 0u);
    EXPECT_EQ(b.varying(60).offset, 108u);
    EXPECT_EQ(b.varying(68).size, 0u);
    EXPECT_EQ(b.varying(68).offset, 108u);
    EXPECT_EQ(b.varying(76).size, 0u);
    EXPECT_EQ(b.varying(76).offset, 108u);

    Everything f{};
    const dbReference<Target> stale[] = {4, 5};
    f.targets.assign(stale, 2); // an owned buffer that the fetch must free
    Everything::descriptor.columns->fetchFields(&f, b.bytes, sizeof b.bytes);
    ASSERT_NE(f.text, nullptr);
    EXPECT_STREQ(f.text, "");
    // An empty stored array leaves the field empty and not owning, after the stale owned buffer is
    // released.
    EXPECT_EQ(f.targets.length(), 0u);
    EXPECT_FALSE(f.targets.ownsData());
    EXPECT_EQ(f.lines.length(), 0u);
    EXPECT_FALSE(f.lines.ownsData());
}

// Arrays inside array elements, strings as elements, 8-byte elements inside: measuring and storing must agree
// and a fetch must give back every value.
struct Entry
{
    const char* name;
    dbArray<int8> values;
    dbArray<const char*> tags;
    int1 mark;

    static dbFieldDescriptor* describeComponents()
    {
        // Described in another order than declared: a string, then a byte, then arrays of 8-byte
        // values and of strings, all inside an array element.
        return &(DB_FIELD(Entry, name), DB_FIELD(Entry, mark), DB_FIELD(Entry, values), DB_FIELD(Entry, tags));
    }
};

struct Nested
{
    int1 head;
    dbArray<Entry> entries;
    dbArray<const char*> words;
    const char* tail;

    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_FIELD(Nested, head), DB_FIELD(Nested, entries), DB_FIELD(Nested, words), DB_FIELD(Nested, tail));
    }
    static dbTableDescriptor descriptor;
};
DB_REGISTER(Nested);

Entry makeEntry(const char* name, std::initializer_list<int8> values, std::initializer_list<const char*> tags)
{
    Entry entry{};
    entry.name = name;
    entry.values.assign(values.begin(), values.size());
    entry.tags.assign(tags.begin(), tags.size());
    // mark records the value count, giving each entry a distinct byte to compare.
    entry.mark = static_cast<int1>(values.size());
    return entry;
}

TEST(RecordDescriptionTest, NestedArraysRoundTrip)
{
    Nested n{};
    n.head = 3;
    n.entries.append(makeEntry("first", {1, -2, int8(1) << 50}, {"a", nullptr, "ccc"}));
    n.entries.append(makeEntry(nullptr, {}, {}));
    n.entries.append(makeEntry("third", {7}, {"zz"}));
    const char* words[] = {"one", "", "three"};
    n.words.assign(words, 3);
    n.tail = "end";

    StoredBuffer b;
    const size_t size = storeRecord(b, n);
    Nested f{};
    Nested::descriptor.columns->fetchFields(&f, b.bytes, sizeof b.bytes);

    EXPECT_EQ(f.head, 3);
    EXPECT_STREQ(f.tail, "end");
    ASSERT_EQ(f.words.length(), 3u);
    EXPECT_STREQ(f.words[0], "one");
    EXPECT_STREQ(f.words[1], "");
    EXPECT_STREQ(f.words[2], "three");
    ASSERT_EQ(f.entries.length(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Entry& want = n.entries[i];
        const Entry& got = f.entries[i];
        // Null names and tags come back as empty strings, as top-level strings do.
        EXPECT_STREQ(got.name, want.name != nullptr ? want.name : "");
        EXPECT_EQ(got.mark, want.mark);
        ASSERT_EQ(got.values.length(), want.values.length());
        for (size_t k = 0; k < want.values.length(); ++k) {
            EXPECT_EQ(got.values[k], want.values[k]);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&got.values[k]) % 8, 0u); // 8-byte elements stay aligned
        }
        ASSERT_EQ(got.tags.length(), want.tags.length());
        for (size_t k = 0; k < want.tags.length(); ++k)
            EXPECT_STREQ(got.tags[k], want.tags[k] != nullptr ? want.tags[k] : "");
    }
    // Every borrowed byte lies inside the stored record.
    const auto inside = [&](const void* p) {
        // Bounded by the stored size, not the whole 512-byte buffer.
        return p >= static_cast<const void*>(b.bytes) && p < static_cast<const void*>(b.bytes + size);
    };
    EXPECT_TRUE(inside(f.tail));
    EXPECT_TRUE(inside(f.entries[0].tags[2]));
    EXPECT_TRUE(inside(f.entries[0].values.get()));
}

// Hash- and tree-indexed fields of each comparison kind, and one plain field.
struct Keys
{
    const char* code;
    real4 price;
    int8 big;
    dbReference<Target> owner;
    char raw[4];
    RecordDateTime when;
    int4 plain;
    dbArray<int1> blob;

    static dbFieldDescriptor* describeComponents()
    {
        // Hash and tree keys over a string, float, int8, reference, raw bytes and a date, plus an
        // unindexed int and array, which are never marked.
        return &(DB_KEY(Keys, code, dbFieldDescriptor::hashIndexed),
                 DB_KEY(Keys, price, dbFieldDescriptor::treeIndexed), DB_KEY(Keys, big, dbFieldDescriptor::treeIndexed),
                 DB_KEY(Keys, owner, dbFieldDescriptor::hashIndexed), DB_RAW(Keys, raw, dbFieldDescriptor::hashIndexed),
                 DB_KEY(Keys, when, dbFieldDescriptor::treeIndexed), DB_FIELD(Keys, plain), DB_FIELD(Keys, blob));
    }
    static dbTableDescriptor descriptor;
};
DB_REGISTER(Keys);

std::vector<std::string> changedFields()
{
    // Collects the path of each field whose changed flag is set and clears the flag on every
    // field, so each call reports only marks made since the previous call.
    std::vector<std::string> paths;
    for (dbFieldDescriptor* fd = Keys::descriptor.firstField; fd != nullptr; fd = fd->nextInTable) {
        if (fd->layoutFlags & dbFieldDescriptor::changed)
            paths.push_back(fd->pathName);
        fd->layoutFlags &= ~dbFieldDescriptor::changed;
    }
    return paths;
}

struct ChangeCase
{
    const char* what;
    void (*change)(Keys&);
    std::vector<std::string> changed;
};

TEST(RecordDescriptionTest, UpdateMarksOnlyIndexedFieldsThatChanged)
{
    // Static so the pointer stays valid inside the lambda; same characters at another address,
    // showing texts compare by content.
    static char sameText[] = "A1";
    // Negative zero equals zero, so it marks nothing; a date change marks when.stamp, the indexed
    // component, not when itself.
    const ChangeCase kCases[] = {
        {"nothing", [](Keys&) {}, {}},
        {"same text elsewhere", [](Keys& k) { k.code = sameText; }, {}},
        {"text", [](Keys& k) { k.code = "A2"; }, {"code"}},
        {"null text", [](Keys& k) { k.code = nullptr; }, {"code"}},
        {"negative zero", [](Keys& k) { k.price = -0.0f; }, {}},
        {"price", [](Keys& k) { k.price = 0.5f; }, {"price"}},
        {"high word of int8", [](Keys& k) { k.big += int8(1) << 32; }, {"big"}},
        {"reference", [](Keys& k) { k.owner = 8; }, {"owner"}},
        {"raw byte", [](Keys& k) { k.raw[3] = 'x'; }, {"raw"}},
        {"date", [](Keys& k) { k.when.stamp += 1; }, {"when.stamp"}},
        {"plain field", [](Keys& k) { k.plain = 2; }, {}},
        {"array", [](Keys& k) { k.blob.append(1); }, {}},
    };
    Keys stored{};
    stored.code = "A1";
    stored.price = 0.0f;
    stored.big = 5;
    stored.owner = 7;
    std::memcpy(stored.raw, "abcd", 4);
    stored.when = RecordDateTime(2020, 2, 29, 12, 0, 0);
    StoredBuffer b;
    storeRecord(b, stored);
    // Clears any flag left on the shared descriptor before the first case.
    changedFields();
    for (const ChangeCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case changes a fresh copy, so b always holds the original and only one change is
        // compared.
        Keys k = stored;
        c.change(k);
        // Compares the stored bytes with the application record and marks only indexed fields
        // whose value differs.
        Keys::descriptor.columns->markChangedFields(b.bytes, &k);
        EXPECT_EQ(changedFields(), c.changed);
    }
}

// Describe lists with structural errors. Each is a table of its own, built when a test asks for it.
struct Faulty
{
    int4 a;
    int4 b;
    dbReference<Target> ref;
    Inner inner;

    // DB_METHOD targets: an int4 result is accepted, while a structure or array result fails the
    // check.
    int4 twice() const { return a * 2; }
    Inner whole() const { return inner; }
    dbArray<int1> list() const { return {}; }
};

struct MethodFirst
{
    int4 a;
    int4 twice() const { return a * 2; }
    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_METHOD(MethodFirst, twice), DB_FIELD(MethodFirst, a));
    }
};

struct InverseInArray
{
    dbReference<Target> back;
    static dbFieldDescriptor* describeComponents() { return &(DB_INVERSE(InverseInArray, back, "owner", 0)); }
};

struct FlagInArray
{
    int4 a;
    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_KEY(FlagInArray, a, dbFieldDescriptor::cascadeDelete));
    }
};

struct Holder
{
    int4 a;
    MethodFirst first;
    dbArray<InverseInArray> inverses;
    dbArray<FlagInArray> flagged;
};

struct FaultCase
{
    const char* what;
    dbDescribeFunction describe;
};

TEST(RecordDescriptionTest, StructuralErrorsFailTheEngineCheck)
{
    // Every bad list makes the constructor throw a dbException with code 0 and no message, and the
    // half-built table is never linked into the global list.
    const FaultCase kCases[] = {
        {"method first in the record", [] { return &(DB_METHOD(Faulty, twice), DB_FIELD(Faulty, a)); }},
        {"method first in a structure", [] { return &(DB_FIELD(Holder, a), DB_FIELD(Holder, first)); }},
        {"field after a method", [] { return &(DB_FIELD(Faulty, a), DB_METHOD(Faulty, twice), DB_FIELD(Faulty, b)); }},
        {"inverse on an integer", [] { return &(DB_INVERSE(Faulty, a, "back", 0)); }},
        {"inverse inside an array", [] { return &(DB_FIELD(Holder, a), DB_FIELD(Holder, inverses)); }},
        {"index flag inside an array", [] { return &(DB_FIELD(Holder, a), DB_FIELD(Holder, flagged)); }},
        {"method returning a structure", [] { return &(DB_FIELD(Faulty, a), DB_METHOD(Faulty, whole)); }},
        {"method returning an array", [] { return &(DB_FIELD(Faulty, a), DB_METHOD(Faulty, list)); }},
    };
    dbTableDescriptor* const head = dbTableDescriptor::firstDescriptor;
    for (const FaultCase& c : kCases) {
        SCOPED_TRACE(c.what);
        try {
            // Constructing the descriptor runs the describe function, so the bad list is caught
            // inside the constructor.
            dbTableDescriptor table("Faulty", nullptr, 0, c.describe);
            ADD_FAILURE() << "no exception";
        } catch (const dbException& e) {
            EXPECT_EQ(e.getErrCode(), 0);
            EXPECT_EQ(e.getMsg(), nullptr);
        }
        EXPECT_EQ(dbTableDescriptor::firstDescriptor, head); // a failed table leaves the list as it was
    }
}

TEST(RecordDescriptionTest, InverseReferencesAreListed)
{
    dbTableDescriptor table("WithInverse", nullptr, 0,
                            [] { return &(DB_INVERSE(Faulty, ref, "back", 0), DB_FIELD(Faulty, a)); });
    // inverseFields lists reference fields declared with DB_INVERSE, with the interned inverse
    // name; one such field leaves nextInverse null.
    ASSERT_NE(table.inverseFields, nullptr);
    EXPECT_EQ(table.inverseFields->name, dbSymbolTable::intern("ref"));
    EXPECT_EQ(table.inverseFields->inverseName, dbSymbolTable::intern("back"));
    EXPECT_EQ(table.inverseFields->nextInverse, nullptr);
}

TEST(RecordDescriptionTest, UndescribedMembersGetOneWarning)
{
    testing::internal::CaptureStderr();
    {
        // Given an application size that the describe list does not cover, the constructor prints
        // one warning; the fixed part, 12 plus a's 4 bytes, is still built.
        dbTableDescriptor table("Partly", nullptr, sizeof(Faulty), [] { return &(DB_FIELD(Faulty, a)); });
        EXPECT_EQ(table.fixedSize, 16); // the table still works
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: may be not all fields of the class 'Partly' were described\n");

    testing::internal::CaptureStderr();
    {
        // A fully described class of the given size prints nothing.
        dbTableDescriptor table("Wholly", nullptr, sizeof(Everything), &Everything::describeComponents);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(RecordDescriptionTest, DescriptorsJoinTheGlobalListNewestFirst)
{
    std::vector<dbTableDescriptor*> registered;
    for (dbTableDescriptor* t = dbTableDescriptor::firstDescriptor; t != nullptr; t = t->nextDescriptor)
        registered.push_back(t);
    const auto position = [&](dbTableDescriptor* t) { return std::find(registered.begin(), registered.end(), t); };
    ASSERT_NE(position(&Target::descriptor), registered.end());
    // Each constructed descriptor becomes the new head, so the later SaleOrderShape comes before
    // Target.
    EXPECT_LT(position(&SaleOrderShape::descriptor), position(&Target::descriptor)); // constructed later

    dbTableDescriptor* const head = dbTableDescriptor::firstDescriptor;
    {
        // A local descriptor joins at the head, is bound to no database, and unlinks itself when
        // destroyed.
        dbTableDescriptor local("Local", nullptr, sizeof(Target), &Target::describeComponents);
        EXPECT_EQ(dbTableDescriptor::firstDescriptor, &local);
        EXPECT_EQ(local.nextDescriptor, head);
        EXPECT_EQ(local.getDatabase(), nullptr);
        EXPECT_FALSE(local.fixedDatabase);
        EXPECT_TRUE(local.isStatic);
    }
    EXPECT_EQ(dbTableDescriptor::firstDescriptor, head);
}

TEST(RecordDescriptionTest, CloneIsDescribedAgainButNotListed)
{
    dbTableDescriptor* const head = dbTableDescriptor::firstDescriptor;
    // clone describes the fields again into new columns owned by the clone, records its source in
    // cloneOf, and stays out of the global list.
    std::unique_ptr<dbTableDescriptor> clone = SaleOrderShape::descriptor.clone();
    EXPECT_EQ(dbTableDescriptor::firstDescriptor, head);
    EXPECT_EQ(clone->cloneOf, &SaleOrderShape::descriptor);
    EXPECT_EQ(clone->name, SaleOrderShape::descriptor.name);
    EXPECT_EQ(clone->fixedSize, 57);
    EXPECT_NE(clone->columns, SaleOrderShape::descriptor.columns);
    EXPECT_EQ(clone->columns->ownerTable, clone.get());
    // An unbound clone throws from getDatabase, unlike the local descriptor above, which returns
    // null.
    try {
        clone->getDatabase();
        ADD_FAILURE() << "an unbound clone has no database";
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 0);
    }
    clone.reset();
    EXPECT_EQ(dbTableDescriptor::firstDescriptor, head);
}

// Arrays: values that never share a buffer, and borrowed elements that are never written.
TEST(RecordArrayTest, CopiesOwnTheirElements)
{
    const int4 values[] = {1, 2, 3};
    dbArray<int4> a(values, 3);
    // Copying allocates a new buffer, so writes through one array never reach the other.
    dbArray<int4> b = a;
    EXPECT_NE(b.get(), a.get());
    b[0] = 10;
    EXPECT_EQ(a[0], 1);
    a = b;
    EXPECT_EQ(a[0], 10);
    EXPECT_NE(a.get(), b.get());
    a = a; // self-assignment keeps the elements
    EXPECT_EQ(a.length(), 3u);
    EXPECT_EQ(a[2], 3);

    // b holds 10, 2, 3. Inserting b[1], which is 2, at 0 gives 2, 10, 2, 3; inserting b[3], now 3,
    // at 0 gives 3, 2, 10, 2, 3. The argument refers into b itself, so insert must read the value
    // before moving elements.
    b.insert(b[1], 0); // an element of the array itself, inserted in place
    b.insert(b[3], 0);
    EXPECT_EQ(b.length(), 5u);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[1], 2);

    dbArray<int4> moved = std::move(a);
    EXPECT_EQ(moved.length(), 3u);
    EXPECT_EQ(a.length(), 0u); // NOLINT: a moved-from array is empty
    EXPECT_EQ(a.get(), nullptr);
}

TEST(RecordArrayTest, BorrowedElementsAreNeverWritten)
{
    const int4 stored[] = {1, 2, 3, 4};
    int4 shadow[4];
    std::memcpy(shadow, stored, sizeof stored);

    dbArray<int4> a;
    // With a source pointer the assigner borrows it; changes that fit in place keep borrowing,
    // others copy into an owned buffer first, so shadow is never written.
    dbArray<int4>::arrayAssigner(a, shadow, 4);
    EXPECT_FALSE(a.ownsData());
    EXPECT_EQ(a.get(), shadow);

    dbArray<int4> copy = a; // a copy of a borrowed array owns its elements
    EXPECT_TRUE(copy.ownsData());
    EXPECT_NE(copy.get(), shadow);

    dbArray<int4> last = a;
    dbArray<int4>::arrayAssigner(last, shadow, 4);
    last.remove(3); // the last one: only shortened
    EXPECT_FALSE(last.ownsData());
    EXPECT_EQ(last.length(), 3u);

    dbArray<int4> middle;
    dbArray<int4>::arrayAssigner(middle, shadow, 4);
    // Removing from the middle would shift borrowed elements, so the array copies first: 1, 3, 4.
    middle.remove(1);
    EXPECT_TRUE(middle.ownsData());
    EXPECT_EQ(middle.length(), 3u);
    EXPECT_EQ(middle[1], 3);

    dbArray<int4> grown;
    dbArray<int4>::arrayAssigner(grown, shadow, 4);
    // Growing needs room the borrowed buffer lacks: the owned result is 9, 1, 2, 3, 4.
    grown.insert(9, 0);
    EXPECT_TRUE(grown.ownsData());
    EXPECT_EQ(grown.length(), 5u);
    EXPECT_EQ(grown[0], 9);
    EXPECT_EQ(grown[4], 4);

    a[0] = 7; // writable access takes a private copy first
    EXPECT_TRUE(a.ownsData());
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(std::memcmp(shadow, stored, sizeof stored), 0);
}

TEST(RecordArrayTest, AssignerFreesOwnedElementsThenBorrowsOrAllocates)
{
    dbArray<dbReference<Target>> a;
    a.append(5);
    // With a null source and a length, the assigner frees the owned buffer and allocates that many
    // default elements; with length 0 it leaves an empty array that owns nothing.
    dbArray<dbReference<Target>>::arrayAssigner(a, nullptr, 3);
    EXPECT_TRUE(a.ownsData());
    ASSERT_EQ(a.length(), 3u);
    EXPECT_EQ(a[0], dbReference<Target>()); // fresh references are null
    dbArray<dbReference<Target>>::arrayAssigner(a, nullptr, 0);
    EXPECT_FALSE(a.ownsData());
    EXPECT_EQ(a.length(), 0u);
}

TEST(RecordArrayTest, IndexOutsideTheArrayFailsTheEngineCheck)
{
    dbArray<int1> a;
    a.append(1);
    const dbArray<int1>& view = a;
    EXPECT_EQ(view[0], 1);
    // Const indexing checks the bound and throws dbException with code 0; insert at 2 into a
    // one-element array and remove at 1 fail the same way.
    try {
        (void)view[1];
        ADD_FAILURE() << "no exception";
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 0);
    }
    EXPECT_THROW(a.insert(2, 2), dbException);
    EXPECT_THROW(a.remove(1), dbException);
}

// Dates, read in the test's zone (Asia/Taipei, UTC+8 all year).
struct DateCase
{
    int32_t stamp;
    int year, month, day, dayOfYear, dayOfWeek, hour, minute, second;
};

TEST(RecordDateTimeTest, CalendarMethodsWorkInLocalTime)
{
    // dayOfWeek counts from 1, so the Friday case gives 6; stamp -31536000, 365 days before stamp
    // zero, reads as hour 8 in a zone eight hours ahead.
    const DateCase kCases[] = {
        {1451577600, 2016, 1, 1, 1, 6, 0, 0, 0},        // a Friday, local midnight
        {1483199999, 2016, 12, 31, 366, 7, 23, 59, 59}, // the last second of a leap year
        {INT32_MAX, 2038, 1, 19, 19, 3, 11, 14, 7},     // the last stamp 4 bytes hold
        {-31536000, 1969, 1, 1, 1, 4, 8, 0, 0},         // before 1970
    };
    for (const DateCase& c : kCases) {
        SCOPED_TRACE(c.stamp);
        dbDateTime d;
        d.stamp = c.stamp;
        EXPECT_EQ(d.year(), c.year);
        EXPECT_EQ(d.month(), c.month);
        EXPECT_EQ(d.day(), c.day);
        EXPECT_EQ(d.dayOfYear(), c.dayOfYear);
        EXPECT_EQ(d.dayOfWeek(), c.dayOfWeek);
        EXPECT_EQ(d.hour(), c.hour);
        EXPECT_EQ(d.minute(), c.minute);
        EXPECT_EQ(d.second(), c.second);
    }
}

TEST(RecordDateTimeTest, ConstructionFromCalendarAndTime)
{
    // Both classes default to stamp -1, the value that stands for no date.
    EXPECT_EQ(dbDateTime().stamp, -1);
    EXPECT_EQ(RecordDateTime().stamp, -1);
    EXPECT_EQ(dbDateTime(2016, 1, 1, 0, 0, 0).stamp, 1451577600);
    EXPECT_EQ(RecordDateTime(2016, 1, 1, 0, 0, 0).stamp, 1451577600);
    EXPECT_EQ(dbDateTime(2016, 1, 1, 0, 0, 0).getTime(), time_t(1451577600));
    EXPECT_EQ(dbDateTime(2038, 1, 19, 11, 14, 7).stamp, INT32_MAX);
    EXPECT_EQ(dbDateTime(2040, 1, 1, 0, 0, 0).stamp, -1); // beyond 4 bytes: no date, not a wrapped one
    // A time_t of 2 to the 33rd seconds is also beyond four bytes.
    EXPECT_EQ(dbDateTime(time_t(1) << 33).stamp, -1);

    const dbDateTime today = dbDateTime::today();
    EXPECT_EQ(today.hour(), 0);
    EXPECT_EQ(today.minute(), 0);
    EXPECT_EQ(today.second(), 0);
    const dbDateTime now = dbDateTime::now();
    EXPECT_FALSE(now < today);
    // today is now with hour, minute and second cleared; now exceeds the default because the
    // default stamp is -1.
    EXPECT_EQ(dbDateTime(now.year(), now.month(), now.day(), 0, 0, 0), today);
    EXPECT_TRUE(now > dbDateTime());
}

// What a query's method call does: invoke the trampoline on the stored record.
int4 invokeMethod(const dbTableDescriptor& table, const char* field, const char* method, const void* record)
{
    // Finds the date column, then its method component, and calls the trampoline with the stored
    // record and the address 512 bytes on, the end of a StoredBuffer; the int4 result is written
    // through the last pointer.
    const dbFieldDescriptor* date = table.findColumn(dbSymbolTable::intern(field));
    const dbFieldDescriptor* fd = date->findComponent(dbSymbolTable::intern(method));
    int4 result = 0;
    fd->trampoline->invoke(record, static_cast<const char*>(record) + 512, &result);
    return result;
}

TEST(RecordDateTimeTest, DateMethodsAreCalledOnStoredRecords)
{
    SaleOrderShape order{};
    order.transDate = RecordDateTime(2016, 12, 31, 23, 59, 58);
    StoredBuffer orderBytes;
    storeRecord(orderBytes, order);
    const Everything e = sampleEverything(); // when: 2016-01-01 00:00
    StoredBuffer everythingBytes;
    storeRecord(everythingBytes, e);

    // The sale's date lies where its stored form would: the method reads the stored bytes; the other table's
    // date does not, so its methods fetch the date first. Both give the same answers.
    const auto fast = [](const dbTableDescriptor& table, const char* field) {
        const dbFieldDescriptor* year =
            table.findColumn(dbSymbolTable::intern(field))->findComponent(dbSymbolTable::intern("year"));
        return dynamic_cast<const dbMethodFastTrampoline<dbDateTime, int>*>(year->trampoline.get()) != nullptr;
    };
    EXPECT_TRUE(fast(SaleOrderShape::descriptor, "transDate"));
    EXPECT_FALSE(fast(Everything::descriptor, "when"));

    const char* kMethods[] = {"year", "month", "day", "dayOfYear", "dayOfWeek", "hour", "minute", "second"};
    // The sale's time was set to 23:59:58 on the last day of a leap year, so dayOfYear is 366 and
    // second is 58; the other list follows sampleEverything's when.
    const int kOrderValues[] = {2016, 12, 31, 366, 7, 23, 59, 58};
    const int kEverythingValues[] = {2016, 1, 1, 1, 6, 0, 0, 0};
    for (size_t i = 0; i < std::size(kMethods); ++i) {
        SCOPED_TRACE(kMethods[i]);
        EXPECT_EQ(invokeMethod(SaleOrderShape::descriptor, "transDate", kMethods[i], orderBytes.bytes),
                  kOrderValues[i]);
        EXPECT_EQ(invokeMethod(Everything::descriptor, "when", kMethods[i], everythingBytes.bytes),
                  kEverythingValues[i]);
    }
}

} // namespace
