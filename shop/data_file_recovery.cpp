/*
 * Finds, checks and installs backup archives for the data file. Archives come from the daily and
 * sale folders under the root and under a chosen folder; they are de-duplicated and sorted newest
 * first. searchSoundArchive unpacks each into its own CheckScratch through checkArchive until one
 * is sound or the disk is full. putCheckedFileInPlace then keeps the damaged file and renames the
 * scratch over it. openAtStartUp drives the start-up open, and on damage it returns the file's
 * identity with the start-up lock still held.
 */
#include "shop/data_file_recovery.h"

#include "engine/db_exception.h"
#include "platform/clock.h"
#include "platform/file_replace.h"
#include "platform/regular_file.h"
#include "shop/data_file_check.h"
#include "shop/zorvo_database.h"

#include <QByteArray>
#include <QDateTime>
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

// The series' folders under base, each with its kind.
struct SeriesFolder
{
    const char* name;
    AutomaticBackupKind kind;
};
constexpr SeriesFolder kSeriesFolders[] = {{"daily", AutomaticBackupKind::daily},
                                           {"sale", AutomaticBackupKind::perSale}};

// Every regular "*.zbf" file directly in folder, added to archives; kind: the series whose folder it is, if any.
void scanArchives(const fs::path& folder, std::optional<AutomaticBackupKind> kind, std::vector<ArchiveFile>& archives)
{
    std::error_code error;
    // The first directory error ends the loop quietly, so a missing or unreadable folder adds
    // nothing; an error on one entry skips only that entry.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code fileError;
        if (it->path().extension() != ".zbf" || !it->is_regular_file(fileError))
            continue;
        const fs::file_time_type time = it->last_write_time(fileError);
        if (fileError)
            continue;
        ArchiveFile archive{it->path().string(), time};
        if (kind) {
            // A series-folder file whose name automaticArchiveSlot rejects is still added, with
            // slot -1.
            archive.slot = automaticArchiveSlot(it->path().filename().string());
            archive.kind = *kind;
        }
        archives.push_back(std::move(archive));
    }
}

// The archives in the series' folders under base.
std::vector<ArchiveFile> seriesArchives(const std::string& base)
{
    std::vector<ArchiveFile> archives;
    for (const SeriesFolder& series : kSeriesFolders)
        scanArchives(fs::path(base) / series.name, series.kind, archives);
    return archives;
}

void sortNewestFirst(std::vector<ArchiveFile>& archives)
{
    std::sort(archives.begin(), archives.end(), [](const ArchiveFile& a, const ArchiveFile& b) {
        // Equal file times fall back to the path in descending order, so the order is total and
        // repeatable.
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
}

} // namespace

std::string dataFileUnder(const std::string& root)
{
    // A root of "/" would give "//Tessivar.zor", so it becomes empty first.
    return (root == "/" ? std::string() : root) + "/Tessivar.zor";
}

std::string dataFilePath(const zorvoDatabase& db)
{
    return dataFileUnder(db.applicationRoot);
}

std::optional<DataFileIdentity> dataFileIdentity(const std::string& path)
{
    struct stat status
    {};
    // stat follows a symbolic link, so the identity is that of the link's target.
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
    // Any nonzero result from openRegularFile means no folder is named.
    if (openRegularFile(file, QFile::decodeName(backupFolderFilePath(root).c_str())) != 0)
        return {};
    // One byte beyond the limit is asked for, so that a file over 4,096 bytes is told apart from
    // one of exactly that size.
    const QByteArray bytes = file.read(kLargestSideFile + 1);
    if (bytes.size() > qsizetype(kLargestSideFile) || bytes.contains('\0'))
        return {};
    std::string line = bytes.toStdString();
    // One trailing newline is allowed; any newline left after it means a second line. For example,
    // "E:/bk\r\n" ends as "E:/bk".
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
    // The newline written here is the one readBackupFolderFile strips; success needs every byte
    // written.
    const QByteArray line = QByteArray::fromStdString(folder + '\n');
    return replaceFileFrom(QFile::decodeName(backupFolderFilePath(root).c_str()),
                           [&line](QIODevice& out) { return out.write(line) == line.size(); })
        .reason;
}

bool folderIsReachable(const std::string& folder)
{
    std::error_code error;
    // The iterator's construction is the probe: any error, whether the folder is missing or
    // unreadable, means unreachable.
    fs::directory_iterator probe(folder, error);
    return !error;
}

int automaticArchiveSlot(const std::string& name)
{
    const std::string prefix = "Tessivar", suffix = ".zbf";
    // The length test guarantees at least one character between "Tessivar" and ".zbf".
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // At most five digits keeps std::stoi within int; leading zeros pass, so "Tessivar007.zbf"
    // gives slot 7.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

std::vector<ArchiveFile> automaticArchives(const std::string& base)
{
    std::vector<ArchiveFile> archives = seriesArchives(base);
    // Series-folder files without a slot name are dropped here, unlike in findArchives.
    archives.erase(std::remove_if(archives.begin(), archives.end(), [](const ArchiveFile& a) { return a.slot < 0; }),
                   archives.end());
    sortNewestFirst(archives);
    return archives;
}

int firstSlotAfterArchives(AutomaticBackupKind kind, const std::vector<ArchiveFile>& archives, int count)
{
    // archives is newest first, so the first of kind is its newest. With newest daily slot 4, a
    // count of 5 gives 0 and a count of 7 gives 5.
    for (const ArchiveFile& archive : archives) {
        if (archive.slot >= 0 && archive.kind == kind)
            return count < 1 ? 0 : (archive.slot + 1) % count;
    }
    return 0;
}

std::optional<AutomaticBackupPlan> planAutomaticBackup(AutomaticBackupKind kind, const Config& config,
                                                       const std::string& root, const std::string& path,
                                                       dbDateTime today)
{
    const bool daily = kind == AutomaticBackupKind::daily;
    if (!(daily ? config.everyday : config.everytime))
        return std::nullopt;
    // The daily backup is skipped when Config already records one on today.
    if (daily && config.lastBackupDate == today)
        return std::nullopt;
    const int count = daily ? config.totalBackup : config.totalSaleBackup;
    AutomaticBackupPlan plan;
    plan.slot = daily ? config.lastBackup : config.lastSaleBackup;
    // With slot 2 and count 3, nextSlot is 0; a count below 1 gives 0.
    plan.nextSlot = count < 1 ? 0 : (plan.slot + 1) % count;
    // Index 0 of kSeriesFolders is "daily" and index 1 is "sale".
    const std::string series = kSeriesFolders[daily ? 0 : 1].name;
    plan.rootFolder = root + "/" + series;
    plan.folder = path.empty() ? plan.rootFolder : path + "/" + series;
    plan.target = plan.folder + "/Tessivar" + std::to_string(plan.slot) + ".zbf";
    return plan;
}

bool hasShopTraces(const std::string& root)
{
    std::error_code error;
    // symlink_status lets a dangling link at the side file's name still count as a trace; an error
    // yields a status that is not "exists".
    if (fs::exists(fs::symlink_status(backupFolderFilePath(root), error)))
        return true;
    return !automaticArchives(root).empty();
}

ArchiveSearch findArchives(const std::string& root, const std::string& chosenFolder)
{
    ArchiveSearch search;
    std::vector<ArchiveFile> found = seriesArchives(root);
    if (!chosenFolder.empty()) {
        if (!folderIsReachable(chosenFolder)) {
            search.chosenFolderMissing = true;
        } else {
            const std::vector<ArchiveFile> chosen = seriesArchives(chosenFolder);
            found.insert(found.end(), chosen.begin(), chosen.end());
            // The chosen folder's own top level is scanned with no kind, so its archives keep slot
            // -1.
            scanArchives(chosenFolder, std::nullopt, found);
        }
    }
    std::set<fs::path> seen;
    for (ArchiveFile& archive : found) {
        std::error_code error;
        // The same file reached twice, for instance when the chosen folder is the root itself,
        // resolves to one path and is kept once. The first occurrence wins, so a root series
        // archive keeps its slot and kind. When resolving fails, the plain path is the key.
        const fs::path real = fs::weakly_canonical(archive.path, error);
        if (seen.insert(error ? fs::path(archive.path) : real).second)
            search.archives.push_back(std::move(archive));
    }
    sortNewestFirst(search.archives);
    return search;
}

CheckScratch::CheckScratch(const std::string& dataFile) : m_dataFile(dataFile)
{
    // On failure makeUniqueFile gives an empty name, so m_path stays empty and m_error holds the
    // errno.
    const QString made = makeUniqueFile(QFile::decodeName((dataFile + kScratchInfix).c_str()), QString(), m_error);
    m_path = QFile::encodeName(made).toStdString();
}

CheckScratch::~CheckScratch()
{
    // placed() clears the path, so a scratch renamed into place is not unlinked.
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
        // Only names with exactly six characters after the infix are removed, the length of the
        // XXXXXX suffix.
        if (name.compare(0, prefix.size(), prefix) == 0 && name.size() == prefix.size() + 6)
            ::unlink(it->path().c_str());
    }
    ::unlink((dataFile + ".restore").c_str()); // the one scratch name of earlier versions
}

ArchiveCheck checkArchive(const std::string& archive, const CheckScratch& scratch, const BackupCallbacks& callbacks)
{
    ArchiveCheck check;
    if (scratch.path().empty()) {
        // With no scratch, the failure is reported as a write failure on the data file, carrying
        // creation's errno, so an ENOSPC here still becomes noRoom below.
        check.status = {BackupError::cannotWrite, scratch.dataFile(), scratch.error()};
    } else {
        check.status = restoreBackupArchive(archive, scratch.path(), callbacks);
        // A failure that names the scratch is renamed to the data file; other subjects, such as
        // the archive, stay as they are.
        if (check.status.subject == scratch.path())
            check.status.subject = scratch.dataFile(); // its own name means nothing to the shop
        if (check.status.ok() && isSoundDataFile(scratch.path())) {
            check.result = ArchiveCheck::Result::sound;
            return check;
        }
        // The unpack removed a failed scratch; an unsound file is emptied, and the scratch's space counts as free.
        ::truncate(scratch.path().c_str(), 0);
    }
    // Only a write failure with ENOSPC is noRoom. needed falls back to 0 when the archive cannot
    // tell its length, and available is measured beside the data file.
    if (check.status.error == BackupError::cannotWrite && check.status.systemError == ENOSPC) {
        check.result = ArchiveCheck::Result::noRoom;
        if (!backupArchiveLength(archive, check.needed))
            check.needed = 0;
        check.available = freeSpaceOf(scratch.dataFile());
        check.noNewFile = scratch.path().empty();
    }
    return check;
}

SoundArchiveSearch searchSoundArchive(const std::vector<ArchiveFile>& archives, const std::string& dataFile)
{
    SoundArchiveSearch search;
    for (const ArchiveFile& archive : archives) {
        // Each archive gets a fresh scratch, removed by its destructor at the end of the turn,
        // before the next unpack.
        const CheckScratch scratch(dataFile);
        const ArchiveCheck check = checkArchive(archive.path, scratch);
        // The first sound or noRoom archive ends the search. Unsound ones are passed over, so a
        // search with neither set means every archive was unsound, or there were none.
        if (check.result == ArchiveCheck::Result::sound) {
            search.sound = archive;
            return search;
        }
        if (check.result == ArchiveCheck::Result::noRoom) {
            search.noRoom = archive;
            search.needed = check.needed;
            search.available = check.available;
            search.noNewFile = check.noNewFile;
            return search;
        }
    }
    return search;
}

namespace {

// Keeps dataFile under its damaged name; the Placing says where, or why not.
Placing keepDamaged(const std::string& dataFile)
{
    const QString file = QFile::decodeName(dataFile.c_str());
    const KeptFile kept =
        keepUnderFreeName(file, QFile::decodeName(damagedFileName(dataFile, currentDateTime()).c_str()));
    Placing placing;
    placing.keptName = kept.name;
    if (!kept.ok()) {
        // keptName still holds the name that was tried, for the caller's message.
        placing.result = Placing::Result::keepFailed;
        placing.keepError = kept.error;
    }
    return placing;
}

Placing renameRefused(const std::string& dataFile, int error)
{
    // The fields in order: the result, no kept name, no keep error, and a write failure naming the
    // data file with the errno.
    return {Placing::Result::renameFailed, {}, 0, {BackupError::cannotWrite, dataFile, error}};
}

} // namespace

std::string damagedFileName(const std::string& dataFile, const QDateTime& when)
{
    // The format gives eight date digits, a dash, and six time digits in 24-hour form.
    return dataFile + ".damaged-" + when.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
}

Placing putCheckedFileInPlace(CheckScratch& scratch, const std::string& dataFile, PlaceMode mode)
{
    const QString from = QFile::decodeName(scratch.path().c_str()), to = QFile::decodeName(dataFile.c_str());
    // The mode is given before any rename, so the file never stands under the data file's name
    // with the scratch's private mode.
    giveModeOfTarget(from, to);
    Placing placing;
    if (mode == PlaceMode::missing) {
        // EEXIST means the data file appeared meanwhile: the result is changed, and the scratch is
        // left for its destructor to remove.
        const int error = renameIfFree(from, to);
        if (error == EEXIST)
            placing.result = Placing::Result::changed;
        else if (error != 0)
            placing = renameRefused(dataFile, error);
        else
            scratch.placed();
        return placing;
    }
    // A file that holds nothing tells nothing of what was lost: no copy of it is kept.
    if (mode == PlaceMode::keep && !holdsOnlyZeros(dataFile)) {
        // Any result but placed returns before the rename, leaving the data file as it was.
        placing = keepDamaged(dataFile);
        if (placing.result != Placing::Result::placed)
            return placing;
    }
    // Renamed while no other process can open the file; an open one of ours still maps the old file.
    if (std::rename(scratch.path().c_str(), dataFile.c_str()) != 0) {
        // errno is taken at once, before QFile::remove can change it.
        const int error = errno;
        if (!placing.keptName.isEmpty())
            QFile::remove(placing.keptName); // the damaged file is still the data file
        return renameRefused(dataFile, error);
    }
    scratch.placed();
    return placing;
}

Placing keepAndEmptyDataFile(const std::string& dataFile)
{
    // A new scratch is empty, so placing it replaces the data file with zero bytes once the
    // original is kept.
    CheckScratch empty(dataFile);
    if (empty.path().empty())
        return renameRefused(dataFile, empty.error());
    return putCheckedFileInPlace(empty, dataFile, PlaceMode::keep);
}

StartUpOpen openAtStartUp(zorvoDatabase& db)
{
    const std::string root = db.applicationRoot;
    const std::string data = dataFileUnder(root);
    // Only a start that gets the start-up lock clears old scratches. It also reports a data file
    // missing beside shop traces before opening, since the open would lay out a new file.
    if (db.keepOthersFromOpening(data)) {
        removeLeftScratches(data);
        std::error_code error;
        if (fs::symlink_status(data, error).type() == fs::file_type::not_found && hasShopTraces(root))
            return {DataFileState::missing, std::nullopt};
    }
    // Both flags apply to this open only; they are reset after it whether it returned or threw,
    // since the catch falls through.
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
    // Judging needs the damaged kind with the lock held. If the file has vanished meanwhile (no
    // identity), the start falls through to failed and the lock is let go.
    if (db.openFailure().kind == zorvoDatabase::OpenFailure::Kind::damaged && db.holdsStartupLock()) {
        if (std::optional<DataFileIdentity> judged = dataFileIdentity(data))
            return {holdsNoDatabase(data) ? DataFileState::empty : DataFileState::damaged, judged};
    }
    db.letOthersOpen();
    return {DataFileState::failed, std::nullopt};
}
