/*
 * Ties a transaction to a C++ scope. The constructor counts the exceptions already in flight, and
 * the destructor rolls back unless commit ran, then runs afterRollback.
 */
#include "shop/transaction_scope.h"

#include "shop/zorvo_database.h"

#include <exception>
#include <utility>

zorvoTransactionScope::zorvoTransactionScope(zorvoDatabase& db, ScopeEnd end, std::function<void()> afterRollback)
    : m_db(db), m_end(end), m_afterRollback(std::move(afterRollback)), m_exceptionsAtStart(std::uncaught_exceptions())
{}

zorvoTransactionScope::~zorvoTransactionScope()
{
    if (m_committed)
        return;
    // When no more exceptions are in flight than at construction, the scope was left normally, and
    // rollbackOnException keeps the changes open.
    if (m_end == ScopeEnd::rollbackOnException && std::uncaught_exceptions() <= m_exceptionsAtStart)
        return;
    if (m_db.isOpen()) {
        try {
            m_db.rollback();
        } catch (...) {
            // Destructors must not throw; a failed rollback has ended the transaction too.
        }
    }
    if (m_afterRollback)
        m_afterRollback();
}

void zorvoTransactionScope::commit()
{
    // The flag is set before committing, so a commit that throws causes no second rollback in the
    // destructor.
    m_committed = true;
    m_db.commit();
}

void zorvoTransactionScope::rollback()
{
    m_db.rollback();
}
