// The message box and the yes/no question in their real window, driven from inside its modal loop.
#include "platform/dialogs.h"
#include "support/captured_failures.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "support/window_focus.h"
#include "ui/dialogs.h"
#include "ui/yes_no_form.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The ways a test closes the form. closeWith maps each one to a key, a click or a plain close.
enum class Closer { f10, f12, yesButton, noButton, closeBox };

// Runs inside the modal script while the form is open. The key closers first make the form active,
// because QTest key clicks only reach a window that has keyboard focus. A failed ASSERT_TRUE
// returns only from this helper, so the form stays open.
void closeWith(TYesNoForm& form, Closer closer)
{
    switch (closer) {
    case Closer::f10:
        ASSERT_TRUE(activateForKeys(form));
        QTest::keyClick(&form, Qt::Key_F10);
        return;
    case Closer::f12:
        ASSERT_TRUE(activateForKeys(form));
        QTest::keyClick(form.msg, Qt::Key_F12); // the key works wherever the focus is inside the form
        return;
    case Closer::yesButton:
        QTest::mouseClick(form.YesButton, Qt::LeftButton);
        return;
    case Closer::noButton:
        QTest::mouseClick(form.NoButton, Qt::LeftButton);
        return;
    case Closer::closeBox:
        // Closes the window without pressing any button. This is the path a close box takes, and
        // it carries no yes or no answer.
        form.close();
        return;
    }
}

} // namespace

// showMessageBox reuses TYesNoForm with only its yes button visible. Every closer that the box can
// receive must end the modal loop. script.ran() proves the checks inside the lambda actually
// executed.
TEST(MessageBoxTest, OneConfirmButtonAndEveryWayOfClosingReturns)
{
    // noButton is left out because the message box hides that button.
    const Closer closers[] = {Closer::f10, Closer::f12, Closer::yesButton, Closer::closeBox};
    for (Closer closer : closers) {
        // Failures are tagged with the closer's index, for example 1 for f12.
        SCOPED_TRACE(static_cast<int>(closer));
        // Each case gets a fresh owner, so one case's form never outlives its iteration.
        QWidget owner;
        auto script = onNextModal<TYesNoForm>(&owner, [closer](TYesNoForm& form) {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("信息"));
            EXPECT_EQ(form.msg->text(), QStringLiteral("請先按 [貨品] 鈕制輸入貨品."));
            EXPECT_EQ(form.YesButton->text(), QStringLiteral("確定"));
            EXPECT_TRUE(form.YesButton->isVisible());
            EXPECT_FALSE(form.NoButton->isVisible());
            EXPECT_EQ(form.YesAction->text(), QStringLiteral("是 F10")); // only the button's caption changes
            closeWith(form, closer);
        });
        showMessageBox(QStringLiteral("請先按 [貨品] 鈕制輸入貨品."), &owner);
        EXPECT_TRUE(script.ran());
    }
}

// Only F10 and the yes button return true. F12, the no button and a plain close all return false.
TEST(ConfirmBoxTest, OnlyYesAnswersYes)
{
    const struct
    {
        Closer closer;
        bool answer;
    } cases[] = {
        {Closer::f10, true},       {Closer::yesButton, true}, {Closer::f12, false},
        {Closer::noButton, false}, {Closer::closeBox, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.closer));
        QWidget owner;
        // The lambda captures c by reference. This is fine because the table entry outlives the
        // confirmBox call that runs the script.
        auto script = onNextModal<TYesNoForm>(&owner, [&c](TYesNoForm& form) {
            EXPECT_EQ(form.msg->text(), QStringLiteral("關閉系統?"));
            EXPECT_EQ(form.YesButton->text(), QStringLiteral("是 F10"));
            EXPECT_EQ(form.NoButton->text(), QStringLiteral("否 F12"));
            EXPECT_TRUE(form.NoButton->isVisible());
            closeWith(form, c.closer);
        });
        EXPECT_EQ(confirmBox(QStringLiteral("關閉系統?"), &owner), c.answer);
    }
}

// A question whose yes cannot be taken back has 否 focused: Enter answers no, and the seam records the default.
TEST(ConfirmBoxTest, NoAsTheDefaultTakesTheFocusAndEnter)
{
    // The first half drives the real form. The second half swaps it for ScriptedDialogs, which
    // answers without showing a window and records each question.
    QWidget owner;
    bool focused = false;
    auto script = onNextModal<TYesNoForm>(&owner, [&focused](TYesNoForm& form) {
        focused = activateForKeys(form) && form.focusWidget() == form.NoButton;
        // Return goes to whichever widget has focus. When focused is true, that widget is
        // NoButton, so the answer must be no.
        QTest::keyClick(form.focusWidget(), Qt::Key_Return);
    });
    EXPECT_FALSE(confirmBox(QStringLiteral("建立新的資料庫嗎?"), &owner, ConfirmDefault::no));
    EXPECT_TRUE(focused);

    // Two scripted yes answers are used in order. Both calls return true whatever the default, and
    // asked() keeps the questions in the order they were asked.
    ScriptedDialogs dialogs{DialogAnswer::yes, DialogAnswer::yes};
    EXPECT_TRUE(confirmBox(QStringLiteral("建立新的資料庫嗎?"), &owner, ConfirmDefault::no));
    EXPECT_TRUE(confirmBox(QStringLiteral("關閉系統?"), &owner));
    ASSERT_EQ(dialogs.asked().size(), 2u);
    EXPECT_TRUE(dialogs.asked()[0].noIsDefault);
    EXPECT_FALSE(dialogs.asked()[1].noIsDefault);
}

TEST(ConfirmBoxTest, QuestionLeftOpenTimesOutAsNo)
{
    // answer starts as true, so the EXPECT_FALSE below proves that confirmBox overwrote it.
    bool answer = true;
    const std::vector<std::string> failures = capturedFailures([&] {
        // The script leaves the form open, and 50ms bounds the wait. The helper then reports
        // exactly one failure and ends the question as no. capturedFailures collects that failure
        // so it does not fail this test.
        auto script = onNextModal<TYesNoForm>(
            nullptr, [](TYesNoForm&) {}, 50ms);
        answer = confirmBox(QStringLiteral("刪除?"), nullptr);
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("still open after its script"), std::string::npos) << failures[0];
    EXPECT_FALSE(answer);
}

TEST(YesNoFormTest, EnterAndEscapeDoNotCloseTheWindow)
{
    // The form is shown directly, not modally, so result() is read without any modal loop.
    TYesNoForm form(nullptr);
    form.show();
    ASSERT_TRUE(activateForKeys(form));
    QTest::keyClick(&form, Qt::Key_Return);
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    // A result of 0 means neither accept nor reject was called.
    EXPECT_EQ(form.result(), 0);
}

// A message naming a file or a typed code shows it as it stands, never as markup.
TEST(MessageBoxTest, MessagesAndQuestionsArePlainText)
{
    // The angle-bracket tags would render as bold if the label read its text as rich text.
    const QString text = QStringLiteral("找不到檔案 /tmp/<b>bold</b>.xlsx");
    for (const bool question : {false, true}) {
        SCOPED_TRACE(question);
        QWidget owner;
        auto script = onNextModal<TYesNoForm>(&owner, [&](TYesNoForm& form) {
            EXPECT_EQ(form.msg->textFormat(), Qt::PlainText);
            EXPECT_EQ(form.msg->text(), text);
            form.close();
        });
        // confirmBox's answer is ignored here. Only the displayed text matters.
        if (question)
            confirmBox(text, &owner);
        else
            showMessageBox(text, &owner);
        EXPECT_TRUE(script.ran());
    }
    QWidget owner;
    // This onNextModal takes any QDialog. The ASSERT_NE leaves the lambda before box is
    // dereferenced when the dialog is not a QMessageBox.
    auto script = onNextModal(&owner, [&](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        box->reject();
    });
    showPlatformMessage(text, &owner);
    EXPECT_TRUE(script.ran());
}
