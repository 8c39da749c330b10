// Random changes, commits, rollbacks and reopens on the storage and on a std::map model of the objects' bytes
// (with a copy as of the last commit); the contents and the checker must agree with the model throughout. The seed is
// fixed unless --gtest_random_seed gives another; it is printed, so a failure replays.
#include "engine/db_check.h"
#include "engine/db_header.h"
#include "storage_test_database.h"
#include "support/temp_dir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>

namespace {

struct ModelObject
{
    dbObjectKind kind;
    // A record's bytes after its header; an internal object's whole bytes. Shared with the committed copy of
    // the model until changed, so taking that copy is cheap.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

class StorageModel
{
public:
    StorageModel(StorageTestDatabase& db, std::string fileName, uint32_t seed)
        : m_db(db), m_fileName(std::move(fileName)), m_rng(seed)
    {}

    void step()
    {
        const int op = pick(0, 999);
        if (op < 15) {
            m_db.commit();
            m_committed = m_objects;
            if (++m_commits % 4 == 0) {
                ASSERT_NO_FATAL_FAILURE(verify());
            }
            return;
        }
        if (op < 23) {
            m_db.rollback();
            m_objects = m_committed;
            ASSERT_NO_FATAL_FAILURE(verify());
            return;
        }
        if (op < 25) {
            m_db.closeFile(); // uncommitted changes are lost, as by a crash
            ASSERT_TRUE(m_db.openFile(m_fileName.c_str()));
            m_objects = m_committed;
            ASSERT_NO_FATAL_FAILURE(verify());
            return;
        }
        step(op / 10);
    }

    // Enough committed records to bring the index near its first growth.
    void populate(int records)
    {
        for (int i = 0; i < records; ++i)
            insertRecord();
        m_db.commit();
        m_committed = m_objects;
    }

    void step(int op)
    {
        if (m_objects.empty() || op < 32)
            insertRecord();
        else if (op < 42)
            createInternal();
        else if (op < 60)
            updateInPlace();
        else if (op < 78)
            resize();
        else
            remove();
    }

    // Every object's bytes as the model holds them, then the checker.
    void verify()
    {
        for (const auto& [id, obj] : m_objects) {
            const uint8_t* bytes;
            size_t size;
            if (obj.kind == dbRecordObject) {
                const dbRecord* rec = m_db.getRow(id);
                ASSERT_EQ(rec->size, obj.bytes->size() + sizeof(dbRecord)) << "record " << id;
                bytes = reinterpret_cast<const uint8_t*>(rec + 1);
            } else {
                bytes = reinterpret_cast<const uint8_t*>(m_db.getObject(id, obj.kind));
            }
            size = obj.bytes->size();
            ASSERT_EQ(std::memcmp(bytes, obj.bytes->data(), size), 0) << "object " << id;
        }
        const std::vector<std::string> problems = dbCheckDatabase(m_db);
        ASSERT_TRUE(problems.empty()) << problems.front();
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }

    size_t recordSize()
    {
        const int r = pick(0, 99);
        if (r < 70)
            return size_t(pick(12, 400));
        if (r < 90)
            return size_t(pick(400, 10000));
        if (r < 99 || pick(0, 2) != 0)
            return size_t(4096 * pick(1, 4)); // whole pages
        return size_t(pick(520000, 1200000)); // spans bitmap pages
    }

    void fill(std::vector<uint8_t>& bytes, size_t from)
    {
        const uint8_t seed = uint8_t(pick(0, 255));
        for (size_t i = from; i < bytes.size(); ++i)
            bytes[i] = uint8_t(seed + i * 7);
    }

    oid_t anyId()
    {
        auto it = m_objects.begin();
        std::advance(it, pick(0, int(m_objects.size()) - 1));
        return it->first;
    }

    void insertRecord()
    {
        const size_t size = recordSize();
        const oid_t id = m_db.newRecord(size);
        auto bytes = std::make_shared<std::vector<uint8_t>>(size - sizeof(dbRecord));
        fill(*bytes, 0);
        std::memcpy(m_db.getRow(id) + 1, bytes->data(), bytes->size());
        m_objects[id] = ModelObject{dbRecordObject, std::move(bytes)};
    }

    void createInternal()
    {
        const dbObjectKind kinds[] = {dbPageObject, dbTtreeObject, dbTtreeNodeObject, dbHashTableObject,
                                      dbHashItemObject};
        const dbObjectKind kind = kinds[pick(0, 4)];
        const oid_t id = m_db.createObject(kind);
        auto bytes = std::make_shared<std::vector<uint8_t>>(kObjectKindSize[kind]);
        fill(*bytes, 0);
        std::memcpy(m_db.getWritableObject(id), bytes->data(), bytes->size());
        m_objects[id] = ModelObject{kind, std::move(bytes)};
    }

    void updateInPlace()
    {
        const oid_t id = anyId();
        ModelObject& obj = m_objects[id];
        if (obj.bytes->empty())
            return;
        const size_t at = size_t(pick(0, int(obj.bytes->size()) - 1));
        auto changed = std::make_shared<std::vector<uint8_t>>(*obj.bytes);
        (*changed)[at] ^= 0xA5;
        obj.bytes = std::move(changed);
        uint8_t* bytes = obj.kind == dbRecordObject ? reinterpret_cast<uint8_t*>(m_db.getWritableRecord(id) + 1)
                                                    : reinterpret_cast<uint8_t*>(m_db.getWritableObject(id));
        bytes[at] ^= 0xA5;
    }

    void resize()
    {
        const oid_t id = anyId();
        ModelObject& obj = m_objects[id];
        if (obj.kind != dbRecordObject)
            return;
        const size_t size = pick(0, 3) == 0 ? obj.bytes->size() + sizeof(dbRecord) : recordSize();
        auto changed = std::make_shared<std::vector<uint8_t>>(*obj.bytes);
        changed->resize(size - sizeof(dbRecord));
        fill(*changed, std::min(obj.bytes->size(), changed->size()));
        obj.bytes = changed;
        dbRecord* rec = m_db.resizeRecord(id, size);
        // The caller writes the body: what it keeps it copies from its own copy of the old bytes.
        std::memcpy(rec + 1, changed->data(), changed->size());
    }

    void remove()
    {
        const oid_t id = anyId();
        m_db.freeObject(id);
        m_objects.erase(id);
    }

    StorageTestDatabase& m_db;
    std::string m_fileName;
    std::mt19937 m_rng;
    std::map<oid_t, ModelObject> m_objects;
    std::map<oid_t, ModelObject> m_committed; // as of the last commit
    int m_commits = 0;
};

TEST(StorageModelTest, RandomChangesMatchTheModel)
{
    const int32_t flagSeed = GTEST_FLAG_GET(random_seed);
    const uint32_t seed = flagSeed != 0 ? uint32_t(flagSeed) : 20261212u;
    std::printf("storage model seed: %u\n", seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    TempDir dir;
    StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 1 << 20, 0); // small start: the index and file grow
    const std::string name = dir.file("t.fdb");
    ASSERT_TRUE(db.openFile(name.c_str()));
    StorageModel model(db, name, seed);
    model.populate(950);
    for (int i = 1; i <= 4000; ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        ASSERT_NO_FATAL_FAILURE(model.step());
        if (i % 500 == 0) {
            ASSERT_NO_FATAL_FAILURE(model.verify());
        }
    }
    ASSERT_NO_FATAL_FAILURE(model.verify());
    std::printf("storage model file: %u bytes, index of %u entries\n", db.getHeader()->fileSize,
                db.getHeader()->roots[0].indexCapacity);
    // The run is long enough to grow the file many times and the index at least once.
    EXPECT_GE(db.getHeader()->fileSize, 8u << 20);
    EXPECT_GT(db.getHeader()->roots[0].indexCapacity, 9216u);
}

} // namespace
