#include "shop/edit_session.h"

#include "shop/zorvo_database.h"

zorvoEditSession::zorvoEditSession(zorvoDatabase& db) : m_db(db) {}

zorvoEditSession::~zorvoEditSession()
{
    if (m_ended || !m_db.isOpen())
        return;
    try {
        m_db.rollback();
    } catch (...) {
        // Destructors must not throw; a failed rollback has ended the transaction too.
    }
}

void zorvoEditSession::commit()
{
    m_ended = true;
    m_db.commit();
}

void zorvoEditSession::rollback()
{
    m_db.rollback();
}
