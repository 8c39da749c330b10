/*
 * Checks a backup format that packs one file into an archive split over numbered volumes and
 * restores it to a chosen target. Writing takes a volume size and BackupCallbacks: needVolume
 * gives the size of each volume after the first, and a return of 0 refuses it, while progress
 * reports percentages. Each result is a BackupStatus holding an error kind, the file it concerns
 * and the system's error number. Fault and probe scopes inject failing writes or a fixed free
 * space while they live, and the tests check that every failure leaves no stray file behind.
 */
#include "platform/backup.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string randomBytes(size_t size, unsigned seed)
{
    // A fixed seed makes the bytes repeat from run to run; random bytes barely compress, so the
    // packed size stays near the input size.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream truncates the file, and it is flushed and closed at the end of this
    // statement.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Volumes of `size` bytes for every volume after the first; counts how many were asked for.
BackupCallbacks volumesOf(uint64_t size, int& asked)
{
    BackupCallbacks callbacks;
    // asked is captured by reference, so the caller's counter must outlive every use of the
    // callbacks.
    callbacks.needVolume = [size, &asked](int) {
        ++asked;
        return size;
    };
    return callbacks;
}

class BackupArchiveTest : public testing::Test
{
protected:
    // Packs `bytes` as data.zor into backup.zbf with volumes of volumeSize; returns how many volumes it took.
    int pack(const std::string& bytes, uint64_t volumeSize)
    {
        writeFile(source, bytes);
        int asked = 0;
        const BackupStatus status = writeBackupArchive(source, archive, volumeSize, volumesOf(volumeSize, asked));
        EXPECT_TRUE(status.ok()) << status.subject;
        // The first volume is never asked for, so the count of volumes is one more than the
        // requests.
        return asked + 1;
    }

    TempDir dir;
    const std::string source = dir.file("data.zor");
    const std::string archive = dir.file("backup.zbf");
    const std::string target = dir.file("restored.zor");
};

} // namespace

TEST(BackupVolumeNameTest, FollowsTheArchiveName)
{
    struct Case
    {
        const char* archive;
        int volume;
        const char* name;
    };
    // Volume 1 is the archive name itself; later volumes replace the extension with a three-digit
    // number, e.g. b.zbf number 12 becomes b.012, and a name without an extension gets the number
    // appended.
    const Case cases[] = {
        {"/a/b.zbf", 1, "/a/b.zbf"},     {"/a/b.zbf", 2, "/a/b.002"},
        {"/a/b.zbf", 12, "/a/b.012"},    {"/a.d/b", 3, "/a.d/b.003"}, // the dot of a folder is no extension
        {"/a/b.c.zbf", 2, "/a/b.c.002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.archive << " #" << c.volume);
        EXPECT_EQ(backupVolumeName(c.archive, c.volume), c.name);
    }
}

TEST_F(BackupArchiveTest, RestoresWhatWasPackedOverAnyNumberOfVolumes)
{
    struct Case
    {
        size_t size;
        bool random;
        uint64_t volumeSize;
        int volumes;
    };
    const Case cases[] = {
        {0, false, kLargestBackupVolume, 1},
        {1, true, kLargestBackupVolume, 1},
        {3 << 20, false, kLargestBackupVolume, 1}, // compressible, several chunks
        {100000, true, 40000, 3},                  // random: about 100,000 packed bytes in volumes of 40,000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, volumes of " << c.volumeSize);
        // Each size seeds its own random bytes; non-random cases repeat one letter and compress
        // well.
        const std::string bytes = c.random ? randomBytes(c.size, unsigned(c.size)) : std::string(c.size, 'x');
        const int volumes = pack(bytes, c.volumeSize);
        EXPECT_EQ(volumes, c.volumes);
        ASSERT_TRUE(restoreBackupArchive(archive, target).ok());
        EXPECT_EQ(readWholeFile(target), bytes);
        // Removing every volume lets the next case start from an empty archive name.
        for (int v = 1; v <= volumes; ++v)
            fs::remove(backupVolumeName(archive, v));
    }
}

TEST_F(BackupArchiveTest, TheSmallestVolumesStillCarryTheFile)
{
    const std::string bytes = randomBytes(60, 7);
    // 24 bytes are refused as too small, so 25 leaves room for one payload byte per volume.
    const int volumes = pack(bytes, 25); // one payload byte each
    EXPECT_GT(volumes, 60);
    ASSERT_TRUE(restoreBackupArchive(archive, target).ok());
    EXPECT_EQ(readWholeFile(target), bytes);
}

TEST_F(BackupArchiveTest, ProgressRunsUpTo100)
{
    writeFile(source, randomBytes(5 << 20, 3));
    std::vector<int> seen;
    BackupCallbacks callbacks;
    callbacks.progress = [&seen](int percent) { seen.push_back(percent); };
    ASSERT_TRUE(writeBackupArchive(source, archive, kLargestBackupVolume, callbacks).ok());
    ASSERT_FALSE(seen.empty());
    // Percentages never go down, and the last one reported is 100.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
    seen.clear();
    ASSERT_TRUE(restoreBackupArchive(archive, target, callbacks).ok());
    EXPECT_EQ(seen.back(), 100);
}

TEST_F(BackupArchiveTest, ARefusedVolumeLeavesNoFileAndTheOldArchiveWhole)
{
    writeFile(archive, "the old archive");
    writeFile(source, randomBytes(100000, 1));
    std::vector<int> askedFor;
    BackupCallbacks callbacks;
    callbacks.needVolume = [&askedFor](int volume) {
        askedFor.push_back(volume);
        // Returning 0 refuses the second volume, which cancels the whole archive.
        return uint64_t(0);
    };
    const BackupStatus status = writeBackupArchive(source, archive, 40000, callbacks);
    EXPECT_EQ(status.error, BackupError::cancelled);
    EXPECT_EQ(askedFor, std::vector<int>{2});
    // No partial volume or temporary file is left, and the earlier archive keeps its bytes.
    EXPECT_EQ(fileNamesIn(dir.path()), (std::vector<std::string>{"backup.zbf", "data.zor"}));
    EXPECT_EQ(readWholeFile(archive), "the old archive");
}

TEST_F(BackupArchiveTest, WritingFailuresAreReported)
{
    writeFile(source, "data");
    EXPECT_EQ(writeBackupArchive(source, dir.file("missing/backup.zbf"), kLargestBackupVolume).error,
              BackupError::cannotWrite);
    EXPECT_EQ(writeBackupArchive(dir.file("none.zor"), archive, kLargestBackupVolume).error, BackupError::cannotRead);
    // 24 bytes are below the smallest volume that can carry a payload byte.
    EXPECT_EQ(writeBackupArchive(source, archive, 24).error, BackupError::volumeTooSmall);
    // Without a callback for more volumes, an archive that outgrows its one volume fails.
    writeFile(source, randomBytes(10000, 2));
    // 10000 random bytes cannot fit a single volume of 5000, and no callback exists to add
    // another.
    EXPECT_EQ(writeBackupArchive(source, archive, 5000).error, BackupError::cancelled);
    EXPECT_EQ(fileNamesIn(dir.path()), std::vector<std::string>{"data.zor"});
}

// A failure names the file the user knows (never a temporary name) and keeps the system's reason, so that the
// message can say why.
TEST_F(BackupArchiveTest, AFailureKeepsTheFileAndTheSystemsReason)
{
    writeFile(source, randomBytes(10000, 3));
    const std::string missing = dir.file("missing/backup.zbf");
    const struct
    {
        const char* what;
        std::function<BackupStatus()> run;
        BackupStatus expected;
    } cases[] = {
        {"a missing folder",
         [&] { return writeBackupArchive(source, missing, kLargestBackupVolume); },
         {BackupError::cannotWrite, missing, ENOENT}},
        {"a missing file to pack",
         [&] { return writeBackupArchive(dir.file("none.zor"), archive, 50000); },
         {BackupError::cannotRead, dir.file("none.zor"), ENOENT}},
        {"a folder that may not be written",
         [&] {
             BackupWriteFaultScope fault(1, EACCES); // the volume's creation
             return writeBackupArchive(source, archive, 50000);
         },
         {BackupError::cannotWrite, archive, EACCES}},
        {"a full disk",
         [&] {
             BackupWriteFaultScope fault(2); // the first write
             return writeBackupArchive(source, archive, 50000);
         },
         {BackupError::cannotWrite, archive, ENOSPC}},
        {"a full disk at the second volume",
         [&] {
             BackupWriteFaultScope fault(5); // created, written, synced; the next one created
             int asked = 0;
             return writeBackupArchive(source, archive, 5000, volumesOf(5000, asked));
         },
         {BackupError::cannotWrite, backupVolumeName(archive, 2), ENOSPC}},
        {"a volume too small",
         [&] { return writeBackupArchive(source, archive, 24); },
         {BackupError::volumeTooSmall, archive, 0}},
        {"a missing archive to restore",
         [&] { return restoreBackupArchive(dir.file("none.zbf"), target); },
         {BackupError::cannotRead, dir.file("none.zbf"), ENOENT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BackupStatus status = c.run();
        EXPECT_EQ(status.error, c.expected.error);
        EXPECT_EQ(status.subject, c.expected.subject);
        EXPECT_EQ(status.systemError, c.expected.systemError);
        // Every case, failed at any step, must leave only the source file in the folder.
        EXPECT_EQ(fileNamesIn(dir.path()), std::vector<std::string>{"data.zor"});
    }
}

// Every kind of damage to any volume of a three-volume archive is found, and nothing is left at the target.
TEST_F(BackupArchiveTest, DamageInAnyVolumeIsRefused)
{
    const std::string bytes = randomBytes(100000, 5);
    ASSERT_EQ(pack(bytes, 40000), 3);
    struct Damage
    {
        const char* what;
        std::function<void(std::string&)> apply; // changes the volume's bytes; may empty them to remove it
    };
    // Each damage changes one volume by flipping the byte at a labeled offset, cutting or
    // lengthening it, or deleting it altogether.
    const Damage damages[] = {
        {"magic", [](std::string& v) { v[0] ^= 1; }},
        {"volume number", [](std::string& v) { v[4] ^= 1; }},
        {"last mark", [](std::string& v) { v[8] ^= 1; }},
        {"length", [](std::string& v) { v[12] ^= 1; }},
        {"first payload byte", [](std::string& v) { v[20] ^= 0x40; }},
        {"middle byte", [](std::string& v) { v[v.size() / 2] ^= 0x80; }},
        {"checksum", [](std::string& v) { v.back() ^= 1; }},
        {"cut by one byte", [](std::string& v) { v.pop_back(); }},
        {"cut in half", [](std::string& v) { v.resize(v.size() / 2); }},
        {"one byte more", [](std::string& v) { v.push_back('x'); }},
        {"removed", [](std::string& v) { v.clear(); }},
    };
    for (int volume = 1; volume <= 3; ++volume) {
        const std::string name = backupVolumeName(archive, volume);
        const std::string good = readWholeFile(name);
        for (const Damage& d : damages) {
            SCOPED_TRACE(testing::Message() << "volume " << volume << ": " << d.what);
            std::string bad = good;
            d.apply(bad);
            // An emptied volume stands for a deleted file.
            if (bad.empty())
                fs::remove(name);
            else
                writeFile(name, bad);
            const BackupStatus status = restoreBackupArchive(archive, target);
            EXPECT_FALSE(status.ok());
            EXPECT_FALSE(fs::exists(target));
            // The intact bytes go back before the next damage, so each check damages just one
            // volume of an otherwise whole archive.
            writeFile(name, good);
        }
    }
    // After all the damage, the restored archive must still restore exactly.
    ASSERT_TRUE(restoreBackupArchive(archive, target).ok());
    EXPECT_EQ(readWholeFile(target), bytes);
}

TEST_F(BackupArchiveTest, ANameStoredInTheArchiveIsNeverUsed)
{
    pack("payload", kLargestBackupVolume);
    ASSERT_TRUE(restoreBackupArchive(archive, target).ok());
    // The restore writes only the target name given; no other file appears beside it.
    EXPECT_EQ(fileNamesIn(dir.path()), (std::vector<std::string>{"backup.zbf", "data.zor", "restored.zor"}));
    EXPECT_EQ(restoreBackupArchive(dir.file("none.zbf"), target).error, BackupError::cannotRead);
}

TEST(FreeSpaceTest, ComesFromTheFileSystemOrTheProbe)
{
    TempDir dir;
    // A file that does not exist yet still reports the free space of its existing folder.
    EXPECT_GT(freeSpaceOf(dir.file("not-yet.zbf")), 0u);
    EXPECT_EQ(freeSpaceOf("/no/such/folder/x.zbf"), 0u);
    // While the probe lives, it answers in place of the file system.
    FreeSpaceProbeScope probe([](const std::string&) { return uint64_t(5000); });
    EXPECT_EQ(freeSpaceOf(dir.file("x.zbf")), 5000u);
}
