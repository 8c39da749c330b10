#pragma once

// Records with one indexed field, made straight on the storage, and a sink that collects what an index hands
// over: enough to drive the indexes before records, cursors and queries exist.

#include "engine/db_check.h"
#include "engine/db_field_descriptor.h"
#include "engine/db_header.h"
#include "engine/db_index_search.h"
#include "storage_test_database.h"
#include "support/temp_dir.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

// The field every test record holds: at offset 16 (aligned for 8-byte values), after the 12-byte header.
constexpr int32_t kKeyOffset = 16;

// The stored size of a field of each type code; raw binary keys are 6 bytes, texts a dbStoredVarying.
inline int32_t storedSizeOf(int32_t type)
{
    switch (type) {
    case dbBoolType:
    case dbInt1Type:
        return 1;
    case dbInt2Type:
        return 2;
    case dbInt4Type:
    case dbReal4Type:
    case dbReferenceType:
        return 4;
    case dbInt8Type:
    case dbReal8Type:
    case dbStringType:
        return 8;
    default:
        return 6;
    }
}

class IndexTestDatabase : public StorageTestDatabase
{
public:
    using StorageTestDatabase::StorageTestDatabase;

    // A record whose field of `type` holds the bytes of value (storedSizeOf(type) bytes).
    oid_t newKeyRecord(int32_t type, const void* value)
    {
        const size_t size = size_t(storedSizeOf(type));
        const oid_t id = newRecord(kKeyOffset + size);
        std::memcpy(reinterpret_cast<char*>(getRow(id)) + kKeyOffset, value, size);
        return id;
    }
    template <class T> oid_t newValueRecord(int32_t type, T value) { return newKeyRecord(type, &value); }

    // A record whose text field holds text (which may hold any byte but zero).
    oid_t newTextRecord(const std::string& text)
    {
        const uint32_t textAt = kKeyOffset + 8;
        const oid_t id = newRecord(textAt + text.size() + 1);
        char* rec = reinterpret_cast<char*>(getRow(id));
        const dbStoredVarying v{uint32_t(text.size() + 1), textAt};
        std::memcpy(rec + kKeyOffset, &v, sizeof v);
        std::memcpy(rec + textAt, text.c_str(), text.size() + 1);
        return id;
    }

    // Live internal objects of each kind (page, tree, node, hash header, item) beyond the reserved ids.
    std::vector<int> objectCounts()
    {
        std::vector<int> counts(8, 0);
        for (oid_t id = kFirstUserId; id < getWorkingIndexUsed(); ++id) {
            const uint32_t entry = indexEntry(id);
            if ((entry & kFreeEntryFlag) == 0)
                counts[entry & kObjectKindMask] += 1;
        }
        counts[dbRecordObject] = 0;
        return counts;
    }
};

// Collects the ids an index hands over. A record passes the filter when `accepts` says so (all pass by
// default); the selection is full after `limit` ids.
class CollectingSink : public dbIndexSink
{
public:
    bool add(oid_t id) override
    {
        ids.push_back(id);
        return ids.size() < limit;
    }
    bool holds(const dbExprNode* condition, oid_t id) override
    {
        conditions.push_back(condition);
        return accepts ? accepts(id) : true;
    }

    std::vector<oid_t> ids;
    std::vector<const dbExprNode*> conditions;
    size_t limit = std::numeric_limits<size_t>::max();
    std::function<bool(oid_t)> accepts;
};

// Any non-null condition: the indexes only pass it on to the sink.
inline const dbExprNode* someCondition()
{
    static const char token = 0;
    return reinterpret_cast<const dbExprNode*>(&token);
}

inline std::string joinedProblems(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& p : problems)
        text += p + "\n";
    return text;
}

// A fresh database in a temporary directory for each test.
class IndexTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str())); }

    void expectStorageConsistent()
    {
        const std::vector<std::string> problems = dbCheckDatabase(db);
        EXPECT_TRUE(problems.empty()) << joinedProblems(problems);
    }

    TempDir dir;
    IndexTestDatabase db;
};

// The seed of a random run: --gtest_random_seed when given, else a fixed one; printed so that a failure replays.
inline uint32_t testSeed(uint32_t fixed)
{
    const int32_t flagSeed = GTEST_FLAG_GET(random_seed);
    const uint32_t seed = flagSeed != 0 ? uint32_t(flagSeed) : fixed;
    std::printf("index model seed: %u\n", seed);
    return seed;
}
