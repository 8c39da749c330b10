// The program's start, end to end in a temporary folder: the daily backups it takes, a damaged data file and the
// archives it is offered, and the first run beside old archives.
#include "child_database.h"
#include "engine/db_header.h"
#include "engine/db_table_record.h"
#include "engine/file_ops.h"
#include "platform/app_exit.h"
#include "platform/backup.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/file_replace.h"
#include "shop/data_file_check.h"
#include "shop/data_file_recovery.h"
#include "shop/stored_records.h"
#include "shop/zorvo_cursor.h"
#include "shop_screen_fixture.h"
#include "support/faulty_file_ops.h"
#include "support/file_contents.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "support/small_disk.h"
#include "ui/about_form.h"
#include "ui/backup_service.h"
#include "ui/login_form.h"
#include "ui/main_form.h"
#include "ui/screen_openers.h"
#include "ui/start_up.h"

#include <QFile>
#include <QLineEdit>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

namespace fs = std::filesystem;

const QDate kFirstDay(2026, 5, 4);

// How one start of the program ended.
struct StartResult
{
    bool ended = false; // the program ended itself
    int exitCode = 0;
    QStringList asked;
    std::vector<DialogQuestion> questions;
};

// A file's bytes and last-write time, to put it back exactly.
struct FileCopy
{
    std::string bytes;
    fs::file_time_type time;
};

// The real file system, but opening the data file or reserving room for it fails as the system would.
class RefusingFileOps : public dbFileOps
{
public:
    RefusingFileOps(int openError, int reserveError) : m_openError(openError), m_reserveError(reserveError) {}
    int open(const char* path, bool readOnly, bool create, int& handle) override
    {
        return m_openError != 0 ? m_openError : m_system.open(path, readOnly, create, handle);
    }
    int size(int handle, uint64_t& bytes) override { return m_system.size(handle, bytes); }
    int reserve(int handle, uint64_t bytes) override
    {
        return m_reserveError != 0 ? m_reserveError : m_system.reserve(handle, bytes);
    }
    int map(int handle, void* address, size_t length, uint64_t offset, bool readOnly) override
    {
        return m_system.map(handle, address, length, offset, readOnly);
    }
    int flush(int handle, void* address, size_t length) override { return m_system.flush(handle, address, length); }
    int flushRanges(int handle, char* base, const dbFlushRange* ranges, size_t count) override
    {
        return m_system.flushRanges(handle, base, ranges, count);
    }
    int unmap(void* address, size_t length) override { return m_system.unmap(address, length); }
    int close(int handle) override { return m_system.close(handle); }

private:
    dbFileOps& m_system = dbSystemFileOps();
    int m_openError;
    int m_reserveError;
};

// A disk of its own under the engine on which every commit fails as an input/output error would.
class FailingCommitOps : public FaultyFileOps
{
public:
    int flush(int handle, void* address, size_t length) override
    {
        const dbFlushRange whole{0, length};
        return FaultyFileOps::flushRanges(handle, static_cast<char*>(address), &whole, 1);
    }
    int flushRanges(int, char*, const dbFlushRange*, size_t) override { return EIO; }
};

// Scripted answers, with something done when the first question comes (another start meanwhile, say).
class HookedDialogs : public ScriptedDialogs
{
public:
    explicit HookedDialogs(std::function<void()> atFirstQuestion) : m_hook(std::move(atFirstQuestion)) {}
    DialogAnswer ask(const DialogQuestion& question, QWidget* owner) override
    {
        if (m_hook)
            std::exchange(m_hook, {})();
        return ScriptedDialogs::ask(question, owner);
    }

private:
    std::function<void()> m_hook;
};

class StartUpTest : public ShopScreenTest
{
protected:
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        m_openers.dailyBackup = dailyBackup;
    }

    std::string root() const { return dir.path(); }
    std::string dataFile() const { return dir.file("Tessivar.zor"); }
    std::string daily(int slot) const { return dir.file("daily/Tessivar" + std::to_string(slot) + ".zbf"); }

    // A shop as its first run leaves it (the daily series from slot 0, last taken the day before kFirstDay),
    // with one employee; backupFolder: Setting's path (Big5).
    void seedShop(const std::string& backupFolder = {})
    {
        openDatabase();
        Config config;
        config.everyday = true;
        config.lastBackup = 0;
        config.totalBackup = 7;
        config.totalSaleBackup = 1000;
        config.lastBackupDate = dbDateTime(QDateTime(kFirstDay.addDays(-1), QTime(10, 0)).toSecsSinceEpoch());
        insert(config);
        Setting setting;
        setting.path = backupFolder.c_str();
        insert(setting);
        addEmployee({.id = 1, .password = "", .barcode = {}, .permission = 0x7fff});
        database.commit();
        database.close();
    }

    void setDay(int day) { clock.set(QDateTime(kFirstDay.addDays(day), QTime(9, 0))); }

    // Three days of starts, each with its daily backup and then a sale (100, 101, 102); the newest archive, taken
    // at the third start, holds the first two.
    void threeDaysOfSales()
    {
        for (int day = 0; day < 3; ++day) {
            setDay(day);
            ASSERT_FALSE(startProgram().ended);
            addSale(100 + day);
        }
    }

    // Where a restore on the clock's day keeps the damaged file, and what it then says of the file that held
    // damaged: a file that held nothing (no bytes, or only zeros) is not kept.
    std::string keptFile() const { return damagedFileName(dataFile(), currentDateTime()); }
    static bool heldNothing(const std::string& damaged) { return damaged.find_first_not_of('\0') == std::string::npos; }
    QString restoredText(const std::string& damaged) const
    {
        const QString restored = QStringLiteral("修復完成. 請從新執行程式.");
        if (heldNothing(damaged))
            return restored;
        return restored + QStringLiteral("\n損壞的檔案保存為 ") + QFile::decodeName(keptFile().c_str()) + u'.';
    }

    // An accepted restore: the program ended with 0 and the damaged file is kept byte for byte (if it held any).
    void expectRestored(const StartResult& start, const std::string& damaged)
    {
        EXPECT_TRUE(start.ended);
        EXPECT_EQ(start.exitCode, 0);
        EXPECT_EQ(scratches(), 0);
        if (heldNothing(damaged))
            EXPECT_FALSE(fs::exists(keptFile())) << "a file that held nothing was kept";
        else
            EXPECT_TRUE(readWholeFile(keptFile()) == damaged) << "the damaged file was not kept";
    }
    // The next start opens the data file, which holds these sales.
    void expectSales(const std::vector<int4>& sales)
    {
        EXPECT_FALSE(startProgram().ended);
        EXPECT_EQ(storedSaleNumbers(), sales);
    }

    // A declined or refused start: code 1, and the data file and every archive as they were.
    void expectUntouched(const StartResult& start, const std::string& damaged,
                         const std::map<std::string, FileCopy>& archives)
    {
        EXPECT_TRUE(start.ended);
        EXPECT_EQ(start.exitCode, 1);
        EXPECT_TRUE(readWholeFile(dataFile()) == damaged) << "the data file changed";
        for (const auto& [path, copy] : archives)
            EXPECT_TRUE(readWholeFile(path) == copy.bytes) << path << " changed";
        EXPECT_EQ(scratches(), 0);
        EXPECT_FALSE(fs::exists(keptFile()));
    }

    // The names in the shop's folder, without the files an open keeps beside the data file ("Tessivar.zor-st").
    std::vector<std::string> shopFolderNames() const
    {
        std::vector<std::string> names = fileNamesIn(root());
        std::erase_if(names, [](const std::string& name) {
            return name == "Tessivar.zor-st" || name == "Tessivar.zor-dm" || name == "Tessivar.zor-tl";
        });
        return names;
    }

    // The restores' scratch files ("Tessivar.zor.check-XXXXXX") beside the data file.
    int scratches() const
    {
        int n = 0;
        for (const std::string& name : fileNamesIn(root()))
            n += name.find(".check-") != std::string::npos;
        return n;
    }

    // Starts the program as far as its login window and lets it end there; the answers go to its questions.
    // atFirstQuestion runs when the first question is asked, before it is answered.
    StartResult startProgram(const std::vector<DialogAnswer>& answers = {}, std::function<void()> atFirstQuestion = {})
    {
        RecordingProgramExit exit;
        ProgramExitScope exitScope(exit);
        HookedDialogs dialogs(std::move(atFirstQuestion));
        for (const DialogAnswer& answer : answers)
            dialogs.answer(answer);
        {
            TLoginForm login(nullptr);
        }
        EXPECT_EQ(dialogs.unanswered(), 0u);
        if (database.isOpen())
            database.close();
        return {exit.ended(), exit.exitCode(), dialogs.askedTexts(), dialogs.asked()};
    }

    void addSale(int4 number)
    {
        openDatabase();
        insertSale({.number = number});
        database.commit();
        database.close();
    }

    std::vector<int4> storedSaleNumbers()
    {
        openDatabase();
        std::vector<int4> numbers;
        zorvoCursor<SaleOrder> sales;
        if (sales.select() > 0) {
            do
                numbers.push_back(sales->id);
            while (sales.next() != nullptr);
        }
        std::sort(numbers.begin(), numbers.end());
        database.close();
        return numbers;
    }

    static std::map<std::string, FileCopy> copiesOf(const std::string& folder)
    {
        std::map<std::string, FileCopy> copies;
        for (const auto& entry : fs::directory_iterator(folder))
            copies[entry.path().string()] = {readWholeFile(entry.path().string()), entry.last_write_time()};
        return copies;
    }
    static void putBack(const std::map<std::string, FileCopy>& copies)
    {
        for (const auto& [path, copy] : copies) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << copy.bytes;
            fs::last_write_time(path, copy.time);
        }
    }

    static QString offerText(const std::string& archive, const QString& headline = QStringLiteral("資料庫檔案已損壞."))
    {
        return offerText(archive, fs::last_write_time(archive), headline);
    }
    static QString offerText(const std::string& archive, fs::file_time_type written, const QString& headline)
    {
        const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
        const QDateTime time =
            QDateTime::fromSecsSinceEpoch(std::chrono::duration_cast<std::chrono::seconds>(since).count());
        return headline + QStringLiteral(" 用備份 ") + QFile::decodeName(archive.c_str()) + QStringLiteral(" (") +
               dateTimeText(time) + QStringLiteral(") 修復嗎?");
    }

    FixedClock clock{QDateTime(kFirstDay, QTime(9, 0))};
    ClockScope clockScope{clock};

private:
    ScreenOpeners m_openers;
    ScreenOpenersScope m_openersScope{m_openers};
};

// The committed state of a data file as its bytes hold it: where each record lies and which record is a table's.
class FileImage
{
public:
    explicit FileImage(const std::string& file) : m_file(file), bytes(readWholeFile(file)) {}

    uint32_t word(size_t at) const
    {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    void setWord(size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
    // The offset of live record id, as the committed index names it.
    size_t recordAt(uint32_t id) const
    {
        const auto* header = reinterpret_cast<const dbHeader*>(bytes.data());
        return word(header->roots[header->currentRoot].indexOffset + 4 * size_t(id));
    }
    // The offset of the stored table record named name.
    size_t tableAt(const std::string& name) const
    {
        const size_t meta = recordAt(kMetatableId);
        uint32_t id = word(meta + offsetof(dbTableRecord, firstRow));
        for (uint32_t k = word(meta + offsetof(dbTableRecord, nRows)); k > 0; --k) {
            const size_t at = recordAt(id);
            if (bytes.c_str() + at + word(at + offsetof(dbTableRecord, name) + 4) == name)
                return at;
            id = word(at + offsetof(dbTableRecord, next));
        }
        ADD_FAILURE() << "no table " << name;
        return 0;
    }
    void fillPages(size_t at, size_t pages, char value)
    {
        const size_t from = at / kPageSize * kPageSize;
        std::fill_n(bytes.begin() + std::ptrdiff_t(from), std::min(pages * kPageSize, bytes.size() - from), value);
    }
    void write() const { std::ofstream(m_file, std::ios::binary | std::ios::trunc) << bytes; }

private:
    std::string m_file;

public:
    std::string bytes;
};

struct Damage
{
    const char* what;
    void (*apply)(const std::string& file);
    bool emptied = false; // the file holds no database at all
};

const QString kEmptied = QStringLiteral("資料庫檔案是空的.");
const QString kNotMended = QStringLiteral("資料庫開啟錯誤.\n沒有修復資料庫.");

const Damage kDamages[] = {
    {"cut to 0 bytes", [](const std::string& file) { fs::resize_file(file, 0); }, true},
    {"cut to 4,096 bytes", [](const std::string& file) { fs::resize_file(file, 4096); }},
    {"first page zeroed",
     [](const std::string& file) {
         std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
         const std::string zeros(4096, '\0');
         f.write(zeros.data(), std::streamsize(zeros.size()));
     }},
    // Past the header and index checks: the open fails inside the engine (code 0).
    {"the page of a table's record zeroed",
     [](const std::string& file) {
         FileImage image(file);
         image.fillPages(image.tableAt("SaleOrder"), 1, '\0');
         image.write();
     }},
    {"several data pages overwritten",
     [](const std::string& file) {
         FileImage image(file);
         image.fillPages(image.recordAt(kMetatableId), 8, '\xa5');
         image.write();
     }},
    {"a table's row links damaged",
     [](const std::string& file) {
         FileImage image(file);
         const size_t table = image.tableAt("SaleOrder");
         image.setWord(table + offsetof(dbTableRecord, lastRow), 0x7ffffff0); // names no record
         image.setWord(table + offsetof(dbTableRecord, firstRow), 0x7ffffff1);
         image.write();
     }},
    {"every byte zeroed",
     [](const std::string& file) {
         const uintmax_t size = fs::file_size(file);
         std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(size, '\0');
     },
     true},
};

} // namespace

// Three days of sales with daily backups, then the data file damaged in ways the open's own checks see and in
// ways only reading it shows: each start offers the newest archive. Accepted, the shop is back with the sales the
// archive holds and the damaged file is kept beside it; declined, the program ends with code 1 and neither the
// data file nor any archive has changed.
TEST_F(StartUpTest, ADamagedDataFileIsOfferedTheNewestArchive)
{
    seedShop();
    threeDaysOfSales();
    ASSERT_EQ(fileNamesIn(dir.file("daily")),
              (std::vector<std::string>{"Tessivar0.zbf", "Tessivar1.zbf", "Tessivar2.zbf"}));
    const std::map<std::string, FileCopy> archives = copiesOf(dir.file("daily"));
    const std::string healthy = readWholeFile(dataFile());
    const std::vector<int4> inNewestArchive{100, 101}; // taken at the third start, before its sale

    for (const Damage& damage : kDamages) {
        for (const bool accept : {true, false}) {
            SCOPED_TRACE(testing::Message() << damage.what << (accept ? ", accepted" : ", declined"));
            std::ofstream(dataFile(), std::ios::binary | std::ios::trunc) << healthy;
            fs::remove(keptFile());
            putBack(archives);
            damage.apply(dataFile());
            const std::string damaged = readWholeFile(dataFile());
            const QString offer = damage.emptied ? offerText(daily(2), kEmptied) : offerText(daily(2));
            if (accept) {
                const StartResult start = startProgram({DialogAnswer::yes, DialogAnswer::ok});
                EXPECT_EQ(start.asked, (QStringList{offer, restoredText(damaged)}));
                expectRestored(start, damaged);
                expectSales(inNewestArchive);
            } else {
                const StartResult start = startProgram({DialogAnswer::no, DialogAnswer::no, DialogAnswer::ok});
                EXPECT_EQ(start.asked, (QStringList{offer, QStringLiteral("選擇其他備份?"), kNotMended}));
                expectUntouched(start, damaged, archives);
                EXPECT_EQ(shopFolderNames(), (std::vector<std::string>{"Tessivar.zor", "daily"}));
            }
        }
    }
}

// A shop that backs up into a folder of its choice (a USB drive): the start finds the archives there through the
// file beside the data file, with the data file emptied, damaged or missing. A drive that is away is asked about
// first; going on without it, the archives beside the program are offered, and a new shop started then takes no
// folder, so the real shop's archives stay as they were once the drive is back. Each case accepted and declined.
TEST_F(StartUpTest, ArchivesInTheChosenBackupFolderAreFoundWithoutTheDataFile)
{
    const std::string usb = dir.file("usb"), away = dir.file("usb-away");
    fs::create_directories(usb);
    seedShop(usb);
    fs::create_directories(dir.file("daily"));
    ASSERT_TRUE(writeBackupArchive(dataFile(), daily(0), kLargestBackupVolume).ok()); // no sale yet
    fs::last_write_time(daily(0), fs::file_time_type::clock::now() - std::chrono::hours(24 * 90));
    const FileCopy olderBeside{readWholeFile(daily(0)), fs::last_write_time(daily(0))};
    fs::remove_all(dir.file("daily"));
    threeDaysOfSales();
    ASSERT_EQ(readWholeFile(dir.file("Tessivar.backup-folder")), usb + "\n");
    ASSERT_EQ(fileNamesIn(usb + "/daily"),
              (std::vector<std::string>{"Tessivar0.zbf", "Tessivar1.zbf", "Tessivar2.zbf"}));
    ASSERT_FALSE(fs::exists(dir.file("daily")));
    const std::map<std::string, FileCopy> archives = copiesOf(usb + "/daily");
    const std::string healthy = readWholeFile(dataFile());
    const QString gone = QStringLiteral("\n找不到備份位置 ") + QString::fromStdString(usb) + u'.';
    const QString driveAway = QStringLiteral("找不到備份位置 ") + QString::fromStdString(usb) +
                              QStringLiteral(". 請接上後重新執行程式. 不接上而繼續嗎?");
    const QString pickAnother = QStringLiteral("選擇其他備份?"), pickOne = QStringLiteral("選擇備份檔案?");
    const QString newShop = kEmptied + QStringLiteral(" 建立新的資料庫嗎?");
    const QString filter = QStringLiteral("Zorvo Backup File (*.zbf)");
    const QString pickedArchive = QString::fromStdString(away + "/daily/Tessivar1.zbf");
    const QString newest = offerText(usb + "/daily/Tessivar2.zbf", kEmptied);
    const QString restoredNothingKept = QStringLiteral("修復完成. 請從新執行程式.");
    const auto removeFile = [](const std::string& file) { fs::remove(file); };
    const struct
    {
        const char* what;
        bool unplugged;   // the chosen folder is not there (its drive is elsewhere)
        bool olderBeside; // an older archive lies in daily/ beside the program
        void (*damage)(const std::string& file);
        bool missing; // the damage removes the data file
        std::vector<DialogAnswer> accept, decline;
        QStringList accepted, declined;                 // accepted: before the restore's message, when it restores
        std::optional<std::vector<int4>> restoredSales; // none: yes starts a new shop
    } cases[] = {
        {"emptied, archives only in the chosen folder",
         false,
         false,
         kDamages[0].apply,
         false,
         {DialogAnswer::yes, DialogAnswer::ok},
         {DialogAnswer::no, DialogAnswer::no, DialogAnswer::ok},
         {newest},
         {newest, pickAnother, kNotMended},
         std::vector<int4>{100, 101}},
        {"missing beside the side file",
         false,
         false,
         removeFile,
         true,
         {DialogAnswer::yes, DialogAnswer::ok},
         {DialogAnswer::no, DialogAnswer::no, DialogAnswer::ok},
         {offerText(usb + "/daily/Tessivar2.zbf", QStringLiteral("找不到資料庫檔案."))},
         {offerText(usb + "/daily/Tessivar2.zbf", QStringLiteral("找不到資料庫檔案.")), pickAnother, kNotMended},
         std::vector<int4>{100, 101}},
        {"damaged, the drive away: another archive picked",
         true,
         false,
         kDamages[3].apply,
         false,
         {DialogAnswer::yes, DialogAnswer::ok, DialogAnswer::yes, DialogAnswer::withFile(pickedArchive, filter),
          DialogAnswer::ok},
         {DialogAnswer::no},
         {driveAway, QStringLiteral("資料庫檔案已損壞.") + gone, pickOne, QString()},
         {driveAway},
         std::vector<int4>{100}},
        {"damaged, the drive away with an older archive beside the program",
         true,
         true,
         kDamages[3].apply,
         false,
         {DialogAnswer::yes, DialogAnswer::yes, DialogAnswer::ok},
         {DialogAnswer::no},
         {driveAway, offerText(daily(0), olderBeside.time, QStringLiteral("資料庫檔案已損壞.")) + gone},
         {driveAway},
         std::vector<int4>{}},
        {"emptied, the drive away and no archive anywhere",
         true,
         false,
         kDamages[0].apply,
         false,
         {DialogAnswer::yes, DialogAnswer::yes},
         {DialogAnswer::yes, DialogAnswer::no, DialogAnswer::no, DialogAnswer::ok},
         {driveAway, newShop + gone},
         {driveAway, newShop + gone, pickOne, kNotMended},
         std::nullopt},
    };
    for (const auto& c : cases) {
        for (const bool accept : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (accept ? ", accepted" : ", declined"));
            if (fs::exists(away))
                fs::rename(away, usb);
            std::ofstream(dataFile(), std::ios::binary | std::ios::trunc) << healthy;
            std::ofstream(dir.file("Tessivar.backup-folder")) << usb << '\n';
            fs::remove(keptFile());
            putBack(archives);
            fs::remove_all(dir.file("daily"));
            if (c.olderBeside) {
                fs::create_directories(dir.file("daily"));
                putBack({{daily(0), olderBeside}});
            }
            c.damage(dataFile());
            const std::string damaged = readWholeFile(dataFile());
            if (c.unplugged)
                fs::rename(usb, away);
            if (!accept) {
                const StartResult start = startProgram(c.decline);
                EXPECT_EQ(start.asked, c.declined);
                EXPECT_TRUE(start.questions[0].noIsDefault || !c.unplugged) << "the drive question defaults to 否";
                fs::rename(c.unplugged ? away : usb, usb);
                expectUntouched(start, damaged, archives);
                EXPECT_EQ(fs::exists(dataFile()), !c.missing);
                continue;
            }
            if (c.restoredSales) {
                const StartResult start = startProgram(c.accept);
                if (c.missing) {
                    EXPECT_EQ(start.asked, QStringList(c.accepted) << restoredNothingKept);
                    EXPECT_TRUE(start.ended);
                    EXPECT_EQ(start.exitCode, 0);
                    EXPECT_EQ(scratches(), 0);
                    EXPECT_FALSE(fs::exists(keptFile()));
                } else {
                    EXPECT_EQ(start.asked, QStringList(c.accepted) << restoredText(damaged));
                    expectRestored(start, damaged);
                }
                if (c.unplugged)
                    fs::rename(away, usb); // plugged in again for the next start's daily backup
                expectSales(*c.restoredSales);
                continue;
            }
            // A new shop started with the drive away takes no folder and leaves the side file as it is.
            {
                auto menu = onNextModal<TMainForm>(nullptr, [](TMainForm& m) { m.exitActionExecute(); });
                auto about = onNextModal<TAboutForm>(nullptr, [](TAboutForm& box) { box.closeActionExecute(); });
                const StartResult start = startProgram(c.accept);
                EXPECT_EQ(start.asked, c.accepted);
                ASSERT_EQ(start.questions.size(), 2u);
                EXPECT_TRUE(start.questions[1].noIsDefault) << "a new shop is never the default";
                EXPECT_EQ(start.exitCode, 0); // the first run, ended without an employee
            }
            EXPECT_FALSE(fs::exists(keptFile()));
            openDatabase();
            EXPECT_EQ(storedBackupFolder(), "");
            addEmployee({.id = 1, .password = "", .barcode = {}, .permission = 0x7fff});
            database.commit();
            database.close();
            EXPECT_EQ(readWholeFile(dir.file("Tessivar.backup-folder")), usb + "\n");
            // The drive back, and three days of the new shop's backups: beside the program, never over the old.
            fs::rename(away, usb);
            for (int day = 3; day < 6; ++day) {
                setDay(day);
                ASSERT_FALSE(startProgram().ended);
            }
            EXPECT_EQ(fileNamesIn(dir.file("daily")).size(), 3u);
            for (const auto& [path, copy] : archives)
                EXPECT_TRUE(readWholeFile(path) == copy.bytes) << path << " changed";
            EXPECT_EQ(readWholeFile(dir.file("Tessivar.backup-folder")), usb + "\n");
        }
    }
}

// With no room beside the data file to unpack an archive, nothing is known of it: the start says so, with the
// room needed and free and what to do, and ends with code 1; neither the new-shop question nor "damaged" alone is
// said. A disk out of inodes, with room to spare, says that no new file can be made there instead of figures that
// would contradict the headline.
TEST_F(StartUpTest, AFullDiskIsSaidNeverReadAsNoSoundArchive)
{
    seedShop();
    threeDaysOfSales();
    const std::map<std::string, FileCopy> archives = copiesOf(dir.file("daily"));
    uint64_t length = 0;
    ASSERT_TRUE(backupArchiveLength(daily(2), length));
    const struct
    {
        const char* what;
        uint64_t free;
        bool noInodes;
    } disks[] = {{"no room for the bytes", 4096, false}, {"no inodes", uint64_t(1) << 40, true}};
    for (const auto& disk : disks) {
        for (const Damage& damage : {kDamages[0], kDamages[3]}) {
            SCOPED_TRACE(testing::Message() << disk.what << ", " << damage.what);
            const std::string healthy = readWholeFile(dataFile());
            damage.apply(dataFile());
            const std::string damaged = readWholeFile(dataFile());
            StartResult start;
            {
                const FreeSpaceProbeScope full([&disk](const std::string&) { return disk.free; });
                std::optional<FileCreationFailureScope> noInodes;
                if (disk.noInodes)
                    noInodes.emplace(ENOSPC);
                start = startProgram({DialogAnswer::ok});
            }
            const auto mb = [](uint64_t bytes) { return QString::number(double(bytes) / 1048576.0, 'f', 1) + " MB"; };
            const QString why = disk.noInodes
                                    ? QStringLiteral("無法在 %1 建立新的檔案")
                                          .arg(QFile::decodeName(fs::path(dataFile()).parent_path().c_str()))
                                    : QStringLiteral("需要 ") + mb(length) + QStringLiteral(", 可用 ") + mb(disk.free);
            EXPECT_EQ(start.asked,
                      QStringList{QStringLiteral("磁碟已滿, 無法檢查備份 ") + QFile::decodeName(daily(2).c_str()) +
                                  QStringLiteral(".\n") + why + QStringLiteral(".\n請清出空間後重新執行程式.")});
            expectUntouched(start, damaged, archives);
            std::ofstream(dataFile(), std::ios::binary | std::ios::trunc) << healthy;
        }
    }
}

// A database whose first words were lost is damaged, not empty: it is offered the archive, or with none it is
// called damaged and no new shop is offered over it. Only a first layout cut short is empty, and yes to a new shop
// lays it out only after its old bytes are kept.
TEST_F(StartUpTest, OnlyAFileThatNeverHeldADatabaseIsEmpty)
{
    seedShop();
    threeDaysOfSales();
    const std::map<std::string, FileCopy> archives = copiesOf(dir.file("daily"));
    {
        std::fstream f(dataFile(), std::ios::binary | std::ios::in | std::ios::out);
        const std::string zeros(16, '\0');
        f.write(zeros.data(), std::streamsize(zeros.size()));
    }
    const std::string zeroedStart = readWholeFile(dataFile());
    StartResult start = startProgram({DialogAnswer::no, DialogAnswer::no, DialogAnswer::ok});
    EXPECT_EQ(start.asked, (QStringList{offerText(daily(2)), QStringLiteral("選擇其他備份?"), kNotMended}));
    expectUntouched(start, zeroedStart, archives);

    fs::remove_all(dir.file("daily"));
    start = startProgram({DialogAnswer::ok, DialogAnswer::no, DialogAnswer::ok});
    EXPECT_EQ(start.asked,
              (QStringList{QStringLiteral("資料庫檔案已損壞."), QStringLiteral("選擇備份檔案?"), kNotMended}));
    expectUntouched(start, zeroedStart, {});

    // A first layout that stopped after its header: the version words and the roots it writes, nothing else.
    std::string cutShort(1 << 20, '\0');
    dbHeader header{};
    header.versionMajor = kVersionMajor;
    header.versionMinor = kVersionMinor;
    const uint32_t n = 65536;
    header.roots[0] = {kPageSize, kPageSize + 4 * n, n, n, kFirstUserId, 0};
    header.roots[1] = {kPageSize + 4 * n, kPageSize, n, n, kFirstUserId, 0};
    std::memcpy(cutShort.data(), &header, sizeof header);
    cutShort[kPageSize + 8] = '\x7f';
    std::ofstream(dataFile(), std::ios::binary | std::ios::trunc) << cutShort;
    auto menu = onNextModal<TMainForm>(nullptr, [](TMainForm& m) { m.exitActionExecute(); });
    auto about = onNextModal<TAboutForm>(nullptr, [](TAboutForm& box) { box.closeActionExecute(); });
    start = startProgram({DialogAnswer::yes});
    EXPECT_EQ(start.asked, QStringList{kEmptied + QStringLiteral(" 建立新的資料庫嗎?")});
    ASSERT_EQ(start.questions.size(), 1u);
    EXPECT_TRUE(start.questions[0].noIsDefault);
    EXPECT_EQ(start.exitCode, 0);
    EXPECT_TRUE(readWholeFile(keptFile()) == cutShort) << "the old bytes were not kept";
    openDatabase();
    EXPECT_EQ(storedConfig().totalBackup, 7);
    database.close();
}

// Declining the newest archive leaves the choice of any other; a cancelled choice touches nothing, and an archive
// that is itself unsound is refused by the restore's own checks.
TEST_F(StartUpTest, DecliningTheOfferLetsTheUserPickAnotherArchive)
{
    seedShop();
    for (int day = 0; day < 2; ++day) {
        setDay(day);
        ASSERT_FALSE(startProgram().ended);
        addSale(100 + day);
    }
    const std::string manual = dir.file("manual.zbf");
    ASSERT_TRUE(writeBackupArchive(dataFile(), manual, kLargestBackupVolume).ok()); // both sales
    const std::string notSound = dir.file("empty.zbf");
    std::ofstream(dir.file("empty.zor")).flush();
    ASSERT_TRUE(writeBackupArchive(dir.file("empty.zor"), notSound, kLargestBackupVolume).ok());
    fs::resize_file(dataFile(), 0);
    const QString offer = offerText(daily(1), kEmptied);
    const QString filter = QStringLiteral("Zorvo Backup File (*.zbf)");

    StartResult start = startProgram({DialogAnswer::no, DialogAnswer::yes, DialogAnswer::cancel, DialogAnswer::ok});
    EXPECT_EQ(start.asked, (QStringList{offer, QStringLiteral("選擇其他備份?"), QString(), kNotMended}));
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_EQ(fs::file_size(dataFile()), 0u);

    start = startProgram({DialogAnswer::no, DialogAnswer::yes,
                          DialogAnswer::withFile(QFile::decodeName(notSound.c_str()), filter), DialogAnswer::ok});
    EXPECT_EQ(start.asked.back(), QStringLiteral("修復失敗. 請從新執行程式."));
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_EQ(fs::file_size(dataFile()), 0u);

    start = startProgram({DialogAnswer::no, DialogAnswer::yes,
                          DialogAnswer::withFile(QFile::decodeName(manual.c_str()), filter), DialogAnswer::ok});
    EXPECT_EQ(start.asked.back(), restoredText("")); // an emptied file is replaced as it is, not kept
    expectRestored(start, "");
    EXPECT_EQ(storedSaleNumbers(), (std::vector<int4>{100, 101}));
}

// Only a file whose contents are damaged is offered an archive: whatever else keeps the program from opening it
// is named, and the file (or the lack of one) and the archives are left for the shop to mend.
TEST_F(StartUpTest, AnOpenThatFailsForAnyOtherReasonOffersNothing)
{
    seedShop();
    ASSERT_FALSE(startProgram().ended);
    ASSERT_TRUE(fs::exists(daily(0)));
    const std::map<std::string, FileCopy> archives = copiesOf(dir.file("daily"));
    const std::string healthy = readWholeFile(dataFile());
    RefusingFileOps noRights(EACCES, 0), fullDisk(0, ENOSPC);
    FailingCommitOps diskError; // the engine sees a disk of its own, where the data file is still to be made
    struct
    {
        const char* what;
        void (*change)(const std::string& file); // the data file before the start; null: removed
        dbFileOps* ops;
        const char16_t* reason; // %1: the data file
        bool fileKept;          // byte for byte (an open that converts writes to it before it fails)
    } cases[] = {
        {"a file the process may not read", [](const std::string&) {}, &noRights, u"沒有權限存取 %1", true},
        {"a full disk for a new file", nullptr, &fullDisk, u"磁碟已滿, 無法寫入 %1", true},
        {"a disk error while the open commits (code 5)", [](const std::string&) {}, &diskError, u"無法寫入 %1", true},
        // As a file written by a program whose employees' first field was a number where it is a text, or the
        // other way round.
        {"a stored table the program cannot convert",
         [](const std::string& file) {
             FileImage image(file);
             const size_t table = image.tableAt("Employee");
             const size_t type =
                 table + image.word(table + offsetof(dbTableRecord, fields) + 4) + offsetof(dbFieldRecord, type);
             image.setWord(type, image.word(type) == dbStringType ? dbInt4Type : dbStringType);
             image.write();
         },
         nullptr, u"資料庫檔案的格式與這個程式不符", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dataFile(), std::ios::binary | std::ios::trunc) << healthy;
        if (c.change != nullptr)
            c.change(dataFile());
        else
            fs::remove(dataFile());
        const std::string before = readWholeFile(dataFile());
        if (c.change == nullptr)
            fs::rename(dir.file("daily"), dir.file("elsewhere")); // no trace of a shop: a first run
        database.setFileOps(c.ops);
        const StartResult start = startProgram({DialogAnswer::ok});
        database.setFileOps(nullptr);
        if (c.change == nullptr)
            fs::rename(dir.file("elsewhere"), dir.file("daily"));
        EXPECT_EQ(start.asked, QStringList{QStringLiteral("資料庫開啟錯誤.\n") +
                                           QString::fromUtf16(c.reason).replace(
                                               QStringLiteral("%1"), QFile::decodeName(dataFile().c_str()))});
        EXPECT_TRUE(start.ended);
        EXPECT_EQ(start.exitCode, 1);
        if (c.fileKept) {
            EXPECT_TRUE(readWholeFile(dataFile()) == before) << "the data file changed";
        }
        for (const auto& [path, copy] : archives)
            EXPECT_TRUE(readWholeFile(path) == copy.bytes) << path << " changed";
        EXPECT_EQ(shopFolderNames(), (std::vector<std::string>{"Tessivar.zor", "daily"}));
    }
}

// Any failure while another process has the file open is that process's doing, not damage: it is named, and the
// file is left to it.
TEST_F(StartUpTest, AnOpenThatFailsWhileAnotherProcessHasTheFileNamesIt)
{
    seedShop();
    ASSERT_FALSE(startProgram().ended);
    const std::string healthy = readWholeFile(dataFile());
    DatabaseHeldElsewhere other;
    RefusingFileOps refusing(EIO, 0);
    database.setFileOps(&refusing);
    const StartResult start = startProgram({DialogAnswer::ok});
    database.setFileOps(nullptr);
    EXPECT_EQ(start.asked, QStringList{QStringLiteral("資料庫開啟錯誤.\n其他程式正在使用資料庫")});
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_EQ(other.release(), 0);
    EXPECT_TRUE(readWholeFile(dataFile()) == healthy) << "the data file changed";
}

// A program of another version that has the data file open (one from before the shared state's stamp, seen by its
// start-up lock) is named with the data file; the start ends with code 1 and the file as it was.
TEST_F(StartUpTest, AnotherVersionOfTheProgramWithTheFileOpenIsNamed)
{
    seedShop();
    ASSERT_FALSE(startProgram().ended);
    const std::string healthy = readWholeFile(dataFile());
    const std::string olderStartup = dbKernelObjectName(std::filesystem::weakly_canonical(dataFile()).string(), "in");
    DatabaseHeldElsewhere other([olderStartup](zorvoDatabase&) {
        auto* presence = new dbProcessLock; // held until that process ends
        return presence->open(olderStartup, dbStartupMutex::kPresenceByte) && presence->lockShared();
    });
    const StartResult start = startProgram({DialogAnswer::ok});
    EXPECT_EQ(start.asked, QStringList{QStringLiteral("另一個版本的程式正在使用資料庫 Tessivar.zor, 請先關閉它.")});
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_EQ(other.release(), 0);
    EXPECT_TRUE(readWholeFile(dataFile()) == healthy) << "the data file changed";
}

// A program of another account holds the older builds' start-up object of the data file, open to it alone. When
// that account may write the data file, it may be an older program of the shop's: the start names that cause and
// the next step, not a permission of a file this account may write, and ends with code 1, leaving the file and the
// objects as they were. When it may not, the object is nobody's to trust: the start goes on as if it were not there.
// Needs root to be two accounts.
TEST_F(StartUpTest, AnotherAccountsProgramHoldingTheDatabaseIsNamedOnlyWhenItMayWriteTheFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as other accounts";
    constexpr uid_t kCashier = 61002;
    constexpr uid_t kOther = 61001;
    seedShop();
    ASSERT_FALSE(startProgram().ended);
    for (const bool otherMayWrite : {true, false}) {
        SCOPED_TRACE(otherMayWrite ? "an account that may write the file" : "an account that may not");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root()))
            ASSERT_EQ(lchown(entry.path().c_str(), kCashier, kCashier), 0);
        ASSERT_EQ(chown(root().c_str(), kCashier, kCashier), 0);
        ASSERT_EQ(chmod(dataFile().c_str(), otherMayWrite ? 0666 : 0644), 0);
        const std::string healthy = readWholeFile(dataFile());
        const std::string base = std::filesystem::weakly_canonical(dataFile()).string();
        const std::string olderName = dbKernelObjectName(base, "in");
        for (const char* suffix : {"in", "dm"}) // as after a restart: the other account comes first
            dbSharedBlock::unlink(dbKernelObjectName(base, suffix));
        DatabaseHeldElsewhere other([olderName](zorvoDatabase&) {
            if (setgid(kOther) != 0 || setuid(kOther) != 0)
                return false;
            auto* presence = new dbProcessLock; // held until that process ends
            return presence->open(olderName, dbStartupMutex::kPresenceByte, {0600, gid_t(-1), {}, {}, uid_t(-1)}) &&
                   presence->lockShared();
        });
        struct stat before = {};
        ASSERT_EQ(stat(dbObjectPath(olderName).c_str(), &before), 0);
        StartResult start;
        {
            // This process is the cashier for the start; root again afterwards.
            ASSERT_EQ(setegid(kCashier), 0);
            ASSERT_EQ(seteuid(kCashier), 0);
            start = otherMayWrite ? startProgram({DialogAnswer::ok}) : startProgram();
            EXPECT_EQ(seteuid(0), 0);
            EXPECT_EQ(setegid(0), 0);
        }
        if (otherMayWrite) {
            EXPECT_EQ(start.asked, QStringList{QStringLiteral("資料庫開啟錯誤.\n另一個帳號的程式正在使用資料庫 "
                                                              "Tessivar.zor, 請先關閉它, 或重新開機.")});
            EXPECT_TRUE(start.ended);
            EXPECT_EQ(start.exitCode, 1);
            EXPECT_TRUE(readWholeFile(dataFile()) == healthy) << "the data file changed";
        } else {
            EXPECT_FALSE(start.ended) << start.asked.join(u'|').toStdString();
        }
        struct stat after = {};
        ASSERT_EQ(stat(dbObjectPath(olderName).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, kOther);
        EXPECT_EQ(after.st_mode & 0777, 0600u) << "the other account's object was changed";
        EXPECT_EQ(other.release(), 0);
        for (const char* suffix : {"in", "dm"})
            dbSharedBlock::unlink(dbKernelObjectName(base, suffix));
    }
}

// A missing data file with no trace of a shop beside it starts a new shop without a question. An existing one
// that holds no database may have held the shop: with no archive anywhere the owner is asked, 否 the default,
// and no leaves it as it is.
TEST_F(StartUpTest, AnEmptyDataFileStartsANewShopOnlyWhenTheOwnerSaysSo)
{
    {
        auto menu = onNextModal<TMainForm>(nullptr, [](TMainForm& m) { m.exitActionExecute(); });
        auto about = onNextModal<TAboutForm>(nullptr, [](TAboutForm& box) { box.closeActionExecute(); });
        EXPECT_EQ(startProgram().exitCode, 0); // the first run, ended without an employee: nothing asked
    }
    const QString question = QStringLiteral("資料庫檔案是空的. 建立新的資料庫嗎?");
    for (const std::string& contents : {std::string(), std::string(3 << 20, '\0')}) {
        SCOPED_TRACE(contents.size());
        std::ofstream(dataFile(), std::ios::binary | std::ios::trunc) << contents;
        StartResult start = startProgram({DialogAnswer::no, DialogAnswer::no, DialogAnswer::ok});
        EXPECT_EQ(start.asked, (QStringList{question, QStringLiteral("選擇備份檔案?"), kNotMended}));
        EXPECT_TRUE(start.questions[0].noIsDefault) << "a new shop is never the default";
        EXPECT_EQ(start.exitCode, 1);
        EXPECT_TRUE(readWholeFile(dataFile()) == contents) << "the data file changed";

        auto menu = onNextModal<TMainForm>(nullptr, [](TMainForm& m) { m.exitActionExecute(); });
        auto about = onNextModal<TAboutForm>(nullptr, [](TAboutForm& box) { box.closeActionExecute(); });
        start = startProgram({DialogAnswer::yes});
        EXPECT_EQ(start.asked, QStringList{question});
        EXPECT_EQ(start.exitCode, 0);
        EXPECT_EQ(shopFolderNames(), std::vector<std::string>{"Tessivar.zor"}); // zeros are not kept
        openDatabase();
        EXPECT_EQ(storedConfig().totalBackup, 7);
        database.close();
    }
}

// The damaged file cannot be kept (the link refused): nothing is replaced and the program ends with code 1.
TEST_F(StartUpTest, ARestoreThatCannotKeepTheDamagedFileReplacesNothing)
{
    seedShop();
    threeDaysOfSales();
    const std::map<std::string, FileCopy> archives = copiesOf(dir.file("daily"));
    kDamages[3].apply(dataFile());
    const std::string damaged = readWholeFile(dataFile());
    const FileLinkFailureScope failing(EIO);
    const StartResult start = startProgram({DialogAnswer::yes, DialogAnswer::ok});
    EXPECT_EQ(start.asked, (QStringList{offerText(daily(2)), QStringLiteral("修復失敗. 請從新執行程式.\n無法寫入 ") +
                                                                 QFile::decodeName(keptFile().c_str())}));
    expectUntouched(start, damaged, archives);
}

// The disk has room to check the archive but not to unpack it for the restore: nothing is replaced, the damaged
// file is not kept either, and the program ends with code 1 saying why.
TEST_F(StartUpTest, ARestoreWithNoRoomToUnpackReplacesNothing)
{
    seedShop();
    threeDaysOfSales();
    const std::map<std::string, FileCopy> archives = copiesOf(dir.file("daily"));
    kDamages[3].apply(dataFile());
    const std::string damaged = readWholeFile(dataFile());
    int asked = 0; // the search's check of the newest archive has room; the restore then finds none
    const FreeSpaceProbeScope disk([&](const std::string&) { return ++asked == 1 ? uint64_t(1) << 40 : 0; });
    const StartResult start = startProgram({DialogAnswer::yes, DialogAnswer::ok});
    EXPECT_EQ(start.asked,
              (QStringList{offerText(daily(2)), QStringLiteral("修復失敗. 請從新執行程式.\n磁碟已滿, 無法寫入 ") +
                                                    QFile::decodeName(dataFile().c_str())}));
    expectUntouched(start, damaged, archives);
}

// Two starts at once on an emptied file with one sound archive: the second's open waits while the first judges
// and searches under the start-up lock, each unpacks into a scratch of its own, and both find the archive, every
// round.
TEST_F(StartUpTest, TwoStartsAtOnceBothFindTheSoundArchive)
{
    seedShop();
    setDay(0);
    ASSERT_FALSE(startProgram().ended);
    ASSERT_TRUE(fs::exists(daily(0)));
    fs::resize_file(dataFile(), 0);
    const std::string archive = daily(0), folder = root();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        const auto judge = [&archive, &folder] {
            zorvoDatabase start;
            if (!start.checkDrive())
                return 2;
            const StartUpOpen open = openAtStartUp(start);
            if (open.state != DataFileState::empty)
                return 3;
            const SoundArchiveSearch found =
                searchSoundArchive(findArchives(folder, {}).archives, dataFileUnder(folder));
            start.letOthersOpen();
            return found.sound && found.sound->path == archive ? 0 : 5;
        };
        const pid_t first = spawnChild(judge, go[0]), second = spawnChild(judge, go[0]);
        ASSERT_EQ(write(go[1], "gg", 2), 2);
        for (const pid_t child : {first, second}) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_EQ(WEXITSTATUS(status), 0) << "3: not judged empty, 5: the archive missed";
        }
        close(go[0]);
        close(go[1]);
        EXPECT_EQ(fs::file_size(dataFile()), 0u);
        EXPECT_EQ(scratches(), 0);
    }
}

// A second start while the first restores: it waits at its open, then opens the restored file, and what it
// stores stays; only the checked scratch was renamed in, and the damaged file is kept.
TEST_F(StartUpTest, ASecondStartWaitsForTheRestoreAndKeepsItsWork)
{
    seedShop();
    threeDaysOfSales();
    kDamages[5].apply(dataFile());
    const std::string damaged = readWholeFile(dataFile());
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t second = -1;
    const StartResult first = startProgram({DialogAnswer::yes, DialogAnswer::ok}, [&] {
        second = spawnOnDatabase(
            [](zorvoDatabase& till) {
                insertSale({.number = 200});
                till.commit();
            },
            go[0]);
        ASSERT_EQ(write(go[1], "g", 1), 1);
        usleep(200 * 1000); // the second start reaches its open, where it waits
    });
    EXPECT_EQ(first.asked, (QStringList{offerText(daily(2)), restoredText(damaged)}));
    expectRestored(first, damaged);
    int status = 0;
    waitpid(second, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(go[0]);
    close(go[1]);
    EXPECT_EQ(storedSaleNumbers(), (std::vector<int4>{100, 101, 200}));
}

// Scratches a start killed half way left are removed by the next start, under the start-up lock.
TEST_F(StartUpTest, ScratchesAKilledStartLeftAreRemoved)
{
    seedShop();
    ASSERT_FALSE(startProgram().ended);
    std::ofstream(dataFile() + ".check-Ab12Cd") << "half an unpacked archive";
    std::ofstream(dataFile() + ".restore") << "an older scratch";
    std::ofstream(dir.file("notes.check-Ab12Cd")) << "not ours";
    ASSERT_FALSE(startProgram().ended);
    EXPECT_EQ(scratches(), 1);
    EXPECT_TRUE(fs::exists(dir.file("notes.check-Ab12Cd")));
    EXPECT_FALSE(fs::exists(dataFile() + ".restore"));
}

// Where the file system gives no second name (FAT, exFAT), the damaged file is kept by a copy before the restore;
// with no room for the copy nothing is replaced.
TEST_F(StartUpTest, WithoutHardLinksTheDamagedFileIsKeptByACopy)
{
    seedShop();
    threeDaysOfSales();
    const std::map<std::string, FileCopy> archives = copiesOf(dir.file("daily"));
    const std::string healthy = readWholeFile(dataFile());
    kDamages[3].apply(dataFile());
    const std::string damaged = readWholeFile(dataFile());
    const FileLinkFailureScope noLinks(EPERM);
    {
        const FreeSpaceProbeScope noRoomForTheCopy([](const std::string& path) {
            return path.find(".damaged-") != std::string::npos ? uint64_t(0) : uint64_t(1) << 40;
        });
        const StartResult start = startProgram({DialogAnswer::yes, DialogAnswer::ok});
        EXPECT_EQ(start.asked,
                  (QStringList{offerText(daily(2)), QStringLiteral("修復失敗. 磁碟已滿, 無法保存損壞的檔案 ") +
                                                        QFile::decodeName(keptFile().c_str()) + u'.'}));
        expectUntouched(start, damaged, archives);
    }
    const StartResult start = startProgram({DialogAnswer::yes, DialogAnswer::ok});
    EXPECT_EQ(start.asked, (QStringList{offerText(daily(2)), restoredText(damaged)}));
    expectRestored(start, damaged);
    EXPECT_EQ(fs::hard_link_count(keptFile()), 1u);
    expectSales({100, 101});
}

// The side file is read only as one short line from a regular file: a pipe in its place never blocks the start,
// and a file too long or of several lines names no folder.
TEST_F(StartUpTest, TheSideFileIsReadSafely)
{
    const std::string side = backupFolderFilePath(root());
    const struct
    {
        const char* what;
        std::string contents;
        std::string folder;
    } cases[] = {
        {"a line", "/media/usb\n", "/media/usb"},           {"a line without its end", "/media/usb", "/media/usb"},
        {"a CRLF line", "/media/usb\r\n", "/media/usb"},    {"two lines", "/media/usb\n/media/other\n", ""},
        {"a million bytes", std::string(1 << 20, 'a'), ""}, {"a zero byte", std::string("/media/usb\0x\n", 13), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(side, std::ios::binary | std::ios::trunc) << c.contents;
        EXPECT_EQ(readBackupFolderFile(root()), c.folder);
    }
    fs::remove(side);
    ASSERT_EQ(mkfifo(side.c_str(), 0600), 0);
    EXPECT_EQ(readBackupFolderFile(root()), ""); // returns at once: no writer is waited for
}

// A restore of an archive whose Setting names no folder keeps the side file, so the next damage still finds the
// chosen folder's archives.
TEST_F(StartUpTest, ARestoreOfAnArchiveThatNamesNoFolderKeepsTheSideFile)
{
    const std::string usb = dir.file("usb");
    fs::create_directories(usb + "/daily");
    seedShop(); // no folder chosen yet
    const std::string noFolder = usb + "/daily/Tessivar5.zbf";
    ASSERT_TRUE(writeBackupArchive(dataFile(), noFolder, kLargestBackupVolume).ok());
    std::ofstream(dir.file("Tessivar.backup-folder")) << usb << '\n';
    kDamages[3].apply(dataFile());
    const StartResult start = startProgram({DialogAnswer::yes, DialogAnswer::ok});
    EXPECT_EQ(start.asked.size(), 2u);
    EXPECT_EQ(start.exitCode, 0);
    ASSERT_FALSE(startProgram().ended); // the restored shop names no folder
    EXPECT_EQ(readWholeFile(dir.file("Tessivar.backup-folder")), usb + "\n");
}

// An exception that reaches the program's run is shown and ends it with code 1, never 0.
TEST_F(StartUpTest, AnExceptionDuringTheStartEndsTheProgramWithCode1)
{
    seedShop();
    ScreenOpeners openers;
    openers.dailyBackup = [](QWidget*) { throw std::runtime_error("the daily backup broke"); };
    ScreenOpenersScope scope(openers);
    ScriptedDialogs dialogs{DialogAnswer::ok};
    EXPECT_EQ(runProgram(), 1);
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::exception);
    EXPECT_EQ(dialogs.asked()[0].text, QStringLiteral("the daily backup broke"));
}

// The data file moved aside, seven daily archives left where the series go (the program's folders, or the
// folder named beside the data file, which the new Setting then takes): the first run starts the series after the
// newest of them, so six more days of backups leave it in place.
TEST_F(StartUpTest, AFirstRunBesideOldArchivesStartsAfterTheNewest)
{
    ScreenOpeners openers;
    openers.dailyBackup = dailyBackup;
    openers.employeeList = [](QWidget*, const RecordRights&) {
        addEmployee({.id = 1, .password = "", .barcode = {}, .permission = 0x7fff});
        database.commit();
    };
    ScreenOpenersScope scope(openers);
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "in the chosen folder" : "in the program's folders");
        for (const char* name : {"Tessivar.zor", "Tessivar.backup-folder", "daily", "sale", "usb"})
            fs::remove_all(dir.file(name));
        const std::string folder = chosen ? dir.file("usb") : root();
        const auto archive = [&folder](const char* series, int slot) {
            return folder + "/" + series + "/Tessivar" + std::to_string(slot) + ".zbf";
        };
        fs::create_directories(folder + "/daily");
        fs::create_directories(folder + "/sale");
        const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
        for (int slot = 0; slot < 7; ++slot) {
            std::ofstream(archive("daily", slot)) << "old " << slot;
            fs::last_write_time(archive("daily", slot), base + std::chrono::hours(24 * ((slot + 3) % 7))); // 3 newest
        }
        for (const int slot : {998, 41}) { // 41 newest
            std::ofstream(archive("sale", slot)) << "old sale";
            fs::last_write_time(archive("sale", slot), base + std::chrono::hours(slot == 41 ? 48 : 24));
        }
        if (chosen) {
            std::ofstream(dir.file("Tessivar.backup-folder")) << folder << '\n';
            fs::create_directories(dir.file("daily"));
            std::ofstream(daily(5)) << "newer, but where the series no longer go"; // counts for nothing
        }
        setDay(0);
        auto menu = onNextModal<TMainForm>(nullptr, [](TMainForm& m) {
            m.employeeAction->trigger();
            m.exitActionExecute();
        });
        // The data file is missing beside archives: none of them sound, the owner may start anew.
        const StartResult first = startProgram({DialogAnswer::yes});
        ASSERT_FALSE(first.ended);
        EXPECT_EQ(first.asked, QStringList{QStringLiteral("找不到資料庫檔案. 建立新的資料庫嗎?")});
        openDatabase();
        const Config config = storedConfig();
        EXPECT_EQ(config.lastBackup, 4);
        EXPECT_EQ(config.lastSaleBackup, 42);
        EXPECT_EQ(storedBackupFolder(), chosen ? folder : "");
        database.close();

        for (int day = 1; day <= 6; ++day) {
            setDay(day);
            ASSERT_FALSE(startProgram().ended);
        }
        EXPECT_EQ(readWholeFile(archive("daily", 3)), "old 3");
        for (const int slot : {4, 5, 6, 0, 1, 2})
            EXPECT_NE(readWholeFile(archive("daily", slot)), "old " + std::to_string(slot)) << slot;
    }
}

// A till logged out each night and never closed: the first login of a day takes that day's backup, once.
TEST_F(StartUpTest, TheFirstLoginOfADayTakesItsBackup)
{
    seedShop();
    RecordingProgramExit exit;
    ProgramExitScope exitScope(exit);
    auto login = std::make_unique<TLoginForm>(nullptr);
    ASSERT_TRUE(database.isOpen());
    EXPECT_EQ(fileNamesIn(dir.file("daily")), std::vector<std::string>{"Tessivar0.zbf"});
    for (int day = 1; day <= 2; ++day) {
        setDay(day);
        for (int time = 0; time < 2; ++time) {
            SCOPED_TRACE(testing::Message() << "day " << day << ", login " << time);
            auto menu = onNextModal<TMainForm>(login.get(), [](TMainForm& m) { m.exitActionExecute(); });
            login->id->setText(QStringLiteral("1"));
            login->YesActionExecute();
            EXPECT_EQ(fileNamesIn(dir.file("daily")).size(), size_t(day + 1));
        }
    }
    EXPECT_EQ(storedConfig().lastBackup, 3);
    EXPECT_FALSE(exit.ended());
}

// A table whose last row names the first table record: the open refuses the file as damaged, writing nothing,
// and the start offers the newest archive rather than a shop whose tables stand empty.
TEST_F(StartUpTest, AListEndNamingATableRecordGetsTheArchiveOffer)
{
    seedShop();
    threeDaysOfSales();
    FileImage image(dataFile());
    const uint32_t firstTable = image.word(image.recordAt(kMetatableId) + offsetof(dbTableRecord, firstRow));
    image.setWord(image.tableAt("SaleOrder") + offsetof(dbTableRecord, lastRow), firstTable);
    image.write();
    const StartResult start = startProgram({DialogAnswer::yes, DialogAnswer::ok});
    EXPECT_EQ(start.asked, (QStringList{offerText(daily(2)), restoredText(image.bytes)}));
    expectRestored(start, image.bytes);
    expectSales({100, 101});
}

// A missing data file on a file system with neither no-replace renames nor hard links (some FUSE file systems):
// the checked archive still goes in, and a data file that appears while the question is open is left alone.
TEST_F(StartUpTest, AMissingDataFileIsRestoredWithoutNoReplaceRenamesOrLinks)
{
    seedShop();
    threeDaysOfSales();
    const NoReplaceRenameFailureScope noNoReplace(EINVAL);
    const FileLinkFailureScope noLinks(EPERM);
    const QString offer = offerText(daily(2), QStringLiteral("找不到資料庫檔案."));
    fs::remove(dataFile());
    StartResult start = startProgram({DialogAnswer::yes, DialogAnswer::ok}, [this] {
        std::ofstream(dataFile()) << "another start's"; // made while the offer is open
    });
    EXPECT_EQ(start.asked, (QStringList{offer, QStringLiteral("資料庫檔案已改變, 沒有修復.")}));
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_EQ(readWholeFile(dataFile()), "another start's");
    EXPECT_EQ(scratches(), 0);

    fs::remove(dataFile());
    start = startProgram({DialogAnswer::yes, DialogAnswer::ok});
    EXPECT_EQ(start.asked, (QStringList{offer, QStringLiteral("修復完成. 請從新執行程式.")}));
    EXPECT_EQ(start.exitCode, 0);
    EXPECT_EQ(scratches(), 0);
    EXPECT_EQ(shopFolderNames(), (std::vector<std::string>{"Tessivar.zor", "daily"}));
    expectSales({100, 101});
}

// The newest archive holds a file whose SaleOrder and Employee lists were swapped whole (each table's ends and
// count naming the other's rows): every walk passes, but the tables' indexes disagree with their lists, so the
// restore's check finds it unsound and the start offers the archive before it.
TEST_F(StartUpTest, AnArchiveWhoseListsDisagreeWithTheirIndexesIsNotOffered)
{
    seedShop();
    threeDaysOfSales();
    FileImage swapped(dataFile());
    const size_t sales = swapped.tableAt("SaleOrder");
    const size_t employees = swapped.tableAt("Employee");
    for (const size_t field :
         {offsetof(dbTableRecord, firstRow), offsetof(dbTableRecord, lastRow), offsetof(dbTableRecord, nRows)}) {
        const uint32_t sale = swapped.word(sales + field);
        swapped.setWord(sales + field, swapped.word(employees + field));
        swapped.setWord(employees + field, sale);
    }
    const std::string swappedFile = dir.file("swapped.zor");
    std::ofstream(swappedFile, std::ios::binary | std::ios::trunc) << swapped.bytes;
    EXPECT_FALSE(isSoundDataFile(swappedFile));
    ASSERT_TRUE(writeBackupArchive(swappedFile, daily(2), kLargestBackupVolume).ok()); // now the newest
    fs::remove(swappedFile);
    FileImage image(dataFile());
    image.setWord(image.tableAt("SaleOrder") + offsetof(dbTableRecord, lastRow), 0x7ffffff0); // names no record
    image.write();
    const std::string damaged = image.bytes;
    const StartResult start = startProgram({DialogAnswer::yes, DialogAnswer::ok});
    EXPECT_EQ(start.asked, (QStringList{offerText(daily(1)), restoredText(keptFile())}));
    expectRestored(start, damaged);
    expectSales({100});
}

namespace {

constexpr uid_t kShopOwner = 61001;
constexpr uid_t kCashierLogin = 61002;
constexpr uid_t kStrangerLogin = 61003; // may not write the data file in any row
constexpr gid_t kShopGroup = 61000;

// An account as the screen names it: its name where the system has one, else "uid N".
QString accountNameOf(uid_t uid)
{
    const passwd* pw = getpwuid(uid);
    return pw != nullptr ? QString::fromUtf8(pw->pw_name) : QStringLiteral("uid %1").arg(uid);
}

// The refused starts' world: the shop's folder (as the engine names it), another process that holds the database,
// a small disk the shop was moved to.
struct RefusalScene
{
    std::string folder;
    std::unique_ptr<DatabaseHeldElsewhere> other;
    std::unique_ptr<SmallDisk> disk;

    std::string dataFile() const { return folder + "/Tessivar.zor"; }
    std::string side(const char* suffix) const { return dataFile() + "-" + suffix; }
    QString shown(const std::string& path) const { return QFile::decodeName(path.c_str()); }
};

// Every file under root given to uid.
void giveTo(const std::string& root, uid_t uid)
{
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(lchown(entry.path().c_str(), uid, uid), 0);
}

// A file made by hand as if by uid, with mode.
void fileOf(const std::string& path, uid_t uid, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(fchown(fd, uid, uid), 0);
    EXPECT_EQ(fchmod(fd, mode), 0);
    ::close(fd);
}

void removeSideFiles(const std::string& dataFile)
{
    for (const char* suffix : {"-st", "-dm", "-tl"})
        dbSharedBlock::unlink(dataFile + suffix);
    for (const char* suffix : {"in", "dm"})
        dbSharedBlock::unlink(dbKernelObjectName(dataFile, suffix));
}

struct RefusalRow
{
    const char* what;
    bool needsRoot; // other accounts, or a disk of its own
    uid_t login;    // the start's account; 0: this process's own
    gid_t group;    // the start's group; 0: the login's own
    std::function<void(RefusalScene&)> make;
    std::function<QString(const RefusalScene&)> reason; // after "資料庫開啟錯誤."
    const char* english;                                // words of the engine's message on standard error
    const char* namedSuffix;                            // the side file that message names; nullptr: none
};

const RefusalRow kRefusals[] = {
    {"a folder every login may rename in, the data file only its owner's to write", false, 0, 0,
     [](RefusalScene& s) {
         ASSERT_EQ(chmod(s.folder.c_str(), 0777), 0);
         ASSERT_EQ(chmod(s.dataFile().c_str(), 0644), 0);
     },
     [](const RefusalScene& s) {
         return QStringLiteral("資料夾 %1 沒有黏著位元, 不能寫入資料庫檔案的帳號也可以搬移或刪除其中的檔案, "
                               "請設定黏著位元 (chmod +t %1), 或只讓可以寫入資料庫檔案的帳號寫入這個資料夾.")
             .arg(s.shown(s.folder));
     },
     "chmod +t", nullptr},
    {"a start-up file another login made, in a sticky folder", true, kCashierLogin, 0,
     [](RefusalScene& s) {
         giveTo(s.folder, kCashierLogin);
         ASSERT_EQ(chmod(s.folder.c_str(), 01777), 0);
         ASSERT_EQ(chmod(s.dataFile().c_str(), 0644), 0);
         removeSideFiles(s.dataFile());
         fileOf(s.side("st"), kStrangerLogin, 0666);
     },
     [](const RefusalScene& s) {
         return QStringLiteral("%1 是不能寫入資料庫檔案的帳號 %2 建立的, 請關閉所有使用資料庫的程式, "
                               "再用可以寫入資料庫檔案和資料夾的帳號刪除它, 然後重新執行程式.")
             .arg(s.shown(s.side("st")), accountNameOf(kStrangerLogin));
     },
     "belongs to the account", "st"},
    {"a lock file of a writer that lets in every login, in a sticky folder", true, kCashierLogin, kShopGroup,
     [](RefusalScene& s) {
         giveTo(s.folder, kShopOwner);
         ASSERT_EQ(chown(s.dataFile().c_str(), kShopOwner, kShopGroup), 0);
         ASSERT_EQ(chmod(s.folder.c_str(), 01777), 0);
         ASSERT_EQ(chmod(s.dataFile().c_str(), 0664), 0);
         removeSideFiles(s.dataFile());
         fileOf(s.side("tl"), kShopOwner, 0666);
         ASSERT_EQ(chown(s.side("tl").c_str(), kShopOwner, kShopGroup), 0);
     },
     [](const RefusalScene& s) {
         return QStringLiteral("%1 讓不能寫入資料庫檔案的帳號也可以開啟, 請關閉所有使用資料庫的程式, "
                               "再用可以寫入資料庫檔案和資料夾的帳號刪除它, 然後重新執行程式.")
             .arg(s.shown(s.side("tl")));
     },
     "lets in every account", "tl"},
    {"a start-up file made before the data file let this login in", true, kCashierLogin, 0,
     [](RefusalScene& s) {
         giveTo(s.folder, kShopOwner);
         ASSERT_EQ(chmod(s.folder.c_str(), 01777), 0);
         ASSERT_EQ(chmod(s.dataFile().c_str(), 0666), 0);
         removeSideFiles(s.dataFile());
         fileOf(s.side("st"), kShopOwner, 0600);
     },
     [](const RefusalScene& s) {
         return QStringLiteral("這個帳號不能開啟 %1, 它是在這個帳號可以寫入資料庫檔案之前建立的, "
                               "請用它的擁有者 %2 執行一次程式, 或關閉所有使用資料庫的程式後刪除它.")
             .arg(s.shown(s.side("st")), accountNameOf(kShopOwner));
     },
     "start the program once as its owner", "st"},
    {"a login that may not write the data file", true, kCashierLogin, 0,
     [](RefusalScene& s) {
         giveTo(s.folder, kShopOwner);
         ASSERT_EQ(chmod(s.dataFile().c_str(), 0644), 0);
     },
     [](const RefusalScene& s) {
         return QStringLiteral("這個帳號沒有權限寫入資料庫檔案 %1, 請用可以寫入它的帳號執行程式, "
                               "或把這個帳號加入可以寫入它的群組.")
             .arg(s.shown(s.dataFile()));
     },
     "permission denied", nullptr},
    {"a lock file swapped while a copy runs", false, 0, 0,
     [](RefusalScene& s) {
         s.other = std::make_unique<DatabaseHeldElsewhere>();
         const std::string swapped = s.side("tl") + ".new";
         fileOf(swapped, geteuid(), 0600);
         ASSERT_EQ(rename(swapped.c_str(), s.side("tl").c_str()), 0);
     },
     [](const RefusalScene& s) {
         return QStringLiteral("%1 在程式執行中被換成另一個檔案, 請關閉所有使用資料庫的程式後重新執行程式.")
             .arg(s.shown(s.side("tl")));
     },
     "another file was put under its name", "tl"},
    {"the start-up file deleted under a running copy", false, 0, 0,
     [](RefusalScene& s) {
         s.other = std::make_unique<DatabaseHeldElsewhere>();
         ASSERT_EQ(::unlink(s.side("st").c_str()), 0);
     },
     [](const RefusalScene& s) {
         return QStringLiteral("另一個程式正透過已被刪除或取代的共用檔案使用資料庫 %1, "
                               "請關閉所有使用它的程式後重新執行程式.")
             .arg(s.shown(s.dataFile()));
     },
     "shared files were removed or replaced", nullptr},
    {"the data file open under another name", false, 0, 0,
     [](RefusalScene& s) {
         const std::string link = s.folder + "/Shop.zor";
         ASSERT_EQ(::link(s.dataFile().c_str(), link.c_str()), 0);
         s.other = std::make_unique<DatabaseHeldElsewhere>(
             [link](zorvoDatabase& db) { return db.open("Tessivar", link.c_str()); });
     },
     [](const RefusalScene& s) {
         return QStringLiteral("另一個程式以另一個名稱 %2 開啟了資料庫檔案 %1, 請關閉它, 並只用一個名稱開啟資料庫.")
             .arg(s.shown(s.dataFile()), s.shown(s.folder + "/Shop.zor"));
     },
     "under another name", nullptr},
    {"a disk with no room for the monitor", true, 0, 0,
     [](RefusalScene& s) {
         const std::string data = s.dataFile();
         s.disk = std::make_unique<SmallDisk>(s.folder, fs::file_size(data) + 64 * 1024);
         ASSERT_FALSE(s.disk->path().empty()) << s.disk->why();
         fs::copy_file(data, s.disk->path() + "/Tessivar.zor");
         s.folder = s.disk->path();
         fs::current_path(s.folder);
         database.applicationRoot[0] = '\0';
     },
     [](const RefusalScene& s) {
         const double megabytes = std::ceil(double(sizeof(dbMonitor) / 1024 + 1) * 10.0 / 1024.0) / 10.0;
         return QStringLiteral("磁碟已滿, 無法建立 %1. 需要 %2 MB 的空間, 請在 %3 所在的磁碟清出空間後重新執行程式.")
             .arg(s.shown(s.side("dm")), QString::number(megabytes, 'f', 1), s.shown(s.folder));
     },
     "KB free on the data file's disk", "dm"},
};

} // namespace

// Each refusal around the data file's rights, its folder and its side files names the file or folder, the cause
// and what to do; the engine's English on standard error still names its cause, and the start ends with code 1
// and the data file as it was. Rows with other logins or a disk of their own need root.
TEST_F(StartUpTest, EachRefusalAroundTheSharedFilesSaysItsCauseAndFix)
{
    seedShop();
    ASSERT_FALSE(startProgram().ended);
    const std::string folder = fs::weakly_canonical(root()).string();
    std::string skipped;
    for (const RefusalRow& row : kRefusals) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && geteuid() != 0) {
            skipped += std::string(skipped.empty() ? "" : "; ") + row.what;
            continue;
        }
        RefusalScene scene{folder, nullptr, nullptr};
        ASSERT_NO_FATAL_FAILURE(row.make(scene));
        const std::string before = readWholeFile(scene.dataFile());
        testing::internal::CaptureStderr();
        if (row.login != 0) {
            EXPECT_EQ(setegid(row.group != 0 ? row.group : row.login), 0);
            EXPECT_EQ(seteuid(row.login), 0);
        }
        const StartResult start = startProgram({DialogAnswer::ok});
        if (row.login != 0) {
            EXPECT_EQ(seteuid(0), 0);
            EXPECT_EQ(setegid(0), 0);
        }
        const std::string english = testing::internal::GetCapturedStderr();
        EXPECT_EQ(start.asked, QStringList{QStringLiteral("資料庫開啟錯誤.\n") + row.reason(scene)});
        EXPECT_TRUE(start.ended);
        EXPECT_EQ(start.exitCode, 1);
        EXPECT_NE(english.find(row.english), std::string::npos) << english;
        if (row.namedSuffix != nullptr) {
            EXPECT_NE(english.find(scene.side(row.namedSuffix)), std::string::npos) << english;
        }
        EXPECT_TRUE(readWholeFile(scene.dataFile()) == before) << "the data file changed";
        if (scene.other) {
            EXPECT_EQ(scene.other->release(), 0);
        }
        fs::current_path(dir.path());
        database.applicationRoot[0] = '\0';
        scene.disk.reset();
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        giveTo(folder, geteuid());
        fs::remove(folder + "/Shop.zor");
        fs::remove(folder + "/disk");
        removeSideFiles(folder + "/Shop.zor");
        removeSideFiles(folder + "/Tessivar.zor");
        ASSERT_EQ(chmod(dataFile().c_str(), 0644), 0);
    }
    if (!skipped.empty())
        GTEST_SKIP() << "needs root: " << skipped;
}
