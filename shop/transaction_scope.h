#pragma once

#include <functional>

class zorvoDatabase;

// How a transaction scope ends when it is left without commit().
enum class ScopeEnd {
    // An editor flow: everything written while the editor is open becomes durable together when the flow stores
    // it (commit), and is undone when the scope is left any other way: the editor cancelled, a refusal that ends
    // the flow, or an engine error half way (the exception goes on after the rollback).
    rollbackUnlessCommitted,
    // The writes of one action: when an exception leaves the scope (an engine error half way, or any other), the
    // whole transaction is rolled back before the exception goes on, so that no later commit can store half of
    // the action. Leaving normally keeps the changes open (the sale screen and the editors commit or roll back
    // when the user saves or cancels).
    rollbackOnException,
};

// The calling thread's transaction for one scope, ended by its rule when it is not committed. afterRollback, when
// given, runs after the scope's own rollback (a screen that drops what the rolled-back writes showed). Used on the
// thread of the transaction. Not copyable.
//
//     zorvoTransactionScope scope(database, ScopeEnd::rollbackUnlessCommitted);
//     if (runEditor(...)) scope.commit();      // otherwise rolled back here
class zorvoTransactionScope
{
public:
    // db is not owned and must outlive the scope.
    zorvoTransactionScope(zorvoDatabase& db, ScopeEnd end, std::function<void()> afterRollback = {});
    ~zorvoTransactionScope();
    zorvoTransactionScope(const zorvoTransactionScope&) = delete;
    zorvoTransactionScope& operator=(const zorvoTransactionScope&) = delete;

    // Commits the transaction. A commit that throws has ended the transaction all the same (rolled back when the
    // failure came before the switch of roots); the scope then does nothing more.
    void commit();
    // Rolls the transaction back now (a refusal that must undo the flow's writes at once); the scope goes on.
    void rollback();

private:
    zorvoDatabase& m_db;
    ScopeEnd m_end;
    std::function<void()> m_afterRollback;
    int m_exceptionsAtStart;
    bool m_committed = false;
};

// Runs action (a callable with no arguments) in a scope that rolls back on an exception, and commits: all of its
// writes become durable together, or, when it throws, none of them.
template <class Action> void zorvoCommitAction(zorvoDatabase& db, Action&& action)
{
    zorvoTransactionScope scope(db, ScopeEnd::rollbackOnException);
    action();
    scope.commit();
}
