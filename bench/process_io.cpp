/*
 * Reads the kernel's write_bytes from /proc/self/io line by line. If the file won't open or has no
 * such line, the result is 0.
 */
#include "bench/process_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint64_t bytesWritten()
{
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (io == nullptr)
        return 0;
    char line[128];
    uint64_t bytes = 0;
    while (std::fgets(line, sizeof line, io) != nullptr) {
        if (std::strncmp(line, "write_bytes:", 12) == 0)
            bytes = std::strtoull(line + 12, nullptr, 10);
    }
    std::fclose(io);
    return bytes;
}
