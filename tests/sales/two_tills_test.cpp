// Two copies of the program on one shop folder: while one sits at its main menu or its login window, however it got
// there, the other rings up a sale and stores it; no lock of the idle one stands in the way.
#include "catalogue/customer_list_form.h"
#include "platform/app_exit.h"
#include "sale_screen_fixture.h"
#include "sales/so_display_form.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/backup_service.h"
#include "ui/child_database.h"
#include "ui/login_form.h"
#include "ui/main_form.h"
#include "ui/start_up.h"
#include "ui/transaction_free_wait.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Where the other copy ends up waiting, and how it got there.
struct OtherTill
{
    const char* what;
    enum class Then {
        atStart,      // no login: its login window after the start
        sit,          // a login: its main menu
        customerList, // a login, the customer list opened and closed: the menu again
        logout,       // a login and a logout: its login window again
    } then;
    bool backupDue = false;   // the day's backup is taken as it starts
    bool saleDisplay = false; // Setting asks for the sale display window beside the menu
};

const OtherTill kOtherTills[] = {
    {"its login window after its start", OtherTill::Then::atStart},
    {"its menu after a login", OtherTill::Then::sit},
    {"its menu after the days backup", OtherTill::Then::sit, true},
    {"its menu with the sale display window", OtherTill::Then::sit, false, true},
    {"its menu after a list screen", OtherTill::Then::customerList},
    {"its login window after a logout", OtherTill::Then::logout},
};

constexpr int4 kEmployee = 7; // the fixture's employee, no password stored

// The other copy: the program as main runs it, driven to its wait. Once there it writes one byte to readyFd: 'r', or
// 'h' when the net had to end a transaction some path left open on the way (a path that forgets its own end). It
// then sits until it is killed.
int runOtherTill(const OtherTill& till, int readyFd)
{
    ScriptedDialogs noQuestions;
    ScreenOpeners openers;
    openers.dailyBackup = dailyBackup;
    openers.createSaleDisplay = createSaleDisplay;
    openers.customerList = [](QWidget* owner, const RecordRights& rights) {
        TCustomerListForm list(owner);
        list.setRecordRights(rights);
        list.exec();
    };
    const ScreenOpenersScope openersScope(openers);
    bool held = false;
    const TransactionAtWaitReportScope noting([&held](const QWidget&) { held = true; });
    const auto sayReady = [readyFd, &held] {
        const char byte = held ? 'h' : 'r';
        if (write(readyFd, &byte, 1) != 1)
            std::_Exit(6);
    };
    std::vector<ModalScript> scripts;
    if (till.then != OtherTill::Then::atStart) {
        scripts.push_back(onNextModal<TMainForm>(nullptr, [&till, &sayReady](TMainForm& menu) {
            if (till.then == OtherTill::Then::customerList) {
                const ModalScript closeIt = onNextModal(&menu, [](QDialog& list) { list.close(); });
                menu.customerActionExecute();
            } else if (till.then == OtherTill::Then::logout) {
                menu.exitActionExecute();
            }
            QTimer::singleShot(200, qApp, sayReady); // in the loop it now waits in
        }));
    }
    auto* atLogin = new QTimer(qApp);
    QObject::connect(atLogin, &QTimer::timeout, [atLogin, &till, &sayReady] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* login = qobject_cast<TLoginForm*>(window);
            if (login == nullptr || !login->isVisible())
                continue;
            atLogin->stop();
            if (till.then == OtherTill::Then::atStart) {
                QTimer::singleShot(200, qApp, sayReady);
                return;
            }
            login->id->setText(QString::number(kEmployee));
            login->YesActionExecute(); // the menu's loop runs inside
            return;
        }
    });
    atLogin->start(10);
    return runProgram();
}

class TwoTillsTest : public SaleScreenTest, public testing::WithParamInterface<OtherTill>
{};

} // namespace

// The other copy is started after this one has its sale screen open with nothing in it (no lock of its own); once
// it waits, a line and its save here must not wait for it. A wait of 60 s counts as a hang: the other copy is then
// killed, which lets the sale through and fails the test.
TEST_P(TwoTillsTest, TheOtherCopyWaitingForItsUserHoldsNoLock)
{
    const OtherTill& till = GetParam();
    addProduct({.code = QStringLiteral("T1"),
                .barcode = QStringLiteral("4710001"),
                .name = QStringLiteral("茶"),
                .salePrice = 25,
                .stock = 100});
    {
        zorvoCursor<Config> config(dbCursorForUpdate);
        config.select();
        config->everyday = till.backupDue;
        config->lastBackupDate = dbDateTime(std::time_t(86400)); // long ago
        config.update();
    }
    changeSetting([&till](Setting& setting) { setting.soDisplay = till.saleDisplay; });
    database.close(); // the other copy opens the file itself, with a database object of its own

    int go[2] = {-1, -1}, ready[2] = {-1, -1};
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = spawnChild([&till, &ready] { return runOtherTill(till, ready[1]); }, go[0]);
    openDatabase();
    std::unique_ptr<TSOForm> form = openSaleScreenForTest();
    const char byte = 'g';
    ASSERT_EQ(write(go[1], &byte, 1), 1);

    char said = 0;
    pollfd readable{ready[0], POLLIN, 0};
    const bool waits = poll(&readable, 1, 120000) == 1 && read(ready[0], &said, 1) == 1;
    EXPECT_TRUE(waits) << "the other copy never reached its wait";
    EXPECT_EQ(said, 'r') << "a path left a transaction open when the other copy went back to waiting";

    // A line and its save, with the other copy killed after 60 s of waiting for it.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> killed{false};
    std::thread hangGuard([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            killed = true;
            kill(other, SIGKILL);
        }
    });
    if (waits) {
        ScriptedDialogs none;
        controls(*form).quantity->setText(QStringLiteral("1"));
        controls(*form).barcode->setText(QStringLiteral("4710001"));
        form->barcodeKeyPress();
        EXPECT_EQ(controls(*form).itemList->rowCount(), 2);
        controls(*form).id->setText(QString::number(kFirstSaleNumber));
        form->saveActionExecute();
    }
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    hangGuard.join();
    EXPECT_FALSE(killed) << "the sale waited for the other copy's lock";
    EXPECT_EQ(countOf<SaleOrder>(), waits ? 1 : 0);

    kill(other, SIGKILL);
    int status = 0;
    waitpid(other, &status, 0);
    for (int fd : {go[0], go[1], ready[0], ready[1]})
        close(fd);
}

INSTANTIATE_TEST_SUITE_P(WaitsOf, TwoTillsTest, testing::ValuesIn(kOtherTills),
                         [](const testing::TestParamInfo<OtherTill>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });
