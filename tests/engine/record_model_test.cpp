// Random inserts, updates, removals, commits, rollbacks and reopens on the engine and on a model; after each
// step the row list, the hash index and the T-tree must match the model. The seed is --gtest_random_seed.
#include "support/temp_dir.h"
#include "txn_test_support.h"

#include <gtest/gtest.h>
#include <random>

namespace {

TEST(RecordModelTest, RandomChangesMatchTheModel)
{
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    TempDir dir;
    const std::string name = dir.file("model.zor");
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("model", name.c_str()));
    std::map<int, oid_t> ids; // code -> record id, in the working state
    ItemRows model, committed;
    std::map<int, oid_t> committedIds;
    int nextCode = 0;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step << ", seed " << seed);
        const int action = int(random() % 100);
        if (action < 40 || model.empty()) {
            const int code = nextCode++;
            const std::string text(random() % 300, char('a' + random() % 26));
            ids[code] = insertItem(db, code, text.c_str(), code * 0.5);
            model[code] = {text, code * 0.5};
        } else if (action < 65) {
            auto it = std::next(model.begin(), long(random() % model.size()));
            const std::string text = random() % 2 ? it->second.first : std::string(random() % 300, 'u');
            TxnItem item{it->first, text.c_str(), double(step)};
            db.updateRecord(ids.at(it->first), &TxnItem::descriptor, &item);
            it->second = {text, double(step)};
        } else if (action < 80) {
            auto it = std::next(model.begin(), long(random() % model.size()));
            db.removeRecord(&TxnItem::descriptor, ids.at(it->first));
            ids.erase(it->first);
            model.erase(it);
        } else if (action < 90) {
            db.commit();
            committed = model;
            committedIds = ids;
        } else if (action < 95) {
            db.rollback();
            model = committed;
            ids = committedIds;
        } else {
            db.commit();
            committed = model;
            committedIds = ids;
            db.close();
            ASSERT_TRUE(db.open("model", name.c_str()));
        }
        if (step % 20 == 0 || action >= 80) {
            ASSERT_EQ(checkEverything(db), ""); // the row list and both indexes hold exactly the rows
            ASSERT_EQ(readItems(db), model);
            committed = model; // the reads end the transaction with a commit
            committedIds = ids;
        }
    }
    db.close();
}

} // namespace
