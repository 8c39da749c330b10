#pragma once

#include "engine/db_database_thread_context.h"
#include "engine/db_header.h"
#include "engine/db_record.h"
#include "engine/db_reference.h"
#include "engine/file_ops.h"
#include "engine/mapped_file.h"
#include "engine/sync_posix.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class dbFieldDescriptor;
class dbFileOps;
class dbTableDescriptor;
struct dbMonitor;

// One database: its data file, mapped whole, and the storage state of the process that has it open.
//
// Every object of the file is named by an object id; the object index maps each id to the object's offset plus
// its kind. The header holds two roots, each with a copy of the index: the one currentRoot names is committed,
// the other is the working copy of the open transaction. An object still shared with the committed state is
// copied before it changes (getWritableRecord, getWritableObject, resizeRecord), and its old space stays marked
// in the space bitmap until commit, so the committed state stays whole on disk. The bitmap pages are objects
// too (ids 2 to 8193) and are copied on write like any other.
//
// Pointers into the mapping stay valid while the file grows (the mapping never moves) but not across a
// change of the object they point to: a copy on write moves it.
//
// Opened with open(), the database is shared by the threads that attach to it and by other processes that
// open the same file: each thread works inside one transaction at a time (db_transaction.cpp), readers
// holding the shared lock, one writer the exclusive one, and every change happens inside the writer's
// exclusive transaction. Opened with openFile() alone (storage tests), there are no locks and one thread.
class dbDatabase
{
public:
    // How the database is opened: read-only, or for changes; the concurrent kinds share the file with other
    // processes that change it.
    enum dbAccessType {
        dbReadOnly = 0,
        dbAllAccess = 1,
        dbConcurrentRead = 2,
        dbConcurrentUpdate = 3,
    };

    static constexpr size_t dbDefaultInitDatabaseSize = 1024 * 1024;
    static constexpr size_t dbDefaultExtensionQuantum = 4 * 1024 * 1024;
    static constexpr size_t dbDefaultInitIndexSize = 64 * 1024;

    // Sizes in bytes, except the index size in entries. A 0 initial size means 1 MB.
    explicit dbDatabase(dbAccessType type = dbAllAccess, size_t dbInitSize = dbDefaultInitDatabaseSize,
                        size_t dbExtensionQuantum = dbDefaultExtensionQuantum,
                        size_t dbInitIndexSize = dbDefaultInitIndexSize, int nThreads = 1);
    dbDatabase(const dbDatabase&) = delete;
    dbDatabase& operator=(const dbDatabase&) = delete;

    // Prints the code's message to stderr and, for most codes, throws dbException(code, msg, arg); the table is
    // in db_errors.cpp. Overridden by tests to record errors.
    virtual void handleError(int code, const char* msg = nullptr, int arg = 0);
    // What handleError prints for code (as printed: most texts end with a line end), empty for a code that prints
    // nothing; and whether it throws after. For an override that says the error elsewhere.
    static std::string errorText(int code, const char* msg = nullptr, int arg = 0);
    static bool errorThrows(int code);
    virtual ~dbDatabase();

    // Opens the data file through ops (nullptr: the real file system), creating and laying it out when it is
    // missing or empty (see layOutMissingFileOnly), and leaves the storage ready for changes as a transaction start
    // does. A dirty file is recovered to its committed state. A file that is not a database, or whose header, roots,
    // index, free list or bitmap page entries are damaged or lie outside the file, is refused. Returns false after
    // reporting code 4 through handleError; nothing stays open then.
    // REQUIRES: the database is not open. ops, when given, must outlive the database's use of the file.
    bool openFile(const char* fileName, dbFileOps* ops = nullptr);
    // Closes the file. With no uncommitted change the file is flushed and marked clean first; otherwise it
    // stays dirty, so the next open recovers the committed state. Throws code 5 when a flush fails.
    void closeFile();
    bool isFileOpen() const { return file && file->isOpen(); }

    // Why the last open or openFile failed; cleared when one begins.
    struct dbOpenFailure
    {
        // The file is there but is no sound database: not one at all, or a header, size, root or index the
        // open refuses; with layOutMissingFileOnly also an existing file that would be laid out anew.
        bool refusedContents = false;
        // Otherwise the system's error number of the step that failed, when the system gave one (else 0).
        int systemError = 0;
        // A stored table has rows in a layout the program cannot convert them from (a field whose type changed
        // beyond conversion, or one dropped without column removal): open threw code 0 for it, not for damage.
        bool unconvertibleTable = false;
        // Another process had the database open when this open began (this one joined it).
        bool othersHadItOpen = false;
        // A process of another build, whose shared state has another layout, has the database open: nothing was
        // changed.
        bool otherVersion = false;
        // The data file may be written, but a kernel object of it belongs to another account and may not be
        // opened (a program of that account has the file open, or left the object): nothing was made or changed.
        bool otherAccount = false;
        // With systemError: the side file whose call failed, or the folder it could not be made in (empty: the
        // data file's own call failed).
        std::string objectPath;

        // Which refusal around the data file's rights, its folder and its side files this was, for words that name
        // the cause and the fix; none for every other failure (the fields above say those).
        enum class Cause {
            none,
            mayNotWrite,      // this account may not write the data file, nor make it where it is missing
            openFolder,       // objectPath: a folder that lets an account which may not write the data file rename
                              // its entries, without the sticky bit
            strangerSideFile, // objectPath: a side file made by an account (owner) that may not write the data file
            openSideFile,     // objectPath: a side file that lets in an account which may not write the data file
            narrowedSideFile, // objectPath: a side file of a writer (owner) whose bits predate a widened data file
            replacedSideFile, // objectPath: another file put under a side file's name while programs run (ESTALE)
            detachedStartup,  // a program is attached through a start-up file no longer in place
            otherName,        // a program has the data file open under another name (otherName, when found)
            noRoom,           // objectPath: a side file the disk has no room for (roomNeededKB)
            otherVersion,     // as otherVersion
            otherAccount,     // as otherAccount
        };
        Cause cause = Cause::none;
        // For strangerSideFile and narrowedSideFile: the side file's owner, and its account name as the system
        // gives it (raw bytes; "uid N" where it has none).
        uid_t owner = uid_t(-1);
        std::string ownerName;
        // For noRoom: the room the side files need, in KB.
        size_t roomNeededKB = 0;
        // For otherName: another name of the data file in its folder (empty when none is there).
        std::string otherName;
    };
    const dbOpenFailure& openFailure() const { return lastOpenFailure; }
    // When set, an existing data file that holds no database yet (empty, only zeros, a layout a crash cut
    // short) is refused as invalid contents and left as it is, rather than laid out as a new database; a
    // missing file is still created. For a caller that can restore the file from elsewhere, for which such a
    // file is a damaged one.
    void layOutMissingFileOnly(bool enabled) { missingFileOnly = enabled; }
    // When set, an open that fails while this process is the first to open the file keeps holding the start-up
    // lock, as keepOthersFromOpening does, so that the caller judges and mends the file before any other process
    // opens it; letOthersOpen() or the next open lets go.
    void holdStartupLockOnFailure(bool enabled) { startupHeldOnFailure = enabled; }
    // Whether this process holds the start-up lock while the database is not open.
    bool holdsStartupLock() const { return holdingStartup && !opened; }

    // Object access. An id that lies outside the working index, is free, of another kind, or names space
    // outside the file throws dbException code 0: ids come from stored references and callers.

    // The live record `id`. Its bytes lie inside the mapping.
    dbRecord* getRow(oid_t id);
    // The live internal object `id` of that kind, for reading.
    char* getObject(oid_t id, dbObjectKind kind);
    // The raw working index entry of `id` (free entries have bit 31 set). Throws code 0 outside the index.
    uint32_t indexEntry(oid_t id) const;

    // The record, for change: first copied to new space when the committed state still uses it.
    dbRecord* getWritableRecord(oid_t id);
    // The same for an internal object (any kind but a record), sized by its kind.
    char* getWritableObject(oid_t id);
    // Room for record `id` at newSize bytes (REQUIRES: at least the 12-byte header). Returns the record with
    // size set and next and prev kept; the rest is the caller's to write. When the record moves, its old
    // bytes stay readable until the next allocation.
    dbRecord* resizeRecord(oid_t id, size_t newSize);

    // A new id whose entry is new, unwritten space of the kind's size. REQUIRES: kind is not a record.
    oid_t createObject(dbObjectKind kind);
    // Frees internal object `id` (space held for commit when the committed state uses it) and its id.
    void freeObject(oid_t id);
    // n consecutive new ids; a single id comes from the free list when it holds one (the last freed first).
    oid_t allocateId(int n = 1);
    // Puts ids id .. id + n - 1 on the free list.
    void freeId(oid_t id, int n = 1);
    // Points the working entry of `id` (from allocateId) at space from allocate(), with the object's kind: how a
    // new record or a page of a set of consecutive ids gets its place. REQUIRES: pos inside the file.
    void setObjectEntry(oid_t id, offs_t pos, dbObjectKind kind);

    // File offset of new space of `size` bytes (rounded up to 16; a multiple of 4,096 stays page-aligned).
    // With an id, the object's first `size` bytes are copied there and its entry points at it, kind kept.
    // May grow the file. Throws code 6 when no bitmap slot is left, code 5 when the file cannot grow.
    offs_t allocate(size_t size, oid_t id = 0);
    // Clears the space's bitmap bits at once. REQUIRES: pos a non-zero multiple of 16.
    void deallocate(offs_t pos, size_t size);
    // Makes working copies of the bitmap pages covering the space, which commit frees.
    void holdOldSpace(offs_t pos, size_t size);
    // Grows the file to at least `size` bytes (at least doubling it). Throws code 5 on failure.
    void extend(size_t size);
    // Marks the file dirty (flushed to disk before any change can reach it) and the transaction modified.
    // Throws code 12 on a read-only database, code 5 when the flush fails, and dbException::changesRefused once
    // changes are refused (stopChanges).
    void setDirty();
    // Throws dbException::changesRefused once changes are refused, here or by another process (stopChanges).
    void checkChangesAllowed();
    // Begins the exclusive transaction of an insert, update or removal: code 4 when it cannot begin, then
    // checkChangesAllowed.
    void beginChange();
    // Rebuilds the working root and index from the committed ones (after an unclean close).
    void recover();
    // Space of the file written outside the transaction's own new objects and index pages (a link set in
    // place): the next commit writes it back with them.
    void noteWritten(uint64_t pos, uint64_t size);

    // Makes the calling thread's changes durable: the data, then the switch of currentRoot, reach the disk
    // (see db_commit.cpp), and ends its transaction (its cursors are emptied, its lock released). With no
    // change it only ends the transaction. A failed flush throws code 5: when it fails before the switch, the
    // transaction is rolled back first; after it, the file holds the old or the new state and this process
    // goes on from the new one. Either way the transaction has ended.
    void commit();
    // Throws away the calling thread's changes and ends its transaction; the space it allocated is free again.
    void rollback();

    // Transactions (db_transaction.cpp). What a thread asks for when it begins one.
    enum dbLockType {
        dbSharedLock,           // reading
        dbExclusiveLock,        // changing
        dbExclusiveLockNoRemap, // changing, the file already mapped as it is now
    };
    // Takes the lock the mode needs unless the calling thread holds it, waiting without a time limit; maps
    // the file again when another process grew it and sets up the index pointers. Taking the exclusive lock
    // after a writer died mid-transaction rebuilds the working state from the committed one first. Asking
    // for the exclusive lock while holding the shared one upgrades it; when another thread is already
    // upgrading, throws code 7 and keeps the shared lock. A wait given up (dbLockWaitScope) throws code 7
    // too, unreported, and ends the transaction, in which nothing was written yet. Returns false when the file
    // could not be mapped (reported with code 4 or 5; the transaction has ended), and during an open whose wait
    // was given up. REQUIRES: the thread is attached.
    bool beginTransaction(dbLockType type);
    // Empties the thread's cursors and releases its locks. Changes are kept in the working state.
    void endTransaction(dbDatabaseThreadContext* ctx);
    // Maps the growth another process made. False after reporting code 5.
    bool remap();
    // Clears the next link of a table's last row where an uncommitted insert left it (a link made in place, see
    // db_rows.cpp): one that names no live row, or a row whose prev does not name the last row back. False, with
    // nothing written, on damage no crash leaves: the Metatable's list or a table's last row that is not sound.
    bool cutRowLists();
    // Code 0 unless `row` may stand at the first end (first) or the last end of table tableId's row list: a live
    // row of the table whose prev (next) is 0, not record 1, no end of another table and, for a user table, not a
    // table record. REQUIRES: a transaction (see isRowOf).
    void checkListEnd(oid_t tableId, oid_t row, bool first);
    // Code 0: a walk found table tableId's row list wrong (its count, a link or its end). No row is linked into or
    // out of that list for the rest of the calling thread's transaction.
    [[noreturn]] void rowListWrong(oid_t tableId);
    // The calling thread's cursors that stand on record id: after a removal they lose it, after a change
    // they fetch it again.
    void refreshCursors(oid_t id, bool removed);

    // Lifecycle (db_open.cpp). Opens the database named `name`: the data file fileName, or "<name>.zor" in
    // the working directory when null, created and laid out when missing. The first process to open it sets
    // up the shared state and recovers a file left dirty; every process binds the registered tables to
    // their stored definitions, converting or creating them (the first process only; others need equal
    // definitions). Returns false after reporting code 4 (or 5); nothing stays open or locked then.
    // Conversion of an incompatible stored field throws dbException code 0 out of open (nothing stays open)
    // and sets openFailure().unconvertibleTable.
    // waitLockTimeout is kept for the caller; lock waits have no time limit, but one given up under a
    // dbLockWaitScope fails the open without a report. commitDelay must be 0.
    bool open(const char* name, const char* fileName = nullptr, unsigned waitLockTimeout = kInfiniteWait,
              unsigned commitDelay = 0);
    // Commits the calling thread's changes, releases every lock and kernel object and unbinds the tables.
    void close();
    bool isOpen() const { return opened; }
    // True when no other process has the database open now. False when it is not open.
    bool isOnlyProcess() { return opened && startupMutex.isLastUser(); }
    // Holds the start-up lock, so that no other process can open the database (its open waits) until
    // letOthersOpen() or close(): how a restore replaces the data file with no process in it. Only while no
    // other process has the database open: otherwise nothing is held and it returns false. When the database
    // is not open, fileName names the data file an open would use, and an open of that file goes on under the
    // lock without letting go of it. A holder that dies lets go.
    bool keepOthersFromOpening(const char* fileName = nullptr);
    void letOthersOpen();
    // Lets schema loading drop stored columns that the application no longer describes.
    void allowColumnRemoval(bool enabled) { columnRemovalAllowed = enabled; }
    // The file system under the next open (tests): not owned, must outlive the database's use of the file.
    void setFileOps(dbFileOps* ops) { fileOps = ops; }
    // Creates the calling thread's context when it has none; open attaches the opening thread.
    void attachThread();
    enum dbDetachFlags {
        dbCommitOnDetach = 1,
        dbDestroyContextOnDetach = 2,
    };
    // flags: dbCommitOnDetach commits, otherwise the thread's changes are rolled back; with
    // dbDestroyContextOnDetach the context is freed.
    void detachThread(int flags = dbCommitOnDetach | dbDestroyContextOnDetach);
    // The calling thread's context, or nullptr when it is not attached.
    dbDatabaseThreadContext* getThreadContext() const { return threadContext.get(); }
    // Binds every registered table; true when all are bound. mayChange: the schema may be written.
    bool loadSchema(bool mayChange);
    // Removes every row of the table with its index entries, inside the exclusive transaction.
    void deleteAllRows(dbTableDescriptor* table);
    // The bound table that is desc or was cloned from it, or nullptr.
    dbTableDescriptor* findTable(dbTableDescriptor* desc) const;
    // Binds desc to the stored table record tableId. REQUIRES: desc not bound.
    void linkTable(dbTableDescriptor* desc, oid_t tableId);
    // The first bound table (linked by nextInDatabase).
    dbTableDescriptor* getTables() const { return tables; }

    // Records and row lists (db_rows.cpp). Every one runs in the exclusive transaction (begun here for
    // insert and update; the caller's for remove and the row operations).
    // A new record of `size` bytes appended to the table's row list; returns its id. Code 0, with nothing written,
    // unless the table is empty or its last row ends its list alone: a live row with no next, not record 1, a
    // table record only for the Metatable, and no end of another table.
    oid_t newRow(oid_t tableId, size_t size);
    // Unlinks record id from the table's row list and frees its space and id. Code 0, with nothing written, when
    // a neighbour does not name the row back or an end of the row is not the table's.
    void freeRow(oid_t tableId, oid_t id);
    // Stores the application record as a new row of the table with its index entries; its id goes to ref.
    // REQUIRES: the database is open (else dbException code 0).
    void insertRecord(dbTableDescriptor* table, dbAnyReference* ref, const void* record);
    // Rewrites record id from the application record, keeping the changed indexed fields' entries in step.
    void updateRecord(oid_t id, dbTableDescriptor* table, const void* record);
    // Removes record id with its index entries.
    void removeRecord(dbTableDescriptor* table, oid_t id);
    // Code 0 unless record id is a row of the table that its list lets go (see freeRow). Changes nothing.
    // REQUIRES: the exclusive transaction.
    void checkRemovable(dbTableDescriptor* table, oid_t id);

    // Which table a row belongs to (db_row_tables.cpp). Whether id names a live row of the table whose stored
    // definition is record tableId (a bound table's tableId), as the calling thread's transaction sees it:
    // false for 0, an id outside the index, a free id, an internal object and a row of another table. A row
    // not asked about since the open (or another process's commit) is followed along its list to the end
    // once. REQUIRES: the calling thread is inside a transaction (or the file was opened by openFile alone).
    bool isRowOf(oid_t id, oid_t tableId);
    // What is known of id's table without following any list: its table record, or 0 when not known.
    oid_t knownTableOfRow(oid_t id) const;

    // The mapping and what the consistency checker reads. Valid while the file is open.
    char* getBase() const { return baseAddr; }
    size_t getMappedSize() const { return file ? file->getSize() : 0; }
    const dbHeader* getHeader() const { return header; }
    oid_t getWorkingIndexUsed() const { return workingIndexUsed; }
    oid_t getCommittedIndexUsed() const { return committedIndexUsed; }
    size_t getPendingAllocationCount() const { return pendingAllocations.size(); }
    bool isModified() const { return modified; }
    // Whether an entry of index page `page` (ids page * 1,024 ..) changed in this transaction.
    bool isIndexPageDirty(uint32_t page) const;
    // Writes the bitmap pages this transaction copied, kept in memory until commit, to their space in the file,
    // so that the mapping shows the working state whole. The state itself does not change.
    void writeBitmapCopies() const;

    // ---- Selects: filling cursors from queries (db_select.cpp) ----
    // Fills the cursor's selection with the records of its table that the query selects, in the query's order;
    // the cursor has just been reset. A query that does not compile is reported (code 1) and selects nothing,
    // without a transaction. Run-time errors of the condition throw; what was added stays. Compiles the query
    // when it is not compiled for this table and schema version. Throws code 0 when the database is not open.
    void select(class dbAnyCursor* cursor, class dbQuery& query);
    // The select of the cursor's whole table: all-rows mode, first and last row and count as they are now.
    void selectAll(class dbAnyCursor* cursor);
    // ---- end of selects ----

protected:
    // The storage state and its helpers, for the transaction and record code built on them.
    struct dbPendingAllocation
    {
        offs_t pos;
        offs_t size;
    };
    struct dbScanPosition
    {
        uint32_t page;    // bitmap page id
        uint32_t byte;    // byte in that page
        uint64_t quantum; // where the object starts, in 16-byte quanta from the start of the file
    };
    class dbPendingGuard;

    // Reports through handleError and throws even when an override returned.
    [[noreturn]] void fatalError(int code, const char* msg = nullptr, int arg = 0);

    // db_transaction.cpp
    // A transaction lock was not had: on an open database whose wait was given up (dbLockWaitScope), ends the
    // transaction and throws code 7; else false.
    [[nodiscard]] bool lockRefused(dbDatabaseThreadContext* ctx);
    // Take the calling thread's transaction lock; false when the wait was given up (dbLockWaitScope).
    bool takeShared(dbDatabaseThreadContext* ctx);
    bool writerDiedBeforeReader();
    bool repairForReader(dbDatabaseThreadContext* ctx);
    bool takeExclusive(dbDatabaseThreadContext* ctx);
    void startWriting(dbDatabaseThreadContext* ctx);
    void recoverFromDeadWriter();
    // Code 0 (dbException::changesRefused): a recovery, a rollback or a failed commit met damage and could not cut
    // the links an uncommitted insert made. Every later change is refused (the same from setDirty) in this process
    // until the file is closed, and in every process that shares the monitor until the last one closes; reads go
    // on. Called with the write lock held, so that the mark is there before any other writer can begin.
    [[noreturn]] void stopChanges();
    // The marks of stopChanges, without the throw: for a caller that lets go of the write lock first.
    void markChangesRefused();
    void clearAllDirtyPages();
    void commitFile();
    void countCommit();
    void rollbackFile();

    // db_open.cpp
    bool initializeShared();
    bool joinShared();
    void closeKernelObjects(bool keepStartupLock = false);
    bool failOpenCleanly(const char* msg);
    bool failOpenWithErrno(const char* msg);
    // The start-up lock of the data file kernelBase names (dbStartupMutex::initialize).
    dbStartupMutex::Result initializeStartup();
    // Code 4 with the errno, and true, when this account may not write the data file (nor make it where it is
    // missing).
    bool refuseWhenMayNotWrite();
    // Code 4 (systemError EPERM, objectPath the folder) when the data file's folder lets an account that may not
    // write the data file remove or rename its entries; false when it does not.
    bool refuseOpenFolder();
    // Stamps the older builds' monitor name under /dev/shm so that their starts stop (db_open.cpp).
    void placeOlderBuildsFence();
    // At the last close, removes the older builds' objects under /dev/shm that this account made (db_open.cpp).
    void removeOlderBuildsObjects();
    // Gives the side files the bits, group and ACL of the data file this open has made.
    void grantFileAccess();
    // Code 4: a process of another build has the database open (dbOpenFailure::otherVersion).
    bool refuseOtherVersion();
    // Code 4: a kernel object of another account cannot be opened (dbOpenFailure::otherAccount).
    bool refuseOtherAccount();
    // Code 4: a program is attached to the data file through a start-up file no longer in place
    // (dbOpenFailure::othersHadItOpen).
    bool refuseInUse();
    // Code 4: a joiner found another file under a side file's name than the first process laid out
    // (dbOpenFailure::objectPath names it, systemError ESTALE).
    bool refuseReplaced(const std::string& sideFile);
    // A side file could not be opened or made (errno and dbLastObjectFailure set): code 4 naming it.
    bool failOpenOnObject(const char* msg);
    // Opens the context's transaction locks on the lock file; code 5 when they cannot be opened.
    void openTransactionLocks(dbDatabaseThreadContext* ctx);
    void unbindTables();
    void freeThreadContexts();

    // db_schema.cpp
    void createMetatable();
    bool bindTable(dbTableDescriptor* desc, size_t& searchPos, bool mayChange);
    void convertTable(dbTableDescriptor* desc, oid_t tableId, const std::vector<oid_t>& rows);
    void rewriteTableRecord(dbTableDescriptor* desc, oid_t tableId);
    void addTable(dbTableDescriptor* desc);
    // Sets openFailure().refusedContents and reports code 4; false.
    bool refuseDamagedTable();
    // The table's rows in list order (checkedRows) when its list is whole and every index its table record names
    // holds exactly them (storedIndexesHold); false otherwise. Only reads.
    bool checkRowsAndIndexes(oid_t tableId, std::vector<oid_t>& rows);
    // Whether every index the table record names holds exactly `rows`, each once (dbHashIndexHoldsExactly and
    // dbTreeIndexHoldsExactly: no key is read, so a layout the open is about to refuse as unconvertible plays no part).
    bool storedIndexesHold(oid_t tableId, const std::vector<oid_t>& rows);
    // False when a table whose list holds no row (firstRow and lastRow 0) has an index that holds an entry: a list
    // whose ends were cleared, which would read as an empty table while its indexes still serve its rows.
    bool emptyListsHaveEmptyIndexes();
    // Whether a field of the table asks for an index the table does not have yet.
    bool lacksAnIndex(const dbTableDescriptor* desc);
    // False when the indexes asked for differ from those stored and this process may not change them.
    bool indexChangesAllowed(const dbTableDescriptor* desc, bool mayChange);
    // REQUIRES: rows are the table's checked rows when an index is missing (checkRowsAndIndexes).
    void alterIndexes(dbTableDescriptor* desc, const std::vector<oid_t>& rows);
    void storeIndexIds(dbTableDescriptor* desc);

    // db_row_tables.cpp
    struct dbRowTableChange
    {
        oid_t id;
        uint16_t number; // what the map held before
    };
    uint16_t learnTableOf(oid_t id);
    void learnBeside(oid_t from, bool forward);
    void giveRowTablePages(oid_t first, oid_t last);
    uint16_t tableNumber(oid_t tableId);
    const dbRecord* liveRowAt(oid_t id) const;
    static constexpr oid_t kClaimedTwice = ~oid_t(0); // no id: the file cannot index that many
    oid_t tableAtEnd(oid_t row, bool first) const;
    // Row id now belongs to table record tableId (0: to none). Journalled; nothing while the map is unknown.
    void setRowTable(oid_t id, oid_t tableId);
    void forgetRowTables();
    void clearRowTables(); // REQUIRES: rowTableMutex held
    void undoRowTableChanges();
    void keepRowTableChanges();
    // At the start of a transaction: forgets the map when another process has ended a transaction since.
    void followOtherProcesses();
    // This process moved the monitor's count from before to after by its own commit or rollback.
    void countOwnTransactionEnd(uint32_t before, uint32_t after);

    // db_rows.cpp
    void checkUnlinkable(oid_t tableId, oid_t id);
    // Code 0 when a walk of the calling thread's transaction found the table's row list wrong (rowListWrong).
    void checkListNotFoundWrong(oid_t tableId) const;
    // The table records, in the Metatable's list order, that list checked: code 0 when it does not run from
    // firstRow to lastRow in nRows live table records that name each other back. Kept until the working state
    // may change underneath (forgetTableRecords); empty while record 1 is no Metatable.
    const std::vector<oid_t>& tableRecords();
    bool readTableRecords();
    bool isTableRecord(oid_t id) const; // REQUIRES: tableRecords() read
    void forgetTableRecords();
    // Code 0, with nothing written, unless a row may be linked after the table's last row (see newRow).
    void checkAppendable(oid_t tableId)
    {
        if (tableId != lastAppendable)
            checkAppendableTable(tableId);
    }
    void checkAppendableTable(oid_t tableId);
    // newRow once checkAppendable has passed.
    oid_t appendRow(oid_t tableId, size_t size);
    // The table's rows in list order, the whole list checked: its ends (checkListEnd), every prev link, and
    // nRows rows from firstRow to lastRow; code 0 otherwise.
    std::vector<oid_t> checkedRows(oid_t tableId);
    // Whether any id past the reserved ones is in use.
    bool hasLiveUserIds() const;
    void insertIntoIndexes(dbTableDescriptor* table, oid_t id, size_t nRows, bool changedOnly);
    void removeFromIndexes(dbTableDescriptor* table, oid_t id, bool changedOnly);

    // db_layout.cpp
    void computeNewFileSizes();
    void clearDirtyPagesForOpen(uint32_t capacity);
    bool layOutNewFile();
    bool isNewFile() const;
    const char* validateFile() const;
    const char* validateRoot(const dbRoot& root) const;
    const char* validateIndex(const dbRoot& root) const;
    bool recordInside(offs_t pos) const;
    void setIndexPointers();
    void resetAllocator();
    bool failOpen(const char* msg);
    bool refuseContents(const char* msg);
    bool failOpenWithError(const char* msg, int systemError);
    bool fileExists(const char* fileName, dbFileOps* ops, bool& empty);
    void releaseFile();

    // db_storage.cpp
    uint32_t& workingEntry(oid_t id);
    uint32_t committedEntry(oid_t id) const;
    bool isShared(oid_t id) const;
    void markIndexPage(oid_t id);
    size_t objectSize(uint32_t entry) const;
    void checkObjectBounds(offs_t pos, size_t size) const;
    void growWorkingIndex(int n);

    // db_commit.cpp
    void clearDirtyPages(oid_t used);
    bool isIndexPageUnflushed(uint32_t page) const;
    void markUnflushedPage(uint32_t page);
    void markUnflushedPages(uint32_t firstPage, uint32_t endPage);
    void clearUnflushedPages(uint32_t endPage);
    void keepDirtyPagesUnflushed(oid_t used);
    void collectCommitRanges(std::vector<dbFlushRange>& ranges);
    void freeReplacedVersions();
    void prepareWorkingRoot(int c, bool grown);
    void writeThroughFile(size_t offset, const void* data, size_t length) const;
    void finishSwitch();

    // db_allocator.cpp
    uint8_t* getWritableBitmapPage(uint32_t pageId);
    const uint8_t* getBitmapPage(uint32_t pageId);
    bool overlapsPending(uint64_t pos, uint64_t size) const;
    void setBits(uint64_t pos, uint64_t size, bool used);
    bool scanPages(dbScanPosition& found, uint32_t firstPage, uint32_t lastPage, uint32_t firstByte, uint32_t needed,
                   bool wholePages, bool withinPage = false);
    bool scanPage(dbScanPosition& found, uint32_t pageId, uint32_t i, uint64_t& hole, uint32_t needed, bool wholePages,
                  bool& steppedOverPending);
    uint64_t trailingHole(uint32_t pageId, bool wholePages);
    bool freeAfterLastSmall(dbScanPosition& found, uint32_t needed);
    offs_t allocateAtEnd(size_t size, oid_t id);
    void addBitmapPages(uint32_t first, uint32_t pages, uint64_t pagesPos);
    void copyObjectTo(oid_t id, offs_t pos, size_t size);
    uint8_t* newBitmapCopy(uint32_t pageId);
    void releaseBitmapCopies();

    dbAccessType accessType;
    size_t initSize;
    size_t extensionQuantum;
    size_t initIndexSize;
    int nThreads;

    std::unique_ptr<dbMappedFile> file;
    char* baseAddr = nullptr;
    dbHeader* header = nullptr;
    uint32_t* index[2] = {nullptr, nullptr}; // the copies of the roots 0 and 1
    uint32_t* workingIndex = nullptr;
    oid_t workingIndexUsed = 0;
    oid_t committedIndexUsed = 0;

    uint32_t smallScanPage = kFirstBitmapId;
    uint32_t smallScanByte = 0;
    uint64_t lastSmallEnd = 0; // where the transaction's last small object ends; 0 before the first
    uint32_t pageScanPage = kFirstBitmapId;
    uint32_t pageScanByte = 0;
    std::unique_ptr<int32_t[]> maxHole; // kFirstUserId entries, indexed by bitmap page id
    std::vector<dbPendingAllocation> pendingAllocations;
    // Bitmap pages this transaction copied, in order: new space in their regions needs no further copy.
    std::vector<uint32_t> copiedBitmapPages;
    // Their contents, kept in memory until commit writes them to their space in the file (indexed by page id,
    // nullptr where none): writing a copy through the mapping would cost a write fault on each, and a
    // write-protection when the commit writes it back. bitmapCopyBuffers holds the memory, in use first.
    std::unique_ptr<uint8_t*[]> bitmapCopy;
    std::vector<uint32_t> bitmapCopyIds;
    std::vector<std::unique_ptr<uint8_t[]>> bitmapCopyBuffers;
    int64_t allocatedBytes = 0;
    bool modified = false;
    // A commit switched currentRoot but could not flush it: see commit().
    bool switchPending = false;
    bool switchGrown = false;
    bool freeingReplacedVersions = false;
    bool changesRefused = false; // see stopChanges

    oid_t recordUnderUpdate = 0;
    size_t fileSizeLimit = 0;
    uint32_t mappingGeneration = 0;

    // One bit per page of 1,024 index entries changed in the working index: in the monitor once open() has
    // run, so that a writer in any process sees the bits; a map of our own under openFile() alone.
    std::unique_ptr<uint32_t[]> dirtyPageMap;
    uint32_t* dirtyPages = nullptr;
    // One bit per page of the working index copy written since that copy was last flushed (pages copied
    // after a switch, restored by a rollback, rebuilt by recovery), beside the pages in dirtyPages: the next
    // commit writes them back. Shared like dirtyPages.
    std::unique_ptr<uint32_t[]> unflushedPageMap;
    uint32_t* unflushedPages = nullptr;
    // Space written since the last commit's first flush: new objects, their bitmap pages, links set in place.
    // Page-aligned; kept sorted and merged now and then, so that a long load stays a short list.
    std::vector<dbFlushRange> writtenRanges;
    size_t writtenRangesMergeAt = 64;
    std::vector<dbFlushRange> commitRanges; // step 2's list, kept for its capacity

    // Transactions and the shared state: see db_transaction.cpp.
    dbFileOps* fileOps = nullptr;
    std::string databaseName;
    std::string dataFileName;
    std::string kernelBase;      // the data file's full path, the base of every side file's name
    dbObjectAccess kernelAccess; // the data file's bits, group and ACL, for the objects that hold its state
    std::pair<dev_t, ino_t> lockFileId{0, 0}; // the lock file found at the open, which every thread locks
    unsigned waitLockTimeout = kInfiniteWait;
    bool opened = false;
    bool columnRemovalAllowed = false;
    bool missingFileOnly = false;
    bool startupHeldOnFailure = false;
    dbOpenFailure lastOpenFailure;
    dbStartupMutex startupMutex;
    bool holdingStartup = false; // this process sets the shared state up: others wait
    dbSharedBlock monitorBlock;
    dbSharedSection monitorSection;
    dbMonitor* monitor = nullptr; // in monitorBlock; nullptr unless open() made it
    dbThreadContext<dbDatabaseThreadContext> threadContext;
    dbMutex threadContextListMutex;
    dbMutex mappingMutex; // the mapping and index pointers, which this process's readers set up
    dbDatabaseThreadContext* threadContexts = nullptr; // linked by nextContext; owned
    dbTableDescriptor* tables = nullptr;               // bound tables, linked by nextInDatabase

    // The table of every row (db_row_tables.cpp): by id, a table number, 0 while not known; by number, the
    // table record's id (tableOfNumber[0] is 0). Reserved for the largest index once, so that it never moves
    // under a reader.
    static constexpr uint16_t kMaxTableNumbers = 4096;
    static constexpr size_t kRowTableCapacity = kMaxFileSize / 2 / sizeof(uint32_t);
    dbLazyTable rowTable{kRowTableCapacity};
    std::unique_ptr<oid_t[]> tableOfNumber{new oid_t[kMaxTableNumbers]()};
    uint16_t tableCount = 1;
    std::vector<bool> rowTableGiven; // by stretch of entries, whether the system gave its pages in one call
    std::vector<dbRowTableChange> rowTableJournal; // this transaction's changes of rowTable, oldest first
    bool rowTableJournalWhole = true;              // false: a rollback must forget the map
    std::atomic<uint32_t> rowTablesSeenCount{0};   // the monitor's transaction count the map follows
    dbMutex rowTableMutex;

    // The table records as tableRecords() read them (tableRecordIds in list order, sortedTableRecords for look-ups)
    // and the tables whose last row checkAppendable has passed since.
    bool tableRecordsKnown = false;
    std::vector<oid_t> tableRecordIds;
    std::vector<oid_t> sortedTableRecords;
    std::vector<oid_t> appendableTables;
    oid_t lastAppendable = 0; // the last of them checkAppendable passed: an insert's usual question, at no cost

    // Index capacity and file size of a file laid out now.
    uint32_t newIndexCapacity = 0;
    size_t newFileSize = 0;
};
