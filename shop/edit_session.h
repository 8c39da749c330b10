#pragma once

#include <exception>

class zorvoDatabase;

// One editor flow inside the calling thread's transaction: everything written while the editor is open (the
// record, and the categories, units or tiers changed from it) becomes durable together when the flow stores it
// (commit), and is undone when the session ends any other way: the editor cancelled, a refusal that ends the
// flow, or an engine error half way (the exception goes on after the rollback). Used on the thread of the
// transaction. Not copyable.
//
//     zorvoEditSession session(database);
//     if (runEditor(...)) session.commit();      // otherwise rolled back here
class zorvoEditSession
{
public:
    explicit zorvoEditSession(zorvoDatabase& db); // db is not owned and must outlive the session
    ~zorvoEditSession();
    zorvoEditSession(const zorvoEditSession&) = delete;
    zorvoEditSession& operator=(const zorvoEditSession&) = delete;

    // Commits the transaction. A commit that throws has ended the transaction all the same; the session then does
    // nothing more.
    void commit();
    // Rolls the transaction back now (a refusal that must undo the flow's writes at once); the session goes on.
    void rollback();

private:
    zorvoDatabase& m_db;
    bool m_ended = false;
};
