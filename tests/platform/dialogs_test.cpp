/*
 * Tests ScriptedDialogs and the dialog helpers that go through it. Answers are used in the order
 * the questions come. Each question is recorded with its kind, title, text, value and filter. An
 * inner ScriptedDialogs answers while it lives and hands back to the outer one. An unscripted
 * question, or an answer left unused, fails the test. Without an installed host, askInstalledHost
 * answers false.
 */
#include "platform/dialogs.h"
#include "support/captured_failures.h"
#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

TEST(ScriptedDialogsTest, AnswersInOrderAndRecordsEachQuestion)
{
    QFont chosen(QStringLiteral("Noto Sans CJK TC"), 12);
    // Four answers for the four questions below, in order; withText gives the chosen path and
    // withFont the chosen font.
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::withText(QStringLiteral("/tmp/out.xlsx")),
                            DialogAnswer::cancel, DialogAnswer::withFont(chosen)};

    showPlatformMessage(QStringLiteral("Unable to open COM1"));
    QString saved = QStringLiteral("old.xlsx");
    // Accepting writes the answer into saved; the title is recorded as the title and the suggested
    // name as the value.
    EXPECT_TRUE(askSaveFileName(
        saved,
        {QStringLiteral("輸出"), QStringLiteral("list.xlsx"), QStringLiteral("Excel (*.xlsx)"), QStringLiteral("xlsx")},
        nullptr));
    QString opened = QStringLiteral("keep.xls");
    EXPECT_FALSE(
        askOpenFileName(opened, {QStringLiteral("輸入"), {}, QStringLiteral("Excel (*.xlsx *.xls)"), {}}, nullptr));
    QFont font;
    // The scripted font is written into font and the call reports acceptance.
    EXPECT_TRUE(askFont(font, nullptr));

    EXPECT_EQ(saved, QStringLiteral("/tmp/out.xlsx"));
    EXPECT_EQ(opened, QStringLiteral("keep.xls")); // cancelled: unchanged
    EXPECT_EQ(font, chosen);
    ASSERT_EQ(dialogs.asked().size(), 4u);
    EXPECT_EQ(dialogs.asked()[0].kind, DialogKind::plainMessage);
    EXPECT_EQ(dialogs.asked()[0].text, QStringLiteral("Unable to open COM1"));
    EXPECT_EQ(dialogs.asked()[1].kind, DialogKind::saveFile);
    EXPECT_EQ(dialogs.asked()[1].title, QStringLiteral("輸出"));
    EXPECT_EQ(dialogs.asked()[1].value, QStringLiteral("list.xlsx"));
    EXPECT_EQ(dialogs.asked()[1].filter, QStringLiteral("Excel (*.xlsx)"));
    EXPECT_EQ(dialogs.asked()[2].kind, DialogKind::openFile);
    EXPECT_EQ(dialogs.asked()[3].kind, DialogKind::font);
}

TEST(ScriptedDialogsTest, InnerScopeAnswersAndOuterComesBack)
{
    ScriptedDialogs outer{DialogAnswer::ok};
    {
        ScriptedDialogs inner{DialogAnswer::ok};
        showPlatformMessage(QStringLiteral("inner"));
        EXPECT_EQ(inner.askedTexts(), QStringList{QStringLiteral("inner")});
    }
    showPlatformMessage(QStringLiteral("outer"));
    EXPECT_EQ(outer.askedTexts(), QStringList{QStringLiteral("outer")});
}

TEST(ScriptedDialogsTest, UnscriptedQuestionFailsTheTestAndIsCancelled)
{
    ScriptedDialogs dialogs;
    QString path = QStringLiteral("unchanged");
    bool chosen = true;
    // capturedFailures runs the code and returns the test failures it raised, so the expected
    // failure is checked here instead of failing this test.
    const std::vector<std::string> failures = capturedFailures([&] {
        chosen = askSaveFileName(path, {QStringLiteral("輸出"), {}, {}, {}}, nullptr);
    });

    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("unscripted dialog (save file)"), std::string::npos) << failures[0];
    // An unscripted question is treated as cancelled and leaves path untouched, yet it is still
    // recorded.
    EXPECT_FALSE(chosen);
    EXPECT_EQ(path, QStringLiteral("unchanged"));
    EXPECT_EQ(dialogs.asked().size(), 1u);
}

TEST(ScriptedDialogsTest, AnswersNeverAskedForFailTheTest)
{
    const std::vector<std::string> failures = capturedFailures([] {
        // The unused second answer is reported when dialogs is destroyed at the end of the lambda.
        ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::yes};
        showPlatformMessage(QStringLiteral("only one"));
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("1 scripted dialog answer(s) never asked for"), std::string::npos) << failures[0];
}

TEST(DialogsTest, WithoutHostNothingIsAnswered)
{
    // No ScriptedDialogs or other host is installed here, so the question gets false.
    EXPECT_FALSE(askInstalledHost({DialogKind::message, {}, QStringLiteral("x"), {}, {}}, nullptr));
}
