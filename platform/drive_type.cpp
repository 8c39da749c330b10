/*
 * Classifies the storage under a directory from the file-system magic number that statfs reports,
 * so the database can be kept off network and optical media. A fixed switch maps each magic number
 * to a kind. Only FUSE also needs its mount type, which is read from /proc/self/mountinfo only
 * when statfs reports FUSE. Any unlisted magic counts as fixed, and a directory that statfs cannot
 * query counts as missing.
 */
#include "platform/drive_type.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <vector>

namespace {

// statfs magic numbers of the file systems that need telling apart.
constexpr int64_t kNfs = 0x6969;
constexpr int64_t kSmb = 0x517B;
constexpr int64_t kCifs = 0xFF534D42;
constexpr int64_t kSmb2 = 0xFE534D42;
constexpr int64_t kCoda = 0x73757245;
constexpr int64_t kAfs = 0x5346414F;
constexpr int64_t kKafs = 0x6B414653;
constexpr int64_t kNcp = 0x564C;
constexpr int64_t kCeph = 0x00C36400;
constexpr int64_t kV9fs = 0x01021997;
constexpr int64_t kFuse = 0x65735546;
constexpr int64_t kTmpfs = 0x01021994;
constexpr int64_t kRamfs = 0x858458F6;
constexpr int64_t kIso9660 = 0x9660;
constexpr int64_t kUdf = 0x15013346;
constexpr int64_t kMsdos = 0x4D44;
constexpr int64_t kExfat = 0x2011BAB0;

// The mount type (third field after " - " in mountinfo) of the longest mount point that holds path.
std::string mountTypeOf(const std::string& path)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line, best, bestType;
    while (std::getline(mounts, line)) {
        std::istringstream in(line);
        std::vector<std::string> fields;
        for (std::string f; in >> f;)
            fields.push_back(f);
        // The fifth field of a mountinfo line is the mount point, so a shorter line cannot
        // describe a mount.
        if (fields.size() < 5)
            continue;
        const std::string& point = fields[4];
        // A point holds path when it equals path, when it is the root, or when it is a prefix
        // ending at a '/' boundary: /media holds /media/usb but not /mediax.
        const bool holds =
            path == point || point == "/" ||
            (path.compare(0, point.size(), point) == 0 && path.size() > point.size() && path[point.size()] == '/');
        // Equal lengths pass, so a later line for the same point replaces an earlier one. For
        // /media/usb/x, the points /, /media and /media/usb leave /media/usb as best.
        if (!holds || point.size() < best.size())
            continue;
        // The number of optional fields varies, so the type is found as the field after the lone
        // "-" rather than at a fixed index. A line without that separator leaves best unchanged.
        for (size_t i = 5; i + 1 < fields.size(); ++i) {
            if (fields[i] == "-") {
                best = point;
                bestType = fields[i + 1];
                break;
            }
        }
    }
    return bestType;
}

} // namespace

DriveKind driveKindOfFileSystem(int64_t magic, const std::string& mountType)
{
    switch (magic) {
    case kNfs:
    case kSmb:
    case kCifs:
    case kSmb2:
    case kCoda:
    case kAfs:
    case kKafs:
    case kNcp:
    case kCeph:
    case kV9fs:
        return DriveKind::network;
    case kTmpfs:
    case kRamfs:
        return DriveKind::ram;
    case kIso9660:
    case kUdf:
        return DriveKind::cdrom;
    case kMsdos:
    case kExfat:
        return DriveKind::removable;
    case kFuse:
        // FUSE serves local disks (NTFS sticks) and remote ones alike; only its mount type tells.
        for (const char* remote : {"fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.gcsfuse", "fuse.davfs",
                                   "fuse.gvfsd-fuse", "fuse.curlftpfs", "fuse.glusterfs", "fuse.cephfs"}) {
            if (mountType == remote)
                return DriveKind::network;
        }
        return DriveKind::fixed;
    default:
        // Any magic number not listed above counts as a fixed disk.
        return DriveKind::fixed;
    }
}

DriveKind driveKindOf(const std::string& directory)
{
    struct statfs fs;
    // Any statfs failure reports missing, not only a directory that does not exist.
    if (statfs(directory.c_str(), &fs) != 0)
        return DriveKind::missing;
    // Only the low 32 bits are compared, so a magic such as kCifs still matches where f_type is a
    // signed type that sign-extends it.
    return driveKindOfFileSystem(int64_t(fs.f_type) & 0xFFFFFFFF,
                                 int64_t(fs.f_type) == kFuse ? mountTypeOf(directory) : std::string());
}

bool isDatabaseDrive(DriveKind kind)
{
    // unknown, missing, network and cdrom are all refused.
    return kind == DriveKind::fixed || kind == DriveKind::removable || kind == DriveKind::ram;
}
