/*
 * Tests how file systems are sorted into drive kinds and which kinds may hold the database. A
 * table of file-system magic numbers and mount types is fed to driveKindOfFileSystem,
 * isDatabaseDrive is checked for every kind, and driveKindOf runs against a real temporary
 * directory and a path that does not exist.
 */
#include "platform/drive_type.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

TEST(DriveTypeTest, FileSystemsAreClassified)
{
    struct Case
    {
        int64_t magic;
        const char* mountType;
        DriveKind kind;
    };
    // The two FUSE rows share one magic number, so only the mount type separates a network mount
    // from a local disk; every other row passes an empty mount type and relies on the number
    // alone.
    const Case cases[] = {
        {0xEF53, "", DriveKind::fixed},       // ext4
        {0x58465342, "", DriveKind::fixed},   // xfs
        {0x01021994, "", DriveKind::ram},     // tmpfs
        {0x4D44, "", DriveKind::removable},   // FAT stick
        {0x6969, "", DriveKind::network},     // NFS
        {0xFF534D42, "", DriveKind::network}, // CIFS
        {0xFE534D42, "", DriveKind::network}, // SMB2
        {0x01021997, "", DriveKind::network}, // 9p
        {0x9660, "", DriveKind::cdrom},
        {0x65735546, "fuse.sshfs", DriveKind::network}, // FUSE over ssh
        {0x65735546, "fuseblk", DriveKind::fixed},      // FUSE over a local disk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.magic << " " << c.mountType);
        EXPECT_EQ(driveKindOfFileSystem(c.magic, c.mountType), c.kind);
    }
}

TEST(DriveTypeTest, OnlyLocalDisksHoldTheDatabase)
{
    EXPECT_TRUE(isDatabaseDrive(DriveKind::fixed));
    EXPECT_TRUE(isDatabaseDrive(DriveKind::removable));
    EXPECT_TRUE(isDatabaseDrive(DriveKind::ram));
    EXPECT_FALSE(isDatabaseDrive(DriveKind::network));
    EXPECT_FALSE(isDatabaseDrive(DriveKind::cdrom));
    EXPECT_FALSE(isDatabaseDrive(DriveKind::missing));
    EXPECT_FALSE(isDatabaseDrive(DriveKind::unknown));
}

TEST(DriveTypeTest, RealDirectories)
{
    TempDir dir;
    EXPECT_TRUE(isDatabaseDrive(driveKindOf(dir.path())));
    // A path that was never created must come back as missing, not unknown.
    EXPECT_EQ(driveKindOf(dir.file("no/such/folder")), DriveKind::missing);
}
