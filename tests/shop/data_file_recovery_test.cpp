// The file side of mending the data file: where the archives are found and where the automatic series put
// theirs, the scratch an archive is checked in, and how the checked file goes in on any file system.
#include "platform/backup.h"
#include "platform/clock.h"
#include "platform/file_replace.h"
#include "shop/data_file_recovery.h"
#include "shop/date_text.h"
#include "shop/stored_records.h"
#include "support/file_contents.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

#include <QDateTime>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const QDate kToday(2026, 12, 12);

// A file system with some of the ways to give a name only while it is free taken away.
struct FileSystemKind
{
    const char* what;
    int noReplace; // the errno of renameat2's RENAME_NOREPLACE, 0: it works
    int link;      // the errno of a hard link, 0: it works
};
const FileSystemKind kFileSystems[] = {
    {"every way", 0, 0},
    {"no no-replace rename", EINVAL, 0},
    {"neither no-replace renames nor links", EINVAL, EPERM},
};

// That file system's seams for a scope.
struct FileSystemScope
{
    explicit FileSystemScope(const FileSystemKind& kind)
    {
        if (kind.noReplace != 0)
            noReplace.emplace(kind.noReplace);
        if (kind.link != 0)
            noLinks.emplace(kind.link);
    }
    std::optional<NoReplaceRenameFailureScope> noReplace;
    std::optional<FileLinkFailureScope> noLinks;
};

// A scratch beside dataFile holding bytes, as a checked archive leaves it.
void fill(const CheckScratch& scratch, const std::string& bytes)
{
    ASSERT_FALSE(scratch.path().empty());
    std::ofstream(scratch.path(), std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

TEST(AutomaticBackupPlanTest, SlotsRotateAndSeriesStayApart)
{
    const dbDateTime today = toDbDateTime(kToday);
    const dbDateTime yesterday = toDbDateTime(kToday.addDays(-1));
    struct Case
    {
        const char* what;
        AutomaticBackupKind kind;
        Config config;
        const char* path;
        const char* target; // nullptr: nothing due
        int nextSlot;
    };
    const Case cases[] = {
        {"daily, slot 6 of 7", AutomaticBackupKind::daily, configWith(true, false, 6, 7, 0, 0, yesterday), "",
         "/r/daily/Tessivar6.zbf", 0},
        {"daily, never taken", AutomaticBackupKind::daily, configWith(true, false, 0, 7, 0, 0), "",
         "/r/daily/Tessivar0.zbf", 1},
        {"daily, taken today", AutomaticBackupKind::daily, configWith(true, false, 3, 7, 0, 0, today), "", nullptr, 0},
        {"daily, off", AutomaticBackupKind::daily, configWith(false, true, 3, 7, 0, 7, yesterday), "", nullptr, 0},
        {"per sale, off", AutomaticBackupKind::perSale, configWith(true, false, 0, 7, 2, 7), "", nullptr, 0},
        {"per sale, count lowered 7 to 3 at slot 5", AutomaticBackupKind::perSale, configWith(false, true, 0, 0, 5, 3),
         "", "/r/sale/Tessivar5.zbf", 0},
        {"per sale, count 0", AutomaticBackupKind::perSale, configWith(false, true, 0, 0, 4, 0), "",
         "/r/sale/Tessivar4.zbf", 0},
        {"daily under a chosen folder", AutomaticBackupKind::daily, configWith(true, true, 2, 7, 2, 7), "/b",
         "/b/daily/Tessivar2.zbf", 3},
        {"per sale under a chosen folder", AutomaticBackupKind::perSale, configWith(true, true, 2, 7, 2, 7), "/b",
         "/b/sale/Tessivar2.zbf", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<AutomaticBackupPlan> plan = planAutomaticBackup(c.kind, c.config, "/r", c.path, today);
        ASSERT_EQ(plan.has_value(), c.target != nullptr);
        if (!plan)
            continue;
        EXPECT_EQ(plan->target, c.target);
        EXPECT_EQ(plan->nextSlot, c.nextSlot);
        EXPECT_EQ(plan->rootFolder, c.kind == AutomaticBackupKind::daily ? "/r/daily" : "/r/sale");
    }
}

TEST(AutomaticArchivesTest, NewestFirstAndOnlyTheSeriesOwnNames)
{
    TempDir dir;
    fs::create_directories(dir.file("daily"));
    fs::create_directories(dir.file("sale"));
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(100);
    const struct
    {
        const char* name;
        int hours; // after base
    } files[] = {
        {"daily/Tessivar0.zbf", 1},  {"daily/Tessivar6.zbf", 3}, {"sale/Tessivar41.zbf", 2},
        {"sale/Tessivar999.zbf", 4}, {"daily/Tessivar.zbf", 9},  {"daily/Tessivar3.zbf.tmp", 9},
        {"daily/TessivarX.zbf", 9},  {"daily/notes.txt", 9},     {"sale/Tessivar2.002", 9},
        {"Tessivar5.zbf", 9}, // not in a series' folder
    };
    for (const auto& f : files) {
        std::ofstream(dir.file(f.name)) << "x";
        fs::last_write_time(dir.file(f.name), base + std::chrono::hours(f.hours));
    }
    fs::create_directory(dir.file("daily/Tessivar4.zbf")); // a folder

    const std::vector<ArchiveFile> archives = automaticArchives(dir.path());
    std::vector<std::string> order;
    for (const ArchiveFile& a : archives)
        order.push_back(fs::path(a.path).parent_path().filename().string() + "/" + std::to_string(a.slot));
    EXPECT_EQ(order, (std::vector<std::string>{"sale/999", "daily/6", "sale/41", "daily/0"}));
    const struct
    {
        AutomaticBackupKind kind;
        int count;
        int slot;
    } slotCases[] = {
        {AutomaticBackupKind::daily, 7, 0},                                             // after 6, wrapped
        {AutomaticBackupKind::daily, 10, 7},        {AutomaticBackupKind::daily, 0, 0}, // a count below 1
        {AutomaticBackupKind::perSale, 1000, 0},                                        // after 999, the newest
        {AutomaticBackupKind::perSale, 2000, 1000},
    };
    for (const auto& c : slotCases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " of " << c.count);
        EXPECT_EQ(firstSlotAfterArchives(c.kind, archives, c.count), c.slot);
    }
    EXPECT_TRUE(automaticArchives(dir.file("nowhere")).empty());
    EXPECT_EQ(firstSlotAfterArchives(AutomaticBackupKind::daily, {}, 7), 0);
}

// A start whose data file is damaged looks at every archive of the program's folders and of the chosen one,
// whatever its name there, newest first; a file reached twice is looked at once.
TEST(FindArchivesTest, EveryArchiveOfTheProgramsAndTheChosenFoldersOnce)
{
    TempDir dir;
    const std::string usb = dir.file("usb");
    for (const char* folder : {"daily", "sale", "usb/daily", "usb/sale", "usb/old"})
        fs::create_directories(dir.file(folder));
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(100);
    const struct
    {
        const char* name;
        int hours; // after base
    } files[] = {
        {"daily/Tessivar0.zbf", 1},     {"sale/Tessivar7.zbf", 2},   {"usb/daily/Tessivar3.zbf", 3},
        {"usb/sale/Tessivar8.zbf", 4},  {"usb/週五.zbf", 5},         {"usb/notes.txt", 9},
        {"usb/old/Tessivar1.zbf", 9}, // not directly in the chosen folder
        {"Tessivar5.zbf", 9},         // nor in a folder of the program's
        {"daily/Tessivar2.zbf.tmp", 9}, {"usb/Tessivar.zbf.001", 9},
    };
    for (const auto& f : files) {
        std::ofstream(dir.file(f.name)) << "x";
        fs::last_write_time(dir.file(f.name), base + std::chrono::hours(f.hours));
    }
    fs::create_directory(dir.file("usb/folder.zbf"));
    const auto names = [&dir](const ArchiveSearch& search) {
        std::vector<std::string> found;
        for (const ArchiveFile& a : search.archives)
            found.push_back(a.path.substr(dir.path().size() + 1));
        return found;
    };

    ArchiveSearch search = findArchives(dir.path(), usb);
    EXPECT_FALSE(search.chosenFolderMissing);
    EXPECT_EQ(names(search),
              (std::vector<std::string>{"usb/週五.zbf", "usb/sale/Tessivar8.zbf", "usb/daily/Tessivar3.zbf",
                                        "sale/Tessivar7.zbf", "daily/Tessivar0.zbf"}));
    // The chosen folder is the program's own daily/: each of its archives once.
    search = findArchives(dir.path(), dir.file("daily/../daily"));
    EXPECT_EQ(names(search), (std::vector<std::string>{"sale/Tessivar7.zbf", "daily/Tessivar0.zbf"}));
    search = findArchives(dir.path(), dir.file("unplugged"));
    EXPECT_TRUE(search.chosenFolderMissing);
    EXPECT_EQ(names(search), (std::vector<std::string>{"sale/Tessivar7.zbf", "daily/Tessivar0.zbf"}));
    search = findArchives(dir.path(), dir.file("usb/notes.txt")); // not a folder
    EXPECT_TRUE(search.chosenFolderMissing);
    EXPECT_FALSE(findArchives(dir.path(), {}).chosenFolderMissing);
}

// A missing data file gets the checked file on every file system, with a new file's rights; a name taken
// meanwhile is left as it is, and the scratch goes when its object does.
TEST(PutCheckedFileInPlaceTest, AMissingDataFileGetsTheCheckedFileOnlyWhileItsNameIsFree)
{
    const UmaskScope mask(022);
    for (const FileSystemKind& kind : kFileSystems) {
        SCOPED_TRACE(kind.what);
        const FileSystemScope system(kind);
        TempDir dir;
        const std::string data = dir.file("Tessivar.zor");
        {
            CheckScratch scratch(data);
            fill(scratch, "checked");
            const Placing placing = putCheckedFileInPlace(scratch, data, PlaceMode::missing);
            EXPECT_EQ(placing.result, Placing::Result::placed);
            EXPECT_TRUE(placing.keptName.isEmpty());
        }
        EXPECT_EQ(readWholeFile(data), "checked");
        EXPECT_EQ(fileMode(data), 0644);
        EXPECT_EQ(fileNamesIn(dir.path()), std::vector<std::string>{"Tessivar.zor"});

        std::ofstream(data, std::ios::trunc) << "another start's";
        {
            CheckScratch scratch(data);
            fill(scratch, "checked");
            EXPECT_EQ(putCheckedFileInPlace(scratch, data, PlaceMode::missing).result, Placing::Result::changed);
        }
        EXPECT_EQ(readWholeFile(data), "another start's");
        EXPECT_EQ(fileNamesIn(dir.path()), std::vector<std::string>{"Tessivar.zor"});
    }
}

// Where the name cannot be claimed at all, the system's reason comes back and nothing is left behind.
TEST(PutCheckedFileInPlaceTest, ANameThatCannotBeClaimedSaysWhy)
{
    TempDir dir;
    const std::string data = dir.file("Tessivar.zor");
    const FileSystemScope system(kFileSystems[2]);
    CheckScratch scratch(data);
    fill(scratch, "checked");
    const std::string elsewhere = dir.file("gone/Tessivar.zor"); // its folder went: the claim fails with ENOENT
    const Placing placing = putCheckedFileInPlace(scratch, elsewhere, PlaceMode::missing);
    EXPECT_EQ(placing.result, Placing::Result::renameFailed);
    EXPECT_EQ(placing.status.systemError, ENOENT);
    EXPECT_EQ(placing.status.subject, elsewhere);
    EXPECT_EQ(readWholeFile(scratch.path()), "checked");
}

// The checked file takes the replaced data file's mode; a damaged one is kept first, unless it holds nothing (no
// bytes, or only zeros): no copy of that is kept.
TEST(PutCheckedFileInPlaceTest, TheReplacedFilesModeStaysAndOnlyAFileWithContentsIsKept)
{
    const FixedClock clock(QDateTime(kToday, QTime(9, 30, 5)));
    const ClockScope clockScope(clock);
    const struct
    {
        const char* what;
        std::string damaged;
        bool kept;
    } cases[] = {
        {"damaged", "damaged bytes", true},
        {"no bytes", "", false},
        {"only zeros", std::string(1 << 16, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string data = dir.file("Tessivar.zor");
        std::ofstream(data, std::ios::binary) << c.damaged;
        ASSERT_EQ(chmod(data.c_str(), 0640), 0);
        CheckScratch scratch(data);
        fill(scratch, "checked");
        const Placing placing = putCheckedFileInPlace(scratch, data, PlaceMode::keep);
        EXPECT_EQ(placing.result, Placing::Result::placed);
        EXPECT_EQ(readWholeFile(data), "checked");
        EXPECT_EQ(fileMode(data), 0640);
        const std::string kept = damagedFileName(data, currentDateTime());
        EXPECT_EQ(kept, data + ".damaged-20261212-093005");
        EXPECT_EQ(placing.keptName.toStdString(), c.kept ? kept : "");
        EXPECT_EQ(fs::exists(kept), c.kept);
        if (c.kept) {
            EXPECT_EQ(readWholeFile(kept), c.damaged);
        }
    }
}

// No room to check an archive is said with the room it needs and the room free, whether the unpack ran out of
// bytes or the scratch itself could not be made (a disk out of inodes).
TEST(CheckArchiveTest, NoRoomHasTheArchivesLengthAndTheFreeRoom)
{
    TempDir dir;
    const std::string data = dir.file("Tessivar.zor"), archive = dir.file("Tessivar0.zbf");
    std::ofstream(dir.file("source"), std::ios::binary) << std::string(300000, 'x');
    ASSERT_TRUE(writeBackupArchive(dir.file("source"), archive, kLargestBackupVolume).ok());
    uint64_t length = 0;
    ASSERT_TRUE(backupArchiveLength(archive, length));
    ASSERT_EQ(length, 300000u);
    const FreeSpaceProbeScope full([](const std::string&) { return uint64_t(4096); });
    for (const bool noInodes : {false, true}) {
        SCOPED_TRACE(noInodes ? "the scratch cannot be made (no inodes)" : "no room to unpack");
        std::optional<FileCreationFailureScope> failing;
        if (noInodes)
            failing.emplace(ENOSPC);
        const SoundArchiveSearch found = searchSoundArchive({{archive, fs::last_write_time(archive)}}, data);
        ASSERT_TRUE(found.noRoom.has_value());
        EXPECT_EQ(found.noRoom->path, archive);
        EXPECT_FALSE(found.sound.has_value());
        EXPECT_EQ(found.needed, length);
        EXPECT_EQ(found.available, 4096u);
        EXPECT_EQ(found.noNewFile, noInodes);
        EXPECT_EQ(fileNamesIn(dir.path()), (std::vector<std::string>{"Tessivar0.zbf", "source"}));
    }
}
