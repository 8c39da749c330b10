// The text input box in its real window, driven from inside its modal loop.
#include "support/modal_script.h"
#include "support/window_focus.h"
#include "ui/dialogs.h"
#include "ui/input_form.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// Starts with the caller's value of three spaces, which the box must not accept as it stands.
TEST(InputTextBoxTest, BlankTextCannotBeConfirmedAndTypedTextComesBackUntrimmed)
{
    QWidget owner;
    QString value = QStringLiteral("   ");
    auto script = onNextModal<TInputForm>(&owner, [](TInputForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("輸入字串"));
        EXPECT_EQ(form.msg->text(), QStringLiteral("包名稱:"));
        EXPECT_EQ(form.inputText->text(), QStringLiteral("   "));
        ASSERT_TRUE(activateForKeys(form));
        EXPECT_EQ(QApplication::focusWidget(), form.inputText);

        // F10, Return and the Yes button are all tried on blank text, and none of them closes the
        // box.
        QTest::keyClick(form.inputText, Qt::Key_F10);
        QTest::keyClick(form.inputText, Qt::Key_Return);
        QTest::mouseClick(form.YesButton, Qt::LeftButton);
        // Tabs and line breaks count as blank as well.
        form.inputText->setText(QStringLiteral("\t\r\n "));
        QTest::keyClick(form.inputText, Qt::Key_Return);
        EXPECT_TRUE(form.isVisible()); // blank: still open, with no message

        form.inputText->setText(QStringLiteral("  茶葉 "));
        QTest::keyClick(form.inputText, Qt::Key_Return);
    });
    EXPECT_TRUE(inputTextBox(QStringLiteral("包名稱:"), value, &owner));
    // The confirmed text comes back with its spaces kept.
    EXPECT_EQ(value, QStringLiteral("  茶葉 "));
}

TEST(InputTextBoxTest, F10ConfirmsAndCancelLeavesTheValue)
{
    const struct
    {
        Qt::Key key;
        bool confirmed;
        const char16_t* value;
    } cases[] = {{Qt::Key_F10, true, u"新"}, {Qt::Key_F12, false, u"舊"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QString value = QStringLiteral("舊");
        // The box also runs with no owner window.
        auto script = onNextModal<TInputForm>(nullptr, [&c](TInputForm& form) {
            form.inputText->setText(QStringLiteral("新"));
            ASSERT_TRUE(activateForKeys(form));
            QTest::keyClick(form.inputText, c.key);
        });
        EXPECT_EQ(inputTextBox(QStringLiteral("?"), value, nullptr), c.confirmed);
        EXPECT_EQ(value, QString::fromUtf16(c.value));
    }
}

TEST(InputFormTest, BlankMeansOnlyBlanksAndControlCharacters)
{
    EXPECT_TRUE(isBlankText(QString()));
    // Characters below 0x20 count as blank, like spaces.
    EXPECT_TRUE(isBlankText(QStringLiteral(" \t\x01\x1f")));
    EXPECT_FALSE(isBlankText(QStringLiteral(" a ")));
    EXPECT_FALSE(isBlankText(QStringLiteral("\u3000"))); // a full-width space is a character of the text
}
