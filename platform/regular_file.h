#pragma once

// Opening a file handed to the program for reading (an archive volume, a workbook, a template, label settings):
// a named pipe, a device or a folder in its place neither blocks the open nor is read as a file. Any thread.

#include <QString>

class QFile;

// Opens path read-only without waiting on it (a pipe with no writer, a terminal), checks that it is a regular
// file, and then lets reads wait as usual. Returns the descriptor (closed on exec), or -1 with errno set; anything
// but a regular file gives EISDIR, which the screens' text calls "<file> 不是檔案" (systemErrorText).
int openRegularFile(const char* path);

// The same, opening file on the descriptor (file closes it); returns 0, or the errno why not.
[[nodiscard]] int openRegularFile(QFile& file, const QString& path);

// A name under which a library that opens files by name reaches the very file open in file, whatever has taken
// its path since (a pipe put there would block the library): the descriptor's own entry in /proc. Valid while
// file stays open.
QString openedFileName(const QFile& file);
