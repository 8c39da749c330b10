/*
 * Tests the modal-dialog scripting: onNextModal hands the next modal dialog opened over a given
 * owner to a script, which runs inside that dialog's own event loop. Dialogs that stay open after
 * their script, have the wrong class or owner, or never open at all are reported as test failures,
 * and any dialog still open is rejected. capturedFailures collects those failures, so each test
 * can check their wording instead of failing itself.
 */
#include "support/captured_failures.h"
#include "support/modal_script.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(ModalScriptTest, ScriptRunsInsideTheDialogsOwnLoop)
{
    QWidget owner;
    QDialog dialog(&owner);
    bool wasOpen = false;
    auto script = onNextModal(&owner, [&](QDialog& shown) {
        wasOpen = shown.isVisible() && QApplication::activeModalWidget() == &shown;
        shown.accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(script.ran());
    EXPECT_TRUE(wasOpen);
}

TEST(ModalScriptTest, DialogLeftOpenFailsAndIsRejectedInsteadOfHanging)
{
    QDialog dialog;
    int result = -1;
    // The script is created and destroyed inside the lambda, so a failure it reports when it goes
    // out of scope is captured as well.
    const std::vector<std::string> failures = capturedFailures([&] {
        auto script = onNextModal(
            nullptr, [](QDialog&) {}, 50ms);
        result = dialog.exec();
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(contains(failures[0], "still open after its script")) << failures[0];
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST(ModalScriptTest, NoDialogOpenedFails)
{
    const std::vector<std::string> failures =
        capturedFailures([] { auto script = onNextModal(nullptr, [](QDialog& d) { d.accept(); }); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(contains(failures[0], "no modal dialog opened")) << failures[0];
}

TEST(ModalScriptTest, DialogOverAnotherOwnerIsUnscriptedAndRejected)
{
    QWidget expected;
    QWidget other;
    QDialog dialog(&other);
    int result = -1;
    const std::vector<std::string> failures = capturedFailures([&] {
        auto script = onNextModal(
            &expected, [](QDialog& d) { d.accept(); }, 50ms);
        result = dialog.exec();
    });
    // The failures come in this order: first the dialog over the other owner is rejected as
    // unscripted, then the script, which never ran, reports that no dialog opened.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(contains(failures[0], "unscripted modal dialog")) << failures[0];
    EXPECT_TRUE(contains(failures[1], "no modal dialog opened")) << failures[1];
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST(ModalScriptTest, DialogOfAnotherClassFailsAndIsRejected)
{
    QDialog dialog;
    int result = -1;
    const std::vector<std::string> failures = capturedFailures([&] {
        auto script = onNextModal<QMessageBox>(nullptr, [](QMessageBox& box) { box.accept(); });
        result = dialog.exec();
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(contains(failures[0], "not a QMessageBox")) << failures[0];
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST(ModalScriptTest, NestedDialogsGoToTheScriptsInOrder)
{
    QWidget owner;
    QDialog outer(&owner);
    QDialog inner(&outer);
    int innerResult = -1;
    auto first = onNextModal(&owner, [&](QDialog& shown) {
        // This exec starts while the first script still holds the outer dialog, so the second
        // script must receive the inner dialog, whose owner is the outer one.
        innerResult = inner.exec(); // opens a second dialog from inside the first one's loop
        shown.accept();
    });
    auto second = onNextModal(&outer, [](QDialog& shown) { shown.reject(); });
    EXPECT_EQ(outer.exec(), QDialog::Accepted);
    EXPECT_EQ(innerResult, QDialog::Rejected);
}

TEST(ModalScriptTest, ForgottenDialogFailsInsteadOfHanging)
{
    guardModalDialogs(50ms); // the test main guards every test; a shorter wait here
    QDialog dialog;
    int result = -1;
    const std::vector<std::string> failures = capturedFailures([&] { result = dialog.exec(); });
    // The guard is called again with no argument before the assertions, because a failing ASSERT
    // returns early and would leave the short wait in force for later tests.
    guardModalDialogs();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(contains(failures[0], "unscripted modal dialog")) << failures[0];
    EXPECT_EQ(result, QDialog::Rejected);
}
