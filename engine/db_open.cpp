// The database's lifecycle: open, attach and detach of threads, close. What the processes of one database share
// lives in side files beside the data file, in its folder and named after it (dbSideFileName): the start-up file
// "-st" (dbStartupMutex), the monitor "-dm" (db_monitor.h) with its section, and the lock file "-tl" that holds
// every thread's transaction locks. They let in only the accounts that may write the data file, and are made by a
// program that may write it, whole before they have a name; an existing one is used only when such an account made
// it for such accounts alone, and a joiner uses only the monitor and lock file the first process recorded in the
// start-up file. So every account that may write the data file opens it, in any order, and one that may only read it
// can neither open, hold nor replace them; a folder that would let it rename them is refused. An account that may not
// write the data file is refused before it makes anything. The first process to attach (no other has the file open now)
// keeps the monitor and the lock file that the last first process laid out whole for this very data file, where they
// may still be trusted as they stand, and clears the monitor; whatever else it finds it lays out anew. It checks,
// recovers or lays out the file; the others check the monitor's layout and map the file as it is. The side files stay
// after the last close: an account that may write the data file but not its folder opens it while they are there. The
// older builds' objects under /dev/shm are kept only as a fence (dbStartupMutex, placeOlderBuildsFence), and the last
// close removes those this account made. A failed open releases everything it took, in reverse order.
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_monitor.h"
#include "engine/db_table_descriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// The start-up lock is no transaction's: a wait for it given up under a scope made for transactions stands only
// until the call that waited returns, so that the next action may wait again.
class StartupLockCall
{
public:
    StartupLockCall() = default;
    ~StartupLockCall() { dbLockWaitScope::transactionEnded(); }
    StartupLockCall(const StartupLockCall&) = delete;
    StartupLockCall& operator=(const StartupLockCall&) = delete;
};

// The process's umask, read without changing it (another thread may be making a file).
mode_t currentUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return mode_t(mask);
    }
    return 022;
}

// The owner, bits, group and ACL a data file made now at fileName would get, read off an empty file made as the
// data file is made and removed at once: the umask, a default ACL or a setgid folder decide them, and on a file system
// that keeps no bits of a file's own (FAT or exFAT, also through FUSE) the mount does. False when none can be made.
bool newFileAccess(const std::string& fileName, dbObjectAccess& access)
{
    const std::string folder = std::filesystem::path(fileName).parent_path().string();
    std::string named;
    int fd = dbOpenPath(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        named = fileName + ".new-" + std::to_string(getpid()) + "-probe";
        fd = dbOpenPath(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    }
    if (fd < 0)
        return false;
    access = dbFileAccess("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    if (!named.empty())
        ::unlink(named.c_str());
    return true;
}

// The read and write bits, group and ACL of the data file, for the objects that hold its state. A file the open is
// yet to make gets what the system will give it (newFileAccess; where nothing can be made, 0666 less the umask, the
// folder's group where the folder passes its own on, else the maker's), and its objects are given what it really got
// once it is there (grantFileAccess).
dbObjectAccess dataFileAccess(const std::string& fileName, const std::string& fullPath)
{
    struct stat st;
    dbObjectAccess access;
    if (stat(fileName.c_str(), &st) == 0) {
        access = dbFileAccess(fileName);
    } else if (!newFileAccess(fileName, access)) {
        access = {0666u & ~unsigned(currentUmask()), getegid(), {}, {}, geteuid()};
        struct stat folder;
        if (stat(std::filesystem::path(fileName).parent_path().c_str(), &folder) == 0 && (folder.st_mode & S_ISGID))
            access.group = folder.st_gid;
    }
    access.dataFile = fullPath;
    return access;
}

// 0 when this account may write the data file, or make it when it is missing; else why not (EACCES, EPERM,
// EROFS). Any other trouble is left to the open itself, which says it as it always has.
int dataFileWriteRefusal(const std::string& fullPath)
{
    if (faccessat(AT_FDCWD, fullPath.c_str(), W_OK, AT_EACCESS) == 0)
        return 0;
    int error = errno;
    if (error == ENOENT) {
        const std::string folder = std::filesystem::path(fullPath).parent_path().string();
        if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
            return 0;
        error = errno;
    }
    return error == EACCES || error == EPERM || error == EROFS ? error : 0;
}

using FileId = dbStartupMutex::FileId;

// The device and inode of the file at path; 0 and 0 when there is none.
FileId fileIdOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? FileId{st.st_dev, st.st_ino} : FileId{0, 0};
}

// The monitor of a first process: kept, the one the last first process made or kept whole for this data file, where
// it may still be trusted as it stands and is in this build's layout (initializeShared clears it), so that its blocks
// are given once rather than at every start; anything else laid out anew. whole stays true only where the block was
// kept or made new, not used as it was found.
bool layOutMonitor(dbSharedBlock& block, const std::string& name, const dbObjectAccess& access, const FileId& kept,
                   bool& whole)
{
    if (kept.second != 0 && block.keep(name, sizeof(dbMonitor), access, kept)) {
        if (dbIsOwnMonitorLayout(block.get(), block.size()))
            return true;
        block.close();
    }
    if (!block.layOutAnew(name, sizeof(dbMonitor), access))
        return false;
    whole = whole && block.created();
    return true;
}

// The same for the lock file.
bool layOutLockFile(dbProcessLock& lock, const std::string& name, const dbObjectAccess& access, const FileId& kept,
                    bool& whole)
{
    if (kept.second != 0 && lock.keep(name, access, kept))
        return true;
    bool made = false;
    if (!lock.layOutAnew(name, access, &made))
        return false;
    whole = whole && made;
    return true;
}

// Whether the monitor and the lock file beside the data file at base are still the files monitor and lockFile, and let
// in, as they stand, only accounts that may write the data file of access.
bool letInOnlyWriters(const std::string& base, const FileId& monitor, const FileId& lockFile,
                      const dbObjectAccess& access)
{
    const std::pair<const char*, FileId> files[] = {{kMonitorObjectName, monitor}, {kLockFileObjectName, lockFile}};
    for (const auto& [suffix, id] : files) {
        const int fd = dbOpenPath(dbSideFileName(base, suffix).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        const bool only =
            fd >= 0 && fstat(fd, &st) == 0 && FileId{st.st_dev, st.st_ino} == id && dbObjectDistrust(fd, access) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!only)
            return false;
    }
    return true;
}

// The absolute, normalised path of a file that may not exist yet: the same text for every process.
std::string fullPathOf(const std::string& fileName)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(fileName, ec), ec);
    if (ec)
        p = std::filesystem::absolute(fileName, ec).lexically_normal();
    return p.string();
}

} // namespace

// Does not close: a file left open is dirty and recovered by the next open. The locks and kernel objects go
// with their owners, and the tables are unbound so that no descriptor names a database that is gone.
dbDatabase::~dbDatabase()
{
    freeThreadContexts();
    dbCriticalSection cs(threadContextListMutex);
    while (dbDatabaseThreadContext* ctx = threadContexts) {
        threadContexts = ctx->nextContext;
        delete ctx;
    }
    unbindTables();
    monitorSection.close();
    monitor = nullptr;
    if (file)
        file->close();
}

bool dbDatabase::open(const char* name, const char* fileName, unsigned lockTimeout, unsigned commitDelay)
{
    dbAssert(!opened && !isFileOpen() && commitDelay == 0);
    const StartupLockCall call;
    waitLockTimeout = lockTimeout;
    databaseName = name;
    dataFileName = fileName != nullptr ? std::string(fileName) : databaseName + ".zor";
    const std::string base = fullPathOf(dataFileName);
    // Held by keepOthersFromOpening for this very file: no other process is attached, and none can attach.
    const bool alreadyHeld = holdingStartup && startupMutex.isAttached() && base == kernelBase;
    if (holdingStartup && !alreadyHeld)
        letOthersOpen();
    kernelBase = base;
    kernelAccess = dataFileAccess(dataFileName, kernelBase);
    lastOpenFailure = {};
    dbLastObjectFailure().clear();
    // Refused before any object is made: one made now could keep out an account that may write the file.
    if (!alreadyHeld && (refuseWhenMayNotWrite() || refuseOpenFolder()))
        return false;
    const dbStartupMutex::Result start = alreadyHeld ? dbStartupMutex::mustInitialize : initializeStartup();
    if (start == dbStartupMutex::failed)
        return failOpenOnObject("Failed to start database initialization");
    if (start == dbStartupMutex::otherVersion)
        return refuseOtherVersion();
    if (start == dbStartupMutex::otherAccount)
        return refuseOtherAccount();
    if (start == dbStartupMutex::inUse)
        return refuseInUse();
    lastOpenFailure.othersHadItOpen = start != dbStartupMutex::mustInitialize;
    holdingStartup = start == dbStartupMutex::mustInitialize;
    // A file put in place while the start-up lock was kept (a restore) is guarded anew.
    if (alreadyHeld && !startupMutex.guardDataFile(kernelBase))
        return refuseInUse();
    int monitorError = 0;
    std::string monitorPath;
    bool otherLayout = false;
    const char* replaced = nullptr; // the side file a joiner found replaced
    {
        // A joining process opens the monitor and the lock file under the start-up lock, so that no first process
        // lays them out anew in between, and as they are: a block in another layout is left as it was. The first
        // process keeps the ones the last first process laid out whole for this very data file where they may still
        // be trusted as they are, and puts new ones in place of anything else. A failure is reported once the lock
        // is let go: the clean-up takes it again.
        const bool guarded = !holdingStartup && startupMutex.hold();
        if (!holdingStartup && !guarded)
            return failOpenWithErrno("Failed to start database initialization");
        const std::string monitorName = dbSideFileName(kernelBase, kMonitorObjectName);
        const std::string lockName = dbSideFileName(kernelBase, kLockFileObjectName);
        dbProcessLock lockFile;
        const FileId dataFile = holdingStartup ? fileIdOf(kernelBase) : FileId{0, 0};
        FileId keptMonitor{0, 0}, keptLockFile{0, 0};
        if (holdingStartup)
            (void)startupMutex.laidOutFor(dataFile, keptMonitor, keptLockFile);
        bool whole = true;
        if (!(holdingStartup ? layOutMonitor(monitorBlock, monitorName, kernelAccess, keptMonitor, whole)
                             : monitorBlock.attach(monitorName))) {
            monitorError = errno != 0 ? errno : EINVAL;
            monitorPath = dbLastObjectFailure();
        } else if (!holdingStartup && !dbIsOwnMonitorLayout(monitorBlock.get(), monitorBlock.size())) {
            otherLayout = true;
        } else if (!(holdingStartup ? layOutLockFile(lockFile, lockName, kernelAccess, keptLockFile, whole)
                                    : lockFile.openExisting(lockName))) {
            monitorError = errno != 0 ? errno : EINVAL;
            monitorPath = dbLastObjectFailure();
        } else if (holdingStartup &&
                   !startupMutex.recordSharedFiles(monitorBlock.fileId(), lockFile.fileId(), whole, dataFile)) {
            monitorError = errno != 0 ? errno : EIO;
            monitorPath = dbSideFileName(kernelBase, kStartupObjectName);
        } else if (!holdingStartup) {
            switch (startupMutex.sharedFilesAre(monitorBlock.fileId(), lockFile.fileId())) {
            case dbStartupMutex::Shared::asLaidOut:
                break;
            case dbStartupMutex::Shared::monitorReplaced:
                replaced = kMonitorObjectName;
                break;
            case dbStartupMutex::Shared::lockFileReplaced:
                replaced = kLockFileObjectName;
                break;
            }
        }
        lockFileId = lockFile.fileId();
        if (guarded)
            startupMutex.release();
    }
    if (monitorError != 0) {
        errno = monitorError;
        dbLastObjectFailure() = monitorPath;
        return failOpenOnObject("Failed to open database monitor");
    }
    if (otherLayout)
        return refuseOtherVersion();
    if (replaced != nullptr)
        return refuseReplaced(dbSideFileName(kernelBase, replaced));
    monitor = static_cast<dbMonitor*>(monitorBlock.get());
    try {
        if (start == dbStartupMutex::mustInitialize) {
            if (!initializeShared())
                return false;
        } else if (!joinShared()) {
            return false;
        }
    } catch (...) {
        failOpenCleanly(nullptr); // an incompatible stored field: nothing stays open
        throw;
    }
    {
        monitorSection.enter();
        monitor->users += 1;
        monitorSection.leave();
    }
    opened = true;
    return true;
}

// The first process: the monitor is set up anew (whatever dead processes left in it), then the file is
// checked, recovered when dirty or laid out when new, and the schema loaded with leave to change it.
bool dbDatabase::initializeShared()
{
    // What dead processes left is set up again; the dirty-page map is cleared by openFile as far as it can
    // have been used, unless the block is in another layout (left by processes of another build): then all of it.
    // A block just made holds only zeros: nothing to clear, and its pages are given only as they are used.
    if (!monitorBlock.created()) {
        const bool ownLayout = dbIsOwnMonitorLayout(monitor, monitorBlock.size());
        std::memset(static_cast<void*>(monitor), 0, ownLayout ? offsetof(dbMonitor, dirtyPages) : sizeof(dbMonitor));
    }
    monitor->stamp = dbOwnMonitorStamp();
    if (!monitorSection.create(&monitor->section))
        return failOpenCleanly("Failed to initialize database monitor");
    monitor->transactionCount = 1;
    monitor->mappingGeneration = 1;
    dirtyPages = monitor->dirtyPages;
    unflushedPages = monitor->unflushedPages;
    placeOlderBuildsFence();
    attachThread();
    struct stat st;
    const bool fileWasThere = stat(dataFileName.c_str(), &st) == 0;
    if (!openFile(dataFileName.c_str(), fileOps)) // reported
        return failOpenCleanly(nullptr);
    if (!fileWasThere) {
        // The monitor and the lock file were made with a guess at the bits of the file made just now: the next first
        // process keeps them only where the guess let in nobody that may not write it.
        const bool guessHeld =
            letInOnlyWriters(kernelBase, monitorBlock.fileId(), lockFileId, dataFileAccess(dataFileName, kernelBase));
        grantFileAccess();
        if (!startupMutex.guardDataFile(kernelBase))
            return refuseInUse();
        if (guessHeld)
            (void)startupMutex.recordMadeDataFile(fileIdOf(kernelBase));
    }
    mappingGeneration = 1;
    // Links to rows that a crash took back are cut; a list end no crash leaves, or an empty list whose indexes
    // still hold rows, refuses the file unchanged.
    if ((accessType == dbAllAccess || accessType == dbConcurrentUpdate) &&
        (!emptyListsHaveEmptyIndexes() || !cutRowLists())) {
        lastOpenFailure.refusedContents = true;
        return failOpenCleanly("Database file was corrupted: damaged row list");
    }
    if (!loadSchema(true))
        return failOpenCleanly(nullptr);
    startupMutex.done();
    holdingStartup = false;
    return true;
}

// Another process has the database open: the monitor is live; map the file as it is and bind the tables to
// their stored definitions, which must equal the compiled ones.
bool dbDatabase::joinShared()
{
    if (!monitorSection.open(&monitor->section))
        return failOpenCleanly("Failed to open shared semaphore");
    dirtyPages = monitor->dirtyPages;
    unflushedPages = monitor->unflushedPages;
    attachThread();
    forgetRowTables();
    computeNewFileSizes();
    resetAllocator();
    const bool readOnly = accessType == dbReadOnly || accessType == dbConcurrentRead;
    file = std::make_unique<dbMappedFile>(fileOps);
    if (const int rc = file->open(dataFileName.c_str(), readOnly, 0)) {
        lastOpenFailure.systemError = rc;
        return failOpenCleanly("Failed to open database file");
    }
    if (getMappedSize() < kPageSize) { // cut short under the processes that have it open
        lastOpenFailure.refusedContents = true;
        return failOpenCleanly("Failed to open database file");
    }
    baseAddr = file->getBase();
    header = reinterpret_cast<dbHeader*>(baseAddr);
    mappingGeneration = 0; // the first transaction maps the file as its header says
    if (!loadSchema(false))
        return failOpenCleanly(nullptr);
    return true;
}

dbStartupMutex::Result dbDatabase::initializeStartup()
{
    return startupMutex.initialize(dbSideFileName(kernelBase, kStartupObjectName),
                                   dbKernelObjectName(kernelBase, kOlderStartupObjectName), kernelAccess, kernelBase);
}

bool dbDatabase::refuseWhenMayNotWrite()
{
    const int refusal = dataFileWriteRefusal(kernelBase);
    if (refusal == 0)
        return false;
    lastOpenFailure.cause = dbOpenFailure::Cause::mayNotWrite;
    failOpenWithError((dataFileName + (refusal == EROFS ? ": read-only file system" : ": permission denied")).c_str(),
                      refusal);
    return true;
}

// A folder that lets an account which may not write the data file remove or rename its entries would let it put a
// file of its own under a side file's name while the programs run: refused, as ssh refuses such folders.
bool dbDatabase::refuseOpenFolder()
{
    const std::string folder = std::filesystem::path(kernelBase).parent_path().string();
    const std::string who = dbFolderStrangers(folder, kernelAccess);
    if (who.empty())
        return false;
    lastOpenFailure.cause = dbOpenFailure::Cause::openFolder;
    lastOpenFailure.systemError = EPERM;
    lastOpenFailure.objectPath = folder;
    const std::string msg = "Database folder " + folder + " lets " + who +
                            " remove or rename its files, though it may not write the data file: set the folder's "
                            "sticky bit (chmod +t), or let only accounts that may write the data file write the folder";
    failOpenCleanly(msg.c_str());
    return true;
}

// The older builds' monitor under /dev/shm, stamped as this build's: an older start that joins (it finds this
// build's presence on the older object) meets the stamp and stops instead of running on a block nobody set up.
// Nothing is read from it; where it cannot be made or opened, an older build cannot start there either.
void dbDatabase::placeOlderBuildsFence()
{
    dbSharedBlock fence;
    if (!fence.layOutAnew(dbKernelObjectName(kernelBase, kMonitorObjectName), sizeof(dbMonitor), kernelAccess))
        return;
    const dbMonitorStamp stamp = dbOwnMonitorStamp();
    std::memcpy(fence.get(), &stamp, sizeof stamp);
}

// What placeOlderBuildsFence and the start-up made under /dev/shm, removed by the last process to close where this
// account made it and no older program has it (dbStartupMutex::removeOlderObjects). REQUIRES the start-up lock.
void dbDatabase::removeOlderBuildsObjects()
{
    startupMutex.removeOlderObjects(dbKernelObjectName(kernelBase, kMonitorObjectName));
}

// The file this open has just made got its bits from the umask and its group from its folder, as the kernel gives
// them: the objects that hold its state take them now, before any other process may attach.
void dbDatabase::grantFileAccess()
{
    kernelAccess = dataFileAccess(dataFileName, kernelBase);
    for (const char* suffix : {kStartupObjectName, kMonitorObjectName, kLockFileObjectName})
        dbSharedBlock::grant(dbSideFileName(kernelBase, suffix), kernelAccess);
    for (const char* suffix : {kOlderStartupObjectName, kMonitorObjectName})
        dbSharedBlock::grant(dbKernelObjectName(kernelBase, suffix), kernelAccess);
}

bool dbDatabase::refuseOtherVersion()
{
    lastOpenFailure.otherVersion = true;
    lastOpenFailure.cause = dbOpenFailure::Cause::otherVersion;
    return failOpenCleanly("Database is open in another version of the program");
}

bool dbDatabase::refuseOtherAccount()
{
    lastOpenFailure.otherAccount = true;
    lastOpenFailure.cause = dbOpenFailure::Cause::otherAccount;
    return failOpenCleanly("Database is in use by a program of another account");
}

namespace {

// Whether the data file at fullPath has another name (a hard link), through which a program may have it open beside
// side files of that name; other gets that name where it lies in the same folder with its start-up file beside it.
bool hasOtherName(const std::string& fullPath, std::string& other)
{
    struct stat data;
    if (stat(fullPath.c_str(), &data) != 0 || data.st_nlink < 2)
        return false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(fullPath).parent_path(), ec)) {
        const std::string name = entry.path().string();
        struct stat st, startup;
        if (name != fullPath && lstat(name.c_str(), &st) == 0 && st.st_dev == data.st_dev && st.st_ino == data.st_ino &&
            lstat(dbSideFileName(name, kStartupObjectName).c_str(), &startup) == 0) {
            other = name;
            break;
        }
    }
    return true;
}

} // namespace

bool dbDatabase::refuseInUse()
{
    lastOpenFailure.othersHadItOpen = true;
    if (!hasOtherName(kernelBase, lastOpenFailure.otherName)) {
        lastOpenFailure.cause = dbOpenFailure::Cause::detachedStartup;
        return failOpenCleanly("Database is in use by a program whose shared files were removed or replaced");
    }
    lastOpenFailure.cause = dbOpenFailure::Cause::otherName;
    const std::string other = lastOpenFailure.otherName.empty() ? "" : " (" + lastOpenFailure.otherName + ")";
    const std::string msg = "Database is in use by a program that opened the data file under another name" + other +
                            ": close every program that has it open, then open it by one name only";
    return failOpenCleanly(msg.c_str());
}

bool dbDatabase::refuseReplaced(const std::string& sideFile)
{
    lastOpenFailure.cause = dbOpenFailure::Cause::replacedSideFile;
    lastOpenFailure.othersHadItOpen = true;
    lastOpenFailure.systemError = ESTALE;
    lastOpenFailure.objectPath = sideFile;
    const std::string msg = "Database side file " + sideFile +
                            " is not the one the running programs use: another file was put under its name; close "
                            "every program that has the data file open, then start again";
    return failOpenCleanly(msg.c_str());
}

// A refusal on a side file says why it may not be used, where that is its owner or its bits, and what to do; its
// cause and what the words need are recorded for the caller's own words.
bool dbDatabase::failOpenOnObject(const char* msg)
{
    using Cause = dbOpenFailure::Cause;
    const int error = errno;
    const std::string path = dbLastObjectFailure();
    lastOpenFailure.objectPath = path;
    lastOpenFailure.systemError = error;
    std::string reason;
    int distrust = 0;
    struct stat st = {};
    const bool sideFile = path.rfind(kernelBase + "-", 0) == 0;
    const int fd =
        (error == EPERM || error == EACCES) && sideFile ? ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd >= 0) {
        distrust = dbObjectDistrust(fd, kernelAccess, &reason);
        if (fstat(fd, &st) != 0)
            st.st_mode = 0;
        ::close(fd);
    }
    if ((error == ENOSPC || error == EDQUOT) && sideFile) {
        lastOpenFailure.cause = Cause::noRoom;
        lastOpenFailure.roomNeededKB = sizeof(dbMonitor) / 1024 + 1;
        const std::string text = std::string(msg) + ": " + path + ": " + std::strerror(error) + ": it needs " +
                                 std::to_string(lastOpenFailure.roomNeededKB) +
                                 " KB free on the data file's disk; make room there and start again";
        return failOpenCleanly(text.c_str());
    }
    const bool file = S_ISREG(st.st_mode);
    if (file && (distrust == EPERM || (reason.empty() && error == EACCES))) {
        lastOpenFailure.owner = st.st_uid;
        lastOpenFailure.ownerName = dbAccountName(st.st_uid);
    }
    if (reason.empty() && error == EACCES && sideFile) {
        lastOpenFailure.cause = file ? Cause::narrowedSideFile : Cause::none;
        const std::string text = std::string(msg) + ": " + path + ": " + std::strerror(error) +
                                 ": it lets in only the accounts that could write the data file when it was made; "
                                 "start the program once as its owner, or close every program and remove it";
        return failOpenCleanly(text.c_str());
    }
    if (reason.empty()) {
        errno = error;
        return failOpenWithErrno(msg);
    }
    lastOpenFailure.cause = !file ? Cause::none : distrust == EPERM ? Cause::strangerSideFile : Cause::openSideFile;
    const std::string text = std::string(msg) + ": " + path + " may not be used: " + reason +
                             "; an account that may write the data file and its folder removes it, then starts again";
    return failOpenCleanly(text.c_str());
}

void dbDatabase::openTransactionLocks(dbDatabaseThreadContext* ctx)
{
    // The lock file the process found at its open, or none: a thread that locked another would exclude nobody.
    const std::string lockName = dbSideFileName(kernelBase, kLockFileObjectName);
    if (!ctx->readWriteLock.openExisting(lockName, kReadWriteLockByte) ||
        !ctx->writerGate.openExisting(lockName, kWriterGateByte))
        fatalError(5, "Failed to open database lock", errno);
    if (ctx->readWriteLock.fileId() != lockFileId || ctx->writerGate.fileId() != lockFileId)
        fatalError(5, "Failed to open database lock: the lock file was replaced", ESTALE);
}

bool dbDatabase::failOpenWithErrno(const char* msg)
{
    lastOpenFailure.systemError = errno;
    return failOpenCleanly(msg);
}

bool dbDatabase::failOpenCleanly(const char* msg)
{
    if (dbLockWaitScope::gaveUp())
        msg = nullptr; // the caller's own choice: nothing went wrong
    if (dbDatabaseThreadContext* ctx = threadContext.get()) {
        ctx->readWriteLock.unlock();
        ctx->holdsShared = ctx->holdsExclusive = false;
    }
    freeThreadContexts();
    unbindTables();
    releaseFile(); // left dirty when changed: the next open recovers
    closeKernelObjects(startupHeldOnFailure && holdingStartup);
    if (msg != nullptr)
        handleError(4, msg);
    return false;
}

// The side files stay. The last process to close, of this build or an older one, removes the older builds' objects
// under the start-up lock (removeOlderBuildsObjects): a process that opens meanwhile either is attached already (then
// this one is not the last) or waits for the start-up lock and sets everything up anew; so does an older build's start
// (dbStartupMutex).
void dbDatabase::closeKernelObjects(bool keepStartupLock)
{
    const bool guarded = holdingStartup || (!kernelBase.empty() && startupMutex.isAttached() && startupMutex.hold());
    const bool last = guarded && startupMutex.isLastUser();
    monitorSection.close();
    monitor = nullptr;
    dirtyPages = dirtyPageMap.get();
    unflushedPages = unflushedPageMap.get();
    monitorBlock.close();
    if (keepStartupLock)
        return; // still attached, with the start-up lock: no other process opens until letOthersOpen
    if (last)
        removeOlderBuildsObjects();
    startupMutex.close();
    holdingStartup = false;
}

bool dbDatabase::keepOthersFromOpening(const char* fileName)
{
    if (holdingStartup)
        return true;
    const StartupLockCall call;
    if (opened) {
        if (!startupMutex.hold()) // a process half way through its open finishes it first, and is seen below
            return false;
        holdingStartup = true;
        if (startupMutex.isLastUser())
            return true;
        letOthersOpen();
        return false;
    }
    dbAssert(fileName != nullptr && !isFileOpen());
    kernelBase = fullPathOf(fileName);
    kernelAccess = dataFileAccess(fileName, kernelBase);
    if (dataFileWriteRefusal(kernelBase) != 0 ||
        !dbFolderStrangers(std::filesystem::path(kernelBase).parent_path().string(), kernelAccess).empty())
        return false; // the open that follows says why, having made nothing
    if (initializeStartup() == dbStartupMutex::mustInitialize) {
        holdingStartup = true;
        return true;
    }
    startupMutex.close();
    return false;
}

void dbDatabase::letOthersOpen()
{
    if (!holdingStartup)
        return;
    holdingStartup = false;
    if (opened) {
        startupMutex.release();
        return;
    }
    if (startupMutex.isAttached() && startupMutex.isLastUser())
        removeOlderBuildsObjects();
    startupMutex.close();
}

void dbDatabase::attachThread()
{
    if (threadContext.get() != nullptr)
        return;
    auto ctx = std::make_unique<dbDatabaseThreadContext>();
    ctx->threadId = dbThread::currentThreadId();
    if (monitor != nullptr)
        openTransactionLocks(ctx.get());
    dbCriticalSection cs(threadContextListMutex);
    ctx->nextContext = threadContexts;
    threadContexts = ctx.get();
    threadContext.set(ctx.release());
}

void dbDatabase::detachThread(int flags)
{
    dbDatabaseThreadContext* ctx = threadContext.get();
    if (ctx == nullptr)
        return;
    // Changes are never kept without a lock: a detach without commit throws them away.
    if (flags & dbCommitOnDetach)
        commit();
    else
        rollback();
    if (!(flags & dbDestroyContextOnDetach))
        return;
    {
        dbCriticalSection cs(threadContextListMutex);
        for (dbDatabaseThreadContext** link = &threadContexts; *link != nullptr; link = &(*link)->nextContext) {
            if (*link == ctx) {
                *link = ctx->nextContext;
                break;
            }
        }
    }
    threadContext.set(nullptr);
    delete ctx;
}

// Contexts of other threads stay allocated (their threads' slots still name them) but lose their locks;
// such a thread attached again after a reopen gets its locks back at its next transaction.
void dbDatabase::freeThreadContexts()
{
    dbCriticalSection cs(threadContextListMutex);
    dbDatabaseThreadContext* own = threadContext.get();
    for (dbDatabaseThreadContext** link = &threadContexts; *link != nullptr;) {
        dbDatabaseThreadContext* ctx = *link;
        // Unlocked before closing: a child made by fork may share the open file description, and with it the lock.
        ctx->readWriteLock.unlock();
        ctx->writerGate.unlock();
        ctx->readWriteLock.close();
        ctx->writerGate.close();
        ctx->holdsShared = ctx->holdsExclusive = false;
        while (dbCursorLink* cursor = ctx->firstCursor()) {
            ctx->unlinkCursor(cursor);
            cursor->reset();
        }
        if (ctx == own) {
            *link = ctx->nextContext;
            threadContext.set(nullptr);
            delete ctx;
        } else {
            link = &ctx->nextContext;
        }
    }
}

void dbDatabase::close()
{
    if (!opened)
        return;
    const StartupLockCall call;
    std::exception_ptr failure;
    try {
        detachThread(dbCommitOnDetach | dbDestroyContextOnDetach);
    } catch (...) {
        failure = std::current_exception();
    }
    freeThreadContexts();
    opened = false;
    // The file is marked clean only when no writer of any process is at work: try for the exclusive lock.
    dbProcessLock probe;
    bool alone = false;
    if (probe.openExisting(dbSideFileName(kernelBase, kLockFileObjectName), kReadWriteLockByte) &&
        probe.fileId() == lockFileId && probe.tryExclusive()) {
        monitorSection.enter();
        monitor->users -= 1;
        alone = monitor->writerActive == 0;
        monitorSection.leave();
    } else {
        monitorSection.enter();
        monitor->users -= 1;
        monitorSection.leave();
    }
    unbindTables();
    try {
        if (alone)
            closeFile();
        else
            releaseFile();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    probe.close();
    closeKernelObjects();
    if (failure)
        std::rethrow_exception(failure);
}
