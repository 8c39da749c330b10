// The program's start, end to end in a temporary folder: the daily backups it takes, a damaged data file and the
// archives it is offered, and the first run beside old archives.
#include "ui/about_form.h"
#include "ui/backup_service.h"
#include "ui/login_form.h"
#include "ui/main_form.h"
#include "ui/screen_openers.h"
#include "shop/zorvo_cursor.h"
#include "engine/file_ops.h"
#include "platform/app_exit.h"
#include "platform/backup.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "shop_screen_fixture.h"
#include "shop/stored_records.h"
#include "support/file_contents.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"

#include <QFile>
#include <QLineEdit>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

const QDate kFirstDay(2026, 5, 4);

// How one start of the program ended.
struct StartResult
{
    bool ended = false; // the program ended itself
    int exitCode = 0;
    QStringList asked;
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
    // with one employee.
    void seedShop()
    {
        openDatabase();
        Config config;
        config.everyday = true;
        config.lastBackup = 0;
        config.totalBackup = 7;
        config.totalSaleBackup = 1000;
        config.lastBackupDate = dbDateTime(QDateTime(kFirstDay.addDays(-1), QTime(10, 0)).toSecsSinceEpoch());
        insert(config);
        insert(Setting{});
        addEmployee({.id = 1, .password = "", .barcode = {}, .permission = 0x7fff});
        database.commit();
        database.close();
    }

    void setDay(int day) { clock.set(QDateTime(kFirstDay.addDays(day), QTime(9, 0))); }

    // Starts the program as far as its login window and lets it end there; the answers go to its questions.
    StartResult startProgram(std::initializer_list<DialogAnswer> answers = {})
    {
        RecordingProgramExit exit;
        ProgramExitScope exitScope(exit);
        ScriptedDialogs dialogs(answers);
        {
            TLoginForm login(nullptr);
        }
        EXPECT_EQ(dialogs.unanswered(), 0u);
        if (database.isOpen())
            database.close();
        return {exit.ended(), exit.exitCode(), dialogs.askedTexts()};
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

    static QString offerText(const std::string& archive)
    {
        const auto since = std::chrono::file_clock::to_sys(fs::last_write_time(archive)).time_since_epoch();
        const QDateTime time =
            QDateTime::fromSecsSinceEpoch(std::chrono::duration_cast<std::chrono::seconds>(since).count());
        return QStringLiteral("資料庫檔案已損壞. 用備份 ") + QFile::decodeName(archive.c_str()) + QStringLiteral(" (") +
               dateTimeText(time) + QStringLiteral(") 修復嗎?");
    }

    FixedClock clock{QDateTime(kFirstDay, QTime(9, 0))};
    ClockScope clockScope{clock};

private:
    ScreenOpeners m_openers;
    ScreenOpenersScope m_openersScope{m_openers};
};

struct Damage
{
    const char* what;
    void (*apply)(const std::string& file);
};

const Damage kDamages[] = {
    {"cut to 0 bytes", [](const std::string& file) { fs::resize_file(file, 0); }},
    {"cut to 4,096 bytes", [](const std::string& file) { fs::resize_file(file, 4096); }},
    {"first page zeroed",
     [](const std::string& file) {
         std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
         const std::string zeros(4096, '\0');
         f.write(zeros.data(), std::streamsize(zeros.size()));
     }},
};

} // namespace

// Three days of sales with daily backups, then the data file damaged three ways: each start offers the newest
// archive. Accepted, the shop is back with the sales the archive holds; declined, the program ends with code 1
// and neither the data file nor any archive has changed.
TEST_F(StartUpTest, ADamagedDataFileIsOfferedTheNewestArchive)
{
    seedShop();
    for (int day = 0; day < 3; ++day) {
        setDay(day);
        const StartResult start = startProgram();
        ASSERT_FALSE(start.ended);
        addSale(100 + day);
    }
    ASSERT_EQ(fileNamesIn(dir.file("daily")),
              (std::vector<std::string>{"Tessivar0.zbf", "Tessivar1.zbf", "Tessivar2.zbf"}));
    const std::map<std::string, FileCopy> archives = copiesOf(dir.file("daily"));
    const std::string healthy = readWholeFile(dataFile());
    const std::vector<int4> inNewestArchive{100, 101}; // taken at the third start, before its sale

    for (const Damage& damage : kDamages) {
        for (const bool accept : {true, false}) {
            SCOPED_TRACE(testing::Message() << damage.what << (accept ? ", accepted" : ", declined"));
            std::ofstream(dataFile(), std::ios::binary | std::ios::trunc) << healthy;
            putBack(archives);
            damage.apply(dataFile());
            const std::string damaged = readWholeFile(dataFile());
            const QString offer = offerText(daily(2));
            if (accept) {
                const StartResult start = startProgram({DialogAnswer::yes, DialogAnswer::ok});
                EXPECT_EQ(start.asked, (QStringList{offer, QStringLiteral("修復完成. 請從新執行程式.")}));
                EXPECT_TRUE(start.ended);
                EXPECT_EQ(start.exitCode, 0);
                EXPECT_FALSE(fs::exists(dataFile() + ".restore"));
                EXPECT_FALSE(startProgram().ended); // the next start opens the restored file
                EXPECT_EQ(storedSaleNumbers(), inNewestArchive);
            } else {
                const StartResult start = startProgram({DialogAnswer::no, DialogAnswer::no, DialogAnswer::ok});
                EXPECT_EQ(start.asked,
                          (QStringList{offer, QStringLiteral("選擇其他備份?"), QStringLiteral("資料庫開啟錯誤.")}));
                EXPECT_TRUE(start.ended);
                EXPECT_EQ(start.exitCode, 1);
                EXPECT_TRUE(readWholeFile(dataFile()) == damaged) << "the data file changed";
                for (const auto& [path, copy] : archives)
                    EXPECT_TRUE(readWholeFile(path) == copy.bytes) << path << " changed";
                EXPECT_EQ(fileNamesIn(root()), (std::vector<std::string>{"Tessivar.zor", "daily"}));
            }
        }
    }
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
    const QString offer = offerText(daily(1));
    const QString filter = QStringLiteral("Zorvo Backup File (*.zbf)");

    StartResult start = startProgram({DialogAnswer::no, DialogAnswer::yes, DialogAnswer::cancel, DialogAnswer::ok});
    EXPECT_EQ(start.asked,
              (QStringList{offer, QStringLiteral("選擇其他備份?"), QString(), QStringLiteral("資料庫開啟錯誤.")}));
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_EQ(fs::file_size(dataFile()), 0u);

    start = startProgram({DialogAnswer::no, DialogAnswer::yes,
                          DialogAnswer::withFile(QFile::decodeName(notSound.c_str()), filter), DialogAnswer::ok});
    EXPECT_EQ(start.asked.back(), QStringLiteral("修復失敗. 請從新執行程式."));
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_EQ(fs::file_size(dataFile()), 0u);

    start = startProgram({DialogAnswer::no, DialogAnswer::yes,
                          DialogAnswer::withFile(QFile::decodeName(manual.c_str()), filter), DialogAnswer::ok});
    EXPECT_EQ(start.asked.back(), QStringLiteral("修復完成. 請從新執行程式."));
    EXPECT_EQ(start.exitCode, 0);
    EXPECT_EQ(storedSaleNumbers(), (std::vector<int4>{100, 101}));
}

// Only a file whose contents are damaged is offered an archive: whatever else keeps the program from opening it
// is named, and the file (or the lack of one) is left for the shop to mend.
TEST_F(StartUpTest, AnOpenThatFailsForAnyOtherReasonOffersNothing)
{
    seedShop();
    ASSERT_FALSE(startProgram().ended);
    ASSERT_TRUE(fs::exists(daily(0)));
    const std::string healthy = readWholeFile(dataFile());
    struct
    {
        const char* what;
        bool dataFileThere;
        RefusingFileOps ops;
        const char16_t* reason; // %1: the data file
    } cases[] = {
        {"a file the process may not read", true, {EACCES, 0}, u"沒有權限存取 %1"},
        {"a full disk for a new file", false, {0, ENOSPC}, u"磁碟已滿, 無法寫入 %1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.dataFileThere)
            fs::remove(dataFile());
        database.setFileOps(&c.ops);
        const StartResult start = startProgram({DialogAnswer::ok});
        database.setFileOps(nullptr);
        EXPECT_EQ(start.asked, QStringList{QStringLiteral("資料庫開啟錯誤.\n") +
                                           QString::fromUtf16(c.reason).arg(QFile::decodeName(dataFile().c_str()))});
        EXPECT_TRUE(start.ended);
        EXPECT_EQ(start.exitCode, 1);
        if (c.dataFileThere)
            EXPECT_TRUE(readWholeFile(dataFile()) == healthy) << "the data file changed";
        else
            EXPECT_EQ(readWholeFile(dataFile()), "");
    }
}

// With no archive to restore from, an empty data file starts a new shop (nothing can be lost), and any other
// damaged file ends the program untouched.
TEST_F(StartUpTest, WithoutArchivesOnlyAnEmptyFileStartsANewShop)
{
    std::ofstream(dataFile()).flush();
    auto menu = onNextModal<TMainForm>(nullptr, [](TMainForm& m) { m.exitActionExecute(); });
    auto about = onNextModal<TAboutForm>(nullptr, [](TAboutForm& box) { box.closeActionExecute(); });
    StartResult start = startProgram();
    EXPECT_EQ(start.exitCode, 0); // the first run, ended without an employee
    openDatabase();
    EXPECT_EQ(storedConfig().totalBackup, 7);
    database.close();

    kDamages[1].apply(dataFile());
    const std::string damaged = readWholeFile(dataFile());
    start = startProgram({DialogAnswer::ok});
    EXPECT_EQ(start.asked, QStringList{QStringLiteral("資料庫開啟錯誤.")});
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_TRUE(readWholeFile(dataFile()) == damaged) << "the data file changed";
}

// The data file moved aside, seven daily archives left: the first run starts the series after the newest of them,
// so six more days of backups leave it in place.
TEST_F(StartUpTest, AFirstRunBesideOldArchivesStartsAfterTheNewest)
{
    fs::create_directories(dir.file("daily"));
    fs::create_directories(dir.file("sale"));
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    for (int slot = 0; slot < 7; ++slot) {
        std::ofstream(daily(slot)) << "old " << slot;
        fs::last_write_time(daily(slot), base + std::chrono::hours(24 * ((slot + 3) % 7))); // slot 3 newest
    }
    for (const int slot : {998, 41}) { // 41 newest
        const std::string name = dir.file("sale/Tessivar" + std::to_string(slot) + ".zbf");
        std::ofstream(name) << "old sale";
        fs::last_write_time(name, base + std::chrono::hours(slot == 41 ? 48 : 24));
    }
    ScreenOpeners openers;
    openers.dailyBackup = dailyBackup;
    openers.employeeList = [](QWidget*, const RecordRights&) {
        addEmployee({.id = 1, .password = "", .barcode = {}, .permission = 0x7fff});
        database.commit();
    };
    ScreenOpenersScope scope(openers);
    auto menu = onNextModal<TMainForm>(nullptr, [](TMainForm& m) {
        m.employeeAction->trigger();
        m.exitActionExecute();
    });
    ASSERT_FALSE(startProgram().ended);
    openDatabase();
    const Config config = storedConfig();
    EXPECT_EQ(config.lastBackup, 4);
    EXPECT_EQ(config.lastSaleBackup, 42);
    database.close();

    for (int day = 1; day <= 6; ++day) {
        setDay(day);
        ASSERT_FALSE(startProgram().ended);
    }
    EXPECT_EQ(readWholeFile(daily(3)), "old 3");
    for (const int slot : {4, 5, 6, 0, 1, 2})
        EXPECT_NE(readWholeFile(daily(slot)), "old " + std::to_string(slot)) << slot;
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
