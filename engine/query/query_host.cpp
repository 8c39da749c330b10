/*
 * Hands the query host's error reports and record lookups to the database it holds.
 */
#include "engine/query/query_host.h"

#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_table_descriptor.h"

void dbDatabaseQueryHost::handleError(int32_t code, const char* msg, int32_t arg)
{
    m_db.handleError(code, msg, arg);
}

uint8_t* dbDatabaseQueryHost::getRow(oid_t id)
{
    return reinterpret_cast<uint8_t*>(m_db.getRow(id));
}

uint8_t* dbDatabaseQueryHost::getRowOf(oid_t id, const dbTableDescriptor* table)
{
    // A null table, or an id that is no row of it, fails here.
    dbAssert(table != nullptr && m_db.isRowOf(id, table->tableId));
    return getRow(id);
}
