#pragma once

// Whether the kernel grants file leases here: the last close removes the older builds' objects under /dev/shm only
// under one (engine/sync_posix.cpp), so tests that expect them gone skip where leases are off.

#include <cstdio>
#include <string>

// Why file leases are not granted here, or empty when they are.
inline std::string leasesUnavailable()
{
    int on = 1;
    if (std::FILE* enabled = std::fopen("/proc/sys/fs/leases-enable", "re")) {
        if (std::fscanf(enabled, "%d", &on) != 1)
            on = 1;
        std::fclose(enabled);
    }
    return on == 0 ? "file leases are disabled here (fs.leases-enable)" : std::string();
}
