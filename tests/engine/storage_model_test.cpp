// Random changes on the storage and on a std::map model of the objects' bytes; the contents and the checker
// must agree with the model throughout. The seed is fixed unless --gtest_random_seed gives another; it is
// printed, so a failure replays.
#include "engine/db_check.h"
#include "engine/db_header.h"
#include "storage_test_database.h"
#include "support/temp_dir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

struct ModelObject
{
    dbObjectKind kind;
    std::vector<uint8_t> bytes; // a record's bytes after its header; an internal object's whole bytes
};

class StorageModel
{
public:
    StorageModel(StorageTestDatabase& db, uint32_t seed) : m_db(db), m_rng(seed) {}

    void step()
    {
        const int op = pick(0, 99);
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
                ASSERT_EQ(rec->size, obj.bytes.size() + sizeof(dbRecord)) << "record " << id;
                bytes = reinterpret_cast<const uint8_t*>(rec + 1);
            } else {
                bytes = reinterpret_cast<const uint8_t*>(m_db.getObject(id, obj.kind));
            }
            size = obj.bytes.size();
            ASSERT_EQ(std::memcmp(bytes, obj.bytes.data(), size), 0) << "object " << id;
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
            return size_t(pick(400, 20000));
        if (r < 99)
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
        ModelObject obj{dbRecordObject, std::vector<uint8_t>(size - sizeof(dbRecord))};
        fill(obj.bytes, 0);
        std::memcpy(m_db.getRow(id) + 1, obj.bytes.data(), obj.bytes.size());
        m_objects[id] = std::move(obj);
    }

    void createInternal()
    {
        const dbObjectKind kinds[] = {dbPageObject, dbTtreeObject, dbTtreeNodeObject, dbHashTableObject,
                                      dbHashItemObject};
        const dbObjectKind kind = kinds[pick(0, 4)];
        const oid_t id = m_db.createObject(kind);
        ModelObject obj{kind, std::vector<uint8_t>(kObjectKindSize[kind])};
        fill(obj.bytes, 0);
        std::memcpy(m_db.getWritableObject(id), obj.bytes.data(), obj.bytes.size());
        m_objects[id] = std::move(obj);
    }

    void updateInPlace()
    {
        const oid_t id = anyId();
        ModelObject& obj = m_objects[id];
        if (obj.bytes.empty())
            return;
        const size_t at = size_t(pick(0, int(obj.bytes.size()) - 1));
        obj.bytes[at] ^= 0xA5;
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
        const size_t size = pick(0, 3) == 0 ? obj.bytes.size() + sizeof(dbRecord) : recordSize();
        const std::vector<uint8_t> old = obj.bytes;
        obj.bytes.resize(size - sizeof(dbRecord));
        fill(obj.bytes, std::min(old.size(), obj.bytes.size()));
        dbRecord* rec = m_db.resizeRecord(id, size);
        // The caller writes the body: what it keeps it copies from its own copy of the old bytes.
        std::memcpy(rec + 1, obj.bytes.data(), obj.bytes.size());
    }

    void remove()
    {
        const oid_t id = anyId();
        m_db.freeObject(id);
        m_objects.erase(id);
    }

    StorageTestDatabase& m_db;
    std::mt19937 m_rng;
    std::map<oid_t, ModelObject> m_objects;
};

TEST(StorageModelTest, RandomChangesMatchTheModel)
{
    const int32_t flagSeed = GTEST_FLAG_GET(random_seed);
    const uint32_t seed = flagSeed != 0 ? uint32_t(flagSeed) : 20261212u;
    std::printf("storage model seed: %u\n", seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    TempDir dir;
    StorageTestDatabase db(dbDatabase::dbAllAccess, 0, 1 << 20, 0); // small start: the index and file grow
    ASSERT_TRUE(db.openFile(dir.file("t.fdb").c_str()));
    StorageModel model(db, seed);
    for (int i = 1; i <= 6000; ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        model.step();
        if (i % 500 == 0) {
            ASSERT_NO_FATAL_FAILURE(model.verify());
        }
    }
    ASSERT_NO_FATAL_FAILURE(model.verify());
    // The run is long enough to grow the file many times and the index at least once.
    EXPECT_GT(db.getHeader()->fileSize, 8u << 20);
    EXPECT_GT(db.getHeader()->roots[1].indexCapacity, 9216u);
}

} // namespace
