#pragma once

#include "engine/db_database.h"
#include "engine/db_field_descriptor.h"
#include "engine/db_reference.h"
#include "platform/drive_type.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

struct Employee;

// The engine's database as the shop holds it: the engine writes nothing of an error it throws. Its English text
// goes to standard error beside the words a window shows for it (shop/engine_error_text), never on its own.
class zorvoEngine final : public dbDatabase
{
public:
    using dbDatabase::dbDatabase;
    void handleError(int code, const char* msg = nullptr, int arg = 0) override;
};

// The shop's database: the engine's database opened by name in the program's working directory, which becomes
// the root directory of every fixed path (help pages, drawer programs, automatic backups, the report template).
// The program has one, `database`, alive for the whole run and used by the user-interface thread; every way out of
// the program closes it (closeAtProgramEnd) before static destruction begins, since its destructor does not close
// the data file. It holds the engine's database rather than being one, so that no caller can open the file past
// the drive check.
class zorvoDatabase
{
public:
    // Room for the root path and its terminating zero: the longest path the system hands out.
    static constexpr size_t kApplicationRootSize = 4096;

    // How the drive check learns the kind of storage of a directory (a seam for tests).
    using DriveProbe = DriveKind (*)(const std::string& directory);

    // The engine's constructor with the same values; applicationRoot empty.
    explicit zorvoDatabase(dbDatabase::dbAccessType type = dbDatabase::dbAllAccess,
                           size_t dbInitSize = dbDatabase::dbDefaultInitDatabaseSize,
                           size_t dbExtensionQuantum = dbDatabase::dbDefaultExtensionQuantum,
                           size_t dbInitIndexSize = dbDatabase::dbDefaultInitIndexSize, int nThreads = 1);

    // Opens the database `name`: the data file fileName, or "<name>.zor" in the root directory when null. Every
    // call takes the user's locale for the C library's texts, except numbers, which stay "C" (a "." always).
    // The first call sets applicationRoot to the working directory; a working directory that is not on a fixed,
    // removable or RAM disk (a network disk: mapping is unsafe there) makes it return false before any file is
    // touched, and leaves applicationRoot empty, so the next call checks again. Otherwise returns what
    // dbDatabase::open returns. REQUIRES: name not null; the database not open.
    bool open(const char* name, const char* fileName = nullptr, unsigned waitLockTimeout = kInfiniteWait,
              unsigned commitDelay = 0);
    // The drive check of open alone: sets applicationRoot on its first success. False when the working
    // directory cannot be read or is on a kind of disk the database may not be opened on.
    bool checkDrive();
    // The kind of disk that directory lies on, by the drive check's probe.
    DriveKind driveKind(const std::string& directory) const { return driveProbe(directory); }

    // Why the last open failed: which kind of failure, and what the caller needs to say it.
    struct OpenFailure
    {
        enum class Kind {
            none,
            drive,              // the drive check refused the working directory (see drive)
            damaged,            // the data file is there but holds no sound database, and this process was first
            systemError,        // the system refused a call (see systemError)
            outOfMemory,        // the engine ran out of memory
            unconvertibleTable, // a stored table is in a layout the program cannot convert
            otherProcess,       // it failed while another process had the database open
            otherVersion,       // a process of another build of the program has the database open; nothing changed
            otherAccount,       // a program of another account holds the database's shared objects; nothing changed
            // Refusals around the data file's rights, its folder and its side files, each with its own fix; nothing
            // was made or changed.
            mayNotWrite,      // this login may not write the data file, nor make it where it is missing
            openFolder,       // subject: the folder lets a login that may not write the data file rename its files
            strangerSideFile, // subject: a side file made by a login (owner) that may not write the data file
            openSideFile,     // subject: a side file that lets in a login which may not write the data file
            narrowedSideFile, // subject: a side file this login may not open, made (by owner) before it was let in
            replacedSideFile, // subject: another file was put under a side file's name while copies run
            detachedStartup,  // a copy has the database open through a start-up file deleted or replaced under it
            otherName,        // a copy has the data file open under another name (subject, when found in its folder)
            noRoom,           // subject: a side file the disk has no room for (roomNeededKB)
            other,            // none of these (a failure the engine gave no reason for)
        };
        Kind kind = Kind::none;
        DriveKind drive = DriveKind::fixed; // for drive
        int systemError = 0;                // for systemError: the errno
        bool writing = false;               // for systemError: it failed writing the file (else opening it)
        // For systemError: the file beside the data file, or the folder, that the failing call named; empty for
        // the data file itself. For the refusals: the file or folder their comment names.
        std::string subject;
        // For strangerSideFile and narrowedSideFile: the side file's owner and its account name (raw bytes, as the
        // system gives it: outside input to be shown, not trusted as text).
        uid_t owner = uid_t(-1);
        std::string ownerName;
        size_t roomNeededKB = 0; // for noRoom
    };
    OpenFailure openFailure() const;
    // See dbDatabase::layOutMissingFileOnly.
    void layOutMissingFileOnly(bool enabled) { engine.layOutMissingFileOnly(enabled); }
    // See dbDatabase::holdStartupLockOnFailure and holdsStartupLock.
    void holdStartupLockOnFailure(bool enabled) { engine.holdStartupLockOnFailure(enabled); }
    bool holdsStartupLock() const { return engine.holdsStartupLock(); }
    // See dbDatabase::keepOthersFromOpening: while not open, the data file is that of the last open, or fileName
    // when given.
    bool keepOthersFromOpening(const std::string& fileName = {});
    void letOthersOpen() { engine.letOthersOpen(); }

    // The data file of the last open, as opened; empty before the first.
    const std::string& dataFileName() const { return m_fileName; }

    // The engine's own, for the open file (see dbDatabase).
    void close() { engine.close(); }
    // Closes the data file on the way out of the program: what the calling thread left uncommitted is rolled back
    // (an end from inside a question stores no half-done action), and an engine error, which the engine has
    // written to standard error, is not thrown, since the program ends all the same (the next open recovers a
    // file left dirty). When not open, lets go of a start-up lock the start kept (letOthersOpen), as a close does.
    void closeAtProgramEnd() noexcept;
    bool isOpen() const { return engine.isOpen(); }
    // Whether the calling thread is inside a transaction: it holds the shared or the exclusive lock.
    bool inTransaction() const;
    // Whether the calling thread's transaction has written anything yet (a read holds nothing worth keeping).
    bool hasChanges() const { return inTransaction() && engine.isModified(); }
    void commit() { engine.commit(); }
    void rollback() { engine.rollback(); }
    void allowColumnRemoval(bool enabled) { engine.allowColumnRemoval(enabled); }
    void setFileOps(dbFileOps* ops) { engine.setFileOps(ops); }
    // Begins the calling thread's transaction under the shared lock (no process commits until it ends): how a
    // backup reads the data file whole. False when the file could not be mapped.
    bool beginReading() { return engine.beginTransaction(dbDatabase::dbSharedLock); }
    // True when no other process has this database open; false when it is not open.
    bool isOnlyProcess() { return engine.isOnlyProcess(); }

    // Whether a stored reference still names a live record: id above 1,000, below 100,000,000, inside the
    // object index, and its entry neither free nor an internal object. False when the database is not open.
    // Reads inside the calling thread's transaction (begun for reading when it has none).
    bool isValidRecordId(uint32_t id);
    // The same for a reference into T's table, which is also false when the id is a live record of another
    // table (T's record was removed and a record of that table took its id).
    template <class T> bool isValidRecordId(dbReference<T> const& ref)
    {
        return isValidRecordId(ref.getOid()) && isRowOf(ref.getOid(), *dbTableOf<T>());
    }

    // A path under the root directory from its backslash form: "\help\index.htm" gives applicationRoot +
    // "/help/index.htm". REQUIRES: applicationRoot set (a successful drive check).
    std::string rootPath(std::string_view backslashPath) const;

    // Replaces the drive check's probe (tests); nullptr restores the real one.
    void setDriveProbe(DriveProbe probe);

    // The working directory's absolute path, "/" as separator, no trailing "/" except for the root itself. Set
    // by the first successful drive check and kept for the run (a reopen keeps it); empty before.
    char applicationRoot[kApplicationRootSize] = {};

private:
    friend struct zorvoDatabaseInternals; // tests that read the stored layout

    // Whether live record id is a row of table (as bound to this database).
    bool isRowOf(uint32_t id, dbTableDescriptor& table);

    zorvoEngine engine;
    DriveProbe driveProbe;
    std::string m_fileName; // the data file of the last open
    int m_thrownCode = -1;  // the code of the engine's error that ended the last open, -1 when none was thrown
    int m_thrownArg = 0;
    DriveKind m_refusedDrive = DriveKind::fixed;
    bool m_driveRefused = false;
};

// Whether error is the engine's (dbException), for the layers above shop, which name no engine type. The engine
// has written its text to standard error by then.
bool isEngineError(const std::exception& error);

// The program's one database: all access, 1 MB to start, growing by 4 MB, an index of 65,536 entries, one thread.
extern zorvoDatabase database;
// The logged-in employee; null until a login.
extern dbReference<Employee> currentEmployee;
