/*
 * Tests connectHandler and addFormAction. A handler connected through them may throw, and the
 * exception is shown as a dialog instead of leaving the Qt signal or event loop. ScriptedDialogs
 * answers those dialogs in the order they come and records what each asked, so each test compares
 * the recorded texts. ThrowingForm supplies a real widget with an F8 action and a text-changed
 * handler.
 */
#include "engine/db_exception.h"
#include "platform/connect_handler.h"
#include "platform/form_action.h"
#include "support/scripted_dialogs.h"
#include "support/window_focus.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A small form whose handlers throw what the test asks for.
class ThrowingForm : public QWidget
{
public:
    ThrowingForm()
    {
        edit = new QLineEdit(this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        // The action is added to this form with object name "saveAction" and F8 as its shortcut,
        // and runs saveActionExecute.
        saveAction =
            addFormAction(this, "saveAction", QStringLiteral("儲存 F8"), Qt::Key_F8, &ThrowingForm::saveActionExecute);
        connectHandler(edit, &QLineEdit::textChanged, this, &ThrowingForm::editChange);
    }

    void saveActionExecute()
    {
        // Counted before the throw, so a test can see the handler ran exactly once.
        ++saves;
        throw dbException(3, "Out of memory", 0);
    }
    void editChange(const QString& text)
    {
        // Throws only for "bad", so seen keeps the last text that was accepted.
        if (text == QStringLiteral("bad"))
            throw std::runtime_error("not a number");
        seen = text;
    }

    QLineEdit* edit = nullptr;
    QAction* saveAction = nullptr;
    int saves = 0;
    QString seen;
};

} // namespace

TEST(ConnectHandlerTest, ThrownExceptionsAreShownThroughTheHost)
{
    // One answer for each of the two exceptions the click raises.
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    QPushButton button;
    // A thrown int has no message of its own and is shown with the generic text; the dbException
    // raised on clicked is shown as an exception dialog with its own text.
    connectHandler(&button, &QPushButton::pressed, &button, [] { throw 42; });
    connectHandler(&button, &QPushButton::clicked, &button, [] { throw dbException(0); });

    button.click(); // pressed, then clicked: neither exception escapes

    EXPECT_EQ(dialogs.askedTexts(),
              (QStringList{QStringLiteral("發生了不明的錯誤."), QStringLiteral("database engine check failed")}));
    EXPECT_EQ(dialogs.asked()[1].kind, DialogKind::exception);
}

TEST(ConnectHandlerTest, HandlerGetsTheSignalsArgumentsAndItsErrorIsShown)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    ThrowingForm form;
    form.edit->setText(QStringLiteral("12"));
    // "bad" throws before seen is set, so seen keeps "12" and one dialog carries the exception's
    // text.
    form.edit->setText(QStringLiteral("bad"));
    EXPECT_EQ(form.seen, QStringLiteral("12"));
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("not a number")});
}

TEST(ConnectHandlerTest, ExceptionNeverCrossesTheEventLoop)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    QObject context;
    QTimer timer;
    timer.setSingleShot(true);
    connectHandler(&timer, &QTimer::timeout, &context, [] { throw dbException(5, "Failed to open database", 2); });
    // A zero-time single shot fires only from the event loop, so the throw happens during event
    // dispatch; qWaitFor runs the loop for up to 60 s until the dialog is recorded.
    timer.start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.asked().empty(); }, 60000));
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("Failed to open database")});
}

TEST(FormActionTest, KeyWorksWithTheFocusInsideTheForm)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    ThrowingForm form;
    form.show();
    // Shortcuts need an active window; activateForKeys reports whether the form became active.
    ASSERT_TRUE(activateForKeys(form));
    form.edit->setFocus();

    // The key goes to the line edit inside the form, yet it must still run the form's action.
    QTest::keyClick(form.edit, Qt::Key_F8);

    EXPECT_EQ(form.saves, 1);
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("Out of memory")});
    // The object name given to addFormAction is what findChild looks up.
    EXPECT_EQ(form.findChild<QAction*>(QStringLiteral("saveAction")), form.saveAction);
    EXPECT_EQ(form.saveAction->shortcut(), QKeySequence(Qt::Key_F8));
}

TEST(FormActionTest, BoundButtonFollowsItsAction)
{
    QWidget form;
    int runs = 0;
    QAction* action = addFormAction(&form, "deleteAction", QStringLiteral("刪除 F4"), Qt::Key_F4, [&runs] { ++runs; });
    QPushButton button(&form);
    // The button takes the action's text and then follows its enabled and visible state; its click
    // runs the action once.
    bindButtonToAction(&button, action);
    EXPECT_EQ(button.text(), QStringLiteral("刪除 F4"));

    button.click();
    action->setEnabled(false);
    EXPECT_FALSE(button.isEnabled());
    action->setVisible(false);
    EXPECT_TRUE(button.isHidden());
    EXPECT_EQ(runs, 1);
}
