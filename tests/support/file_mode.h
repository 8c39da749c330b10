#pragma once

// The rights files are written with: a file's permission bits, and a umask for the length of a scope.

#include "platform/file_replace.h"

#include <string>
#include <sys/stat.h>

// The permission bits of the file at path; -1 when it cannot be looked at.
inline int fileMode(const std::string& path)
{
    struct stat status
    {};
    return stat(path.c_str(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Sets the process's umask for a scope and has the program read it as its start does; puts both back after. On
// the test's own (main) thread, as the program's read.
class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask) : m_previous(umask(mask)) { readFileCreationMask(); }
    ~UmaskScope()
    {
        umask(m_previous);
        readFileCreationMask();
    }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_previous;
};
