#pragma once

// The screens' words for a file the system refused: one text per cause the user can mend (a missing file or
// folder, a folder where a file should be, no permission, a read-only or full disk), each naming the file, and a
// plain "cannot read" or "cannot write" for the rest. The system's own error texts are English and never shown.
// Any thread.

#include <QString>

#include <string>
#include <sys/types.h>

class QFileDevice;

enum class FileAccess { read, write };

// The text for errnoValue (an errno from a call on path); 0 or a cause with no text of its own gives the plain one.
QString systemErrorText(int errnoValue, const QString& path, FileAccess access);

// Why reading or writing path fails, found by looking at the path after the fact (Qt's file classes keep no
// errno): ENOENT, ENOTDIR (a folder of the path is missing), EISDIR, EACCES, EROFS or ENOSPC; 0 when nothing
// shows why.
int fileErrorNumber(const QString& path, FileAccess access);

// The text for a failed access to path when no errno is at hand.
QString fileErrorText(const QString& path, FileAccess access);

// The same for a Qt file whose open, read or write failed; names file.fileName().
QString fileErrorText(const QFileDevice& file, FileAccess access);

// An account's name for such a text, as the system gives it (raw bytes: outside input) where that is printable UTF-8
// text; else "uid N", so that no control character of a name reaches the screen.
QString accountNameText(const std::string& name, uid_t uid);
