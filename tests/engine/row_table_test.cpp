// A reference reaches only a record of its own table. Ids are reused last in, first out by every table, so a
// reference to a removed record may come to name a record of another table; it must then behave exactly as a
// dead reference: the engine's error (code 0) for at, "current =", a condition through it, an update or a
// removal, and the other table's record untouched. Also: rollback and another process's commit keep the
// engine's knowledge of each row's table right, and the checker walks every row list.
#include "engine/db_cursor.h"
#include "engine/db_cursor_services.h"
#include "engine/db_header.h"
#include "engine/db_query.h"
#include "file_image.h"
#include "support/faulty_file_ops.h"
#include "support/temp_dir.h"
#include "txn_test_support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// What is referred to.
struct RtTarget
{
    int4 code;
    const char* name;

    static dbTableDescriptor descriptor;
    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_KEY(RtTarget, code, dbFieldDescriptor::hashIndexed), DB_FIELD(RtTarget, name));
    }
};
DB_REGISTER(RtTarget);

// What refers to it.
struct RtOwner
{
    int4 code;
    dbReference<RtTarget> target;

    static dbTableDescriptor descriptor;
    static dbFieldDescriptor* describeComponents() { return &(DB_FIELD(RtOwner, code), DB_FIELD(RtOwner, target)); }
};
DB_REGISTER(RtOwner);

// Three tables that may take a freed id: the target's layout, another layout, a shorter record.
struct RtSameLayout
{
    int4 code;
    const char* name;

    static dbTableDescriptor descriptor;
    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_KEY(RtSameLayout, code, dbFieldDescriptor::hashIndexed), DB_FIELD(RtSameLayout, name));
    }
};
DB_REGISTER(RtSameLayout);

struct RtOtherLayout
{
    const char* label;
    real8 price;
    int4 count;

    static dbTableDescriptor descriptor;
    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_FIELD(RtOtherLayout, label), DB_FIELD(RtOtherLayout, price), DB_FIELD(RtOtherLayout, count));
    }
};
DB_REGISTER(RtOtherLayout);

struct RtShort
{
    int1 flag;

    static dbTableDescriptor descriptor;
    static dbFieldDescriptor* describeComponents() { return &(DB_FIELD(RtShort, flag)); }
};
DB_REGISTER(RtShort);

namespace {

// The code of the dbException that work throws; -1 when it throws none.
int errorCodeOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const dbException& e) {
        return e.getErrCode();
    }
    return -1;
}

// The stored bytes of record id, header included. REQUIRES: a transaction is open.
std::string recordBytes(dbDatabase& db, oid_t id)
{
    try {
        const dbRecord* row = db.getRow(id);
        return std::string(reinterpret_cast<const char*>(row), row->size);
    } catch (const dbException&) {
        return "no record";
    }
}

// Removes row id of T through a cursor placed on it.
template <class T> void removeThrough(oid_t id)
{
    dbCursor<T> c(dbCursorForUpdate);
    c.at(dbReference<T>(id));
    c.remove();
}

template <class T> std::vector<std::string> readAll(std::string (*text)(const T&))
{
    std::vector<std::string> all;
    dbCursor<T> c;
    if (c.select() != 0) {
        do
            all.push_back(text(*c.get()));
        while (c.next() != nullptr);
    }
    return all;
}

// A table that may take the freed id: how to insert one of its records (returning its id), and its records
// as texts, to show that nothing through the stale reference changed them.
struct ThirdTable
{
    const char* what;
    std::function<oid_t(int)> insertOne;
    std::function<std::vector<std::string>()> contents;
    const dbTableDescriptor* table;
};

std::string sameText(const RtSameLayout& r)
{
    return std::to_string(r.code) + " " + r.name;
}
std::string otherText(const RtOtherLayout& r)
{
    return std::string(r.label) + " " + std::to_string(r.price) + " " + std::to_string(r.count);
}
std::string shortText(const RtShort& r)
{
    return std::to_string(int(r.flag));
}

const ThirdTable kThirdTables[] = {
    {"a table of the same layout",
     [](int i) {
         return insert(RtSameLayout{2, i == 0 ? "Drinks" : "more"}).getOid();
     }, // code 2, as the target
     [] { return readAll<RtSameLayout>(&sameText); }, &RtSameLayout::descriptor},
    {"a table of another layout",
     [](int i) {
         return insert(RtOtherLayout{"label", 1.5, i}).getOid();
     },
     [] { return readAll<RtOtherLayout>(&otherText); }, &RtOtherLayout::descriptor},
    {"a table of shorter records", [](int i) { return insert(RtShort{int1(i + 1)}).getOid(); },
     [] { return readAll<RtShort>(&shortText); }, &RtShort::descriptor},
};

class RowTableTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(db.open("rows", dir.file("rows.zor").c_str())); }
    void TearDown() override
    {
        if (db.isOpen())
            db.close();
    }

    // Targets 1, 2 and 3 and an owner of target 2, committed; returns target 2's id.
    oid_t storeTargetsAndOwner()
    {
        insert(RtTarget{1, "one"});
        const dbReference<RtTarget> two = insert(RtTarget{2, "two"});
        insert(RtTarget{3, "three"});
        insert(RtOwner{10, two});
        db.commit();
        return two.getOid();
    }
    // Closed and opened again: nothing is known of the rows' tables.
    void reopen()
    {
        TearDown();
        SetUp();
    }
    void removeTarget(oid_t id)
    {
        dbCursor<RtTarget> c(dbCursorForUpdate);
        c.at(dbReference<RtTarget>(id));
        c.remove();
        db.commit();
    }
    // Inserts records of `third` until one takes `id` (some tables make index objects too); false when none
    // did within a few dozen.
    bool takeId(const ThirdTable& third, oid_t id)
    {
        for (int i = 0; i < 40; ++i) {
            if (third.insertOne(i) == id)
                return true;
        }
        return false;
    }
    dbReference<RtTarget> ownersTarget()
    {
        dbCursor<RtOwner> c;
        EXPECT_EQ(c.select(), 1u);
        return c->target;
    }

    TempDir dir;
    TxnTestDatabase db;
};

TEST_F(RowTableTest, AReferenceWhoseIdAnotherTableTookIsDead)
{
    // First row: the id stays free, which is what every other row must behave like.
    const ThirdTable nobody{"no table (the id stays free)", [](int) { return oid_t(0); },
                            [] { return std::vector<std::string>(); }, nullptr};
    std::vector<const ThirdTable*> cases{&nobody};
    for (const ThirdTable& t : kThirdTables)
        cases.push_back(&t);
    for (const ThirdTable* third : cases) {
        SCOPED_TRACE(third->what);
        TearDown();
        std::remove(dir.file("rows.zor").c_str());
        SetUp();
        const oid_t removed = storeTargetsAndOwner();
        removeTarget(removed);
        if (third->table != nullptr) {
            ASSERT_TRUE(takeId(*third, removed));
        }
        db.commit();
        const std::vector<std::string> before = third->contents();
        const dbReference<RtTarget> stale = ownersTarget();
        ASSERT_EQ(stale.getOid(), removed);

        EXPECT_EQ(errorCodeOf([&] { dbCursor<RtTarget>().at(stale); }), 0) << "at";
        EXPECT_EQ(errorCodeOf([&] {
                      dbQuery q;
                      q = "current =";
                      q.add(stale);
                      dbCursor<RtTarget>().select(q);
                  }),
                  0)
            << "current =";
        for (const char* condition : {"target.code = 2", "target.name = 'two'", "target.code > 0"}) {
            SCOPED_TRACE(condition);
            EXPECT_EQ(errorCodeOf([&] { dbCursor<RtOwner>().select(condition); }), 0);
        }
        EXPECT_EQ(errorCodeOf([&] {
                      dbCursor<RtTarget> c(dbCursorForUpdate);
                      c.at(stale)->name = "changed";
                      c.update();
                  }),
                  0)
            << "update";
        EXPECT_EQ(errorCodeOf([&] {
                      dbCursor<RtTarget> c(dbCursorForUpdate);
                      c.at(stale);
                      c.remove();
                  }),
                  0)
            << "remove";
        db.rollback();
        // Nor by the database's own record operations, which a cursor would call, each on a map that has learnt
        // nothing since the open.
        const RtTarget changed{2, "changed"};
        const std::pair<const char*, std::function<void()>> direct[] = {
            {"updateRecord", [&] { db.updateRecord(removed, &RtTarget::descriptor, &changed); }},
            {"removeRecord", [&] { db.removeRecord(&RtTarget::descriptor, removed); }},
            {"dbRemoveRecord", [&] { dbRemoveRecord(db, RtTarget::descriptor, removed); }},
        };
        for (const auto& [what, operation] : direct) {
            reopen();
            ASSERT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
            const std::string bytes = recordBytes(db, removed);
            EXPECT_EQ(errorCodeOf(operation), 0) << what;
            EXPECT_EQ(recordBytes(db, removed), bytes) << what;
            db.rollback();
        }

        EXPECT_EQ(third->contents(), before);
        dbCursor<RtTarget> targets;
        EXPECT_EQ(targets.select(), 2u);
        EXPECT_EQ(checkEverything(db), "");
    }
}

TEST_F(RowTableTest, ARollbackGivesAnIdBackToTheTableItHadBefore)
{
    struct Case
    {
        const char* what;
        bool removedInTheSameTransaction; // else removed and committed before
        bool askedBefore;                 // the engine knew the rows' tables before the transaction
    };
    const Case cases[] = {
        {"free id taken, known before", false, true},
        {"free id taken, first asked inside", false, false},
        {"removed and taken at once, known before", true, true},
        {"removed and taken at once, first asked inside", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        std::remove(dir.file("rows.zor").c_str());
        SetUp();
        const oid_t id = storeTargetsAndOwner();
        if (!c.removedInTheSameTransaction)
            removeTarget(id);
        if (c.askedBefore) {
            db.beginTransaction(dbDatabase::dbSharedLock);
            EXPECT_EQ(db.isRowOf(id, RtTarget::descriptor.tableId), c.removedInTheSameTransaction);
            db.commit();
        }
        if (c.removedInTheSameTransaction)
            db.removeRecord(&RtTarget::descriptor, id);
        ASSERT_TRUE(takeId(kThirdTables[0], id));
        EXPECT_TRUE(db.isRowOf(id, RtSameLayout::descriptor.tableId));
        EXPECT_FALSE(db.isRowOf(id, RtTarget::descriptor.tableId));
        db.rollback();

        db.beginTransaction(dbDatabase::dbSharedLock);
        EXPECT_FALSE(db.isRowOf(id, RtSameLayout::descriptor.tableId));
        EXPECT_EQ(db.isRowOf(id, RtTarget::descriptor.tableId), c.removedInTheSameTransaction);
        db.commit();
        if (c.removedInTheSameTransaction) {
            dbCursor<RtTarget> t;
            EXPECT_STREQ(t.at(ownersTarget())->name, "two");
        }
        EXPECT_EQ(checkEverything(db), "");
    }
}

TEST_F(RowTableTest, AnotherProcessesReuseIsSeenAfterItsCommit)
{
    const oid_t id = storeTargetsAndOwner();
    const dbReference<RtTarget> ref(id);
    {
        dbCursor<RtTarget> c;
        EXPECT_STREQ(c.at(ref)->name, "two"); // the rows' tables are known here now
    }
    db.commit();
    const std::string file = dir.file("rows.zor");
    const pid_t child = spawn([&] {
        dbDatabase other;
        if (!other.open("rows", file.c_str()))
            _exit(2);
        other.removeRecord(&RtTarget::descriptor, id);
        for (int i = 0; i < 40 && insert(RtShort{int1(i)}).getOid() != id; ++i) {
        }
        other.commit();
        other.close();
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitFor(child), 0);

    EXPECT_EQ(errorCodeOf([&] { dbCursor<RtTarget>().at(ref); }), 0);
    EXPECT_TRUE(db.isRowOf(id, RtShort::descriptor.tableId));
    db.commit();
    EXPECT_EQ(checkEverything(db), "");
}

// The real file system under a writer whose commit goes no further than the root word: once armed, the write
// of that word kills the process, or (!killed) the flush that follows it fails.
class RootWordSeam : public dbFileOps
{
public:
    explicit RootWordSeam(bool killed) : m_killed(killed) {}
    void arm() { m_armed = true; }

    int open(const char* path, bool readOnly, bool create, int& handle) override
    {
        return m_system.open(path, readOnly, create, handle);
    }
    int size(int handle, uint64_t& bytes) override { return m_system.size(handle, bytes); }
    int reserve(int handle, uint64_t bytes) override { return m_system.reserve(handle, bytes); }
    int map(int handle, void* address, size_t length, uint64_t offset, bool readOnly) override
    {
        return m_system.map(handle, address, length, offset, readOnly);
    }
    int flush(int handle, void* address, size_t length) override
    {
        return m_rootWritten ? EIO : m_system.flush(handle, address, length);
    }
    int flushRanges(int handle, char* base, const dbFlushRange* ranges, size_t count) override
    {
        return m_system.flushRanges(handle, base, ranges, count);
    }
    int write(int handle, char* base, size_t offset, const void* data, size_t length) override
    {
        const int rc = m_system.write(handle, base, offset, data, length);
        if (m_armed && offset == offsetof(dbHeader, currentRoot) && length == sizeof(uint32_t)) {
            if (m_killed)
                raise(SIGKILL);
            m_rootWritten = true;
        }
        return rc;
    }
    int unmap(void* address, size_t length) override { return m_system.unmap(address, length); }
    int close(int handle) override { return m_system.close(handle); }

private:
    dbFileOps& m_system = dbSystemFileOps();
    bool m_killed;
    bool m_armed = false;
    bool m_rootWritten = false;
};

// Three processes: one has learnt the rows' tables; a second removes a row, gives its id to another table and
// commits, but goes no further than the root word; a third opens the file after it. The first must then forget
// what it knew: its old reference is dead, and the row is served through its own table.
TEST_F(RowTableTest, ACommitThatStopsAfterItsRootSwitchIsSeenByEveryOtherProcess)
{
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "the writer killed after the root word's write" : "its flush after that write failed");
        TearDown();
        std::remove(dir.file("rows.zor").c_str());
        SetUp();
        const oid_t id = storeTargetsAndOwner();
        const dbReference<RtTarget> ref(id);
        {
            dbCursor<RtTarget> c;
            EXPECT_STREQ(c.at(ref)->name, "two");
        }
        db.commit();
        const std::string file = dir.file("rows.zor");
        const pid_t writer = spawn([&] {
            RootWordSeam seam(killed);
            dbDatabase other;
            other.setFileOps(&seam);
            if (!other.open("rows", file.c_str()))
                _exit(2);
            other.removeRecord(&RtTarget::descriptor, id);
            for (int i = 0; i < 40 && insert(RtShort{int1(i)}).getOid() != id; ++i) {
            }
            seam.arm();
            try {
                other.commit();
            } catch (const dbException& e) {
                _exit(e.getErrCode() == 5 ? 3 : 4);
            }
            _exit(5);
        });
        ASSERT_GT(writer, 0);
        const int status = waitFor(writer);
        if (killed)
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        else
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        const pid_t reopened = spawn([&] {
            dbDatabase other;
            if (!other.open("rows", file.c_str()))
                _exit(2);
            dbCursor<RtShort> c;
            c.at(dbReference<RtShort>(id));
            other.commit();
            other.close();
        });
        ASSERT_GT(reopened, 0);
        ASSERT_EQ(waitFor(reopened), 0) << "the other table's row is not where the writer put it";

        EXPECT_EQ(errorCodeOf([&] { dbCursor<RtTarget>().at(ref); }), 0);
        auto liveRow = [&] {
            dbCursor<RtShort> c;
            return errorCodeOf([&] { c.at(dbReference<RtShort>(id)); }) == -1 ? shortText(*c.get()) : "refused";
        };
        const std::string live = liveRow();
        EXPECT_NE(live, "refused");
        const RtTarget changed{2, "changed"};
        EXPECT_EQ(errorCodeOf([&] { db.updateRecord(id, &RtTarget::descriptor, &changed); }), 0);
        db.rollback();
        EXPECT_EQ(liveRow(), live);
        db.commit();
        EXPECT_EQ(checkEverything(db), "");
    }
}

// A database whose knowledge of the rows' tables a test may spoil, to show that the checker compares it.
class SpoilableDatabase : public TxnTestDatabase
{
public:
    void claimFor(oid_t id, oid_t tableId) { rowTable[id] = tableNumber(tableId); }
    void forget() { forgetRowTables(); }
};

// Rows of two tables stored in turn, as a sale's lines and the sale, then asked about in every order after the
// knowledge was forgotten: what one question learns of the rows around it must be right for the next.
TEST(RowListCheckTest, InterleavedRowsAreKnownByTheirTableInAnyOrderOfQuestions)
{
    TempDir dir;
    SpoilableDatabase db;
    ASSERT_TRUE(db.open("rows", dir.file("rows.zor").c_str()));
    std::vector<std::pair<oid_t, bool>> rows; // id, whether a target
    for (int i = 0; i < 1500; ++i) {
        rows.push_back({insert(RtTarget{i, "t"}).getOid(), true});
        if (i % 3 == 0)
            rows.push_back({insert(RtShort{int1(i % 100)}).getOid(), false});
    }
    db.commit();
    std::vector<std::pair<oid_t, bool>> shuffled = rows;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    const struct
    {
        const char* what;
        std::vector<std::pair<oid_t, bool>> order;
    } orders[] = {
        {"oldest first", rows},
        {"newest first", {rows.rbegin(), rows.rend()}},
        {"random", shuffled},
        {"from the middle out",
         [&] {
             std::vector<std::pair<oid_t, bool>> o;
             for (size_t k = 0; k < rows.size() / 2; ++k) {
                 o.push_back(rows[rows.size() / 2 + k]);
                 o.push_back(rows[rows.size() / 2 - 1 - k]);
             }
             return o;
         }()},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(o.what);
        db.beginTransaction(dbDatabase::dbSharedLock);
        db.forget();
        int wrong = 0;
        for (const auto& [id, target] : o.order) {
            wrong += db.isRowOf(id, RtTarget::descriptor.tableId) != target;
            wrong += db.isRowOf(id, RtShort::descriptor.tableId) == target;
        }
        EXPECT_EQ(wrong, 0);
        db.commit();
    }
    db.close();
}

// Ids freed by removals and taken again, last in first out, by rows of three tables: ids no longer follow the
// order of any list, and a row's neighbour by id is often of another table. Every row is still known by its
// own table alone, whatever order the questions come in, each order after the knowledge was forgotten.
TEST(RowListCheckTest, RowsOnIdsTakenAgainAreKnownByTheirTableInAnyOrderOfQuestions)
{
    TempDir dir;
    SpoilableDatabase db;
    ASSERT_TRUE(db.open("rows", dir.file("rows.zor").c_str()));
    const dbTableDescriptor* const tables[] = {&RtTarget::descriptor, &RtShort::descriptor, &RtOtherLayout::descriptor};
    std::vector<std::pair<oid_t, int>> rows; // id, its table in tables
    for (int i = 0; i < 3000; ++i) {
        rows.push_back({insert(RtTarget{i, "t"}).getOid(), 0});
        if (i % 2 == 0)
            rows.push_back({insert(RtShort{int1(i % 100)}).getOid(), 1});
    }
    db.commit();
    // Every third row goes; then new rows of all three tables take the freed ids, the last freed first.
    std::vector<std::pair<oid_t, int>> kept;
    db.beginTransaction(dbDatabase::dbExclusiveLock);
    for (size_t k = 0; k < rows.size(); ++k) {
        if (k % 3 == 1)
            db.removeRecord(const_cast<dbTableDescriptor*>(tables[rows[k].second]), rows[k].first);
        else
            kept.push_back(rows[k]);
    }
    db.commit();
    rows = kept;
    for (int i = 0; i < 1600; ++i) {
        if (i % 4 == 0)
            rows.push_back({insert(RtOtherLayout{"o", 1.5, i}).getOid(), 2});
        else if (i % 4 == 1)
            rows.push_back({insert(RtShort{int1(i % 100)}).getOid(), 1});
        else
            rows.push_back({insert(RtTarget{10000 + i, "new"}).getOid(), 0});
    }
    db.commit();
    ASSERT_EQ(checkEverything(db), "");

    std::vector<std::pair<oid_t, int>> byId = rows;
    std::sort(byId.begin(), byId.end());
    std::vector<std::pair<oid_t, int>> shuffled = rows;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    const struct
    {
        const char* what;
        std::vector<std::pair<oid_t, int>> order;
    } orders[] = {
        {"ids upwards", byId},
        {"ids downwards", {byId.rbegin(), byId.rend()}},
        {"as stored", rows},
        {"random", shuffled},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(o.what);
        db.beginTransaction(dbDatabase::dbSharedLock);
        db.forget();
        int wrong = 0;
        for (const auto& [id, table] : o.order) {
            for (int t = 0; t < 3; ++t)
                wrong += db.isRowOf(id, tables[t]->tableId) != (t == table);
        }
        EXPECT_EQ(wrong, 0);
        db.commit();
    }
    db.close();
}

// A row whose links lead into a list that does not name it back is no row of that list's table, whether its
// neighbours were known before it was asked about or not.
TEST(RowListCheckTest, ARowItsListDoesNotNameBackIsNoRowOfIt)
{
    for (const bool neighboursFirst : {false, true}) {
        SCOPED_TRACE(neighboursFirst ? "its neighbours asked about first" : "asked about first");
        TempDir dir;
        SpoilableDatabase db;
        ASSERT_TRUE(db.open("rows", dir.file("rows.zor").c_str()));
        std::vector<oid_t> ids;
        for (int i = 0; i < 40; ++i)
            ids.push_back(insert(RtTarget{i, "t"}).getOid());
        db.commit();
        // The list steps over ids[20]; its own links still point at its old neighbours.
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        db.getWritableRecord(ids[19])->next = ids[21];
        db.getWritableRecord(ids[21])->prev = ids[19];
        db.forget();
        if (neighboursFirst) {
            EXPECT_TRUE(db.isRowOf(ids[19], RtTarget::descriptor.tableId));
            EXPECT_TRUE(db.isRowOf(ids[21], RtTarget::descriptor.tableId));
        }
        EXPECT_FALSE(db.isRowOf(ids[20], RtTarget::descriptor.tableId));
        EXPECT_TRUE(db.isRowOf(ids[39], RtTarget::descriptor.tableId));
        EXPECT_TRUE(db.isRowOf(ids[0], RtTarget::descriptor.tableId));
        EXPECT_FALSE(db.isRowOf(ids[20], RtTarget::descriptor.tableId));
        db.rollback();
        db.close();
    }
}

// A long stretch of rows cut out of its list, the list going round it: its rows still point into the list at
// both ends, but the list names neither end back, so none of its rows is a row of the table, however far into
// the stretch the question starts; the rows of the list before and after it are.
TEST(RowListCheckTest, AStretchCutOutOfItsListIsNoRowOfIt)
{
    const struct
    {
        const char* what;
        std::vector<int> asked; // positions in the list as stored, in the order asked
    } orders[] = {
        {"the middle of the stretch first", {1500, 500, 2500, 1000, 1999, 1200}},
        {"the list around it first", {500, 2500, 999, 2000, 1500, 1001, 1998}},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(o.what);
        TempDir dir;
        SpoilableDatabase db;
        ASSERT_TRUE(db.open("rows", dir.file("rows.zor").c_str()));
        std::vector<oid_t> ids;
        for (int i = 0; i < 3000; ++i)
            ids.push_back(insert(RtTarget{i, "t"}).getOid());
        db.commit();
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        db.getWritableRecord(ids[999])->next = ids[2000];
        db.getWritableRecord(ids[2000])->prev = ids[999];
        db.forget();
        for (const int position : o.asked) {
            const bool inList = position < 1000 || position >= 2000;
            EXPECT_EQ(db.isRowOf(ids[size_t(position)], RtTarget::descriptor.tableId), inList) << position;
        }
        db.rollback();
        db.close();
    }
}

// A row is known by its list: followed both ways, the list must end at its table's first or last row. One
// that loops or leads to no live record names no table: the question ends, false, without an error.
TEST(RowListCheckTest, AskingAboutARowOfADamagedListEnds)
{
    struct Rows
    {
        oid_t first, middle, last;
    };
    struct Case
    {
        const char* what;
        std::function<void(dbDatabase&, const Rows&)> damage;
    };
    auto table = [](dbDatabase& db) {
        return reinterpret_cast<dbTableRecord*>(db.getWritableRecord(RtTarget::descriptor.tableId));
    };
    const Case cases[] = {
        {"ends that are no table's",
         [&](dbDatabase& db, const Rows&) { table(db)->firstRow = table(db)->lastRow = 0; }},
        {"a ring",
         [](dbDatabase& db, const Rows& r) {
             db.getWritableRecord(r.last)->next = r.first;
             db.getWritableRecord(r.first)->prev = r.last;
         }},
        {"links to free ids",
         [](dbDatabase& db, const Rows& r) {
             db.getWritableRecord(r.last)->next = r.last + 1000;
             db.getWritableRecord(r.first)->prev = r.last + 1001;
         }},
        {"links that do not come back",
         [](dbDatabase& db, const Rows& r) {
             db.getWritableRecord(r.first)->next = r.last;
             db.getWritableRecord(r.last)->prev = r.first;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SpoilableDatabase db;
        ASSERT_TRUE(db.open("rows", dir.file("rows.zor").c_str()));
        Rows rows{};
        rows.first = insert(RtTarget{1, "first"}).getOid();
        rows.middle = insert(RtTarget{2, "middle"}).getOid();
        rows.last = insert(RtTarget{3, "last"}).getOid();
        db.commit();
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        c.damage(db, rows);
        db.forget();
        EXPECT_FALSE(db.isRowOf(rows.middle, RtTarget::descriptor.tableId));
        EXPECT_EQ(errorCodeOf([&] { dbCursor<RtTarget>().at(dbReference<RtTarget>(rows.middle)); }), 0);
        db.rollback();
        db.forget();
        EXPECT_TRUE(db.isRowOf(rows.middle, RtTarget::descriptor.tableId));
        db.commit();
        db.close();
    }
}

// Two tables of the same layout, A with five rows and B with three, with one link of their lists damaged in the
// file. Whatever follows the damaged link stops with code 0: it never reaches, changes or joins the other
// table's rows, and a refused removal writes nothing.
TEST(RowListCheckTest, ALinkThatIsNotNamedBackIsFollowedByNothing)
{
    struct Rows
    {
        oid_t a[5], b[3]; // of RtTarget and RtSameLayout, in list order
    };
    auto tableRecord = [](dbDatabase& db, const dbTableDescriptor& t) {
        return reinterpret_cast<dbTableRecord*>(db.getWritableRecord(t.tableId));
    };
    auto walkAll = [](auto& cursor, bool forward) {
        if (cursor.select() != 0 && (forward || cursor.last() != nullptr)) {
            while ((forward ? cursor.next() : cursor.prev()) != nullptr) {
            }
        }
    };
    struct Operation
    {
        const char* what;
        std::function<void(dbDatabase&, const Rows&)> run;
        bool keepsA = true; // else it may change A's rows before it stops
    };
    struct Case
    {
        const char* what;
        std::function<void(dbDatabase&, const Rows&)> damage;
        std::vector<Operation> operations;
    };
    const Operation selectA{"a select of A", [&](dbDatabase&, const Rows&) {
                                dbCursor<RtTarget> c;
                                walkAll(c, true);
                            }};
    const Operation conditionA{"a condition over A",
                               [](dbDatabase&, const Rows&) { dbCursor<RtTarget>().select("code >= 0"); }};
    const Operation updateA{"an update through a condition over A",
                            [](dbDatabase&, const Rows&) {
                                dbCursor<RtTarget> c(dbCursorForUpdate);
                                if (c.select("code >= 0") != 0) {
                                    do {
                                        c->name = "changed";
                                        c.update();
                                    } while (c.next() != nullptr);
                                }
                            },
                            false};
    auto removeA = [](int k) {
        return Operation{"the removal of a row of A",
                         [k](dbDatabase&, const Rows& r) { removeThrough<RtTarget>(r.a[k]); }};
    };
    const Case cases[] = {
        {"a3.next := b2",
         [](dbDatabase& db, const Rows& r) { db.getWritableRecord(r.a[2])->next = r.b[1]; },
         {selectA,
          conditionA,
          updateA,
          removeA(2),
          {"a direct removal of a3",
           [](dbDatabase& db, const Rows& r) { db.removeRecord(&RtTarget::descriptor, r.a[2]); }},
          {"the clearing of A", [](dbDatabase&, const Rows&) { dbCursor<RtTarget>(dbCursorForUpdate).removeAll(); }}}},
        {"b2.prev := a3",
         [](dbDatabase& db, const Rows& r) { db.getWritableRecord(r.b[1])->prev = r.a[2]; },
         {{"a select of B walked back",
           [&](dbDatabase&, const Rows&) {
               dbCursor<RtSameLayout> c;
               walkAll(c, false);
           }},
          {"a condition over B", [](dbDatabase&, const Rows&) { dbCursor<RtSameLayout>().select("code >= 0"); }},
          {"the removal of b2", [](dbDatabase&, const Rows& r) { removeThrough<RtSameLayout>(r.b[1]); }}}},
        {"A's firstRow := a2",
         [&](dbDatabase& db, const Rows& r) { tableRecord(db, RtTarget::descriptor)->firstRow = r.a[1]; },
         {removeA(0)}},
        {"A's lastRow := b3",
         [&](dbDatabase& db, const Rows& r) { tableRecord(db, RtTarget::descriptor)->lastRow = r.b[2]; },
         {removeA(4),
          {"the clearing of A", [](dbDatabase&, const Rows&) { dbCursor<RtTarget>(dbCursorForUpdate).removeAll(); }}}},
    };
    for (const Case& c : cases) {
        for (const Operation& op : c.operations) {
            SCOPED_TRACE(testing::Message() << c.what << ": " << op.what);
            TempDir dir;
            const std::string file = dir.file("rows.zor");
            Rows rows{};
            {
                TxnTestDatabase db;
                ASSERT_TRUE(db.open("rows", file.c_str()));
                for (oid_t& id : rows.a)
                    id = insert(RtTarget{int4(&id - rows.a + 1), "a"}).getOid();
                for (oid_t& id : rows.b)
                    id = insert(RtSameLayout{int4(&id - rows.b + 1), "b"}).getOid();
                c.damage(db, rows);
                db.commit();
                db.close();
            }
            TxnTestDatabase db; // opened again: nothing is known of the rows' tables
            ASSERT_TRUE(db.open("rows", file.c_str()));
            auto bytesOf = [&](const oid_t* ids, size_t n) {
                db.beginTransaction(dbDatabase::dbSharedLock);
                std::string bytes;
                for (size_t i = 0; i < n; ++i)
                    bytes += recordBytes(db, ids[i]);
                return bytes;
            };
            const std::string aBefore = bytesOf(rows.a, 5), bBefore = bytesOf(rows.b, 3);
            EXPECT_EQ(errorCodeOf([&] { op.run(db, rows); }), 0);
            EXPECT_EQ(bytesOf(rows.b, 3), bBefore);
            if (op.keepsA) {
                EXPECT_EQ(bytesOf(rows.a, 5), aBefore);
            }
            db.rollback();
            db.close();
        }
    }
}

// A row that the ends of two tables name is damage: it is learnt for neither, whatever was asked before it.
TEST(RowListCheckTest, ARowTwoTablesEndsNameIsARowOfNeither)
{
    for (const int askedFirst : {-1, 0, 1}) {
        SCOPED_TRACE(testing::Message() << "asked first: row " << askedFirst);
        TempDir dir;
        SpoilableDatabase db;
        ASSERT_TRUE(db.open("rows", dir.file("rows.zor").c_str()));
        std::vector<oid_t> ids;
        for (int i = 0; i < 3; ++i)
            ids.push_back(insert(RtTarget{i, "t"}).getOid());
        insert(RtShort{1});
        db.commit();
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        auto* shorts = reinterpret_cast<dbTableRecord*>(db.getWritableRecord(RtShort::descriptor.tableId));
        shorts->lastRow = ids[2];
        db.forget();
        if (askedFirst >= 0) {
            EXPECT_TRUE(db.isRowOf(ids[size_t(askedFirst)], RtTarget::descriptor.tableId));
        }
        EXPECT_FALSE(db.isRowOf(ids[2], RtTarget::descriptor.tableId));
        EXPECT_FALSE(db.isRowOf(ids[2], RtShort::descriptor.tableId));
        EXPECT_EQ(errorCodeOf([&] { dbCursor<RtTarget>().at(dbReference<RtTarget>(ids[2])); }), 0);
        db.rollback();
        db.close();
    }
}

TEST(RowListCheckTest, TheCheckerFindsDamagedRowLists)
{
    struct Case
    {
        const char* what;
        std::function<void(SpoilableDatabase&, oid_t only)> damage;
        const char* found;
    };
    auto tableRecord = [](dbDatabase& db, const dbTableDescriptor& t) {
        return reinterpret_cast<dbTableRecord*>(db.getWritableRecord(t.tableId));
    };
    const Case cases[] = {
        {"a count that differs from the list",
         [&](SpoilableDatabase& db, oid_t) { tableRecord(db, RtTarget::descriptor)->nRows += 1; },
         "1 rows on its list, nRows is 2"},
        {"a record on two lists",
         [&](SpoilableDatabase& db, oid_t only) {
             dbTableRecord* t = tableRecord(db, RtShort::descriptor);
             t->firstRow = t->lastRow = only;
             t->nRows = 1;
         },
         "is on the row lists of tables"},
        {"a record on no list",
         [&](SpoilableDatabase& db, oid_t) {
             dbTableRecord* t = tableRecord(db, RtTarget::descriptor);
             t->firstRow = t->lastRow = 0;
             t->nRows = 0;
         },
         "is on no table's row list"},
        {"a prev link that disagrees",
         [&](SpoilableDatabase& db, oid_t only) { db.getWritableRecord(only)->prev = only; }, "has prev"},
        {"a list that ends before lastRow",
         [&](SpoilableDatabase& db, oid_t only) { tableRecord(db, RtTarget::descriptor)->lastRow = only + 1; },
         "lastRow is"},
        {"a table map that disagrees with the lists",
         [&](SpoilableDatabase& db, oid_t only) {
             EXPECT_TRUE(db.isRowOf(only, RtTarget::descriptor.tableId)); // learnt
             db.claimFor(only, RtShort::descriptor.tableId);
         },
         "is taken for one of table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SpoilableDatabase db;
        ASSERT_TRUE(db.open("rows", dir.file("rows.zor").c_str()));
        const oid_t only = insert(RtTarget{1, "only"}).getOid();
        db.commit();
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        ASSERT_EQ(checkEverything(db), "");
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        c.damage(db, only);
        std::string problems;
        for (const std::string& p : dbCheckDatabase(db))
            problems += p + "\n";
        EXPECT_NE(problems.find(c.found), std::string::npos) << problems;
        db.rollback();
        db.forget(); // the spoilt map is no change of the file: the rollback leaves it
        EXPECT_EQ(checkEverything(db), "");
        db.close();
    }
}

// Three tables of 20, 10 and 4 rows in a closed file, and where their table records and rows lie in it.
struct ThreeTables
{
    std::vector<oid_t> a, b, c; // the rows of RtTarget, RtSameLayout and RtShort, in list order
    oid_t tableA = 0, tableB = 0, firstTableRecord = 0;
    std::string image;

    // The file offset of a word of live record id, as the committed index names it.
    size_t at(oid_t id, size_t field) const
    {
        const uint32_t root = peek(image, offsetof(dbHeader, currentRoot));
        const size_t index =
            peek(image, offsetof(dbHeader, roots) + root * sizeof(dbRoot) + offsetof(dbRoot, indexOffset));
        return peek(image, index + 4 * size_t(id)) + field;
    }
};

ThreeTables storeThreeTables(const std::string& file)
{
    ThreeTables t;
    TxnTestDatabase db;
    EXPECT_TRUE(db.open("rows", file.c_str()));
    for (int i = 0; i < 20; ++i)
        t.a.push_back(insert(RtTarget{i, "a"}).getOid());
    for (int i = 0; i < 10; ++i)
        t.b.push_back(insert(RtSameLayout{100 + i, "b"}).getOid());
    for (int i = 0; i < 4; ++i)
        t.c.push_back(insert(RtShort{int1(i)}).getOid());
    db.commit();
    t.tableA = RtTarget::descriptor.tableId;
    t.tableB = RtSameLayout::descriptor.tableId;
    db.beginTransaction(dbDatabase::dbSharedLock);
    t.firstTableRecord = reinterpret_cast<const dbTableRecord*>(db.getRow(kMetatableId))->firstRow;
    db.commit();
    db.close();
    t.image = readFile(file);
    return t;
}

// The ids of every record an operation was given, and the code it ended with (-1: none).
struct Seen
{
    std::vector<oid_t> ids;
    int code = -1;
};

template <class T> Seen walk(bool forward, const char* condition = nullptr)
{
    Seen seen;
    dbCursor<T> c;
    seen.code = errorCodeOf([&] {
        const uint32_t n = condition != nullptr ? c.select(condition) : c.select();
        if (n == 0 || (!forward && c.last() == nullptr))
            return;
        do
            seen.ids.push_back(c.currentId().getOid());
        while ((forward ? c.next() : c.prev()) != nullptr);
    });
    return seen;
}

// A list end damaged in one word of the file. An end no crash leaves is refused by the open, which writes
// nothing; the others open, and every operation that reaches the damaged end stops with code 0 before it gives
// a record of another table or writes anything. The checker names each.
TEST(RowListEndTest, AListEndDamagedInOneWordIsRefusedNeverFollowed)
{
    struct Operation
    {
        const char* what;
        std::function<Seen(const ThreeTables&)> run;
        bool ofA; // on table A (else B): the rows it may give
    };
    const Operation walkA{"a select of A", [](const ThreeTables&) { return walk<RtTarget>(true); }, true};
    const Operation backA{"a select of A walked back", [](const ThreeTables&) { return walk<RtTarget>(false); }, true};
    const Operation conditionA{"a condition over A",
                               [](const ThreeTables&) { return walk<RtTarget>(true, "code >= 0"); }, true};
    const Operation orderedA{"an ordered select of A",
                             [](const ThreeTables&) { return walk<RtTarget>(true, "order by name, code desc"); }, true};
    auto atA = [](const char* what, std::function<oid_t(const ThreeTables&)> id) {
        return Operation{what,
                         [id](const ThreeTables& t) {
                             Seen seen;
                             dbCursor<RtTarget> c;
                             seen.code = errorCodeOf([&] { c.at(dbReference<RtTarget>(id(t))); });
                             return seen;
                         },
                         true};
    };
    const Operation walkB{"a select of B", [](const ThreeTables&) { return walk<RtSameLayout>(true); }, false};
    const Operation backB{"a select of B walked back", [](const ThreeTables&) { return walk<RtSameLayout>(false); },
                          false};
    const Operation conditionB{"a condition over B",
                               [](const ThreeTables&) { return walk<RtSameLayout>(true, "code >= 0"); }, false};
    const Operation insertB{"an insert into B",
                            [](const ThreeTables&) {
                                Seen seen;
                                seen.code = errorCodeOf([] { insert(RtSameLayout{999, "new"}); });
                                return seen;
                            },
                            false};
    const Operation atB{"B.at(a20)",
                        [](const ThreeTables& t) {
                            Seen seen;
                            dbCursor<RtSameLayout> c;
                            seen.code = errorCodeOf([&] { c.at(dbReference<RtSameLayout>(t.a[19])); });
                            return seen;
                        },
                        false};
    struct Case
    {
        const char* what;
        char table;   // whose record is damaged: 'a' or 'b'
        size_t field; // the word's offset in the table record
        std::function<oid_t(const ThreeTables&)> value;
        bool refusedAtOpen;
        std::function<std::string(const ThreeTables&)> named; // a text of the checker's
        std::vector<Operation> operations;                    // each stops with code 0
    };
    auto lastRowIs = [](std::function<oid_t(const ThreeTables&)> value) {
        return [value](const ThreeTables& t) { return "lastRow is " + std::to_string(value(t)); };
    };
    auto firstTable = [](const ThreeTables& t) { return t.firstTableRecord; };
    auto a10 = [](const ThreeTables& t) { return t.a[9]; };
    auto a20 = [](const ThreeTables& t) { return t.a[19]; };
    auto b5 = [](const ThreeTables& t) { return t.b[4]; };
    auto recordOne = [](const ThreeTables&) { return kMetatableId; };
    const Case cases[] = {
        {"B.lastRow := the first table record",
         'b',
         offsetof(dbTableRecord, lastRow),
         firstTable,
         true,
         lastRowIs(firstTable),
         {}},
        {"B.lastRow := a10, a middle row of A", 'b', offsetof(dbTableRecord, lastRow), a10, true, lastRowIs(a10), {}},
        {"A.lastRow := record 1", 'a', offsetof(dbTableRecord, lastRow), recordOne, true, lastRowIs(recordOne), {}},
        {"A.firstRow := record 1",
         'a',
         offsetof(dbTableRecord, firstRow),
         recordOne,
         false,
         [](const ThreeTables&) { return std::string("the Metatable's own record 1"); },
         {walkA, backA, conditionA, orderedA, atA("A.at(record 1)", recordOne)}},
        {"A.firstRow := b5, a middle row of B",
         'a',
         offsetof(dbTableRecord, firstRow),
         b5,
         false,
         [](const ThreeTables&) { return std::string("is on the row lists of tables"); },
         {walkA, backA, conditionA, orderedA, atA("A.at(b5)", b5)}},
        {"B.lastRow := a20, the last row of A",
         'b',
         offsetof(dbTableRecord, lastRow),
         a20,
         false,
         lastRowIs(a20),
         {walkB, backB, conditionB, insertB, atB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir.file("rows.zor");
        const ThreeTables t = storeThreeTables(file);
        std::string damaged = t.image;
        poke(damaged, t.at(c.table == 'a' ? t.tableA : t.tableB, c.field), c.value(t));
        writeFile(file, damaged);

        std::string problems;
        for (const std::string& p : dbCheckFileImage(damaged.data(), damaged.size(), false))
            problems += p + "\n";
        EXPECT_NE(problems.find(c.named(t)), std::string::npos) << problems;

        if (c.refusedAtOpen) {
            TxnTestDatabase db;
            EXPECT_FALSE(db.open("rows", file.c_str()));
            EXPECT_TRUE(db.openFailure().refusedContents);
            EXPECT_TRUE(readFile(file) == damaged) << "a refused open wrote to the file";
            continue;
        }
        for (const Operation& op : c.operations) {
            SCOPED_TRACE(op.what);
            TxnTestDatabase db; // opened anew: nothing is known of the rows' tables
            ASSERT_TRUE(db.open("rows", file.c_str()));
            const Seen seen = op.run(t);
            EXPECT_EQ(seen.code, 0);
            const std::vector<oid_t>& own = op.ofA ? t.a : t.b;
            for (const oid_t id : seen.ids)
                EXPECT_NE(std::find(own.begin(), own.end(), id), own.end()) << "given row " << id;
            db.rollback();
            db.close();
            EXPECT_TRUE(readFile(file) == damaged) << "the file changed";
        }
    }
}

// Two lists spliced with links that name each other back (a10 -> b6 and b6 -> a10): A's list runs on into B's,
// B's stops at b5. The checker names the row on two lists, the storage check an archive gets refuses the file,
// and a walk of A stops with nothing selected.
TEST(RowListEndTest, AConsistentSpliceOfTwoListsIsNamedByTheChecker)
{
    TempDir dir;
    const std::string file = dir.file("rows.zor");
    const ThreeTables t = storeThreeTables(file);
    std::string spliced = t.image;
    poke(spliced, t.at(t.a[9], offsetof(dbRecord, next)), t.b[5]);
    poke(spliced, t.at(t.b[5], offsetof(dbRecord, prev)), t.a[9]);
    writeFile(file, spliced);
    std::string problems;
    for (const std::string& p : dbCheckFileImage(spliced.data(), spliced.size(), false))
        problems += p + "\n";
    EXPECT_NE(problems.find("record " + std::to_string(t.b[5]) + " is on the row lists of tables"), std::string::npos)
        << problems;
    {
        dbDatabase storage; // as the soundness check of an unpacked archive opens it
        ASSERT_TRUE(storage.openFile(file.c_str()));
        EXPECT_FALSE(dbCheckDatabase(storage).empty());
        storage.closeFile();
    }
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("rows", file.c_str()));
    for (const char* condition : {"code >= 0", "code < 0"}) {
        dbCursor<RtTarget> c;
        EXPECT_EQ(errorCodeOf([&] { c.select(condition); }), 0) << condition;
        EXPECT_EQ(c.recordCount(), 0u) << condition;
    }
    EXPECT_EQ(walk<RtTarget>(true).code, 0);
    db.rollback();
    db.close();
}

// Record 1 rewritten as an ordinary row while the file holds rows: the open never takes it for a file just laid
// out (it would create a Metatable and every table anew, empty), and the checker names it.
TEST(RowListEndTest, ARecordOneThatIsNoMetatableIsDamage)
{
    TempDir dir;
    const std::string file = dir.file("rows.zor");
    storeThreeTables(file);
    {
        SpoilableDatabase db;
        ASSERT_TRUE(db.open("rows", file.c_str()));
        db.beginTransaction(dbDatabase::dbExclusiveLock);
        dbRecord* one = db.resizeRecord(kMetatableId, 40);
        std::memset(reinterpret_cast<char*>(one) + sizeof(dbRecord), 0x11, 40 - sizeof(dbRecord));
        db.commit();
        db.close();
    }
    const std::string damaged = readFile(file);
    std::string problems;
    for (const std::string& p : dbCheckFileImage(damaged.data(), damaged.size(), false))
        problems += p + "\n";
    EXPECT_NE(problems.find("record 1 holds 40 bytes but is no Metatable"), std::string::npos) << problems;
    TxnTestDatabase db;
    EXPECT_FALSE(db.open("rows", file.c_str()));
    EXPECT_TRUE(db.openFailure().refusedContents);
    EXPECT_TRUE(readFile(file) == damaged) << "the refused open wrote to the file";
}

// A row of A inserted and not committed, its link made in place: by this thread, or by a writer in another process
// that is killed before its commit.
void insertUncommitted(const std::string& file, bool deadWriter)
{
    if (!deadWriter) {
        insert(RtTarget{50, "uncommitted"});
        return;
    }
    const pid_t writer = spawn([&] {
        dbDatabase other;
        if (!other.open("rows", file.c_str()))
            _exit(2);
        insert(RtTarget{50, "uncommitted"});
        raise(SIGKILL);
    });
    ASSERT_GT(writer, 0);
    const int status = waitFor(writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
}

// A list end that no crash leaves, met where a rollback or the recovery from a dead writer cuts the links an
// uncommitted insert made in place: code 0, and nothing cut or written.
TEST(RowListEndTest, ARollbackOrARecoveryMeetingADamagedEndCutsNothing)
{
    for (const bool deadWriter : {false, true}) {
        SCOPED_TRACE(deadWriter ? "the recovery from a dead writer" : "a rollback");
        TempDir dir;
        const std::string file = dir.file("rows.zor");
        const ThreeTables t = storeThreeTables(file);
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("rows", file.c_str()));
        ASSERT_NO_FATAL_FAILURE(insertUncommitted(file, deadWriter));
        // The committed B names a middle row of A as its last, as in the file: written through the mapping.
        char* base = db.getBase();
        auto nextOfA20 = [&] {
            oid_t next;
            std::memcpy(&next, base + t.at(t.a[19], offsetof(dbRecord, next)), sizeof next);
            return next;
        };
        const oid_t linked = nextOfA20();
        ASSERT_NE(linked, 0u) << "the insert linked its row in place";
        std::memcpy(base + t.at(t.tableB, offsetof(dbTableRecord, lastRow)), &t.a[9], sizeof(oid_t));
        if (deadWriter) {
            EXPECT_EQ(errorCodeOf([&] { db.beginTransaction(dbDatabase::dbExclusiveLock); }), 0);
        } else {
            EXPECT_EQ(errorCodeOf([&] { db.rollback(); }), 0);
        }
        EXPECT_EQ(nextOfA20(), linked) << "the link was cut";
        std::memcpy(base + t.at(t.tableB, offsetof(dbTableRecord, lastRow)), &t.b[9], sizeof(oid_t));
        try {
            db.rollback();
            db.close();
        } catch (const dbException&) {
        }
    }
}

// PA and PB of one layout with a hashed code, PC of short records in a T-tree: tables described only while a
// test's PtTables lives, so that the file can be opened again with PA described anew.
struct PtRow
{
    int4 code;
    const char* name;

    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_KEY(PtRow, code, dbFieldDescriptor::hashIndexed), DB_FIELD(PtRow, name));
    }
    // The same layout with a T-tree on name, which the file lacks: built at open.
    static dbFieldDescriptor* describeNameIndexed()
    {
        return &(DB_KEY(PtRow, code, dbFieldDescriptor::hashIndexed),
                 DB_KEY(PtRow, name, dbFieldDescriptor::treeIndexed));
    }
};

// PA with a field added: its rows are converted at open.
struct PtWider
{
    int4 code;
    const char* name;
    int4 extra;

    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_KEY(PtWider, code, dbFieldDescriptor::hashIndexed), DB_FIELD(PtWider, name),
                 DB_FIELD(PtWider, extra));
    }
};

struct PtShort
{
    int1 flag;

    static dbFieldDescriptor* describeComponents() { return &(DB_KEY(PtShort, flag, dbFieldDescriptor::treeIndexed)); }
};

// How PA is described when the file is opened again.
enum class PaLayout {
    same,
    indexAdded,
    fieldAdded,
};

dbDescribeFunction describePa(PaLayout layout)
{
    switch (layout) {
    case PaLayout::indexAdded:
        return &PtRow::describeNameIndexed;
    case PaLayout::fieldAdded:
        return &PtWider::describeComponents;
    case PaLayout::same:
        break;
    }
    return &PtRow::describeComponents;
}

// The three tables, bound by every open while this lives.
struct PtTables
{
    explicit PtTables(PaLayout layout)
        : pa("PA", nullptr, layout == PaLayout::fieldAdded ? sizeof(PtWider) : sizeof(PtRow), describePa(layout))
    {}

    dbTableDescriptor pa;
    dbTableDescriptor pb{"PB", nullptr, sizeof(PtRow), &PtRow::describeComponents};
    dbTableDescriptor pc{"PC", nullptr, sizeof(PtShort), &PtShort::describeComponents};
};

// PA, PB and PC with 20, 10 and 4 rows in a closed file (a, b and c of the result).
ThreeTables storePTables(const std::string& file)
{
    ThreeTables t;
    PtTables tables(PaLayout::same);
    TxnTestDatabase db;
    EXPECT_TRUE(db.open("rows", file.c_str()));
    auto add = [&](dbTableDescriptor& table, const void* record) {
        dbAnyReference ref;
        db.insertRecord(&table, &ref, record);
        return ref.getOid();
    };
    for (int i = 0; i < 20; ++i) {
        const PtRow row{i, "a"};
        t.a.push_back(add(tables.pa, &row));
    }
    for (int i = 0; i < 10; ++i) {
        const PtRow row{100 + i, "b"};
        t.b.push_back(add(tables.pb, &row));
    }
    for (int i = 0; i < 4; ++i) {
        const PtShort row{int1(i)};
        t.c.push_back(add(tables.pc, &row));
    }
    db.commit();
    t.tableA = tables.pa.tableId;
    t.tableB = tables.pb.tableId;
    db.close();
    t.image = readFile(file);
    return t;
}

// Damage to a table's list words that every walk of the list passes: an empty list over full indexes, a count
// the list does not hold met by an index built at open, and two tables' ends and counts swapped. An open that
// would read the list as the table's rows (a new index, a conversion) or that finds an empty list over full
// indexes refuses the file byte for byte; the checker, as the soundness test of an archive runs it, names each.
TEST(RowListIndexTest, AListThatDisagreesWithItsCountOrIndexesIsRefusedAndNamed)
{
    using Damage = std::function<void(std::string&, const ThreeTables&)>;
    auto setA = [](size_t field, uint32_t value) {
        return [field, value](std::string& image, const ThreeTables& t) { poke(image, t.at(t.tableA, field), value); };
    };
    auto zeroA = [](std::string& image, const ThreeTables& t) {
        for (size_t field :
             {offsetof(dbTableRecord, firstRow), offsetof(dbTableRecord, lastRow), offsetof(dbTableRecord, nRows)})
            poke(image, t.at(t.tableA, field), 0);
    };
    auto swapAB = [](std::string& image, const ThreeTables& t) {
        for (size_t field :
             {offsetof(dbTableRecord, firstRow), offsetof(dbTableRecord, lastRow), offsetof(dbTableRecord, nRows)}) {
            const uint32_t a = peek(image, t.at(t.tableA, field));
            poke(image, t.at(t.tableA, field), peek(image, t.at(t.tableB, field)));
            poke(image, t.at(t.tableB, field), a);
        }
    };
    auto hashOf = [](const char* table) {
        return [table](const ThreeTables& t) {
            return "table " + std::to_string(*table == 'A' ? t.tableA : t.tableB) + ": field code: hash index";
        };
    };
    auto text = [](const std::string& found) { return [found](const ThreeTables&) { return found; }; };
    using Named = std::function<std::string(const ThreeTables&)>;
    struct Case
    {
        const char* what;
        Damage damage;
        PaLayout layout;
        bool refused;             // else the open goes on (nothing at it reads the damage)
        std::vector<Named> named; // texts of the checker; none on a sound file
    };
    const Case cases[] = {
        {"nothing damaged, an index added", [](std::string&, const ThreeTables&) {}, PaLayout::indexAdded, false, {}},
        {"nothing damaged, a field added", [](std::string&, const ThreeTables&) {}, PaLayout::fieldAdded, false, {}},
        {"PA's first, last and count zeroed",
         zeroA,
         PaLayout::same,
         true,
         {[](const ThreeTables& t) { return "record " + std::to_string(t.a[0]) + " is on no table's row list"; },
          hashOf("A")}},
        {"PA's count 10, an index added at open",
         setA(offsetof(dbTableRecord, nRows), 10),
         PaLayout::indexAdded,
         true,
         {text("20 rows on its list, nRows is 10")}},
        {"PA's count 25, an index added at open",
         setA(offsetof(dbTableRecord, nRows), 25),
         PaLayout::indexAdded,
         true,
         {text("20 rows on its list, nRows is 25")}},
        {"PA's count 50,000,000, an index added at open",
         setA(offsetof(dbTableRecord, nRows), 50'000'000),
         PaLayout::indexAdded,
         true,
         {text("20 rows on its list, nRows is 50000000")}},
        {"PA's and PB's first, last and count swapped", swapAB, PaLayout::same, false, {hashOf("A"), hashOf("B")}},
        {"PA's and PB's first, last and count swapped, a field added to PA",
         swapAB,
         PaLayout::fieldAdded,
         true,
         {hashOf("A"), hashOf("B")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir.file("rows.zor");
        const ThreeTables t = storePTables(file);
        std::string damaged = t.image;
        c.damage(damaged, t);
        writeFile(file, damaged);

        std::string problems;
        {
            const std::string copy = dir.file("archived.zor"); // the soundness test opens an unpacked copy
            writeFile(copy, damaged);
            dbDatabase storage;
            ASSERT_TRUE(storage.openFile(copy.c_str()));
            for (const std::string& p : dbCheckDatabase(storage))
                problems += p + "\n";
            storage.closeFile();
        }
        if (c.named.empty()) {
            EXPECT_EQ(problems, "");
        }
        for (const Named& named : c.named)
            EXPECT_NE(problems.find(named(t)), std::string::npos) << named(t) << " not in\n" << problems;

        PtTables tables(c.layout);
        TxnTestDatabase db;
        const bool opened = db.open("rows", file.c_str());
        if (c.refused) {
            EXPECT_FALSE(opened);
            EXPECT_TRUE(db.openFailure().refusedContents);
            EXPECT_TRUE(readFile(file) == damaged) << "a refused open wrote to the file";
            continue;
        }
        if (c.named.empty()) {
            ASSERT_TRUE(opened);
            EXPECT_EQ(checkEverything(db), "");
            db.close();
            continue;
        }
        if (opened)
            db.close();
        EXPECT_EQ(readFile(file).size(), damaged.size());
    }
}

// A count that disagrees with the list, on a fresh file. Where the ends already give it away (a count of 0 with
// rows, or rows counted with no ends) the insert is refused at once; a count one off is found by a walk, and from
// then on the transaction links no row into or out of that table. Nothing reaches the file, and the checker names
// each. A sound file is the control: there the same steps go through.
TEST(RowListWriteTest, ACountThatDisagreesStopsInsertsAndRemovals)
{
    struct Damage
    {
        const char* what;
        char table;       // whose record is changed: 'a' (RtTarget, 20 rows) or 'c' (RtShort, 4 rows); ' ' none
        bool withoutEnds; // firstRow and lastRow set to 0 as well
        int32_t count;
        bool stopsInsertAlone; // refused with no walk before it
        bool walked;           // also tried after walks of A (a count one off only a walk can tell)
    };
    const Damage damages[] = {
        {"a sound file", ' ', false, 0, false, true},
        {"A.nRows one low", 'a', false, 19, false, true},
        {"A.nRows one high", 'a', false, 21, false, true},
        {"A.nRows := 0 with its rows", 'a', false, 0, true, true},
        {"C without ends, nRows kept", 'c', true, 4, true, false},
    };
    struct Walk
    {
        const char* what;
        std::function<int()> run; // its code, -1 when it went through
    };
    const Walk walks[] = {
        {"no walk", [] { return -1; }},
        {"a condition over the table", [] { return walk<RtTarget>(true, "code >= 0").code; }},
        {"all rows walked forward", [] { return walk<RtTarget>(true).code; }},
        {"all rows walked back", [] { return walk<RtTarget>(false).code; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        TempDir dir;
        const std::string file = dir.file("rows.zor");
        const ThreeTables t = storeThreeTables(file);
        oid_t tableC = 0;
        {
            TxnTestDatabase db;
            ASSERT_TRUE(db.open("rows", file.c_str()));
            tableC = RtShort::descriptor.tableId;
            db.close();
        }
        std::string damaged = readFile(file);
        ASSERT_TRUE(damaged == t.image);
        if (d.table != ' ') {
            const oid_t table = d.table == 'a' ? t.tableA : tableC;
            poke(damaged, t.at(table, offsetof(dbTableRecord, nRows)), uint32_t(d.count));
            if (d.withoutEnds) {
                poke(damaged, t.at(table, offsetof(dbTableRecord, firstRow)), 0);
                poke(damaged, t.at(table, offsetof(dbTableRecord, lastRow)), 0);
            }
            std::string problems;
            for (const std::string& p : dbCheckFileImage(damaged.data(), damaged.size(), false))
                problems += p + "\n";
            EXPECT_NE(problems.find("rows on its list, nRows is " + std::to_string(d.count)), std::string::npos)
                << problems;
        }
        for (const Walk& w : walks) {
            const bool noWalk = &w == &walks[0];
            if (noWalk ? !d.stopsInsertAlone && d.table != ' ' : !d.walked)
                continue;
            SCOPED_TRACE(w.what);
            writeFile(file, damaged);
            TxnTestDatabase db;
            ASSERT_TRUE(db.open("rows", file.c_str()));
            const bool found = w.run() == 0;
            EXPECT_EQ(found, d.table == 'a' && !noWalk);
            const bool stopped = found || d.stopsInsertAlone;
            const int expected = stopped ? 0 : -1;
            if (d.table == 'c') {
                EXPECT_EQ(errorCodeOf([] { insert(RtShort{9}); }), expected);
            } else {
                EXPECT_EQ(errorCodeOf([] { insert(RtTarget{99, "new"}); }), expected);
                EXPECT_EQ(errorCodeOf([] { insert(RtTarget{98, "again"}); }), expected) << "the second insert";
                EXPECT_EQ(errorCodeOf([&] { removeThrough<RtTarget>(t.a[3]); }), expected);
            }
            db.commit();
            db.close();
            if (stopped)
                EXPECT_TRUE(readFile(file) == damaged) << "a change was committed after the stop";
            else
                EXPECT_FALSE(readFile(file) == damaged) << "the control committed nothing";
        }
    }
}

// A rollback or a dead writer's recovery that meets a damaged list end cuts nothing and throws code 0. From then on
// no change follows, in this process or in another that has the file open: each is refused with code 0, every
// time; reads that pass their checks go on. With the damage mended and the file opened again, nothing was
// committed.
TEST(RowListWriteTest, NoChangeFollowsARecoveryOrRollbackThatMetDamage)
{
    for (const bool deadWriter : {false, true}) {
        SCOPED_TRACE(deadWriter ? "the recovery from a dead writer" : "a rollback");
        TempDir dir;
        const std::string file = dir.file("rows.zor");
        const ThreeTables t = storeThreeTables(file);
        {
            TxnTestDatabase db;
            ASSERT_TRUE(db.open("rows", file.c_str()));
            ASSERT_NO_FATAL_FAILURE(insertUncommitted(file, deadWriter));
            // The committed B names a middle row of A as its last, written through the mapping.
            auto setLastOfB = [&](oid_t row) {
                std::memcpy(db.getBase() + t.at(t.tableB, offsetof(dbTableRecord, lastRow)), &row, sizeof row);
            };
            setLastOfB(t.a[9]);
            if (deadWriter)
                EXPECT_EQ(errorCodeOf([&] { db.beginTransaction(dbDatabase::dbExclusiveLock); }), 0);
            else
                EXPECT_EQ(errorCodeOf([&] { db.rollback(); }), 0);
            db.commit(); // nothing to write: ends what is left of the transaction

            const std::pair<const char*, std::function<void()>> changes[] = {
                {"an insert into C", [] { insert(RtShort{9}); }},
                {"another insert into C", [] { insert(RtShort{10}); }},
                {"an update of C",
                 [] {
                     dbCursor<RtShort> c(dbCursorForUpdate);
                     c.select();
                     c->flag = 7;
                     c.update();
                 }},
                {"a removal from C", [&] { removeThrough<RtShort>(t.c[0]); }},
                {"C emptied", [] { dbCursor<RtShort>(dbCursorForUpdate).removeAll(); }},
            };
            for (const auto& [what, change] : changes) {
                EXPECT_EQ(errorCodeOf(change), 0) << what;
                db.commit();
            }
            const Seen seen = walk<RtShort>(true);
            EXPECT_EQ(seen.code, -1);
            EXPECT_EQ(seen.ids, t.c) << "a read that passes its checks goes on";
            db.commit();

            const pid_t other = spawn([&] {
                TxnTestDatabase second;
                if (!second.open("rows", file.c_str()))
                    _exit(2);
                if (walk<RtShort>(true).ids != t.c)
                    _exit(3);
                second.commit();
                if (errorCodeOf([] { insert(RtShort{11}); }) != 0)
                    _exit(4);
                second.commit();
                second.close();
            });
            ASSERT_GT(other, 0);
            const int status = waitFor(other);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process: " << status;

            setLastOfB(t.b[9]);
            db.close();
        }
        TxnTestDatabase db;
        ASSERT_TRUE(db.open("rows", file.c_str()));
        EXPECT_EQ(readAll<RtShort>(&shortText), (std::vector<std::string>{"0", "1", "2", "3"}));
        db.beginTransaction(dbDatabase::dbSharedLock);
        EXPECT_EQ(rowIds(db, RtTarget::descriptor), t.a);
        EXPECT_EQ(rowIds(db, RtSameLayout::descriptor), t.b);
        db.commit();
        EXPECT_EQ(checkEverything(db), "");
        db.close();
    }
}

// A commit whose flush fails is rolled back; when that rollback meets a damaged list end, it throws code 0, not
// code 5, and no change follows it.
TEST(RowListWriteTest, NoChangeFollowsAFailedCommitThatMetDamage)
{
    TempDir dir;
    const std::string file = dir.file("rows.zor");
    const ThreeTables t = storeThreeTables(file);
    FaultyFileOps disk;
    disk.setDiskBytes(file, std::vector<char>(t.image.begin(), t.image.end()));
    const uint32_t root = peek(t.image, offsetof(dbHeader, currentRoot));
    TxnTestDatabase db;
    db.setFileOps(&disk);
    ASSERT_TRUE(db.open("rows", file.c_str()));
    insert(RtTarget{50, "uncommitted"});
    std::memcpy(db.getBase() + t.at(t.tableB, offsetof(dbTableRecord, lastRow)), &t.a[9], sizeof(oid_t));
    disk.failOperation(1);
    EXPECT_EQ(errorCodeOf([&] { db.commit(); }), 0);
    EXPECT_TRUE(disk.faultFired());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(errorCodeOf([] { insert(RtShort{9}); }), 0);
        db.commit();
    }
    EXPECT_EQ(walk<RtShort>(true).ids, t.c);
    db.commit();
    const std::vector<char>& onDisk = disk.diskBytes(file);
    EXPECT_EQ(peek(std::string(onDisk.begin(), onDisk.end()), offsetof(dbHeader, currentRoot)), root)
        << "a commit followed";
    std::memcpy(db.getBase() + t.at(t.tableB, offsetof(dbTableRecord, lastRow)), &t.b[9], sizeof(oid_t));
    db.close();
}

// The system's files, but the next commit's first flush fails while armed.
class FailingCommitOps : public dbFileOps
{
public:
    bool armed = false;

    int open(const char* path, bool readOnly, bool create, int& handle) override
    {
        return real().open(path, readOnly, create, handle);
    }
    int size(int handle, uint64_t& bytes) override { return real().size(handle, bytes); }
    int reserve(int handle, uint64_t bytes) override { return real().reserve(handle, bytes); }
    int map(int handle, void* address, size_t length, uint64_t offset, bool readOnly) override
    {
        return real().map(handle, address, length, offset, readOnly);
    }
    int flush(int handle, void* address, size_t length) override { return real().flush(handle, address, length); }
    int flushRanges(int handle, char* base, const dbFlushRange* ranges, size_t count) override
    {
        if (armed) {
            armed = false;
            return EIO;
        }
        return real().flushRanges(handle, base, ranges, count);
    }
    int write(int handle, char* base, size_t offset, const void* data, size_t length) override
    {
        return real().write(handle, base, offset, data, length);
    }
    int unmap(void* address, size_t length) override { return real().unmap(address, length); }
    int close(int handle) override { return real().close(handle); }

private:
    static dbFileOps& real() { return dbSystemFileOps(); }
};

// Keeps the calling thread, and the processes and threads it makes, on one processor while it lives: a process
// woken by a lock runs before its waker goes on, as on a till with one core.
class OneProcessor
{
public:
    OneProcessor()
    {
        m_saved = sched_getaffinity(0, sizeof m_before, &m_before) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor()
    {
        if (m_saved)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t m_before;
    bool m_saved = false;
};

// One byte through a pipe, to say a step was reached; false when the other end is gone.
bool say(int fd)
{
    const char c = 1;
    return ::write(fd, &c, 1) == 1;
}
bool hear(int fd)
{
    char c;
    return ::read(fd, &c, 1) == 1;
}

// A rollback, a dead writer's recovery or a failed commit meets a damaged list end while a writer of another process
// already waits for the write lock, both processes on one processor. The mark that refuses changes is stored
// before the lock is let go: the waiter's change is refused as such, and the file stays byte for byte as the
// damage left it. The thread that meets the damage runs under SCHED_IDLE (open to every account): the waiter runs
// the moment the lock is let go, before that thread takes another step.
TEST(RowListWriteTest, AWriterWaitingInAnotherProcessChangesNothingAfterDamageIsMet)
{
    enum class Meets { rollback, recovery, failedCommit };
    const std::pair<const char*, Meets> cases[] = {
        {"a rollback", Meets::rollback},
        {"a dead writer's recovery", Meets::recovery},
        {"a failed commit", Meets::failedCommit},
    };
    for (const auto& [what, meets] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        const std::string file = dir.file("rows.zor");
        const ThreeTables t = storeThreeTables(file);
        const OneProcessor oneProcessor;
        FailingCommitOps ops;
        TxnTestDatabase db;
        db.setFileOps(&ops);
        ASSERT_TRUE(db.open("rows", file.c_str()));
        int toWaiter[2], fromWaiter[2], fromWriter[2];
        ASSERT_EQ(pipe(toWaiter), 0);
        ASSERT_EQ(pipe(fromWaiter), 0);
        ASSERT_EQ(pipe(fromWriter), 0);

        // The waiter opens first: an open takes the write lock for a moment.
        const pid_t waiter = spawn([&] {
            TxnTestDatabase second;
            if (!second.open("rows", file.c_str()))
                _exit(2);
            say(fromWaiter[1]);
            if (!hear(toWaiter[0]))
                _exit(3);
            bool refused = false;
            try {
                insert(RtShort{9}); // waits for the write lock
            } catch (const dbException& e) {
                refused = e.getErrCode() == 0 && e.refusesChanges();
            }
            second.commit();
            _exit(refused ? 0 : 4); // not closed: a close would mark the file clean
        });
        ASSERT_GT(waiter, 0);
        ASSERT_TRUE(hear(fromWaiter[0]));

        // The writer that dies: it holds the write lock over an uncommitted insert until it is killed.
        pid_t writer = -1;
        if (meets == Meets::recovery) {
            writer = spawn([&] {
                dbDatabase other;
                if (!other.open("rows", file.c_str()))
                    _exit(2);
                insert(RtTarget{50, "uncommitted"});
                say(fromWriter[1]);
                pause();
            });
            ASSERT_GT(writer, 0);
            ASSERT_TRUE(hear(fromWriter[0]));
        }

        // The thread that meets the damage: it holds the write lock over an uncommitted insert (in the recovery,
        // it waits for the lock first, so that it recovers), and steps only when nothing else wants the processor.
        int metCode = -1;
        bool metRefusal = false;
        int toMeeter[2], fromMeeter[2];
        ASSERT_EQ(pipe(toMeeter), 0);
        ASSERT_EQ(pipe(fromMeeter), 0);
        std::thread meeter([&] {
            db.attachThread();
            if (meets != Meets::recovery)
                insert(RtTarget{50, "uncommitted"});
            say(fromMeeter[1]);
            hear(toMeeter[0]);
            const sched_param idle{0};
            sched_setscheduler(0, SCHED_IDLE, &idle); // this thread alone
            try {
                switch (meets) {
                case Meets::rollback:
                    db.rollback();
                    break;
                case Meets::recovery:
                    db.beginTransaction(dbDatabase::dbExclusiveLock);
                    break;
                case Meets::failedCommit:
                    ops.armed = true;
                    db.commit();
                    break;
                }
            } catch (const dbException& e) {
                metCode = e.getErrCode();
                metRefusal = e.refusesChanges();
            }
            try {
                db.detachThread(dbDatabase::dbDestroyContextOnDetach); // lets the lock go
            } catch (const dbException&) {
            }
        });
        ASSERT_TRUE(hear(fromMeeter[0]));
        // The committed B names a middle row of A as its last, written through the mapping.
        std::memcpy(db.getBase() + t.at(t.tableB, offsetof(dbTableRecord, lastRow)), &t.a[9], sizeof(oid_t));

        if (meets == Meets::recovery) {
            // The meeter waits for the lock first, holding the writers' gate: the waiter queues behind it.
            ASSERT_TRUE(say(toMeeter[1]));
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the meeter is in its lock wait now
            ASSERT_TRUE(say(toWaiter[1]));
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the waiter is in its lock wait now
            kill(writer, SIGKILL);
            waitFor(writer);
        } else {
            ASSERT_TRUE(say(toWaiter[1]));
            std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the waiter is in its lock wait now
            ASSERT_TRUE(say(toMeeter[1]));
        }
        meeter.join();
        for (int fd : {toMeeter[0], toMeeter[1], fromMeeter[0], fromMeeter[1]})
            ::close(fd);
        EXPECT_EQ(metCode, 0);
        EXPECT_TRUE(metRefusal);
        const std::string damaged = readFile(file);
        const int status = waitFor(waiter);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the waiter: " << status;
        EXPECT_TRUE(readFile(file) == damaged) << "the waiter changed the file";
        for (int fd : {toWaiter[0], toWaiter[1], fromWaiter[0], fromWaiter[1], fromWriter[0], fromWriter[1]})
            ::close(fd);
        try {
            db.close();
        } catch (const dbException&) {
        }
    }
}

} // namespace
