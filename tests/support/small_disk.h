#pragma once

#include "support/temp_dir.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// A tmpfs of size bytes mounted on a new folder "disk" in folder for one scope; empty path() and the reason in why()
// where mounting is not allowed here.
class SmallDisk
{
public:
    SmallDisk(const TempDir& dir, size_t size) : SmallDisk(dir.path(), size) {}
    SmallDisk(const std::string& folder, size_t size) : m_path(folder + "/disk")
    {
        if (mkdir(m_path.c_str(), 0755) != 0) {
            m_why = "cannot make the mount point";
        } else if (geteuid() != 0) {
            m_why = "needs root to mount a small disk";
        } else {
            const std::string options = "size=" + std::to_string(size);
            if (mount("tmpfs", m_path.c_str(), "tmpfs", 0, options.c_str()) != 0)
                m_why = std::string("mounting a tmpfs is not allowed here: ") + std::strerror(errno);
        }
        if (!m_why.empty())
            m_path.clear();
    }
    ~SmallDisk()
    {
        if (!m_path.empty())
            umount2(m_path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::string& path() const { return m_path; }
    const std::string& why() const { return m_why; }
    bool grow(size_t size)
    {
        return mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT, ("size=" + std::to_string(size)).c_str()) == 0;
    }

private:
    std::string m_path;
    std::string m_why;
};
