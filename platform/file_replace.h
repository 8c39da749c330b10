#pragma once
// Writing a file the program makes for itself (exports, the invoice template): the new contents go to a temporary
// file in the target's folder, which replaces the target by one rename only when it is complete. A write that
// fails leaves the old file byte for byte as it was. A file that replaces another keeps the replaced file's mode;
// a new one gets 0666 less the umask, as any program's new file does. Also keeping a file under a second name
// before it is replaced, and a rename that never replaces. User-interface thread only, except where said.

#include "platform/shared_access.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

// Reads the process's umask and keeps it for newFileMode. Reading the umask means setting it for a moment, which
// would race with any thread making a file meanwhile: main (and each test main) calls this first, on the main
// thread, before any other thread runs; nothing else reads or sets the umask. A second call reads it again.
void readFileCreationMask();
// The permission bits of a new file: 0666 less the umask read; 0600 (its owner's alone) when it was never read.
// Any thread.
mode_t newFileMode();

// Gives the file at path the mode of a file that takes target's place: target's permission bits when target is
// there, else newFileMode(). A file system that keeps no modes (FAT) may refuse: the file is usable all the same,
// so that is no failure. Any thread.
void giveModeOfTarget(const QString& path, const QString& target);

// Makes a new empty file named prefix, six random characters and suffix (mkstemps), its owner's alone until it is
// given its final mode. Its name; empty on failure, with error set to why (an errno). Any thread.
QString makeUniqueFile(const QString& prefix, const QString& suffix, int& error);

// Test seam: while one lives, every makeUniqueFile fails with the system error `error` (ENOSPC: a disk out of
// inodes, whatever its free bytes). Scopes nest.
class FileCreationFailureScope
{
public:
    explicit FileCreationFailureScope(int error);
    ~FileCreationFailureScope();
    FileCreationFailureScope(const FileCreationFailureScope&) = delete;
    FileCreationFailureScope& operator=(const FileCreationFailureScope&) = delete;

private:
    int m_previous;
};

// The outcome of one replacement: empty reason for success.
struct [[nodiscard]] FileStatus
{
    QString reason; // why it failed, in the screens' words and naming the file (system_error_text.h)

    bool ok() const { return reason.isEmpty(); }
};

// Replaces path with what write puts into the temporary file whose path it is given; write returns an empty text
// for success, or a reason that names path (writeFailureText when the file system refused the write). The
// temporary file is removed when anything fails.
FileStatus replaceFile(const QString& path, const std::function<QString(const QString& temporaryPath)>& write);

// The same for a writer of a device: write gets the temporary file opened for writing and returns false when a
// write failed.
FileStatus replaceFileFrom(const QString& path, const std::function<bool(QIODevice& file)>& write);

// The same for a file every login that may write the data file shares (the label layouts): it takes access
// (shared_access.h) rather than the replaced file's mode. Where the folder lets this login make files but not
// replace another login's (a sticky folder), the complete new bytes are written over that file in place instead.
FileStatus replaceSharedFile(const QString& path, const SharedAccess& access,
                             const std::function<bool(QIODevice& file)>& write);

// A replacement in steps, for a writer that cannot run inside one call (a print job fed page by page): the
// temporary file beside path is made at once, and removed when the object dies before commit.
class FileReplacement
{
public:
    explicit FileReplacement(QString path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The temporary file to write; empty when it could not be made, and then failure() says why.
    const QString& temporaryPath() const { return m_temporary; }
    const QString& failure() const { return m_failure; }

    // The file then takes access at its commit rather than the mode of the file it replaces, and where the folder
    // refuses to replace another login's file (a sticky folder) the bytes are written over it in place.
    void setSharedAccess(const SharedAccess& access);

    // With an empty writerFailure, gives the temporary file path's mode (giveModeOfTarget), flushes it to disk and
    // renames it over path; otherwise, or when the flush or the rename fails, removes it. REQUIRES:
    // temporaryPath() not empty; called once.
    FileStatus commit(const QString& writerFailure = QString());

private:
    QString m_path;
    QString m_temporary;
    QString m_failure;
    std::optional<SharedAccess> m_access;
};

// Why writing the temporary file of path failed, naming path: the cause found beside it (a full or read-only
// disk, no permission), else plain "cannot write". For writers, before replaceFile removes the temporary.
QString writeFailureText(const QString& path, const QString& temporaryPath);

// Test seam: while one lives, every replacement fails after its writer has finished and before the rename, as
// a writer failing at its close would. Scopes nest.
class FileReplaceFailureScope
{
public:
    FileReplaceFailureScope();
    ~FileReplaceFailureScope();
    FileReplaceFailureScope(const FileReplaceFailureScope&) = delete;
    FileReplaceFailureScope& operator=(const FileReplaceFailureScope&) = delete;

private:
    int m_previous;
};

// A file written by a writer that reports no failure of its own (Qt's PDF output ignores what its device's writes
// return): opened for writing only and truncated, every write goes straight to the file and is checked. The first
// failure is kept and every write after it refused, so finish() knows whether the file holds all that was written.
class CheckedFileOutput : public QIODevice
{
public:
    explicit CheckedFileOutput(QString path);
    ~CheckedFileOutput() override;
    CheckedFileOutput(const CheckedFileOutput&) = delete;
    CheckedFileOutput& operator=(const CheckedFileOutput&) = delete;

    // Only QIODevice::WriteOnly (Truncate and Unbuffered implied); false, error() set, when the file cannot open.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return true; }

    // The errno of the first failure (an open, a write, the flush), or EIO for a file found cut short; 0 while
    // none.
    int error() const { return m_error; }

    // The file complete: every write succeeded, the bytes written end with ending (the writer's trailer), the
    // file holds exactly them, and it is flushed to disk. Closes the file; false, error() set, otherwise.
    bool finish(const QByteArray& ending);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void fail(int error);

    QString m_path;
    int m_fd = -1;
    int m_error = 0;
    qint64 m_written = 0;
    QByteArray m_tail; // the last bytes written, for the trailer
};

// Test seam: while one lives, every CheckedFileOutput refuses its writes with `error` once it holds `bytes` bytes,
// as a file system that fills up would (a write that crosses the limit writes what fits). Scopes nest.
class FileWriteFailureScope
{
public:
    explicit FileWriteFailureScope(qint64 bytes, int error);
    ~FileWriteFailureScope();
    FileWriteFailureScope(const FileWriteFailureScope&) = delete;
    FileWriteFailureScope& operator=(const FileWriteFailureScope&) = delete;

private:
    qint64 m_previousBytes;
    int m_previousError;
};

// A file kept under a second name: the name given, or, when that failed, the name tried and the errno why.
struct KeptFile
{
    QString name;
    int error = 0; // ENOSPC: no room for a copy

    bool ok() const { return error == 0; }
};

// Gives the file at path a second name (a hard link, so on its file system and without a copy): base, or when
// that is taken base + "-2", "-3" and so on. A file later renamed over path leaves the bytes under the new name
// as they were. On a file system without hard links for it (the link fails with EPERM, EXDEV, EOPNOTSUPP or EMLINK:
// FAT, exFAT) the name gets a copy instead, with the file's permission bits, group and ACL as a link would have
// them, written and flushed to disk before it returns. A copy that fails leaves nothing under the name; one the disk
// has no room for (by its free space, or a write refused) fails with ENOSPC.
KeptFile keepUnderFreeName(const QString& path, const QString& base);

// Test seam: while one lives, every hard link (keepUnderFreeName, renameIfFree) fails with the system error `error`
// (EPERM: a file system without hard links). Scopes nest.
class FileLinkFailureScope
{
public:
    explicit FileLinkFailureScope(int error);
    ~FileLinkFailureScope();
    FileLinkFailureScope(const FileLinkFailureScope&) = delete;
    FileLinkFailureScope& operator=(const FileLinkFailureScope&) = delete;

private:
    int m_previous;
};

// Puts the file from under the name to only while to is missing: 0, EEXIST when to is there, or the errno why not.
// By renameat2's RENAME_NOREPLACE; where the file system lacks it, by a hard link and then the removal of from;
// where it has neither (some FUSE file systems), to is claimed by a new empty file (O_CREAT | O_EXCL) and from is
// renamed over that claim once it is found to be still the claim. REQUIRES for that last way: no other process of
// the program makes `to` meanwhile (the caller holds the lock that says so), since for that moment to is an empty
// file. Any thread.
int renameIfFree(const QString& from, const QString& to);

// Test seam: while one lives, every rename that must not replace fails with the system error `error` (EINVAL: a
// file system without RENAME_NOREPLACE). Scopes nest.
class NoReplaceRenameFailureScope
{
public:
    explicit NoReplaceRenameFailureScope(int error);
    ~NoReplaceRenameFailureScope();
    NoReplaceRenameFailureScope(const NoReplaceRenameFailureScope&) = delete;
    NoReplaceRenameFailureScope& operator=(const NoReplaceRenameFailureScope&) = delete;

private:
    int m_previous;
};
