#pragma once

// Records, a database and a fixture for the cursor and select tests.

#include "engine/db_any_cursor.h"
#include "engine/db_cursor_services.h"
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_field_descriptor.h"
#include "engine/db_query.h"
#include "engine/db_table_descriptor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

// A record with a field of every kind that an index or an order key can meet. code: hash and T-tree; price,
// name, stamp: T-tree; tag: hash; the others no index.
struct CItem
{
    int4 code;
    int2 small;
    int8 big;
    real8 price;
    real4 weight;
    const char* name;
    const char* tag;
    bool flag;
    dbReference<CItem> parent;
    dbArray<dbReference<CItem>> children;

    static dbTableDescriptor descriptor;
    static dbFieldDescriptor* describeComponents();
};

// Values of a new CItem, built as item(code).withPrice(2.5).withName("a"); texts are copied into the record when
// it is stored.
struct CItemValues
{
    int4 code = 0;
    int2 small = 0;
    int8 big = 0;
    real8 price = 0;
    real4 weight = 0;
    std::string name;
    std::string tag;
    bool flag = false;
    oid_t parent = 0;
    std::vector<oid_t> children;

    CItemValues& withSmall(int2 v) { return small = v, *this; }
    CItemValues& withBig(int8 v) { return big = v, *this; }
    CItemValues& withPrice(real8 v) { return price = v, *this; }
    CItemValues& withWeight(real4 v) { return weight = v, *this; }
    CItemValues& withName(std::string v) { return name = std::move(v), *this; }
    CItemValues& withTag(std::string v) { return tag = std::move(v), *this; }
    CItemValues& withFlag(bool v) { return flag = v, *this; }
    CItemValues& withParent(oid_t v) { return parent = v, *this; }
    CItemValues& withChildren(std::vector<oid_t> v) { return children = std::move(v), *this; }
};

inline CItemValues item(int4 code)
{
    CItemValues v;
    v.code = code;
    return v;
}

// A database opened through open() that records the errors it reports (and throws as the engine does), with
// helpers that store CItem records.
class CursorTestDatabase : public dbDatabase
{
public:
    struct Error
    {
        int code;
        std::string message;
    };

    void handleError(int code, const char* msg, int arg) override
    {
        errors.push_back({code, msg ? msg : ""});
        if (code != 1 && code != 4 && code != 10 && code != 11)
            throw dbException(code, msg, arg);
    }

    oid_t insert(const CItemValues& values);
    // Stores a record and takes its index entries out again: a record an index search cannot find, which shows
    // whether a select used the index.
    oid_t insertUnindexed(const CItemValues& values);
    // The row list of CItem as the table record holds it now.
    dbTableRows rows();
    void deleteRows() { deleteAllRows(&CItem::descriptor); }

    std::vector<Error> errors;
};

// A fresh database in a temporary directory, with or without the indexes of CItem.
class CursorTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Whether CItem keeps its indexes: without them, every select scans.
    virtual bool withIndexes() const { return true; }

    // The codes of the records the cursor selects, walking forward from the first.
    std::vector<int> walkCodes(dbAnyCursor& cursor, CItem& buffer);
    std::vector<int> selectCodes(const char* condition);

    TempDir dir;
    CursorTestDatabase db;
};

// The seed of a random run: --gtest_random_seed when given, else a fixed one; printed so that a failure replays.
uint32_t cursorTestSeed(uint32_t fixed);
