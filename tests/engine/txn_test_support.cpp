/*
 * Helpers for the transaction tests: reading rows back, inserting items, checking the file and its
 * indexes, and waiting on forked children. rowIds walks a table's row list and checks its links;
 * readItems and checkEverything build on it, each inside a shared transaction of its own.
 */
#include "txn_test_support.h"

#include "engine/db_monitor.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/wait.h>

DB_REGISTER(TxnItem);

std::vector<oid_t> rowIds(dbDatabase& db, const dbTableDescriptor& table)
{
    std::vector<oid_t> ids;
    const auto* tr = reinterpret_cast<const dbTableRecord*>(db.getRow(table.tableId));
    oid_t prev = 0;
    for (oid_t id = tr->firstRow; id != 0; id = db.getRow(id)->next) {
        EXPECT_EQ(db.getRow(id)->prev, prev) << "row " << id;
        ids.push_back(id);
        prev = id;
        // Stops one past nRows so that a looped list cannot be walked forever; the count check
        // below then fails.
        if (ids.size() > size_t(tr->nRows))
            break;
    }
    EXPECT_EQ(prev, tr->lastRow);
    EXPECT_EQ(ids.size(), size_t(tr->nRows));
    return ids;
}

ItemRows readItems(dbDatabase& db)
{
    ItemRows rows;
    EXPECT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    for (oid_t id : rowIds(db, TxnItem::descriptor)) {
        TxnItem item{};
        const dbRecord* row = db.getRow(id);
        TxnItem::descriptor.columns->fetchFields(&item, row, row->size);
        // Rows that share a code overwrite each other, and the last in list order is kept.
        rows[item.code] = {item.name, item.price};
    }
    db.commit();
    return rows;
}

oid_t insertItem(dbDatabase& db, int code, const char* name, double price)
{
    TxnItem item{code, name, price};
    dbAnyReference ref;
    db.insertRecord(&TxnItem::descriptor, &ref, &item);
    return ref.getOid();
}

std::string checkEverything(dbDatabase& db)
{
    std::string text;
    for (const std::string& p : dbCheckDatabase(db))
        text += p + "\n";
    // The storage check runs first, outside any transaction. Each index is then checked against
    // the rows listed in its table.
    if (!db.beginTransaction(dbDatabase::dbSharedLock))
        return text + "no transaction\n";
    for (dbTableDescriptor* t = db.getTables(); t != nullptr; t = t->nextInDatabase) {
        const std::vector<oid_t> ids = rowIds(db, *t);
        for (dbFieldDescriptor* fd = t->hashedFields; fd != nullptr; fd = fd->nextHashed) {
            for (const std::string& p :
                 dbCheckHashIndex(db, fd->hashIndex, fd->type, fd->storedSize, fd->storedOffset, ids))
                text += std::string(t->name) + "." + fd->name + ": " + p + "\n";
        }
        for (dbFieldDescriptor* fd = t->treeFields; fd != nullptr; fd = fd->nextTree) {
            for (const std::string& p :
                 dbCheckTreeIndex(db, fd->treeIndex, fd->type, fd->storedSize, fd->byteCompare, fd->storedOffset, ids))
                text += std::string(t->name) + "." + fd->name + ": " + p + "\n";
        }
    }
    db.commit();
    return text;
}

void forgetInheritedBindings()
{
    for (dbTableDescriptor* t = dbTableDescriptor::firstDescriptor; t != nullptr; t = t->nextDescriptor) {
        // A forked child opens its own database, so the parent's table id, chain link and
        // non-fixed database pointer are cleared before any table is bound again.
        t->tableId = 0;
        t->nextInDatabase = nullptr;
        if (!t->fixedDatabase)
            t->database = nullptr;
    }
}

int waitFor(pid_t pid)
{
    int status = 0;
    // Retries only when a signal interrupted the wait; any other failure ends the loop.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

uint32_t TxnTestDatabase::writerActiveMark() const
{
    // 0 when no monitor is attached.
    return monitor != nullptr ? monitor->writerActive : 0;
}

bool TxnTestDatabase::upgradeWaiting() const
{
    return monitor != nullptr && monitor->upgradingProcess != 0;
}
