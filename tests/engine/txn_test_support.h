#pragma once

// A database opened through open() that records the errors it reports, the record type the transaction tests
// store, and helpers that read a table's rows back and check the file.

#include "engine/db_check.h"
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_field_descriptor.h"
#include "engine/db_index_check.h"
#include "engine/db_table_descriptor.h"
#include "engine/db_table_record.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// Stored by the transaction tests: a hashed code, a text in a T-tree, and a price.
struct TxnItem
{
    int4 code;
    const char* name;
    real8 price;

    static dbTableDescriptor descriptor;
    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_KEY(TxnItem, code, dbFieldDescriptor::hashIndexed),
                 DB_KEY(TxnItem, name, dbFieldDescriptor::treeIndexed), DB_FIELD(TxnItem, price));
    }
};

class TxnTestDatabase : public dbDatabase
{
public:
    struct Error
    {
        int code;
        std::string message;
    };

    using dbDatabase::dbDatabase;

    void handleError(int code, const char* msg, int arg) override
    {
        errors.push_back({code, msg ? msg : ""});
        if (code != 1 && code != 4 && code != 10 && code != 11)
            throw dbException(code, msg, arg);
    }

    dbHeader* writableHeader() { return header; }
    uint32_t writerActiveMark() const;
    // True while some thread waits to turn its shared lock into the exclusive one.
    bool upgradeWaiting() const;

    std::vector<Error> errors;
};

// code -> (name, price) of every row of TxnItem, walking the row list from firstRow to lastRow, and checking
// the links both ways and the count on the way. Runs inside a shared transaction of its own.
using ItemRows = std::map<int, std::pair<std::string, double>>;
ItemRows readItems(dbDatabase& db);
oid_t insertItem(dbDatabase& db, int code, const char* name, double price);
// The ids of a table's rows in list order. REQUIRES: a transaction is open.
std::vector<oid_t> rowIds(dbDatabase& db, const dbTableDescriptor& table);
// The storage checker and the index checkers of every bound table, one text per problem.
std::string checkEverything(dbDatabase& db);
// Forgets every table binding a parent process had when it forked (the child's database is a new one).
void forgetInheritedBindings();

// Runs body in a child process that ends with _exit(0), or _exit(1) on any exception. The child never returns
// into the test framework.
template <class Body> pid_t spawn(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        forgetInheritedBindings();
        try {
            body();
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    return pid;
}

// Waits for child pid; its wait status.
int waitFor(pid_t pid);
