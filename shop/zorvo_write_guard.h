#pragma once

#include <exception>

class zorvoDatabase;

// The writes of one action inside the calling thread's transaction. When an exception leaves the guard's scope
// (an engine error half way through the writes, or any other), the whole transaction is rolled back before the
// exception goes on, so that no later commit can store half of the action. Leaving the scope normally keeps the
// changes open (the sale screen and the editors commit or roll back when the user saves or cancels); commit()
// ends the action durably. Used on the thread of the transaction. Not copyable.
//
//     zorvoWriteGuard guard(database);
//     ...inserts, updates, removals...
//     guard.commit();
class zorvoWriteGuard
{
public:
    explicit zorvoWriteGuard(zorvoDatabase& db); // db is not owned and must outlive the guard
    ~zorvoWriteGuard();
    zorvoWriteGuard(const zorvoWriteGuard&) = delete;
    zorvoWriteGuard& operator=(const zorvoWriteGuard&) = delete;

    // Commits the transaction. When the commit throws, the transaction has ended all the same (rolled back when
    // the failure came before the switch of roots), and the guard does nothing more.
    void commit();

private:
    zorvoDatabase& m_db;
    int m_exceptionsAtStart;
    bool m_committed = false;
};

// Runs action (a callable with no arguments) under a guard and commits: all of its writes become durable
// together, or, when it throws, none of them.
template <class Action> void zorvoCommitAction(zorvoDatabase& db, Action&& action)
{
    zorvoWriteGuard guard(db);
    action();
    guard.commit();
}
