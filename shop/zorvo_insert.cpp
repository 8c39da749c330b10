/*
 * Inserts record as a new row of table through the table's own database and returns the new row's
 * object id.
 */
#include "shop/zorvo_insert.h"

#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_table_descriptor.h"

oid_t zorvoInsertRecord(dbTableDescriptor& table, const void* record)
{
    dbDatabase* db = table.getDatabase();
    dbAssert(db != nullptr);
    dbAnyReference ref;
    db->insertRecord(&table, &ref, record);
    return ref.getOid();
}
