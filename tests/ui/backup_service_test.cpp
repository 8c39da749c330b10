#include "child_database.h"
#include "engine/db_check.h"
#include "engine/db_header.h"
#include "platform/app_exit.h"
#include "platform/backup.h"
#include "platform/clock.h"
#include "platform/file_replace.h"
#include "platform/shared_access.h"
#include "shop/date_text.h"
#include "shop/records.h"
#include "shop/stored_records.h"
#include "shop/zorvo_cursor.h"
#include "shop_screen_fixture.h"
#include "support/file_contents.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/backup_service.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The data file and the files its open program keeps beside it.
const std::vector<std::string> kDataFileAndItsSideFiles{"Tessivar.zor", "Tessivar.zor-dm", "Tessivar.zor-st",
                                                        "Tessivar.zor-tl"};

namespace fs = std::filesystem;

const QDate kToday(2026, 12, 12);

// The scratch files of restores ("Tessivar.zor.check-XXXXXX") left in folder.
int scratchesIn(const std::string& folder)
{
    int n = 0;
    for (const std::string& name : fileNamesIn(folder))
        n += name.find(".check-") != std::string::npos;
    return n;
}

class BackupServiceTest : public ShopScreenTest
{
protected:
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        openDatabase();
        insert(configWith(true, true, 6, 7, 0, 1000));
        insert(Setting{});
        database.commit();
    }

    std::string root() const { return database.applicationRoot; }
    std::string dataFile() const { return dataFilePath(database); }

    void setPath(const std::string& path)
    {
        zorvoCursor<Setting> setting(dbCursorForUpdate);
        ASSERT_GT(setting.select(), 0u);
        setting->path = path.c_str();
        setting.update();
        database.commit();
    }
    void addCash(int count)
    {
        for (int i = 0; i < count; ++i) {
            Cash cash;
            cash.amount = real4(i);
            cash.remark = "a movement of cash";
            insert(cash);
        }
        database.commit();
    }

    FixedClock clock{QDateTime(kToday, QTime(9, 30))};
    ClockScope clockScope{clock};
    RecordingProgramExit exit;
    ProgramExitScope exitScope{exit};
};

DriveKind removableDrive(const std::string&)
{
    return DriveKind::removable;
}

// Unpacks an archive and says whether the file opens and passes the checker.
bool archiveHoldsSoundFile(const std::string& archive, const std::string& scratch)
{
    if (!restoreBackupArchive(archive, scratch).ok())
        return false;
    dbDatabase check;
    if (!check.openFile(scratch.c_str()))
        return false;
    const bool sound = dbCheckDatabase(check).empty();
    check.closeFile();
    return sound;
}

// Answers every question with yes and records it, however many come.
class AgreeingDialogs : public DialogHost
{
public:
    DialogAnswer ask(const DialogQuestion& question, QWidget*) override
    {
        texts.append(question.text);
        return DialogAnswer::yes;
    }
    QStringList texts;

private:
    DialogHostScope m_scope{*this};
};

// --- two logins of the shop's group on one shop folder ---

constexpr gid_t kShopGroup = 61000;
constexpr uid_t kFirstLogin = 61001; // each login's own primary group has its number
constexpr uid_t kSecondLogin = 61002;

// The messages body showed, run in another program as login (in the shop's group, umask 022 as a login has by
// default) on the shop in the working directory; or why that program did not finish.
QStringList shownAsLogin(uid_t login, const std::function<void()>& body)
{
    int out[2] = {-1, -1};
    if (pipe(out) != 0)
        return {QStringLiteral("no pipe")};
    const pid_t child = spawnChild([&] {
        ::close(out[0]);
        const gid_t groups[] = {kShopGroup};
        if (setgroups(1, groups) != 0 || setgid(login) != 0 || setuid(login) != 0)
            return 10;
        umask(022);
        readFileCreationMask();
        AgreeingDialogs dialogs;
        if (!database.open("Tessivar"))
            return 2;
        body();
        database.close();
        const QByteArray text = dialogs.texts.join(QChar(u'\x1f')).toUtf8();
        return write(out[1], text.constData(), size_t(text.size())) == text.size() ? 0 : 3;
    });
    ::close(out[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {QStringLiteral("the login's program ended with status %1").arg(status)};
    return text.isEmpty() ? QStringList() : QString::fromUtf8(text).split(QChar(u'\x1f'));
}

struct FileRights
{
    uid_t owner;
    gid_t group;
    unsigned mode; // with the setgid bit

    bool operator==(const FileRights&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FileRights& rights)
{
    return out << "owner " << rights.owner << ", group " << rights.group << ", mode " << std::oct << rights.mode
               << std::dec;
}

FileRights rightsOf(const std::string& path)
{
    struct stat st
    {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    return {st.st_uid, st.st_gid, unsigned(st.st_mode & 07777)};
}

} // namespace

TEST(ManualVolumeSizeTest, FreeSpaceLessAKilobyteAtMost2GB)
{
    EXPECT_EQ(manualVolumeSize(0), 0u);
    EXPECT_EQ(manualVolumeSize(1024), 0u);
    EXPECT_EQ(manualVolumeSize(5000), 3976u);
    EXPECT_EQ(manualVolumeSize(2147483647ull + 1024), 2147483647u);
    EXPECT_EQ(manualVolumeSize(uint64_t(1) << 40), 2147483647u);
}

TEST_F(BackupServiceTest, DailyBackupFillsItsSlotOnceADay)
{
    dailyBackup(nullptr);
    const std::string archive = root() + "/daily/Tessivar6.zbf";
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_TRUE(archiveHoldsSoundFile(archive, dir.file("scratch.zor")));
    Config config = storedConfig();
    EXPECT_EQ(config.lastBackup, 0);
    EXPECT_EQ(config.lastBackupDate, toDbDateTime(kToday));
    EXPECT_EQ(fileNamesIn(root() + "/daily"), std::vector<std::string>{"Tessivar6.zbf"});

    dailyBackup(nullptr); // the same day: nothing
    EXPECT_EQ(fileNamesIn(root() + "/daily"), std::vector<std::string>{"Tessivar6.zbf"});
    EXPECT_EQ(storedConfig().lastBackup, 0);

    clock.set(QDateTime(kToday.addDays(1), QTime(8, 0)));
    dailyBackup(nullptr);
    EXPECT_EQ(fileNamesIn(root() + "/daily"), (std::vector<std::string>{"Tessivar0.zbf", "Tessivar6.zbf"}));
    EXPECT_EQ(storedConfig().lastBackup, 1);
}

TEST_F(BackupServiceTest, PerSaleBackupsAdvanceTheirOwnSlot)
{
    backupAfterSale(nullptr);
    backupAfterSale(nullptr);
    EXPECT_EQ(fileNamesIn(root() + "/sale"), (std::vector<std::string>{"Tessivar0.zbf", "Tessivar1.zbf"}));
    const Config config = storedConfig();
    EXPECT_EQ(config.lastSaleBackup, 2);
    EXPECT_EQ(config.lastBackup, 6); // the daily series is left alone
}

TEST_F(BackupServiceTest, WithAChosenFolderTheSeriesGoToItsDailyAndSaleFolders)
{
    const std::string chosen = dir.file("chosen");
    fs::create_directory(chosen);
    setPath(chosen);
    dailyBackup(nullptr);
    backupAfterSale(nullptr);
    EXPECT_EQ(fileNamesIn(chosen + "/daily"), std::vector<std::string>{"Tessivar6.zbf"});
    EXPECT_EQ(fileNamesIn(chosen + "/sale"), std::vector<std::string>{"Tessivar0.zbf"});
    EXPECT_FALSE(fs::exists(root() + "/daily")); // nothing left empty beside the data file
    EXPECT_FALSE(fs::exists(root() + "/sale"));
}

// A failed automatic backup says why, naming the archive; nothing of it is left and neither series moves on.
TEST_F(BackupServiceTest, AFailedAutomaticBackupSaysWhyAndKeepsItsSlot)
{
    const std::string missing = dir.file("no-such-folder");
    const struct
    {
        const char* what;
        const char* path;     // Setting's backup folder
        int failingOperation; // of the archive writer; 0 for none
        int error;
        const char16_t* reason; // %1: the archive
    } cases[] = {
        {"a full disk", "", 2, ENOSPC, u"磁碟已滿, 無法寫入 %1"},
        {"a folder that may not be written", "", 1, EACCES, u"沒有權限存取 %1"},
        {"a missing chosen folder", "no-such-folder", 0, 0, u"找不到 %1 所在的資料夾"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setPath(*c.path ? dir.file(c.path) : std::string());
        const std::string folder = *c.path ? missing : root();
        std::optional<BackupWriteFaultScope> fault;
        if (c.failingOperation > 0)
            fault.emplace(c.failingOperation, c.error);
        ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
        dailyBackup(nullptr);
        if (fault)
            fault.emplace(c.failingOperation, c.error);
        backupAfterSale(nullptr);
        // A folder this login may not write says what to type to mend it.
        const auto failure = [&c, this](const std::string& archive) {
            const QString remedy = c.error == EACCES ? u'\n' + sharedAccessRemedyText(fs::path(archive).parent_path(),
                                                                                      *sharedAccessOf(dataFile()))
                                                     : QString();
            return QStringLiteral("備份失敗.\n") +
                   QString::fromUtf16(c.reason).arg(QFile::decodeName(archive.c_str())) + remedy;
        };
        EXPECT_EQ(dialogs.askedTexts(),
                  (QStringList{failure(folder + "/daily/Tessivar6.zbf"), failure(folder + "/sale/Tessivar0.zbf")}));
        const Config config = storedConfig();
        EXPECT_EQ(config.lastBackup, 6);
        EXPECT_FALSE(config.lastBackupDate.isValid()); // tried again at the next start
        EXPECT_EQ(config.lastSaleBackup, 0);
        EXPECT_TRUE(fs::is_empty(root() + "/daily"));
        EXPECT_TRUE(fs::is_empty(root() + "/sale"));
        EXPECT_FALSE(fs::exists(missing));
    }
}

TEST_F(BackupServiceTest, AFolderThatCannotBeMadeIsNamed)
{
    std::ofstream(root() + "/sale") << "a file in the way";
    ScriptedDialogs dialogs{DialogAnswer::ok};
    backupAfterSale(nullptr);
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("不能建立") + QFile::decodeName(root().c_str()) +
                                                QStringLiteral("/sale資料夾.")});
    EXPECT_EQ(storedConfig().lastSaleBackup, 0);
}

// The archive write failing at each of its operations: the slot's old archive stays whole and Config unchanged.
TEST_F(BackupServiceTest, AFailureHalfWayKeepsTheOldArchiveAndTheSlot)
{
    {
        zorvoCursor<Config> stored(dbCursorForUpdate);
        ASSERT_GT(stored.select(), 0u);
        stored->lastSaleBackup = 3;
        stored.update();
        database.commit();
    }
    fs::create_directory(root() + "/sale");
    const std::string slot = root() + "/sale/Tessivar3.zbf";
    std::ofstream(slot) << "the old archive";
    for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "failing operation #" << n);
        BackupWriteFaultScope fault(n);
        AgreeingDialogs dialogs;
        backupAfterSale(nullptr);
        if (!fault.fired()) {
            EXPECT_TRUE(dialogs.texts.isEmpty());
            EXPECT_EQ(storedConfig().lastSaleBackup, 4);
            EXPECT_NE(readWholeFile(slot), "the old archive");
            break;
        }
        EXPECT_EQ(dialogs.texts,
                  QStringList{QStringLiteral("備份失敗.\n磁碟已滿, 無法寫入 ") + QFile::decodeName(slot.c_str())});
        EXPECT_EQ(readWholeFile(slot), "the old archive");
        EXPECT_EQ(fileNamesIn(root() + "/sale"), std::vector<std::string>{"Tessivar3.zbf"});
        EXPECT_EQ(storedConfig().lastSaleBackup, 3);
    }
}

TEST_F(BackupServiceTest, ManualBackupOverThreeVolumesRestoresWhole)
{
    addCash(300);
    const std::string one = dir.file("one.zbf");
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        ASSERT_TRUE(backupToFile(QFile::decodeName(one.c_str()), nullptr));
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("備份完成.")});
    }
    // Room for a third of the archive on every "disk": three volumes.
    const uint64_t payload = fs::file_size(one) - 24;
    const uint64_t volume = payload / 3 + 1 + 24;
    database.setDriveProbe(removableDrive);
    const std::string archive = dir.file("three.zbf");
    std::vector<int> progress;
    {
        FreeSpaceProbeScope probe([volume](const std::string&) { return volume + 1024; });
        ScriptedDialogs dialogs{DialogAnswer::yes, DialogAnswer::yes, DialogAnswer::ok};
        ASSERT_TRUE(backupToFile(QFile::decodeName(archive.c_str()), nullptr,
                                 [&progress](int percent) { progress.push_back(percent); }));
        EXPECT_EQ(dialogs.askedTexts(), (QStringList{QStringLiteral("請輸入磁碟片#2"), QStringLiteral("請輸入磁碟片#3"),
                                                     QStringLiteral("備份完成.")}));
    }
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(fs::exists(dir.file("three.002")));
    EXPECT_TRUE(fs::exists(dir.file("three.003")));
    EXPECT_FALSE(fs::exists(dir.file("three.004")));
    EXPECT_TRUE(database.isOpen()); // the manual backup never closes the database

    addCash(5); // after the backup: gone once restored
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        restoreFromFile(QFile::decodeName(archive.c_str()), nullptr);
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("修復完成. 請從新執行程式.")});
    }
    EXPECT_TRUE(exit.ended());
    EXPECT_EQ(exit.exitCode(), 0);
    EXPECT_FALSE(database.isOpen());
    EXPECT_EQ(scratchesIn(database.applicationRoot), 0);
    openDatabase();
    zorvoCursor<Cash> cash;
    EXPECT_EQ(cash.select(), 300u);
}

TEST_F(BackupServiceTest, CancellingAVolumeFailsAndLeavesNoFile)
{
    addCash(300);
    FreeSpaceProbeScope probe([](const std::string&) { return uint64_t(1024 + 2000); });
    database.setDriveProbe(removableDrive);
    ScriptedDialogs dialogs{DialogAnswer::cancel, DialogAnswer::ok};
    EXPECT_FALSE(backupToFile(QFile::decodeName(dir.file("b.zbf").c_str()), nullptr));
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{QStringLiteral("請輸入磁碟片#2"), QStringLiteral("備份失敗.")}));
    EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::confirm);
    EXPECT_FALSE(fs::exists(dir.file("b.zbf")));
    EXPECT_EQ(fileNamesIn(dir.path()), kDataFileAndItsSideFiles);
}

// On a disk that cannot be changed for another, an archive larger than the free space fails as a full disk: no
// volume is asked for and nothing is left.
TEST_F(BackupServiceTest, OnAFixedDiskAFullArchiveIsReportedFull)
{
    addCash(300);
    database.setDriveProbe([](const std::string&) { return DriveKind::fixed; });
    const std::string archive = dir.file("b.zbf");
    const QString full = QStringLiteral("備份失敗.\n磁碟已滿, 無法寫入 ") + QFile::decodeName(archive.c_str());
    for (const uint64_t freeSpace : {uint64_t(1024 + 2000), uint64_t(1024)}) { // room for a part, for nothing
        SCOPED_TRACE(freeSpace);
        FreeSpaceProbeScope probe([freeSpace](const std::string&) { return freeSpace; });
        ScriptedDialogs dialogs{DialogAnswer::ok};
        EXPECT_FALSE(backupToFile(QFile::decodeName(archive.c_str()), nullptr));
        EXPECT_EQ(dialogs.askedTexts(), QStringList{full});
        EXPECT_EQ(fileNamesIn(dir.path()), kDataFileAndItsSideFiles);
    }
}

TEST_F(BackupServiceTest, TheDataFileIsNoBackupTarget)
{
    addCash(3);
    const std::string before = readWholeFile(dataFile());
    ScriptedDialogs dialogs{DialogAnswer::ok};
    EXPECT_FALSE(backupToFile(QFile::decodeName(dataFile().c_str()), nullptr));
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("備份檔案不能是資料庫檔案.")});
    EXPECT_EQ(readWholeFile(dataFile()), before);
    zorvoCursor<Cash> cash;
    EXPECT_EQ(cash.select(), 3u);
}

// A restore from a damaged archive: the message, code 1, and the data file exactly as it was.
TEST_F(BackupServiceTest, ADamagedArchiveIsRefusedAndTheDataFileKept)
{
    addCash(300);
    const uint64_t volume = 2000;
    database.setDriveProbe(removableDrive);
    const std::string archive = dir.file("b.zbf");
    {
        FreeSpaceProbeScope probe([volume](const std::string&) { return volume + 1024; });
        AgreeingDialogs dialogs;
        ASSERT_TRUE(backupToFile(QFile::decodeName(archive.c_str()), nullptr));
    }
    ASSERT_TRUE(fs::exists(dir.file("b.002")));
    ASSERT_TRUE(fs::exists(dir.file("b.003")));
    addCash(1);
    const std::string before = readWholeFile(dataFile());
    struct Damage
    {
        const char* volume;
        bool truncate; // else one byte flipped in the middle
    };
    const Damage damages[] = {{"b.zbf", false}, {"b.002", false}, {"b.003", true}, {"b.zbf", true}};
    for (const Damage& d : damages) {
        SCOPED_TRACE(testing::Message() << d.volume << (d.truncate ? " cut short" : " with a flipped byte"));
        const std::string name = dir.file(d.volume);
        const std::string good = readWholeFile(name);
        std::string bad = good;
        if (d.truncate)
            bad.resize(bad.size() - 10);
        else
            bad[bad.size() / 2] ^= 0x10;
        std::ofstream(name, std::ios::binary | std::ios::trunc) << bad;
        RecordingProgramExit thisExit;
        ProgramExitScope scope(thisExit);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        restoreFromFile(QFile::decodeName(archive.c_str()), nullptr);
        // The damaged volume is named, and what was wrong with it.
        ASSERT_EQ(dialogs.askedTexts().size(), 1);
        const QString said = dialogs.askedTexts().front();
        EXPECT_TRUE(
            said.startsWith(QStringLiteral("修復失敗. 備份檔案 %1 已損壞 (").arg(QFile::decodeName(name.c_str()))))
            << said.toStdString();
        EXPECT_TRUE(said.endsWith(QStringLiteral("). 請從新執行程式."))) << said.toStdString();
        if (d.truncate) {
            EXPECT_TRUE(said.contains(QStringLiteral("(檔案被截斷)"))) << said.toStdString();
        }
        EXPECT_EQ(thisExit.exitCode(), 1);
        EXPECT_TRUE(database.isOpen());
        EXPECT_EQ(readWholeFile(dataFile()), before);
        EXPECT_EQ(scratchesIn(database.applicationRoot), 0);
        std::ofstream(name, std::ios::binary | std::ios::trunc) << good;
    }
    // A volume gone: the message names it.
    fs::remove(dir.file("b.002"));
    RecordingProgramExit thisExit;
    ProgramExitScope scope(thisExit);
    ScriptedDialogs dialogs{DialogAnswer::ok};
    restoreFromFile(QFile::decodeName(archive.c_str()), nullptr);
    EXPECT_EQ(dialogs.askedTexts(),
              QStringList{QStringLiteral("修復失敗. 請從新執行程式.\n") + QStringLiteral("找不到檔案 ") +
                          QString::fromStdString(dir.file("b.002"))});
    EXPECT_EQ(readWholeFile(dataFile()), before);
}

// A restore that cannot even start names why: the disk too small for the file the archive holds, or a named pipe
// given as the archive. The program ends with code 1 and the data file stays.
TEST_F(BackupServiceTest, ARestoreRefusedBeforeWritingSaysWhy)
{
    addCash(300);
    const std::string archive = dir.file("a.zbf");
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        ASSERT_TRUE(backupToFile(QFile::decodeName(archive.c_str()), nullptr));
    }
    ASSERT_EQ(mkfifo(dir.file("pipe.zbf").c_str(), 0600), 0);
    const std::string before = readWholeFile(dataFile());
    const struct
    {
        std::string archive;
        uint64_t freeSpace;
        QString why;
    } cases[] = {
        {archive, fs::file_size(dataFile()) - 1,
         QStringLiteral("磁碟已滿, 無法寫入 ") + QString::fromStdString(dataFile())},
        {dir.file("pipe.zbf"), uint64_t(1) << 40, QString::fromStdString(dir.file("pipe.zbf")) + " 不是檔案"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        FreeSpaceProbeScope probe([&c](const std::string&) { return c.freeSpace; });
        RecordingProgramExit thisExit;
        ProgramExitScope scope(thisExit);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        restoreFromFile(QFile::decodeName(c.archive.c_str()), nullptr);
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("修復失敗. 請從新執行程式.\n") + c.why});
        EXPECT_EQ(thisExit.exitCode(), 1);
        EXPECT_EQ(readWholeFile(dataFile()), before);
        EXPECT_EQ(scratchesIn(database.applicationRoot), 0);
    }
}

// An archive whose checksums are right but whose file is no sound database: the restore's own check refuses it,
// the program ends with code 1 and the data file is exactly as it was.
TEST_F(BackupServiceTest, AnArchiveOfAnUnsoundFileIsRefusedAndTheDataFileKept)
{
    addCash(300);
    const std::string sound = readWholeFile(dataFile());
    const dbHeader* header = reinterpret_cast<const dbHeader*>(sound.data());
    const dbRoot& root = header->roots[header->currentRoot];
    const struct
    {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"a page of the object index zeroed",
         [&root](std::string& f) {
             const size_t page = 8 * 1024 * sizeof(uint32_t); // the first page of the records' ids
             for (const uint64_t copy : {uint64_t(root.indexOffset), uint64_t(root.shadowIndexOffset)})
                 std::fill_n(f.begin() + std::ptrdiff_t(copy + page), 4096, '\0');
         }},
        {"its first page zeroed", [](std::string& f) { std::fill_n(f.begin(), 4096, '\0'); }},
        {"empty", [](std::string& f) { f.clear(); }},
    };
    addCash(1);
    const std::string before = readWholeFile(dataFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = sound;
        c.damage(image);
        const std::string unsound = dir.file("unsound.zor");
        std::ofstream(unsound, std::ios::binary | std::ios::trunc) << image;
        const std::string archive = dir.file("unsound.zbf");
        ASSERT_TRUE(writeBackupArchive(unsound, archive, kLargestBackupVolume).ok());
        ASSERT_TRUE(restoreBackupArchive(archive, dir.file("check.zor")).ok()); // every checksum holds
        RecordingProgramExit thisExit;
        ProgramExitScope scope(thisExit);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        restoreFromFile(QFile::decodeName(archive.c_str()), nullptr);
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("修復失敗. 請從新執行程式.")});
        EXPECT_TRUE(thisExit.ended());
        EXPECT_EQ(thisExit.exitCode(), 1);
        EXPECT_TRUE(readWholeFile(dataFile()) == before) << "the data file changed";
        EXPECT_EQ(scratchesIn(database.applicationRoot), 0);
        EXPECT_TRUE(database.isOpen());
    }
}

// From its check that no other process has the file open to its rename, a restore keeps every other process
// out: a till started meanwhile waits, then opens the restored file, and what it stores there stays.
TEST_F(BackupServiceTest, AProcessStartedDuringARestoreWaitsAndKeepsItsWork)
{
    addCash(300);
    const std::string archive = dir.file("b.zbf");
    ASSERT_TRUE(writeAutomaticBackup(archive, nullptr));
    addCash(5); // after the backup: gone once restored
    int go[2], report[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = spawnOnDatabase(
        [&](zorvoDatabase& till) {
            zorvoCursor<Cash> cash;
            const int seen = int(cash.select());
            Cash sale;
            sale.amount = 7;
            sale.remark = "the till's";
            insert(sale);
            till.commit();
            if (write(report[1], &seen, sizeof seen) != sizeof seen)
                _exit(3);
        },
        go[0]);
    bool told = false;
    bool openedMeanwhile = false;
    const auto inTheWindow = [&](int) {
        if (told)
            return;
        told = true;
        const char byte = 1;
        ASSERT_EQ(write(go[1], &byte, 1), 1);
        pollfd answer{report[0], POLLIN, 0};
        openedMeanwhile = poll(&answer, 1, 500) > 0;
    };
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        restoreFromFile(QFile::decodeName(archive.c_str()), nullptr, inTheWindow);
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("修復完成. 請從新執行程式.")});
    }
    EXPECT_TRUE(told);
    EXPECT_FALSE(openedMeanwhile) << "another process opened the data file while it was being replaced";
    EXPECT_EQ(exit.exitCode(), 0);
    int seen = 0;
    EXPECT_EQ(read(report[0], &seen, sizeof seen), ssize_t(sizeof seen));
    EXPECT_EQ(seen, 300); // the restored file
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {go[0], go[1], report[0], report[1]})
        close(fd);
    openDatabase();
    zorvoCursor<Cash> cash;
    EXPECT_EQ(cash.select(), 301u);
    EXPECT_EQ(cash.select("remark='the till''s'"), 1u);
}

TEST_F(BackupServiceTest, RestoreIsRefusedWhileAnotherProcessHasTheDatabaseOpen)
{
    DatabaseHeldElsewhere other;
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        restoreFromFile(QFile::decodeName(dir.file("any.zbf").c_str()), nullptr);
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("其他程式正在使用資料庫, 不能修復.")});
    }
    EXPECT_FALSE(exit.ended());
    EXPECT_TRUE(database.isOpen());
    EXPECT_EQ(other.release(), 0);
}

// Another process commits in a loop while backups are taken: each archive holds one committed state, in which
// the till balance counts the cash movements exactly.
TEST_F(BackupServiceTest, BackupsTakenWhileAnotherProcessCommitsHoldACommittedState)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = spawnOnDatabase([&](zorvoDatabase& db) {
        char byte = 1;
        bool told = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) { // killed long before, unless the test failed
            Cash cash;
            cash.amount = 1;
            cash.remark = "loop";
            insert(cash);
            zorvoCursor<Config> config(dbCursorForUpdate);
            config.select();
            config->cash += 1;
            config.update();
            db.commit();
            if (!told && write(ready[1], &byte, 1) == 1)
                told = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // lets the reader in between commits
        }
    });
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    std::vector<std::string> archives;
    for (int i = 0; i < 3; ++i) {
        const std::string archive = dir.file("during" + std::to_string(i) + ".zbf");
        ASSERT_TRUE(writeAutomaticBackup(archive, nullptr));
        archives.push_back(archive);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
    database.close();
    for (const std::string& archive : archives) {
        SCOPED_TRACE(archive);
        const std::string restored = dir.file("restored.zor");
        ASSERT_TRUE(restoreBackupArchive(archive, restored).ok());
        {
            dbDatabase check;
            ASSERT_TRUE(check.openFile(restored.c_str()));
            EXPECT_TRUE(dbCheckDatabase(check).empty());
            check.closeFile();
        }
        ASSERT_TRUE(database.open("Tessivar", restored.c_str()));
        zorvoCursor<Config> config;
        ASSERT_GT(config.select(), 0u);
        zorvoCursor<Cash> cash;
        EXPECT_EQ(double(cash.select()), config->cash);
        database.close();
        fs::remove(restored);
    }
}

// The shop as two tills set it up: the folder of the shop's group, setgid and sticky, the data file of the first
// login, group-writable. The database closed and its side files gone, so that the logins' programs make their own.
class TwoLoginsBackupTest : public BackupServiceTest
{
protected:
    void SetUp() override
    {
        BackupServiceTest::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to run as two logins";
        database.close();
        for (const char* side : {"Tessivar.zor-dm", "Tessivar.zor-st", "Tessivar.zor-tl"})
            fs::remove(root() + "/" + side);
        ASSERT_EQ(chown(root().c_str(), 0, kShopGroup), 0);
        ASSERT_EQ(chmod(root().c_str(), 03775), 0);
        ASSERT_EQ(chown(dataFile().c_str(), kFirstLogin, kShopGroup), 0);
        ASSERT_EQ(chmod(dataFile().c_str(), 0664), 0);
    }

    // The day's first start of login: its daily backup; then a sale's backup.
    QStringList startAndSell(uid_t login)
    {
        return shownAsLogin(login, [] {
            dailyBackup(nullptr);
            backupAfterSale(nullptr);
        });
    }
};

// Each login in turn makes the series' folders and first archives; then each backs up after the other, on the same
// day and the next, replacing the other's archives in the per-sale slots (two kept). Every backup succeeds, and
// every folder and archive carries the data file's group and bits: group-writable, no wider.
TEST_F(TwoLoginsBackupTest, EachLoginBacksUpOverTheOthersArchives)
{
    for (const auto& [first, second] : {std::pair{kFirstLogin, kSecondLogin}, std::pair{kSecondLogin, kFirstLogin}}) {
        SCOPED_TRACE(testing::Message() << "login " << first << " starts first");
        clock.set(QDateTime(kToday, QTime(9, 30)));
        {
            ASSERT_TRUE(database.open("Tessivar"));
            zorvoCursor<Config> config(dbCursorForUpdate);
            ASSERT_GT(config.select(), 0u);
            config->lastBackup = 6;
            config->lastBackupDate = dbDateTime();
            config->lastSaleBackup = 0;
            config->totalSaleBackup = 2;
            config.update();
            database.commit();
            database.close();
        }
        fs::remove_all(root() + "/daily");
        fs::remove_all(root() + "/sale");

        EXPECT_EQ(startAndSell(first), QStringList());  // daily/Tessivar6, sale/Tessivar0
        EXPECT_EQ(startAndSell(second), QStringList()); // the day's backup is taken: sale/Tessivar1
        clock.set(QDateTime(kToday.addDays(1), QTime(8, 0)));
        EXPECT_EQ(startAndSell(second), QStringList()); // daily/Tessivar0, sale/Tessivar0 over the first's
        EXPECT_EQ(startAndSell(first), QStringList());  // sale/Tessivar1 over the second's

        for (const char* folder : {"daily", "sale"})
            EXPECT_EQ(rightsOf(root() + "/" + folder), (FileRights{first, kShopGroup, 02775})) << folder;
        const struct
        {
            const char* archive;
            uid_t by;
        } archives[] = {{"daily/Tessivar6.zbf", first},
                        {"daily/Tessivar0.zbf", second},
                        {"sale/Tessivar0.zbf", second},
                        {"sale/Tessivar1.zbf", first}};
        for (const auto& a : archives) {
            SCOPED_TRACE(a.archive);
            EXPECT_EQ(rightsOf(root() + "/" + a.archive), (FileRights{a.by, kShopGroup, 0664}));
            EXPECT_TRUE(archiveHoldsSoundFile(root() + "/" + a.archive, dir.file("scratch.zor")));
        }
        EXPECT_EQ(fileNamesIn(root() + "/sale"), (std::vector<std::string>{"Tessivar0.zbf", "Tessivar1.zbf"}));
    }
}

// A series folder another login made as an older build did (its own group, not group-writable): the backup is
// refused, the message names the folder and what to type to mend it; once mended, the backup goes through.
TEST_F(TwoLoginsBackupTest, AFolderOfAnotherLoginThatTheGroupMayNotWriteSaysWhatToDo)
{
    const std::string sale = root() + "/sale";
    ASSERT_TRUE(fs::create_directory(sale));
    ASSERT_EQ(chown(sale.c_str(), kFirstLogin, kFirstLogin), 0);
    ASSERT_EQ(chmod(sale.c_str(), 0755), 0);
    const QString folder = QFile::decodeName(sale.c_str());
    EXPECT_EQ(shownAsLogin(kSecondLogin, [] { backupAfterSale(nullptr); }),
              QStringList{QStringLiteral("備份失敗.\n沒有權限存取 %1/Tessivar0.zbf\n"
                                         "請讓可以寫入資料庫檔案的帳號都可以寫入 %1: 由 61001 或 root 執行 "
                                         "chgrp 61000 %1 && chmod 2775 %1")
                              .arg(folder)});
    EXPECT_TRUE(fs::is_empty(sale));

    ASSERT_EQ(chown(sale.c_str(), uid_t(-1), kShopGroup), 0); // what the message says
    ASSERT_EQ(chmod(sale.c_str(), 02775), 0);
    EXPECT_EQ(shownAsLogin(kSecondLogin, [] { backupAfterSale(nullptr); }), QStringList());
    EXPECT_EQ(rightsOf(sale + "/Tessivar0.zbf"), (FileRights{kSecondLogin, kShopGroup, 0664}));
}
