// The payment category dialog: its controls, the refusals of "儲存" and Enter moving along the edits.
#include "sales/payment_category_form.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "support/window_focus.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// A dialog built but never run already shows its captions, a ticked cash box and two empty edits,
// so these values come from construction alone and not from exec.
TEST(PaymentCategoryFormTest, NewDialogShowsItsCaptionsAndTicksCash)
{
    TPaymentCategoryForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("類別設定"));
    EXPECT_EQ(form.method->text(), QStringLiteral("付款方式:"));
    EXPECT_EQ(form.cash->text(), QStringLiteral("現金類別"));
    EXPECT_TRUE(form.cash->isChecked());
    EXPECT_EQ(form.note->text(), QStringLiteral("註: 如果選擇現金類別, 金額會直接加入到現金管理內."));
    EXPECT_EQ(form.BitBtn1->text(), QStringLiteral("儲存"));
    EXPECT_EQ(form.BitBtn2->text(), QStringLiteral("關閉"));
    EXPECT_TRUE(form.name->text().isEmpty());
    EXPECT_TRUE(form.payMethod->text().isEmpty());
}

TEST(PaymentCategoryFormTest, SaveRefusesABlankNameOrATextBig5CannotHold)
{
    // Each case pairs the two edit texts with the refusal expected. "big5" stands for the encoding
    // refusal, which is checked by the offending character and its selection rather than word for
    // word. Whitespace only counts as a blank name, while a padded name is accepted.
    const struct
    {
        const char16_t* name;
        const char16_t* payMethod;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        {u"", u"現金", "請先輸入名稱."}, {u"  \t ", u"現金", "請先輸入名稱."}, {u"信用卡😀", u"", "big5"},
        {u"信用卡", u"刷卡😀", "big5"},   {u" 信用卡 ", u"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        ScriptedDialogs dialogs;
        // The single OK is scripted only when a refusal message is due, and an accepted case
        // checks that no dialog was asked at all.
        if (c.refusal)
            dialogs.answer(DialogAnswer::ok);
        TPaymentCategoryForm form(nullptr);
        form.name->setText(QString::fromUtf16(c.name));
        form.payMethod->setText(QString::fromUtf16(c.payMethod));
        // -1 is neither Accepted nor Rejected, so a result still at -1 after uSaveClick shows the
        // save was refused and the dialog left open.
        form.setResult(-1);
        form.uSaveClick();
        if (!c.refusal) {
            EXPECT_EQ(form.result(), QDialog::Accepted);
            EXPECT_TRUE(dialogs.asked().empty());
            continue;
        }
        EXPECT_EQ(form.result(), -1); // still open
        ASSERT_EQ(dialogs.asked().size(), 1u);
        if (std::string_view(c.refusal) == "big5") {
            EXPECT_TRUE(dialogs.asked()[0].text.contains(QStringLiteral("😀")));
            // Only the edit holding the character has a selection. The name case therefore checks
            // form.name, and the case with an empty name but a bad method checks form.payMethod.
            const QLineEdit* bad = form.name->hasSelectedText() ? form.name : form.payMethod;
            EXPECT_EQ(bad->selectedText(), QStringLiteral("😀"));
        } else
            EXPECT_EQ(dialogs.asked()[0].text, QString::fromUtf8(c.refusal));
    }
}

TEST(PaymentCategoryFormTest, EnterMovesOnAndTheButtonsCloseTheDialog)
{
    TPaymentCategoryForm form(nullptr);
    // The script runs inside the next exec of this dialog type. It must end with a button click,
    // or the exec below would not return.
    auto script = onNextModal<TPaymentCategoryForm>(nullptr, [](TPaymentCategoryForm& dialog) {
        ASSERT_TRUE(activateForKeys(dialog));
        EXPECT_EQ(QApplication::focusWidget(), dialog.name);
        QTest::keyClick(dialog.name, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), dialog.payMethod);
        QTest::keyClick(dialog.payMethod, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), dialog.cash);
        EXPECT_TRUE(dialog.isVisible()); // Enter never closes it
        QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
    });
    EXPECT_EQ(form.exec(), QDialog::Rejected);

    // The same form is run again. A name that is not blank and that Big5 can hold lets BitBtn1
    // accept, which gives Accepted where BitBtn2 gave Rejected.
    auto saved = onNextModal<TPaymentCategoryForm>(nullptr, [](TPaymentCategoryForm& dialog) {
        dialog.name->setText(QStringLiteral("支票"));
        QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
}
