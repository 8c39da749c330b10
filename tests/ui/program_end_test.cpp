// Every way out of the program, each in a process of its own that runs the program and ends as it does (the static
// objects destroyed after it): the exit code is the way out's own, no heap error is reported, and a data file that
// was open is closed clean before the process ends.
#include "child_database.h"
#include "engine/db_header.h"
#include "platform/app_exit.h"
#include "shop/records.h"
#include "shop_screen_fixture.h"
#include "support/file_contents.h"
#include "support/file_leases.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/about_form.h"
#include "ui/login_form.h"
#include "ui/main_form.h"
#include "ui/screen_openers.h"
#include "ui/start_up.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the child's output must never hold: the C library's heap checks, the sanitizers' reports, and a failed
// expectation of the child itself.
const char* const kErrorMarks[] = {"corrupted",        "double free",   "free(): invalid", "malloc(): ",
                                   "AddressSanitizer", "LeakSanitizer", "runtime error:",  "Failure"};

// Scripted answers; at the question endAt (when set) the program is ended from inside it with endCode.
class EndingDialogs : public ScriptedDialogs
{
public:
    EndingDialogs(const std::vector<bool>& answers, QString endAt, int endCode)
        : m_endAt(std::move(endAt)), m_code(endCode)
    {
        for (const bool yes : answers)
            answer(yes ? DialogAnswer::yes : DialogAnswer::no);
    }
    DialogAnswer ask(const DialogQuestion& question, QWidget* owner) override
    {
        if (!m_endAt.isEmpty() && question.text == m_endAt)
            endProgram(m_code);
        return ScriptedDialogs::ask(question, owner);
    }

private:
    QString m_endAt;
    int m_code;
};

enum class Seed {
    shop,        // a shop with one employee, from before the start-up's migration (the start changes the file)
    damagedFile, // a data file that holds no database, and no archive anywhere
};

// What the user does at the login window once it shows; nothing when the start ends the program itself.
// logInAndLoseTheDisplay: a login, and at the menu a library ends the process with exit(1) from inside the menu's
// loop, as Qt's display connection does when the display goes.
enum class AtLogin { nothing, leave, logInAndOut, logInAndLoseTheDisplay };

struct WayOut
{
    const char* name;
    Seed seed;
    AtLogin atLogin;
    std::vector<bool> answers; // yes (or OK) and no, in turn
    const char16_t* endAt;     // the question the program is ended from, or nullptr
    bool startFails;           // the start-up meets an error it does not expect (an exception)
    int exitCode;
};

const WayOut kWaysOut[] = {
    {"the login window closed without a login", Seed::shop, AtLogin::leave, {true}, nullptr, false, 0},
    {"the normal end after a logout", Seed::shop, AtLogin::logInAndOut, {true}, nullptr, false, 0},
    {"endProgram(1) from a question", Seed::shop, AtLogin::leave, {}, u"關閉系統?", false, 1},
    {"a start that fails with the file open", Seed::shop, AtLogin::nothing, {true}, nullptr, true, 1},
    {"a start refused on a damaged file", Seed::damagedFile, AtLogin::nothing, {true, false, true}, nullptr, false, 1},
    {"a librarys exit(1) from inside the menus loop",
     Seed::shop,
     AtLogin::logInAndLoseTheDisplay,
     {},
     nullptr,
     false,
     1},
};

// Closes every window the program opens modally the way its user would: the menu by its exit, the about box by
// its close (Esc). With loseTheDisplay the menu's loop is ended by exit(1) instead.
void closeEachModalWindow(std::vector<ModalScript>& scripts, bool loseTheDisplay)
{
    for (int i = 0; i < 3; ++i)
        scripts.push_back(onNextModal(nullptr, [loseTheDisplay](QDialog& dialog) {
            if (auto* menu = qobject_cast<TMainForm*>(&dialog); menu && loseTheDisplay)
                std::exit(1); // neither the handlers below nor ProgramEndScope's end are reached
            else if (menu)
                menu->exitActionExecute();
            else if (auto* about = qobject_cast<TAboutForm*>(&dialog))
                about->closeActionExecute(); // what Esc does
            else
                dialog.reject();
        }));
}

// Once the login window shows, does what way says there.
void actAtLogin(AtLogin what)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, what] {
        TLoginForm* login = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TLoginForm*>(window); form && form->isVisible())
                login = form;
        if (login == nullptr)
            return;
        timer->stop();
        if (what == AtLogin::logInAndOut || what == AtLogin::logInAndLoseTheDisplay) {
            login->id->setText(QStringLiteral("1"));
            login->YesActionExecute();
        }
        login->NoActionExecute();
    });
    if (what != AtLogin::nothing)
        timer->start(10);
}

class ProgramEndTest : public ShopScreenTest, public testing::WithParamInterface<WayOut>
{
protected:
    std::string dataFile() const { return dir.file("Tessivar.zor"); }

    void seed(Seed what)
    {
        if (what == Seed::damagedFile) {
            std::ofstream(dataFile(), std::ios::binary) << std::string(64 * 1024, 'Z');
            return;
        }
        storeShopWithOneEmployee(kConfigVersionNew);
    }

    // Runs the program in a child process as main does, with the output of both streams in a file; how it ended
    // and what it wrote. A child still running after 120 s (a hang) is killed.
    std::pair<int, std::string> runProgramElsewhere(const WayOut& way)
    {
        const std::string output = dir.file("child-output.txt");
        const pid_t pid = spawnChild([&] {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0)
                return 5;
            std::setvbuf(stdout, nullptr, _IONBF, 0); // all of it, even from a child that is killed
            EndingDialogs dialogs(way.answers, way.endAt ? QString::fromUtf16(way.endAt) : QString(), 1);
            ScreenOpeners openers;
            if (way.startFails)
                openers.dailyBackup = [](QWidget*) { throw std::runtime_error("the start-up failed"); };
            ScreenOpenersScope openersScope(openers);
            std::vector<ModalScript> scripts;
            closeEachModalWindow(scripts, way.atLogin == AtLogin::logInAndLoseTheDisplay);
            actAtLogin(way.atLogin);
            std::exit(runProgram()); // as main returns it
        });
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the program did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readWholeFile(output)};
    }

    bool closedClean()
    {
        const std::string bytes = readWholeFile(dataFile());
        if (bytes.size() < sizeof(dbHeader))
            return false;
        return reinterpret_cast<const dbHeader*>(bytes.data())->dirty == 0;
    }
};

} // namespace

TEST_P(ProgramEndTest, EndsWithItsOwnCodeAndTheDataFileClosedFirst)
{
    const WayOut& way = GetParam();
    seed(way.seed);
    const std::string before = readWholeFile(dataFile());
    const auto [exitCode, output] = runProgramElsewhere(way);
    EXPECT_EQ(exitCode, way.exitCode) << output;
    for (const char* mark : kErrorMarks)
        EXPECT_EQ(output.find(mark), std::string::npos) << "the program's output holds \"" << mark << "\":\n" << output;
    if (leasesUnavailable().empty()) {
        // However it ended, it let go of the older builds' objects it made under /dev/shm.
        const std::string base = std::filesystem::weakly_canonical(dataFile()).string();
        for (const char* suffix : {"in", "dm"})
            EXPECT_NE(access(dbObjectPath(dbKernelObjectName(base, suffix)).c_str(), F_OK), 0) << suffix;
    }
    if (way.seed == Seed::shop) {
        EXPECT_TRUE(readWholeFile(dataFile()) != before) << "the start changed nothing: the test proves nothing";
        EXPECT_TRUE(closedClean()) << "the data file was not closed before the program ended";
    } else {
        EXPECT_TRUE(readWholeFile(dataFile()) == before) << "the data file changed";
    }
}

INSTANTIATE_TEST_SUITE_P(WaysOut, ProgramEndTest, testing::ValuesIn(kWaysOut),
                         [](const testing::TestParamInfo<WayOut>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });
