// Two copies of the program on one shop folder: while one waits for its user, at its main menu or its login window
// however it got there, or in a screen left idle after its first action, the other rings up a sale and stores it;
// no lock of the idle one stands in the way.
#include "catalogue/customer_list_form.h"
#include "catalogue/employee_list_form.h"
#include "catalogue/expense_list_form.h"
#include "catalogue/product_list_form.h"
#include "platform/app_exit.h"
#include "sale_screen_fixture.h"
#include "sales/cash_list_form.h"
#include "sales/sale_screen.h"
#include "sales/so_display_form.h"
#include "sales/so_list_form.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/backup_service.h"
#include "ui/child_database.h"
#include "ui/grid_col_widths.h"
#include "ui/grid_screen.h"
#include "ui/login_form.h"
#include "ui/main_form.h"
#include "ui/start_up.h"
#include "ui/transaction_free_wait.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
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
        atStart,        // no login: its login window after the start
        sit,            // a login: its main menu
        customerList,   // a login, the customer list opened and closed: the menu again
        logout,         // a login and a logout: its login window again
        saleList,       // a login and the sale list F3, left open
        customers,      // ... the customer list F4, left open
        products,       // ... the product list F5
        expenses,       // ... the expense list F6, on its first opening (its column widths are stored)
        cash,           // ... the cash list F7
        employees,      // ... the employee list F8
        editor,         // ... the customer list's editor for a new customer, left open
        deleteQuestion, // ... the customer list's question before it deletes a customer, left unanswered
        saleSaved,      // ... the sale screen after it stored a sale, left empty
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
    {"the sale list", OtherTill::Then::saleList},
    {"the customer list", OtherTill::Then::customers},
    {"the product list", OtherTill::Then::products},
    {"the expense list on its first opening", OtherTill::Then::expenses},
    {"the cash list", OtherTill::Then::cash},
    {"the employee list", OtherTill::Then::employees},
    {"a customer editor", OtherTill::Then::editor},
    {"the delete question of a list", OtherTill::Then::deleteQuestion},
    {"the sale screen after a save", OtherTill::Then::saleSaved},
};

constexpr int4 kEmployee = 7; // the fixture's employee, no password stored
const char* const kBarcode = "4710001";

// The questions of the other copy: each waits for its user in a loop of its own, as a real one does. The question
// the copy is driven to says it is ready; any other says 'u' (the test fails on it).
class WaitingDialogs : public DialogHost
{
public:
    WaitingDialogs(bool questionExpected, std::function<void(char)> say)
        : m_expected(questionExpected), m_say(std::move(say)), m_scope(*this)
    {}
    DialogAnswer ask(const DialogQuestion& question, QWidget*) override
    {
        QTimer::singleShot(200, qApp, [this, confirm = question.kind == DialogKind::confirm] {
            m_say(m_expected && confirm ? '\0' : 'u');
        });
        QEventLoop waitsForItsUser;
        waitsForItsUser.exec();
        return DialogAnswer::cancel;
    }

private:
    bool m_expected;
    std::function<void(char)> m_say;
    DialogHostScope m_scope;
};

// How long the other copy's screens may sit unanswered: longer than the test's own guard, which kills it first.
constexpr std::chrono::hours kSits{1};

// Drives the screen the copy opens from its menu to its first wait, then says it is ready from that wait.
ModalScript readyInNextScreen(QWidget* menu, const OtherTill& till, const std::function<void()>& sayReady)
{
    return onNextModal(
        menu,
        [&till, sayReady](QDialog& screen) {
            switch (till.then) {
            case OtherTill::Then::editor: {
                auto& list = dynamic_cast<GridListForm&>(screen);
                static std::vector<ModalScript> editorOpen; // the copy sits in the editor until it is killed
                editorOpen.push_back(onNextModal(
                    &list, [sayReady](QDialog&) { QTimer::singleShot(200, qApp, sayReady); }, kSits));
                QMetaObject::invokeMethod(list.insertAction, &QAction::trigger, Qt::QueuedConnection);
                return;
            }
            case OtherTill::Then::deleteQuestion: {
                auto& list = dynamic_cast<GridListForm&>(screen);
                list.grid->setSelectedRow(1);
                QMetaObject::invokeMethod(list.deleteAction, &QAction::trigger, Qt::QueuedConnection);
                return;
            }
            case OtherTill::Then::saleSaved: {
                auto& form = dynamic_cast<TSOForm&>(screen);
                controls(form).quantity->setText(QStringLiteral("1"));
                controls(form).barcode->setText(QLatin1String(kBarcode));
                form.barcodeKeyPress();
                form.saveActionExecute();
                QTimer::singleShot(200, qApp, sayReady);
                return;
            }
            default:
                QTimer::singleShot(200, qApp, sayReady);
            }
        },
        kSits);
}

// A list in management mode, as the menu opens it.
template <class List> void openList(QWidget* owner, const RecordRights& rights)
{
    List list(owner);
    list.setRecordRights(rights);
    list.exec();
}

// The other copy: the program as main runs it, driven to its wait. Once there it writes one byte to readyFd: 'r',
// 'h' when a transaction with changes was open as it went back to waiting (a flow that keeps its writes open while
// the user looks), or 'u' on a question it was not driven to. It then sits until it is killed.
int runOtherTill(const OtherTill& till, int readyFd)
{
    ScreenOpeners openers;
    openers.dailyBackup = dailyBackup;
    openers.createSaleDisplay = createSaleDisplay;
    openers.saleScreen = openSaleScreen;
    openers.saleList = openSaleList;
    openers.newSaleFromList = openNewSaleFromList;
    openers.storedSale = openStoredSale;
    openers.cashList = openCashList;
    openers.customerList = openList<TCustomerListForm>;
    openers.productList = openList<TProductListForm>;
    openers.employeeList = openList<TEmployeeListForm>;
    openers.expenseList = openList<TExpenseListForm>;
    const ScreenOpenersScope openersScope(openers);
    bool held = false;
    const TransactionAtWaitReportScope noting([&held](const QWidget*) { held = true; });
    bool said = false;
    const auto say = [readyFd, &held, &said](char byte) {
        if (said)
            return;
        said = true;
        if (byte == '\0')
            byte = held ? 'h' : 'r';
        if (write(readyFd, &byte, 1) != 1)
            std::_Exit(6);
    };
    const std::function<void()> sayReady = [&say] { say('\0'); };
    guardModalDialogs(kSits);
    const WaitingDialogs questions(till.then == OtherTill::Then::deleteQuestion, say);
    std::vector<ModalScript> scripts;
    scripts.reserve(2);
    if (till.then != OtherTill::Then::atStart) {
        scripts.push_back(onNextModal<TMainForm>(
            nullptr,
            [&till, &sayReady, &scripts](TMainForm& menu) {
                QAction* opens = nullptr;
                switch (till.then) {
                case OtherTill::Then::customerList: {
                    const ModalScript closeIt = onNextModal(&menu, [](QDialog& list) { list.close(); });
                    menu.customerActionExecute();
                    break;
                }
                case OtherTill::Then::logout:
                    menu.exitActionExecute();
                    break;
                case OtherTill::Then::saleList:
                    opens = menu.saleAction;
                    break;
                case OtherTill::Then::customers:
                case OtherTill::Then::editor:
                case OtherTill::Then::deleteQuestion:
                    opens = menu.customerAction;
                    break;
                case OtherTill::Then::products:
                    opens = menu.productAction;
                    break;
                case OtherTill::Then::expenses:
                    opens = menu.expenseAction;
                    break;
                case OtherTill::Then::cash:
                    opens = menu.cashAction;
                    break;
                case OtherTill::Then::employees:
                    opens = menu.employeeAction;
                    break;
                case OtherTill::Then::saleSaved:
                    opens = menu.quickSaleAction;
                    break;
                default:
                    break;
                }
                if (opens == nullptr) {
                    QTimer::singleShot(200, qApp, sayReady); // in the loop it now waits in
                    return;
                }
                scripts.push_back(readyInNextScreen(&menu, till, sayReady));
                QMetaObject::invokeMethod(opens, &QAction::trigger, Qt::QueuedConnection); // from the menu's own loop
            },
            kSits));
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
                .barcode = QLatin1String(kBarcode),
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
    addCustomer({.code = QStringLiteral("C1"), .name = QStringLiteral("林")});
    for (const int1 type : {int1(kExpenseListScreen.widthType)})
        ASSERT_TRUE(storedColWidths(type).empty()) << "the expense list is not on its first opening";
    database.commit();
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
    EXPECT_EQ(said, 'r') << (said == 'u' ? "the other copy met a question it was not driven to"
                                         : "the other copy kept writes open as it went back to waiting");
    const int salesBefore = countOf<SaleOrder>();
    if (till.then == OtherTill::Then::saleSaved) {
        EXPECT_EQ(salesBefore, 1) << "the other copy stored no sale";
    }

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
        controls(*form).barcode->setText(QLatin1String(kBarcode));
        form->barcodeKeyPress();
        EXPECT_EQ(controls(*form).itemList->rowCount(), 2);
        controls(*form).id->setText(QString::number(kFirstSaleNumber + salesBefore));
        form->saveActionExecute();
    }
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    hangGuard.join();
    EXPECT_FALSE(killed) << "the sale waited for the other copy's lock";
    EXPECT_EQ(countOf<SaleOrder>(), salesBefore + (waits ? 1 : 0));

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
