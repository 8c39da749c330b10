#include "shop/records.h"
#include "shop/shop_database_fixture.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_insert.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class TransactionScopeTest : public ShopDatabaseTest
{
protected:
    uint32_t units()
    {
        zorvoCursor<Unit> cursor;
        const uint32_t count = cursor.select();
        db.commit();
        return count;
    }
};

enum class Leave { commit, normally, exception, rollbackThenNormally };

TEST_F(TransactionScopeTest, EachEndRuleKeepsOrUndoesTheWrites)
{
    const struct
    {
        const char* what;
        ScopeEnd end;
        Leave leave;
        uint32_t kept;         // units there afterwards, once the test commits what is left open
        bool afterRollbackRan; // the scope's own rollback, at its end
    } cases[] = {
        {"editor flow stored", ScopeEnd::rollbackUnlessCommitted, Leave::commit, 1, false},
        {"editor flow cancelled", ScopeEnd::rollbackUnlessCommitted, Leave::normally, 0, true},
        {"editor flow failing", ScopeEnd::rollbackUnlessCommitted, Leave::exception, 0, true},
        {"editor flow refused half way", ScopeEnd::rollbackUnlessCommitted, Leave::rollbackThenNormally, 1, false},
        {"action committed", ScopeEnd::rollbackOnException, Leave::commit, 1, false},
        {"action left open", ScopeEnd::rollbackOnException, Leave::normally, 1, false},
        {"action failing", ScopeEnd::rollbackOnException, Leave::exception, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool afterRollbackRan = false;
        try {
            zorvoTransactionScope scope(db, c.end, [&] { afterRollbackRan = true; });
            insertRecord(Unit{"box"});
            switch (c.leave) {
            case Leave::commit:
                scope.commit();
                break;
            case Leave::normally:
                break;
            case Leave::exception:
                throw std::runtime_error("half way");
            case Leave::rollbackThenNormally:
                scope.rollback(); // the refusal undoes what came before it; the flow goes on and stores
                insertRecord(Unit{"bag"});
                scope.commit();
                break;
            }
        } catch (const std::runtime_error&) {
            EXPECT_EQ(c.leave, Leave::exception);
        }
        db.commit(); // whatever the scope left open
        EXPECT_EQ(units(), c.kept);
        EXPECT_EQ(afterRollbackRan, c.afterRollbackRan);
        zorvoCursor<Unit> cursor(dbCursorForUpdate);
        if (cursor.select() > 0)
            cursor.removeAllSelected();
        db.commit();
    }
}

TEST_F(TransactionScopeTest, AnInnerActionThatFailsUndoesOnlyWhenItsOwnExceptionLeavesIt)
{
    // A scope made while another exception is already under way (in a destructor during unwinding) counts only
    // exceptions thrown after it was made.
    struct Unwinder
    {
        zorvoDatabase& db;
        ~Unwinder()
        {
            zorvoTransactionScope scope(db, ScopeEnd::rollbackOnException);
            insertRecord(Unit{"box"});
        }
    };
    try {
        Unwinder unwinder{db};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
    }
    db.commit();
    EXPECT_EQ(units(), 1u);
}

} // namespace
