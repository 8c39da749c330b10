#pragma once

#include "engine/db_record.h"

#include <cstdint>

class dbDatabase;
class dbTableDescriptor;

// What the query compiler and interpreter need from the database: its error handler and the stored records by id.
// dbDatabaseQueryHost gives them from an open database; tests and the fuzzer provide their own.
class dbQueryHost
{
public:
    // Error codes of the handler that the query code raises.
    enum ErrorCode : int32_t {
        queryError = 1,      // prints "%s in position %d\n" and returns
        arithmeticError = 2, // prints "%s\n" and throws
        indexOutOfRange = 3, // prints "Index %d is out of range\n" and throws
        nullReference = 8,   // prints "Null object reference is accessed\n" and throws
    };

    virtual ~dbQueryHost() = default;

    // Reports an error. For code 1 it returns (or throws); for the run-time codes 2, 3 and 8 the interpreter
    // throws dbException(code, msg, arg) itself when the handler returns.
    virtual void handleError(int32_t code, const char* msg, int32_t arg) = 0;

    // The address of the live stored record with this id. REQUIRES: id is not 0. Throws dbException (code 0) for a
    // free slot, an engine object or an id outside the index.
    virtual uint8_t* getRow(oid_t id) = 0;
    // The same for a record reached through a reference into `table`: an id that is no row of that table is
    // as dead as a free one. Hosts without tables take any live record.
    virtual uint8_t* getRowOf(oid_t id, const dbTableDescriptor* table)
    {
        (void)table;
        return getRow(id);
    }
};

// The query host of a database: its virtual error handler and its records. Holds the database, not owned; used on
// the thread whose transaction the evaluation runs in.
class dbDatabaseQueryHost : public dbQueryHost
{
public:
    explicit dbDatabaseQueryHost(dbDatabase& db) : m_db(db) {}

    void handleError(int32_t code, const char* msg, int32_t arg) override;
    uint8_t* getRow(oid_t id) override;
    uint8_t* getRowOf(oid_t id, const dbTableDescriptor* table) override;

private:
    dbDatabase& m_db;
};
