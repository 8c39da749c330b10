#pragma once

// What kind of storage a directory lies on. The data file is memory-mapped, which is unsafe over a network file
// system (another client's writes are not seen, locks may not hold), so the database opens only on a fixed,
// removable or RAM disk.

#include <cstdint>
#include <string>

// Stored nowhere; the values follow the platform's drive types so that the rule reads the same.
enum class DriveKind { unknown = 0, missing = 1, removable = 2, fixed = 3, network = 4, cdrom = 5, ram = 6 };

// The kind of the file system holding `directory`; missing when it does not exist.
DriveKind driveKindOf(const std::string& directory);

// The kind of a file system from its statfs magic number and, for FUSE mounts, its mount type such as
// "fuse.sshfs" (empty when not known).
DriveKind driveKindOfFileSystem(int64_t magic, const std::string& mountType);

// True for the kinds the database may be opened on: fixed, removable and RAM disks.
bool isDatabaseDrive(DriveKind kind);
