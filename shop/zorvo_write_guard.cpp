#include "shop/zorvo_write_guard.h"

#include "shop/zorvo_database.h"

zorvoWriteGuard::zorvoWriteGuard(zorvoDatabase& db) : m_db(db), m_exceptionsAtStart(std::uncaught_exceptions()) {}

zorvoWriteGuard::~zorvoWriteGuard()
{
    if (m_committed || std::uncaught_exceptions() <= m_exceptionsAtStart || !m_db.isOpen())
        return;
    try {
        m_db.rollback();
    } catch (...) {
        // The exception under way is the one to report; a failed rollback has ended the transaction too.
    }
}

void zorvoWriteGuard::commit()
{
    m_committed = true;
    m_db.commit();
}
