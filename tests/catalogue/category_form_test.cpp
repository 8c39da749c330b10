/*
 * Tests the customer-category dialog, both on its own and as opened from the customer editor. The
 * fixture stores two categories and commits them. Each test then drives the dialog directly, or
 * through onNextModal scripts that run when the editor opens its next modal TCategoryForm.
 * ScriptedDialogs answers the message boxes and records their texts, so each test checks which
 * messages appeared and in what order, what the editor's category box holds, and how many
 * CustomerCategory rows are stored. The add test also follows the editor's kept change through a
 * rolled-back save and then a committed one.
 */
#include "catalogue/category_form.h"
#include "catalogue/customer_form.h"
#include "catalogue_fixture.h"
#include "engine/db_quote.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class CategoryFormTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // "會員" gets init string M, count 12, discount 10 and 365 days; "普通" gets N, count 1, no
        // discount and no expiry. The commit matters: a later rollback returns to exactly these
        // two rows.
        addCustomerCategory(QStringLiteral("會員"), "M", 12, 10, 365);
        addCustomerCategory(QStringLiteral("普通"), "N", 1, 0, 0);
        database.commit();
    }

    // Selects every category with a fresh cursor; the count of rows found is what select returns.
    static int categoryCount()
    {
        zorvoCursor<CustomerCategory> cursor;
        return int(cursor.select());
    }

    // Fills the dialog and presses "儲存".
    static auto saving(QString name, QString initString, QString count, QString discount, QString expireDay)
    {
        // Captures the five texts by value, because onNextModal runs the lambda later, after
        // saving has returned. Numbers are passed as text so that cases can feed input that is not
        // a number.
        return [=](TCategoryForm& dialog) {
            dialog.name->setText(name);
            dialog.initString->setText(initString);
            dialog.count->setText(count);
            dialog.discount->setText(discount);
            dialog.expireDay->setText(expireDay);
            dialog.uSaveClick();
        };
    }
};

TEST_F(CategoryFormTest, ABlankNameIsRefusedAndTheDialogStaysOpen)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    TCategoryForm dialog(nullptr);
    // A new dialog hides the discount panel and starts the count at "1".
    EXPECT_TRUE(dialog.discountPanel->isHidden());
    EXPECT_EQ(dialog.count->text(), QStringLiteral("1"));
    dialog.show();
    // A name of blanks only counts as no name: one message is shown and the dialog stays visible.
    dialog.name->setText(QStringLiteral("   "));
    dialog.uSaveClick();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{"請先輸入名稱."});
    EXPECT_TRUE(dialog.isVisible());
    // The same name with blanks around it is accepted, and the dialog closes as Accepted.
    dialog.name->setText(QStringLiteral(" 金卡 "));
    dialog.uSaveClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The init string box turns typed lowercase into uppercase.
    QTest::keyClicks(dialog.initString, "gk");
    EXPECT_EQ(dialog.initString->text(), QStringLiteral("GK"));
}

// The discount hint says what the sale screen does with the number: 10 takes 10 % off ("九折").
TEST_F(CategoryFormTest, TheCustomerRowsReadAsTheSaleScreenTakesThem)
{
    TCategoryForm dialog(nullptr);
    QStringList texts;
    // Collects the panel's label texts in findChildren order, so the expected list follows the
    // order the labels are created in.
    for (const QLabel* label : dialog.discountPanel->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_EQ(texts, (QStringList{"購物折扣:", "0代表沒有折扣, 10代表九折.", "到期日數:", "0代表不會到期, 365代表一年.",
                                  "(輸入 0 代表永久)"}));
}

TEST_F(CategoryFormTest, AnAddedCategoryIsChosenAndProposesTheCode)
{
    ScriptedDialogs dialogs;
    TCustomerForm form(nullptr);
    // Opened from the editor, the discount panel is shown. A discount of 100 and 32767 days are
    // the highest values accepted; the range test refuses 101 and 32768.
    auto script = onNextModal<TCategoryForm>(&form, [](TCategoryForm& dialog) {
        EXPECT_FALSE(dialog.discountPanel->isHidden());
        saving(QStringLiteral("金卡"), "G", "5", "100", "32767")(dialog);
    });
    form.addCatClick();
    // After the dialog, the editor lists three categories and chooses the new one. It proposes a
    // code from init string plus count, "G" and "5" giving "G5", and shows the discount of 100.
    EXPECT_TRUE(form.categoriesChanged);
    EXPECT_EQ(form.category->count(), 3);
    EXPECT_EQ(form.category->currentText(), QStringLiteral("金卡"));
    EXPECT_EQ(form.id->text(), QStringLiteral("G5"));
    EXPECT_EQ(form.discount->text(), QStringLiteral("100"));
    EXPECT_EQ(categoryCount(), 2) << "kept in the editor: nothing is written while it is open";

    // storeKeptChanges writes the category kept in the editor, and chosenCategory then names that
    // stored row.
    ASSERT_TRUE(form.storeKeptChanges()); // the customer's save writes it
    zorvoCursor<CustomerCategory> stored;
    ASSERT_EQ(stored.select(("name=" + dbQuoteText(big5(QStringLiteral("金卡")))).c_str()), 1u);
    EXPECT_EQ(stored->discount, 100); // both at the top of their range
    EXPECT_EQ(stored->expireDay, 32767);
    EXPECT_EQ(form.chosenCategory(), stored.currentId());
    // After the rollback removes the row, afterSave(false) leaves the change kept. A second store
    // followed by a commit and afterSave(true) leaves three rows.
    database.rollback(); // a save that failed
    form.afterSave(false);
    EXPECT_EQ(categoryCount(), 2);
    EXPECT_EQ(form.category->currentText(), QStringLiteral("金卡")); // still kept, for the next save
    ASSERT_TRUE(form.storeKeptChanges());
    database.commit();
    form.afterSave(true);
    EXPECT_EQ(categoryCount(), 3);
}

TEST_F(CategoryFormTest, ANameInUseShowsTheDialogAgainWithTheTextsKept)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    TCustomerForm form(nullptr);
    // The first script saves under a name already stored. The second script sees the dialog
    // reopened with the typed init string kept, and closes it without saving.
    auto first = onNextModal<TCategoryForm>(&form, saving(QStringLiteral("會員"), "X", "1", "0", "0"));
    auto second = onNextModal<TCategoryForm>(&form, [](TCategoryForm& dialog) {
        EXPECT_EQ(dialog.initString->text(), QStringLiteral("X"));
        dialog.closeButton->click();
    });
    form.addCatClick();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{"這類別已存在."});
    EXPECT_EQ(categoryCount(), 2);
    EXPECT_FALSE(form.categoriesChanged);
}

TEST_F(CategoryFormTest, NamesWithAQuoteAreComparedLikeAnyOther)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    TCustomerForm form(nullptr);
    {
        // The first add is kept in the editor, giving three entries. The block ends this script
        // before the second add is scripted.
        auto script = onNextModal<TCategoryForm>(&form, saving(QStringLiteral("O'Club"), "O", "1", "0", "0"));
        form.addCatClick();
    }
    auto again = onNextModal<TCategoryForm>(&form, saving(QStringLiteral("O'Club"), "O", "1", "0", "0"));
    auto closing = onNextModal<TCategoryForm>(&form, [](TCategoryForm& dialog) { dialog.reject(); });
    // The same quoted name is refused as a duplicate of the kept, unstored one, so the box still
    // has three entries and not four.
    form.addCatClick();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{"這類別已存在."});
    EXPECT_EQ(form.category->count(), 3);
}

struct NumberBoxCase
{
    const char* count;
    const char* discount;
    const char* expireDay;
    const char* message;
};

TEST_F(CategoryFormTest, ANumberBoxOutOfItsRangeIsRefusedAndNothingStored)
{
    // "five" is not a number for the count. For the discount, 101, -1 and "x" are refused. For the
    // days, 32768 is refused while the discount of 10 in that case passes. Each case fails on only
    // one box.
    const NumberBoxCase cases[] = {
        {"five", "0", "0", "自動編號錯誤."},   {"1", "101", "0", "購物折扣錯誤."}, {"1", "-1", "0", "購物折扣錯誤."},
        {"1", "10", "32768", "到期日數錯誤."}, {"1", "x", "0", "購物折扣錯誤."},
    };
    // Each case builds its own dialogs and form, so the recorded messages and the category box
    // start fresh.
    for (const NumberBoxCase& c : cases) {
        SCOPED_TRACE(c.message);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        TCustomerForm form(nullptr);
        auto refused =
            onNextModal<TCategoryForm>(&form, saving(QStringLiteral("金卡"), "G", c.count, c.discount, c.expireDay));
        auto closing = onNextModal<TCategoryForm>(&form, [](TCategoryForm& dialog) {
            EXPECT_EQ(dialog.name->text(), QStringLiteral("金卡")); // the input is still there
            dialog.reject();
        });
        form.addCatClick();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(categoryCount(), 2);
        EXPECT_FALSE(form.categoriesChanged);
    }
}

TEST_F(CategoryFormTest, ChangingKeepsThePositionAndChecksOnlyANewName)
{
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    TCustomerForm form(nullptr);
    // Before any category is chosen, the form is at index -1 and change is refused with a message.
    // This uses the first of the two prepared answers.
    form.editCatClick();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{"請先選擇要更改的類別."});

    form.category->setCurrentIndex(0);
    {
        // The dialog opens with the chosen category's stored values. Renaming it to the other
        // stored name is refused with the second answer.
        auto refused = onNextModal<TCategoryForm>(&form, [](TCategoryForm& dialog) {
            EXPECT_EQ(dialog.name->text(), QStringLiteral("會員"));
            EXPECT_EQ(dialog.count->text(), QStringLiteral("12"));
            EXPECT_EQ(dialog.discount->text(), QStringLiteral("10"));
            EXPECT_EQ(dialog.expireDay->text(), QStringLiteral("365"));
            dialog.name->setText(QStringLiteral("普通"));
            dialog.uSaveClick();
        });
        // Saving it back under its own name passes, because only a changed name is looked up.
        auto kept = onNextModal<TCategoryForm>(&form, saving(QStringLiteral("會員"), "V", "40", "5", "0"));
        form.editCatClick();
    }
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{"請先選擇要更改的類別.", "這類別已存在."}));
    EXPECT_TRUE(form.categoriesChanged);
    // The position stays at 0, and the proposed code "V40" and discount 5 show that the category
    // change ran. No row was written.
    EXPECT_EQ(form.category->currentIndex(), 0);
    EXPECT_EQ(form.id->text(), QStringLiteral("V40")); // the category change ran after the dialog
    EXPECT_EQ(form.discount->text(), QStringLiteral("5"));
    EXPECT_EQ(categoryCount(), 2);
}

} // namespace
