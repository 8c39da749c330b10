#pragma once

#include "engine/db_record.h"

#include <cstdint>

// What the query compiler and interpreter need from the database: its error handler and the stored records by id.
// dbDatabase provides both; tests and the fuzzer provide their own.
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

    // Reports an error. For codes 2, 3 and 8 it must not return (it throws dbException); for code 1 it may.
    virtual void handleError(int32_t code, const char* msg, int32_t arg) = 0;

    // The address of the live stored record with this id. REQUIRES: id is not 0. Throws dbException (code 0) for a
    // free slot, an engine object or an id outside the index.
    virtual uint8_t* getRow(oid_t id) = 0;
};

// The standard behaviour of the handler for the query codes: prints the code's text to the standard error stream,
// then throws dbException with the code, the message and the argument for codes 2, 3 and 8.
void dbStandardQueryError(int32_t code, const char* msg, int32_t arg);
