#pragma once
// Writing a file the program makes for itself (exports, the invoice template): the new contents go to a temporary
// file in the target's folder, which replaces the target by one rename only when it is complete. A write that
// fails leaves the old file byte for byte as it was. User-interface thread only.

#include <QString>

#include <functional>

class QIODevice;

// The outcome of one replacement: empty reason for success.
struct [[nodiscard]] FileStatus
{
    QString reason; // why it failed, in the words the screens show after the file name

    bool ok() const { return reason.isEmpty(); }
};

// Replaces path with what write puts into the temporary file whose path it is given; write returns an empty text
// for success or the reason it failed. The temporary file is removed when anything fails.
FileStatus replaceFile(const QString& path, const std::function<QString(const QString& temporaryPath)>& write);

// The same for a writer of a device: write gets the temporary file opened for writing.
FileStatus replaceFileFrom(const QString& path, const std::function<QString(QIODevice& file)>& write);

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
