#include "shop/zorvo_database.h"

#include "engine/db_cursor_services.h"
#include "engine/db_header.h"
#include "engine/db_quote.h"
#include "engine/db_table_descriptor.h"
#include "platform/big5.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <unistd.h>

// Literal searches escape with a byte that the Big5 boundary keeps out of every stored text.
static_assert(kLikeEscape == kUnstorableByte);

zorvoDatabase database(dbDatabase::dbAllAccess, 1024 * 1024, 4 * 1024 * 1024, 65536, 1);
dbReference<Employee> currentEmployee;

namespace {

// Ids up to this are never the application's records.
constexpr uint32_t kLowestRecordId = 1000;
// Ids from this on are refused without reading the index.
constexpr uint32_t kRecordIdLimit = 100000000;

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

} // namespace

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
    return engine.open(name, m_fileName.c_str(), waitLockTimeout, commitDelay);
}

zorvoDatabase::OpenFailure zorvoDatabase::openFailure() const
{
    OpenFailure failure;
    if (m_driveRefused) {
        failure.driveRefused = true;
        failure.drive = m_refusedDrive;
        return failure;
    }
    failure.refusedContents = engine.openFailure().refusedContents;
    failure.systemError = engine.openFailure().systemError;
    failure.unconvertibleTable = engine.openFailure().unconvertibleTable;
    return failure;
}

bool zorvoDatabase::keepOthersFromOpening()
{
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
