// The till's keypad: its key rule as a table, and its real window driven from inside its modal loop.
#include "support/modal_script.h"
#include "support/window_focus.h"
#include "ui/dialogs.h"
#include "ui/num_pad_form.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Folds applyNumPadKey over the keys, each key acting on the text the previous one left: "0" with
// 1, 2, ., 5 goes "1", "12", "12.", "12.5". No window is involved.
QString pressKeys(QString text, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        text = applyNumPadKey(text, QString::fromLatin1(key));
    return text;
}

// Returns the first button whose caption matches exactly; a missing key is recorded as a non-fatal
// failure and nullptr is returned.
QPushButton* keyButton(TNumPadForm& form, const QString& caption)
{
    for (QPushButton* button : form.findChildren<QPushButton*>())
        if (button->text() == caption)
            return button;
    ADD_FAILURE() << "no key " << caption.toStdString();
    return nullptr;
}

} // namespace

TEST(NumPadKeyTest, KeysBuildTheText)
{
    const struct
    {
        const char* start;
        std::initializer_list<const char*> keys;
        const char* result;
    } cases[] = {
        {"0", {"1", "2", ".", "5"}, "12.5"},
        {"12.5", {"."}, "12.5"}, // a second point does nothing
        {"12.5", {"-"}, "-12.5"},
        {"-12.5", {"-"}, "12.5"},
        {"0", {"-"}, "0"},   // a lone 0 has no sign
        {"0", {"00"}, "00"}, // the first key replaces the 0
        {"0", {"."}, "."},   // no 0 is added before the point
        {"0", {"0"}, "0"},
        {"", {"-"}, "-"}, // an emptied text does not begin with "-"
        {"-", {"-"}, ""},
        {"00", {"5"}, "005"}, // only a lone "0" is replaced
        {"-0", {"7"}, "-07"},
        {"5", {"-", "00", ".", "1"}, "-500.1"},
    };
    // The last case traces as "-5", "-500", "-500.", "-500.1": the sign stays in front as more
    // keys follow.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(pressKeys(QString::fromLatin1(c.start), c.keys), QString::fromLatin1(c.result));
    }
}

TEST(NumPadFormTest, KeyButtonsThenDoneGiveTheNumber)
{
    QWidget owner;
    // A seed unlike any result shows that numPadBox wrote the number rather than leaving it.
    QString number = QStringLiteral("unchanged");
    // The script runs inside numPadBox's modal loop; the second point is ignored and "-" then
    // signs the text, giving "-12.5".
    auto script = onNextModal<TNumPadForm>(&owner, [](TNumPadForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("數目輸入"));
        EXPECT_EQ(form.num->text(), QStringLiteral("0"));
        for (const char* caption : {"1", "2", ".", "5", ".", "-"})
            QTest::mouseClick(keyButton(form, QString::fromLatin1(caption)), Qt::LeftButton);
        EXPECT_EQ(form.num->text(), QStringLiteral("-12.5"));
        ASSERT_TRUE(activateForKeys(form));
        EXPECT_EQ(QApplication::focusWidget(), form.num); // the keys leave the focus in num
        // F4 is the done key, so numPadBox returns true with the text as the number.
        QTest::keyClick(form.num, Qt::Key_F4);
    });
    EXPECT_TRUE(numPadBox(number, &owner));
    EXPECT_EQ(number, QStringLiteral("-12.5"));
}

TEST(NumPadFormTest, HasThirteenKeysAndItsActions)
{
    TNumPadForm form(nullptr);
    QStringList captions;
    for (QPushButton* button : form.findChildren<QPushButton*>())
        captions.append(button->text());
    // Both lists are sorted, so the order findChildren returns does not matter; the sixteen
    // captions are the thirteen keys plus done, cancel and clear.
    captions.sort();
    QStringList expected = {
        QStringLiteral("0"), QStringLiteral("00"),      QStringLiteral("1"),        QStringLiteral("2"),
        QStringLiteral("3"), QStringLiteral("4"),       QStringLiteral("5"),        QStringLiteral("6"),
        QStringLiteral("7"), QStringLiteral("8"),       QStringLiteral("9"),        QStringLiteral("."),
        QStringLiteral("-"), QStringLiteral("完成 F4"), QStringLiteral("取消 F12"), QStringLiteral("清除 F5")};
    expected.sort();
    EXPECT_EQ(captions, expected);
}

TEST(NumPadFormTest, TypedTextEnterClearAndCancel)
{
    const struct
    {
        Qt::Key key;
        bool confirmed;
        const char* number;
    } cases[] = {{Qt::Key_Return, true, "3.5"}, {Qt::Key_Enter, true, "3.5"}, {Qt::Key_F12, false, "before"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QString number = QStringLiteral("before");
        auto script = onNextModal<TNumPadForm>(nullptr, [&c](TNumPadForm& form) {
            ASSERT_TRUE(activateForKeys(form));
            QTest::keyClicks(form.num, QStringLiteral("99"));
            QTest::keyClick(form.num, Qt::Key_F5); // "清除 F5"
            EXPECT_EQ(form.num->text(), QStringLiteral("0"));
            // Set directly so the confirmed text does not depend on the key rule.
            form.num->setText(QStringLiteral("3.5"));
            QTest::keyClick(form.num, c.key);
        });
        EXPECT_EQ(numPadBox(number, nullptr), c.confirmed);
        EXPECT_EQ(number, QString::fromLatin1(c.number));
    }
}
