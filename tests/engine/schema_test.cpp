/*
 * Tests what happens when a database file is opened with table layouts different from the ones it
 * was written with. Each test first writes a file through one set of table descriptors, then
 * reopens it through another, and checks the stored rows and the open's outcome. The layout pairs
 * cover these changes: ConvOld to ConvNew converts column types and adds and drops columns; RefOld
 * to RefNew changes a reference's target table; Plain's two descriptions add indexes. Refused
 * opens are checked through the thrown dbException, isOpen() and openFailure(), and the file is
 * then expected to open normally.
 */
#include "support/temp_dir.h"
#include "txn_test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The layout a file was written with.
struct ConvOld
{
    int4 code;
    int4 qty;
    real8 price;
    const char* name;
    // gone has no column in ConvNew, so opening with ConvNew drops a stored column, which the open
    // refuses unless allowColumnRemoval(true) was called first.
    int4 gone;
    dbArray<int2> marks;

    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_KEY(ConvOld, code, dbFieldDescriptor::hashIndexed), DB_FIELD(ConvOld, qty),
                 DB_FIELD(ConvOld, price), DB_FIELD(ConvOld, name), DB_FIELD(ConvOld, gone), DB_FIELD(ConvOld, marks));
    }
};

// The layout the program has now: qty narrowed, price an integer, marks wider, gone removed, three added.
struct ConvNew
{
    int4 code;
    const char* name;
    // Narrowed from int4 to int1: the old 300 reads back as 44, which is 300 - 256.
    int1 qty;
    // Changed from real8 to int4: 3.9 gives 3, -3.9 gives -3, and 1e30 gives -1.
    int4 price;
    // note and flag are new, so converted rows are expected to read "" and false.
    const char* note;
    bool flag;
    dbArray<int8> marks;
    // extra is new; every converted row is expected to hold an empty array.
    dbArray<int4> extra;

    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_KEY(ConvNew, code, dbFieldDescriptor::hashIndexed), DB_FIELD(ConvNew, name), DB_FIELD(ConvNew, qty),
                 DB_FIELD(ConvNew, price), DB_FIELD(ConvNew, note), DB_FIELD(ConvNew, flag), DB_FIELD(ConvNew, marks),
                 DB_FIELD(ConvNew, extra));
    }
};

// A table that references point at instead of TxnItem.
struct SchemaOther
{
    int4 x;
    static dbTableDescriptor descriptor;
    static dbFieldDescriptor* describeComponents() { return &(DB_FIELD(SchemaOther, x)); }
};

struct RefOld
{
    // RefOld and RefNew both describe table "Refs", but their target points at different tables, a
    // change the open must refuse.
    dbReference<TxnItem> target;
    static dbFieldDescriptor* describeComponents() { return &(DB_FIELD(RefOld, target)); }
};

struct RefNew
{
    dbReference<SchemaOther> target;
    static dbFieldDescriptor* describeComponents() { return &(DB_FIELD(RefNew, target)); }
};

// The same layout with and without indexes.
struct Plain
{
    int4 code;
    const char* name;
    static dbFieldDescriptor* describeComponents() { return &(DB_FIELD(Plain, code), DB_FIELD(Plain, name)); }
    // Same columns in the same order as describeComponents, with a hash index on code and a tree
    // index on name. The test relies on this order when it reads columns->next->treeIndex.
    static dbFieldDescriptor* describeIndexed()
    {
        return &(DB_KEY(Plain, code, dbFieldDescriptor::hashIndexed),
                 DB_KEY(Plain, name, dbFieldDescriptor::treeIndexed));
    }
};

struct OldRow
{
    int code;
    int qty;
    double price;
    const char* name;
    std::vector<int2> marks;
};

const OldRow kOldRows[] = {
    {1, 300, 3.9, "apple", {1, -2}}, // 300 keeps its low byte: 44; 3.9 truncates to 3
    {2, -5, -3.9, "banana", {}},     // -3.9 truncates toward zero: -3
    {3, 7, 1e30, "cherry", {32767}}, // a price too large for any integer takes the nearest end
};

class SchemaTest : public testing::Test
{
protected:
    // Writes kOldRows with the old layout, as an older program did.
    void writeOldFile()
    {
        // Declared before open, so that open stores this old layout for Conv.
        dbTableDescriptor old("Conv", nullptr, sizeof(ConvOld), &ConvOld::describeComponents);
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", name.c_str()));
        for (const OldRow& r : kOldRows) {
            // gone gets 99, a value the new layout has no column for. marks wraps the vector's
            // data, so an empty vector gives an empty array.
            ConvOld rec{r.code, r.qty, r.price, r.name, 99, dbArray<int2>(r.marks.data(), r.marks.size())};
            dbAnyReference ref;
            db.insertRecord(&old, &ref, &rec);
        }
        db.commit();
        db.close();
    }

    // Reads every row of table under a shared lock, filling a ConvNew through the table's column
    // descriptors. Each array is then rebuilt from its own contents so the returned rows can still
    // be read after commit.
    std::vector<ConvNew> readNew(dbDatabase& db, const dbTableDescriptor& table)
    {
        std::vector<ConvNew> rows;
        EXPECT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
        for (oid_t id : rowIds(db, table)) {
            rows.emplace_back();
            const dbRecord* row = db.getRow(id);
            table.columns->fetchFields(&rows.back(), row, row->size);
            rows.back().marks = dbArray<int8>(rows.back().marks.get(), rows.back().marks.length()); // own copy
            rows.back().extra = dbArray<int4>(rows.back().extra.get(), rows.back().extra.length());
        }
        db.commit();
        return rows;
    }

    TempDir dir;
    // dir is declared before name, so it is constructed first and name can be taken from it.
    std::string name = dir.file("shop.zor");
};

TEST_F(SchemaTest, RowsOfAnOlderLayoutAreConvertedOnceAtOpen)
{
    writeOldFile();
    dbTableDescriptor table("Conv", nullptr, sizeof(ConvNew), &ConvNew::describeComponents);
    TxnTestDatabase db;
    db.allowColumnRemoval(true);
    ASSERT_TRUE(db.open("shop", name.c_str()));
    const std::vector<ConvNew> rows = readNew(db, table);
    ASSERT_EQ(rows.size(), 3u);
    const int expectedQty[] = {44, -5, 7};
    const int expectedPrice[] = {3, -3, -1}; // 1e30 saturates to the 64-bit maximum, whose low bytes are -1
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(kOldRows[i].name);
        EXPECT_EQ(rows[i].code, kOldRows[i].code);
        EXPECT_STREQ(rows[i].name, kOldRows[i].name);
        EXPECT_EQ(rows[i].qty, expectedQty[i]);
        EXPECT_EQ(rows[i].price, expectedPrice[i]);
        EXPECT_STREQ(rows[i].note, "");
        EXPECT_FALSE(rows[i].flag);
        ASSERT_EQ(rows[i].marks.length(), kOldRows[i].marks.size());
        for (size_t k = 0; k < rows[i].marks.length(); ++k)
            EXPECT_EQ(rows[i].marks[k], kOldRows[i].marks[k]);
        EXPECT_EQ(rows[i].extra.length(), 0u);
    }
    EXPECT_EQ(checkEverything(db), "");

    // Equal definitions now: a second open touches no row.
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    // Records where each row is stored before closing. Equal positions after reopening show the
    // second open rewrote nothing.
    std::vector<uint32_t> places;
    for (oid_t id : rowIds(db, table))
        places.push_back(db.indexEntry(id));
    db.commit();
    db.close();
    ASSERT_TRUE(db.open("shop", name.c_str()));
    ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    std::vector<uint32_t> again;
    for (oid_t id : rowIds(db, table))
        again.push_back(db.indexEntry(id));
    db.commit();
    EXPECT_EQ(again, places);
    EXPECT_EQ(checkEverything(db), "");
    db.close();
}

TEST_F(SchemaTest, ADroppedColumnNeedsColumnRemovalAllowed)
{
    writeOldFile();
    dbTableDescriptor table("Conv", nullptr, sizeof(ConvNew), &ConvNew::describeComponents);
    TxnTestDatabase db;
    try {
        // A refused open throws a dbException with code 0 instead of returning false.
        // openFailure() is what tells the cause.
        db.open("shop", name.c_str());
        ADD_FAILURE() << "opened without column removal";
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 0);
    }
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(db.openFailure().unconvertibleTable);
    db.allowColumnRemoval(true);
    ASSERT_TRUE(db.open("shop", name.c_str())); // nothing was held or half converted
    EXPECT_EQ(readNew(db, table).size(), 3u);
    db.close();
}

TEST_F(SchemaTest, ATableNewToTheProgramIsAddedToAnExistingFile)
{
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", name.c_str()));
    insertItem(db, 1, "kept", 1);
    db.commit();
    db.close();
    dbTableDescriptor table("Conv", nullptr, sizeof(ConvNew), &ConvNew::describeComponents);
    ASSERT_TRUE(db.open("shop", name.c_str()));
    // A nonzero tableId shows the open gave the new table an id inside the existing file.
    EXPECT_NE(table.tableId, 0u);
    ConvNew rec{5, "new", 1, 2, "note", true, {}, {}};
    dbAnyReference ref;
    db.insertRecord(&table, &ref, &rec);
    db.commit();
    EXPECT_EQ(readNew(db, table).size(), 1u);
    // The TxnItem row written before Conv existed is still there.
    EXPECT_EQ(readItems(db).size(), 1u);
    EXPECT_EQ(checkEverything(db), "");
    db.close();
}

TEST_F(SchemaTest, AReferenceToAnotherTableIsRefused)
{
    {
        dbTableDescriptor old("Refs", nullptr, sizeof(RefOld), &RefOld::describeComponents);
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", name.c_str()));
        // insertItem's result becomes the reference, so target points at a real TxnItem row.
        RefOld rec{dbReference<TxnItem>(insertItem(db, 1, "target", 1))};
        dbAnyReference ref;
        db.insertRecord(&old, &ref, &rec);
        db.commit();
        db.close();
    }
    dbTableDescriptor table("Refs", nullptr, sizeof(RefNew), &RefNew::describeComponents);
    TxnTestDatabase db;
    db.allowColumnRemoval(true);
    try {
        db.open("shop", name.c_str());
        ADD_FAILURE() << "a reference changed its table";
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 0);
    }
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(db.openFailure().unconvertibleTable); // told apart from a damaged file, which throws code 0 too
    // The refusal is reported as unconvertibleTable only, with refusedContents unset.
    EXPECT_FALSE(db.openFailure().refusedContents);
}

TEST_F(SchemaTest, AnIndexNewToTheProgramIsBuiltFromTheRows)
{
    {
        dbTableDescriptor plain("Plain", nullptr, sizeof(Plain), &Plain::describeComponents);
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", name.c_str()));
        for (int i = 0; i < 100; ++i) {
            // Codes cycle 0 to 6, so code 0 occurs 15 times (i = 0, 7, …, 98), and names alternate
            // 50 "even" and 50 "odd". Both new indexes therefore have many duplicate keys.
            Plain rec{i % 7, i % 2 ? "odd" : "even"};
            dbAnyReference ref;
            db.insertRecord(&plain, &ref, &rec);
        }
        db.commit();
        db.close();
    }
    dbTableDescriptor indexed("Plain", nullptr, sizeof(Plain), &Plain::describeIndexed);
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", name.c_str()));
    // Nonzero ids show that the open built both indexes: the hash index on the first column and
    // the tree index on the second.
    EXPECT_NE(indexed.columns->hashIndex, 0u);
    EXPECT_NE(indexed.columns->next->treeIndex, 0u);
    EXPECT_EQ(checkEverything(db), ""); // each index holds every row once
    db.close();
    ASSERT_TRUE(db.open("shop", name.c_str())); // the ids are stored: nothing is built again
    EXPECT_EQ(checkEverything(db), "");
    db.close();
}

// Only the first process to open a file may change its schema: a process that joins later and describes a
// table differently is refused.
TEST_F(SchemaTest, AProcessThatJoinsLaterMayNotChangeTheSchema)
{
    TxnTestDatabase first;
    ASSERT_TRUE(first.open("shop", name.c_str()));
    // Forked after first has opened the file, so the child joins a file that another process
    // already holds open.
    const pid_t child = fork();
    if (child == 0) {
        forgetInheritedBindings();
        // Describes TxnItem with ConvNew's layout, which differs from the layout first stored for
        // that table.
        dbTableDescriptor other("TxnItem", nullptr, sizeof(ConvNew), &ConvNew::describeComponents);
        TxnTestDatabase db;
        const bool opened = db.open("shop", name.c_str());
        const bool refused = !opened && !db.errors.empty() && db.errors.back().code == 4 &&
                             db.errors.back().message == "Incompatible class definition in application";
        // _exit skips atexit handlers and static destructors, so the child ends without running
        // test-framework teardown. Its result travels only through the exit status.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child's EXPECT checks cannot reach the parent, so its exit status is the only result the
    // parent sees.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    insertItem(first, 1, "still usable", 1); // the refused open left no lock behind
    first.commit();
    first.close();
}

} // namespace

// Registers SchemaOther as a table for the whole program, unlike the other layouts, whose
// descriptors each test declares locally.
DB_REGISTER(SchemaOther);
