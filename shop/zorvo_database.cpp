#include "shop/zorvo_database.h"

#include "engine/db_cursor_services.h"
#include "engine/db_exception.h"
#include "engine/db_header.h"
#include "engine/db_quote.h"
#include "engine/db_table_descriptor.h"
#include "platform/big5.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <utility>

// Literal searches escape with a byte that the Big5 boundary keeps out of every stored text.
static_assert(kLikeEscape == kUnstorableByte);

zorvoDatabase database(dbDatabase::dbAllAccess, 1024 * 1024, 4 * 1024 * 1024, 65536, 1);
dbReference<Employee> currentEmployee;

namespace {

// Ids up to this are never the application's records.
constexpr uint32_t kLowestRecordId = 1000;
// Ids from this on are refused without reading the index.
constexpr uint32_t kRecordIdLimit = 100000000;

// The engine's error codes that tell how an open failed (dbDatabase::handleError).
constexpr int kInternalCheckCode = 0; // a check of what was read from the file
constexpr int kFileErrorCode = 5;     // the system refused a call; the argument is its errno
constexpr int kMemoryErrorCode = 6;

// The user's locale for dates, texts and messages; numbers stay "C", so that every number text the program
// writes or reads has a "." whatever the user's regional settings.
void takeUserLocale()
{
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
}

// The working directory into root, "/" separated and without a trailing "/" (but for "/" itself). False when
// it cannot be read or does not fit.
bool readWorkingDirectory(char* root, size_t size)
{
    if (getcwd(root, size) == nullptr || root[0] != '/') {
        root[0] = '\0';
        return false;
    }
    size_t n = std::strlen(root);
    while (n > 1 && root[n - 1] == '/')
        root[--n] = '\0';
    return true;
}

using EngineCause = dbDatabase::dbOpenFailure::Cause;
using FailureKind = zorvoDatabase::OpenFailure::Kind;

// The kind of each refusal the engine gives a cause for; its other causes are said by the other kinds, as before.
constexpr std::pair<EngineCause, FailureKind> kRefusalKinds[] = {
    {EngineCause::mayNotWrite, FailureKind::mayNotWrite},
    {EngineCause::openFolder, FailureKind::openFolder},
    {EngineCause::strangerSideFile, FailureKind::strangerSideFile},
    {EngineCause::openSideFile, FailureKind::openSideFile},
    {EngineCause::narrowedSideFile, FailureKind::narrowedSideFile},
    {EngineCause::replacedSideFile, FailureKind::replacedSideFile},
    {EngineCause::detachedStartup, FailureKind::detachedStartup},
    {EngineCause::otherName, FailureKind::otherName},
    {EngineCause::noRoom, FailureKind::noRoom},
};

std::optional<FailureKind> refusalKind(const dbDatabase::dbOpenFailure& failure)
{
    // A data file on a read-only disk is said as the system's error.
    if (failure.cause == EngineCause::mayNotWrite && failure.systemError == EROFS)
        return std::nullopt;
    for (const auto& [cause, kind] : kRefusalKinds) {
        if (cause == failure.cause)
            return kind;
    }
    return std::nullopt;
}

} // namespace

void zorvoEngine::handleError(int code, const char* msg, int arg)
{
    if (errorThrows(code))
        throw dbException(code, msg, arg); // its text goes beside the words a window shows (engineExceptionText)
    // What the engine only reports (an open that fails, a condition that does not compile) goes with the refusal
    // its caller says; a line of its own.
    std::string text = errorText(code, msg, arg);
    if (text.empty())
        return;
    if (text.back() != '\n')
        text += '\n';
    std::fputs(text.c_str(), stderr);
}

zorvoDatabase::zorvoDatabase(dbDatabase::dbAccessType type, size_t dbInitSize, size_t dbExtensionQuantum,
                             size_t dbInitIndexSize, int nThreads)
    : engine(type, dbInitSize, dbExtensionQuantum, dbInitIndexSize, nThreads), driveProbe(&driveKindOf)
{}

bool zorvoDatabase::checkDrive()
{
    m_driveRefused = false;
    if (applicationRoot[0] != '\0')
        return true;
    char root[kApplicationRootSize];
    if (!readWorkingDirectory(root, sizeof root)) {
        m_driveRefused = true;
        m_refusedDrive = DriveKind::missing;
        return false;
    }
    const DriveKind kind = driveProbe(root);
    if (!isDatabaseDrive(kind)) {
        m_driveRefused = true;
        m_refusedDrive = kind;
        return false; // nothing touched; the next open checks again
    }
    std::memcpy(applicationRoot, root, sizeof root);
    return true;
}

bool zorvoDatabase::open(const char* name, const char* fileName, unsigned waitLockTimeout, unsigned commitDelay)
{
    takeUserLocale();
    if (!checkDrive())
        return false;
    m_fileName = fileName != nullptr ? std::string(fileName) : rootPath(std::string("\\") + name + ".zor");
    m_thrownCode = -1;
    try {
        return engine.open(name, m_fileName.c_str(), waitLockTimeout, commitDelay);
    } catch (const dbException& error) {
        m_thrownCode = error.getErrCode();
        m_thrownArg = error.getArg();
        throw;
    }
}

zorvoDatabase::OpenFailure zorvoDatabase::openFailure() const
{
    using Kind = OpenFailure::Kind;
    OpenFailure failure;
    if (m_driveRefused) {
        failure.kind = Kind::drive;
        failure.drive = m_refusedDrive;
        return failure;
    }
    const dbDatabase::dbOpenFailure& engineFailure = engine.openFailure();
    auto saySystemError = [&failure](int error, bool writing, const std::string& subject) {
        failure.kind = Kind::systemError;
        failure.systemError = error;
        failure.writing = writing;
        failure.subject = subject;
    };
    if (const std::optional<Kind> refusal = refusalKind(engineFailure)) {
        failure.kind = *refusal;
        failure.systemError = engineFailure.systemError;
        failure.subject =
            engineFailure.cause == EngineCause::otherName ? engineFailure.otherName : engineFailure.objectPath;
        failure.owner = engineFailure.owner;
        failure.ownerName = engineFailure.ownerName;
        failure.roomNeededKB = engineFailure.roomNeededKB;
        return failure;
    }
    if (engineFailure.otherVersion)
        failure.kind = Kind::otherVersion;
    else if (engineFailure.otherAccount)
        failure.kind = Kind::otherAccount;
    else if (engineFailure.unconvertibleTable)
        failure.kind = Kind::unconvertibleTable;
    else if (engineFailure.systemError != 0 && !engineFailure.objectPath.empty())
        saySystemError(engineFailure.systemError, false, engineFailure.objectPath);
    else if (engineFailure.othersHadItOpen)
        failure.kind = Kind::otherProcess;
    else if (m_thrownCode == kFileErrorCode)
        saySystemError(m_thrownArg, true, {});
    else if (m_thrownCode == kMemoryErrorCode)
        failure.kind = Kind::outOfMemory;
    else if (engineFailure.refusedContents || m_thrownCode == kInternalCheckCode)
        failure.kind = Kind::damaged; // what was read from the file failed the open's checks
    else if (engineFailure.systemError != 0)
        saySystemError(engineFailure.systemError, false, {});
    else if (!isOpen())
        failure.kind = Kind::other;
    return failure;
}

void zorvoDatabase::closeAtProgramEnd() noexcept
{
    if (!isOpen()) {
        try {
            engine.letOthersOpen(); // an end from a question of the start (a restore) left it kept
        } catch (...) {
        }
        return;
    }
    // Nothing can be done about an error on the way out but to go on: the engine has said it on standard error,
    // and after a failed rollback it writes nothing more, so its close only lets the file go.
    try {
        engine.rollback();
    } catch (...) {
    }
    try {
        engine.close();
    } catch (...) {
    }
}

bool zorvoDatabase::inTransaction() const
{
    const dbDatabaseThreadContext* context = engine.getThreadContext();
    return context != nullptr && (context->holdsShared || context->holdsExclusive);
}

bool zorvoDatabase::keepOthersFromOpening(const std::string& fileName)
{
    if (!fileName.empty() && !isOpen())
        m_fileName = fileName;
    return engine.keepOthersFromOpening(isOpen() ? nullptr : m_fileName.c_str());
}

bool zorvoDatabase::isValidRecordId(uint32_t id)
{
    if (id <= kLowestRecordId || id >= kRecordIdLimit || !isOpen())
        return false;
    dbBeginTransaction(engine, false);
    return id < engine.getWorkingIndexUsed() && (engine.indexEntry(id) & kLiveRecordMask) == 0;
}

bool zorvoDatabase::isRowOf(uint32_t id, dbTableDescriptor& table)
{
    const dbTableDescriptor* bound = table.database == &engine ? &table : engine.findTable(&table);
    return bound != nullptr && engine.isRowOf(id, bound->tableId);
}

std::string zorvoDatabase::rootPath(std::string_view backslashPath) const
{
    std::string path = applicationRoot;
    if (path == "/")
        path.clear(); // the separator comes with the rest
    // Walked by character: the second byte of a Big5 character may be a backslash and stays one.
    for (size_t i = 0; i < backslashPath.size();) {
        const size_t n = big5CharLength(backslashPath, i);
        if (n == 1 && backslashPath[i] == '\\')
            path += '/';
        else
            path.append(backslashPath.substr(i, n));
        i += n;
    }
    return path.empty() ? "/" : path;
}

void zorvoDatabase::setDriveProbe(DriveProbe probe)
{
    driveProbe = probe != nullptr ? probe : &driveKindOf;
}

bool isEngineError(const std::exception& error)
{
    return dynamic_cast<const dbException*>(&error) != nullptr;
}
