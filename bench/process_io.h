#pragma once

#include <cstdint>

// Bytes this process has caused to be written to storage so far (the kernel's write_bytes), or 0 unknown.
uint64_t bytesWritten();
