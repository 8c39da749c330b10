#include "shop/data_file_recovery.h"

#include "engine/db_exception.h"
#include "platform/file_replace.h"
#include "platform/regular_file.h"
#include "shop/data_file_check.h"
#include "shop/zorvo_database.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr size_t kLargestSideFile = 4096;

const char kScratchInfix[] = ".check-";

// Puts from under the name to only while to is missing: 0, EEXIST when it is there, or the errno why not.
int renameIfFree(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A file system without the flag: a hard link never replaces either.
    if (link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

std::string dataFileUnder(const std::string& root)
{
    return (root == "/" ? std::string() : root) + "/Tessivar.zor";
}

std::optional<DataFileIdentity> dataFileIdentity(const std::string& path)
{
    struct stat status
    {};
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return DataFileIdentity{uint64_t(status.st_dev), uint64_t(status.st_ino), int64_t(status.st_size),
                            int64_t(status.st_mtim.tv_sec), int64_t(status.st_mtim.tv_nsec)};
}

std::string backupFolderFilePath(const std::string& root)
{
    return root + "/Tessivar.backup-folder";
}

std::string readBackupFolderFile(const std::string& root)
{
    QFile file;
    if (openRegularFile(file, QFile::decodeName(backupFolderFilePath(root).c_str())) != 0)
        return {};
    const QByteArray bytes = file.read(kLargestSideFile + 1);
    if (bytes.size() > qsizetype(kLargestSideFile) || bytes.contains('\0'))
        return {};
    std::string line = bytes.toStdString();
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (line.find('\n') != std::string::npos)
        return {};
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

QString writeBackupFolderFile(const std::string& root, const std::string& folder)
{
    const QByteArray line = QByteArray::fromStdString(folder + '\n');
    return replaceFileFrom(QFile::decodeName(backupFolderFilePath(root).c_str()),
                           [&line](QIODevice& out) { return out.write(line) == line.size(); })
        .reason;
}

bool folderIsReachable(const std::string& folder)
{
    std::error_code error;
    fs::directory_iterator probe(folder, error);
    return !error;
}

int automaticArchiveSlot(const std::string& name)
{
    const std::string prefix = "Tessivar", suffix = ".zbf";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

bool hasShopTraces(const std::string& root)
{
    std::error_code error;
    if (fs::exists(fs::symlink_status(backupFolderFilePath(root), error)))
        return true;
    for (const char* series : {"daily", "sale"}) {
        for (fs::directory_iterator it(fs::path(root) / series, error), end; !error && it != end; it.increment(error)) {
            if (automaticArchiveSlot(it->path().filename().string()) >= 0)
                return true;
        }
        error.clear();
    }
    return false;
}

ArchiveSearch findArchives(const std::string& root, const std::string& chosenFolder)
{
    ArchiveSearch search;
    std::vector<fs::path> folders{fs::path(root) / "daily", fs::path(root) / "sale"};
    if (!chosenFolder.empty()) {
        if (!folderIsReachable(chosenFolder))
            search.chosenFolderMissing = true;
        else
            folders.insert(folders.end(),
                           {fs::path(chosenFolder) / "daily", fs::path(chosenFolder) / "sale", fs::path(chosenFolder)});
    }
    std::set<fs::path> seen;
    for (const fs::path& folder : folders) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code fileError;
            if (it->path().extension() != ".zbf" || !it->is_regular_file(fileError))
                continue;
            const fs::file_time_type time = it->last_write_time(fileError);
            if (fileError)
                continue;
            const fs::path real = fs::weakly_canonical(it->path(), fileError);
            if (seen.insert(fileError ? it->path() : real).second)
                search.archives.push_back({it->path().string(), time});
        }
    }
    std::sort(search.archives.begin(), search.archives.end(), [](const ArchiveFile& a, const ArchiveFile& b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    return search;
}

CheckScratch::CheckScratch(const std::string& dataFile) : m_dataFile(dataFile)
{
    std::string name = dataFile + kScratchInfix + "XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        m_error = errno;
        return;
    }
    // mkstemp makes it for its owner alone; the data file it may become is made as any other file is.
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask); // should it fail, the file is usable still, only its rights are narrower
    ::close(fd);
    m_path = name;
}

CheckScratch::~CheckScratch()
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

void removeLeftScratches(const std::string& dataFile)
{
    const fs::path data(dataFile);
    const std::string prefix = data.filename().string() + kScratchInfix;
    std::error_code error;
    for (fs::directory_iterator it(data.parent_path(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0 && name.size() == prefix.size() + 6)
            ::unlink(it->path().c_str());
    }
    ::unlink((dataFile + ".restore").c_str()); // the one scratch name of earlier versions
}

ArchiveCheck checkArchive(const std::string& archive, const CheckScratch& scratch, const BackupCallbacks& callbacks)
{
    ArchiveCheck check;
    if (scratch.path().empty()) {
        check.status = {BackupError::cannotWrite, scratch.dataFile(), scratch.error()};
        check.result = scratch.error() == ENOSPC ? ArchiveCheck::Result::noRoom : ArchiveCheck::Result::unsound;
        return check;
    }
    check.status = restoreBackupArchive(archive, scratch.path(), callbacks);
    if (check.status.subject == scratch.path())
        check.status.subject = scratch.dataFile(); // its own name means nothing to the shop
    if (check.status.ok() && isSoundDataFile(scratch.path())) {
        check.result = ArchiveCheck::Result::sound;
        return check;
    }
    if (check.status.error == BackupError::cannotWrite && check.status.systemError == ENOSPC) {
        check.result = ArchiveCheck::Result::noRoom;
        if (!backupArchiveLength(archive, check.needed))
            check.needed = 0;
    }
    // The unpack removed a failed scratch; an unsound file is emptied, and the scratch's space counts as free.
    ::truncate(scratch.path().c_str(), 0);
    check.available = freeSpaceOf(scratch.path());
    return check;
}

SoundArchiveSearch searchSoundArchive(const std::vector<ArchiveFile>& archives, const std::string& dataFile)
{
    SoundArchiveSearch search;
    for (const ArchiveFile& archive : archives) {
        const CheckScratch scratch(dataFile);
        const ArchiveCheck check = checkArchive(archive.path, scratch);
        if (check.result == ArchiveCheck::Result::sound) {
            search.sound = archive;
            return search;
        }
        if (check.result == ArchiveCheck::Result::noRoom) {
            search.noRoom = archive;
            search.needed = check.needed;
            search.available = check.available;
            return search;
        }
    }
    return search;
}

namespace {

// Keeps dataFile under its damaged name; the Placing says where, or why not.
Placing keepDamaged(const std::string& dataFile, const QString& stamp)
{
    const QString file = QFile::decodeName(dataFile.c_str());
    const KeptFile kept = keepUnderFreeName(file, file + QStringLiteral(".damaged-") + stamp);
    Placing placing;
    placing.keptName = kept.name;
    if (!kept.ok()) {
        placing.result = Placing::Result::keepFailed;
        placing.keepError = kept.error;
    }
    return placing;
}

} // namespace

Placing putCheckedFileInPlace(CheckScratch& scratch, const std::string& dataFile, PlaceMode mode, const QString& stamp)
{
    Placing placing;
    if (mode == PlaceMode::missing) {
        const int error = renameIfFree(scratch.path(), dataFile);
        if (error == EEXIST)
            placing.result = Placing::Result::changed;
        else if (error != 0)
            placing = {Placing::Result::renameFailed, {}, 0, {BackupError::cannotWrite, dataFile, error}};
        else
            scratch.placed();
        return placing;
    }
    if (mode == PlaceMode::keep) {
        placing = keepDamaged(dataFile, stamp);
        if (placing.result != Placing::Result::placed)
            return placing;
    }
    // Renamed while no other process can open the file; an open one of ours still maps the old file.
    if (std::rename(scratch.path().c_str(), dataFile.c_str()) != 0) {
        placing.status = {BackupError::cannotWrite, dataFile, errno};
        placing.result = Placing::Result::renameFailed;
        if (!placing.keptName.isEmpty())
            QFile::remove(placing.keptName); // the damaged file is still the data file
        placing.keptName.clear();
        return placing;
    }
    scratch.placed();
    return placing;
}

Placing keepAndEmptyDataFile(const std::string& dataFile, const QString& stamp)
{
    CheckScratch empty(dataFile);
    if (empty.path().empty())
        return {Placing::Result::renameFailed, {}, 0, {BackupError::cannotWrite, dataFile, empty.error()}};
    return putCheckedFileInPlace(empty, dataFile, PlaceMode::keep, stamp);
}

StartUpOpen openAtStartUp(zorvoDatabase& db)
{
    const std::string root = db.applicationRoot;
    const std::string data = dataFileUnder(root);
    if (db.keepOthersFromOpening(data)) {
        removeLeftScratches(data);
        std::error_code error;
        if (fs::symlink_status(data, error).type() == fs::file_type::not_found && hasShopTraces(root))
            return {DataFileState::missing, std::nullopt};
    }
    db.layOutMissingFileOnly(true);
    db.holdStartupLockOnFailure(true);
    bool opened = false;
    try {
        opened = db.open("Tessivar", nullptr, kInfiniteWait, 0);
    } catch (const dbException&) {
        // printed by the engine; openFailure says which kind
    }
    db.layOutMissingFileOnly(false);
    db.holdStartupLockOnFailure(false);
    if (opened)
        return {DataFileState::opened, std::nullopt};
    if (db.openFailure().kind == zorvoDatabase::OpenFailure::Kind::damaged && db.holdsStartupLock()) {
        if (std::optional<DataFileIdentity> judged = dataFileIdentity(data))
            return {holdsNoDatabase(data) ? DataFileState::empty : DataFileState::damaged, judged};
    }
    db.letOthersOpen();
    return {DataFileState::failed, std::nullopt};
}
