// The files beside the data file that its programs share ("Tessivar.zor-st", "-dm", "-tl") belong to the running
// programs, not to the data: an archive's check in its scratch makes none beside the scratch and touches none of the
// live ones, and an archive holds the data file alone.
#include "engine/db_exception.h"
#include "engine/sync_posix.h"
#include "platform/backup.h"
#include "shop/data_file_recovery.h"
#include "shop/records.h"
#include "shop/zorvo_insert.h"
#include "shop_database_fixture.h"
#include "support/file_contents.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class DataFileSideFilesTest : public ShopDatabaseTest
{
protected:
    // The live side files' device and inode, by name.
    std::map<std::string, std::pair<dev_t, ino_t>> liveSideFiles()
    {
        std::map<std::string, std::pair<dev_t, ino_t>> files;
        for (const char* suffix : {"-st", "-dm", "-tl"}) {
            struct stat st;
            if (stat(dir.file(std::string("Tessivar.zor") + suffix).c_str(), &st) == 0)
                files[suffix] = {st.st_dev, st.st_ino};
        }
        return files;
    }
};

} // namespace

TEST_F(DataFileSideFilesTest, AnArchivesCheckLeavesNoSideFilesAndTouchesNoLiveOnes)
{
    for (int i = 0; i < 20; ++i) {
        Cash cash{};
        cash.amount = float(i);
        insertRecord(cash);
    }
    db.commit();
    const std::string data = dir.file("Tessivar.zor");
    const std::string archives = dir.file("archives");
    ASSERT_TRUE(std::filesystem::create_directory(archives));
    const std::string archive = archives + "/Tessivar0.zbf";
    ASSERT_TRUE(writeBackupArchive(data, archive, kLargestBackupVolume).ok());
    EXPECT_EQ(fileNamesIn(archives), std::vector<std::string>{"Tessivar0.zbf"});

    const auto live = liveSideFiles();
    ASSERT_EQ(live.size(), 3u) << "the open program's side files";
    {
        const CheckScratch scratch(data);
        const ArchiveCheck check = checkArchive(archive, scratch);
        EXPECT_EQ(check.result, ArchiveCheck::Result::sound);
    }
    std::vector<std::string> names = fileNamesIn(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Tessivar.zor", "Tessivar.zor-dm", "Tessivar.zor-st", "Tessivar.zor-tl",
                                               "archives"}));
    EXPECT_EQ(liveSideFiles(), live) << "the check replaced a live side file";

    // The program goes on on its own state.
    Cash more{};
    more.amount = 99;
    insertRecord(more);
    db.commit();
    reopen();
}

// A start refused on a side file says which file, with the failing call's own error, for the message that names it.
TEST_F(DataFileSideFilesTest, AFailureOnASideFileNamesIt)
{
    db.close();
    const std::string startup = dir.file("Tessivar.zor-st");
    ASSERT_EQ(::unlink(startup.c_str()), 0);
    ASSERT_EQ(mkdir(startup.c_str(), 0755), 0);
    zorvoDatabase other;
    bool opened = true;
    try {
        opened = other.open("Tessivar");
    } catch (const dbException&) {
        opened = false; // said by the engine; openFailure says which kind
    }
    EXPECT_FALSE(opened);
    const zorvoDatabase::OpenFailure failure = other.openFailure();
    EXPECT_EQ(failure.kind, zorvoDatabase::OpenFailure::Kind::systemError);
    EXPECT_EQ(failure.systemError, EISDIR);
    EXPECT_EQ(failure.subject, std::filesystem::weakly_canonical(startup).string());
    ASSERT_EQ(rmdir(startup.c_str()), 0);
    ASSERT_TRUE(db.open("Tessivar"));
}

// A refusal the engine gives a cause for reaches the start-up as a kind of its own with the file or folder it names,
// for words that say the cause and the fix; a cause-less one (above) stays the system's error.
TEST_F(DataFileSideFilesTest, ARefusalWithACauseIsPassedOnWithWhatItNames)
{
    using Kind = zorvoDatabase::OpenFailure::Kind;
    const std::string folder = std::filesystem::weakly_canonical(dir.path()).string();
    const std::string data = folder + "/Tessivar.zor", link = folder + "/Shop.zor";
    struct Row
    {
        const char* what;
        std::function<void()> make; // db is open before, and stays so unless make closes it
        std::string fileName;       // the second open's data file
        Kind kind;
        std::string subject;
    };
    const Row rows[] = {
        {"a folder every login may rename in",
         [&] {
             db.close();
             ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
             ASSERT_EQ(chmod(data.c_str(), 0644), 0);
         },
         data, Kind::openFolder, folder},
        {"a lock file swapped while the file is open",
         [&] {
             const std::string swapped = data + "-tl.new";
             const int fd = ::open(swapped.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
             ASSERT_GE(fd, 0);
             ::close(fd);
             ASSERT_EQ(rename(swapped.c_str(), (data + "-tl").c_str()), 0);
         },
         data, Kind::replacedSideFile, data + "-tl"},
        {"the data file open under another name", [&] { ASSERT_EQ(::link(data.c_str(), link.c_str()), 0); }, link,
         Kind::otherName, data},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(row.make());
        zorvoDatabase other;
        bool opened = true;
        try {
            opened = other.open("Tessivar", row.fileName.c_str());
        } catch (const dbException&) {
            opened = false;
        }
        EXPECT_FALSE(opened);
        const zorvoDatabase::OpenFailure failure = other.openFailure();
        EXPECT_EQ(failure.kind, row.kind);
        EXPECT_EQ(failure.subject, row.subject);
        if (db.isOpen())
            db.close();
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        std::filesystem::remove(link);
        for (const char* suffix : {"in", "dm"}) // the refused open's older-build fence
            dbSharedBlock::unlink(dbKernelObjectName(link, suffix));
        ASSERT_TRUE(db.open("Tessivar"));
    }
}
