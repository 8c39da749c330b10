// The shared dialogs as a screen sees them: through the dialog host, with no window.
#include "support/scripted_dialogs.h"
#include "ui/dialogs.h"

#include <QWidget>

#include <gtest/gtest.h>

// The answers are used in call order: ok closes the message, yes and no answer the two
// confirmations, and the text is what the input box hands back, so adding or moving a call below
// shifts every later answer.
TEST(SharedDialogsTest, EachAsksItsQuestionWithItsCaption)
{
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::yes, DialogAnswer::no,
                            DialogAnswer::withText(QStringLiteral(" 新包 "))};
    QWidget owner;
    showMessageBox(QStringLiteral("密碼錯誤."), &owner);
    EXPECT_TRUE(confirmBox(QStringLiteral("關閉系統?"), &owner));
    EXPECT_FALSE(confirmBox(QStringLiteral("檔案存在, 取代它嗎?"), &owner));
    QString name = QStringLiteral("舊");
    EXPECT_TRUE(inputTextBox(QStringLiteral("包名稱:"), name, &owner));
    EXPECT_EQ(name, QStringLiteral(" 新包 ")); // as typed, blanks included

    const std::vector<DialogQuestion>& asked = dialogs.asked();
    // Asserted before the loop so that expected[i] is only indexed when exactly four questions
    // were recorded; a wrong count stops the test here instead of reading past the table.
    ASSERT_EQ(asked.size(), 4u);
    // The message and both confirmations share one title, and the input box has its own; each text
    // is the caller's string unchanged.
    const struct
    {
        DialogKind kind;
        const char16_t* title;
        const char16_t* text;
    } expected[] = {
        {DialogKind::message, u"信息", u"密碼錯誤."},
        {DialogKind::confirm, u"信息", u"關閉系統?"},
        {DialogKind::confirm, u"信息", u"檔案存在, 取代它嗎?"},
        {DialogKind::inputText, u"輸入字串", u"包名稱:"},
    };
    for (std::size_t i = 0; i < asked.size(); ++i) {
        // Tags any failing check in this pass with its index, so the question at fault is named.
        SCOPED_TRACE(i);
        EXPECT_EQ(asked[i].kind, expected[i].kind);
        EXPECT_EQ(asked[i].title, QString::fromUtf16(expected[i].title));
        EXPECT_EQ(asked[i].text, QString::fromUtf16(expected[i].text));
    }
    EXPECT_EQ(asked[3].value, QStringLiteral("舊")); // the box starts with the caller's text
}

TEST(SharedDialogsTest, CancelLeavesTheCallersValueAlone)
{
    // One cancel for each of the three boxes, in the order they are called below.
    ScriptedDialogs dialogs{DialogAnswer::cancel, DialogAnswer::cancel, DialogAnswer::cancel};
    QString text = QStringLiteral("abc");
    QString number = QStringLiteral("12");
    QString folder = QStringLiteral("/backup");
    // A null owner is accepted; each cancelled box returns false.
    EXPECT_FALSE(inputTextBox(QStringLiteral("?"), text, nullptr));
    EXPECT_FALSE(numPadBox(number, nullptr));
    EXPECT_FALSE(folderSelectBox(folder, nullptr));
    // Cancel must not write through the reference, so each caller's string keeps its prior value.
    EXPECT_EQ(text, QStringLiteral("abc"));
    EXPECT_EQ(number, QStringLiteral("12"));
    EXPECT_EQ(folder, QStringLiteral("/backup"));
}

TEST(SharedDialogsTest, KeypadAndFolderAnswersReachTheCaller)
{
    // The keypad answer carries a sign and a decimal point and comes back unchanged as text.
    ScriptedDialogs dialogs{DialogAnswer::withText(QStringLiteral("-12.5")),
                            DialogAnswer::withText(QStringLiteral("/media/usb/backup"))};
    QString number;
    QString folder = QStringLiteral("/old");
    EXPECT_TRUE(numPadBox(number, nullptr));
    EXPECT_TRUE(folderSelectBox(folder, nullptr));
    EXPECT_EQ(number, QStringLiteral("-12.5"));
    EXPECT_EQ(folder, QStringLiteral("/media/usb/backup"));
    // The first recorded question is the keypad and the second the folder chooser, each with its
    // own fixed title.
    EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::numberPad);
    EXPECT_EQ(dialogs.asked()[0].title, QStringLiteral("數目輸入"));
    EXPECT_EQ(dialogs.asked()[1].kind, DialogKind::folder);
    EXPECT_EQ(dialogs.asked()[1].title, QStringLiteral("資料"));
}

TEST(SharedDialogsTest, PlainOkKeepsWhatTheWindowStartedWith)
{
    // Plain ok carries no text, so each box returns whatever it opened with.
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    QString name = QStringLiteral("茶葉");
    QString number = QStringLiteral("before");
    EXPECT_TRUE(inputTextBox(QStringLiteral("包名稱:"), name, nullptr));
    // The keypad does not open with the caller's "before", so ok overwrites it, unlike the text
    // box above.
    EXPECT_TRUE(numPadBox(number, nullptr));
    EXPECT_EQ(name, QStringLiteral("茶葉"));
    EXPECT_EQ(number, QStringLiteral("0")); // the keypad starts at "0"
}
