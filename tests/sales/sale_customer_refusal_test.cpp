// A customer added from the sale screen with a category added in its editor: a refused field writes nothing into
// the sale's transaction, so that the next save, which another program's lock refuses, keeps the editor with what
// was typed instead of rolling the sale back; saving once more stores the customer and its category.
#include "catalogue/category_form.h"
#include "catalogue/customer_form.h"
#include "sale_screen_fixture.h"
#include "shop/engine_error_text.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/lock_wait_driver.h"
#include "ui/lock_wait_form.h"

#include <QAction>
#include <QLineEdit>

#include <gtest/gtest.h>
#include <memory>

namespace {

class SaleCustomerRefusalTest : public SaleScreenTest
{
protected:
    const ExceptionTextScope words{engineExceptionText};
};

TEST_F(SaleCustomerRefusalTest, AFieldRefusalThenAnotherProgramsLockKeepTheEditorAndTheSale)
{
    auto form = openSaleScreenForTest();
    const int customersBefore = countOf<Customer>();
    const int categoriesBefore = countOf<CustomerCategory>();
    const LockWaitShown waits(LockWaitWatch::Leaving::refusesTheAction);
    WhenLockWaitShows leave([](QWidget& window) { leaveTheWait(window); });
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    std::unique_ptr<DatabaseHeldElsewhere> other;
    auto first = onNextModal<TCustomerForm>(form.get(), [](TCustomerForm& editor) {
        auto add = onNextModal<TCategoryForm>(&editor, [](TCategoryForm& dialog) {
            dialog.name->setText(QStringLiteral("學生"));
            dialog.initString->setText(QStringLiteral("S"));
            dialog.uSaveClick();
        });
        editor.addCatClick();
        EXPECT_TRUE(add.ran());
        editor.name->setText(QStringLiteral("新客"));
        editor.mark->setText(QStringLiteral("abc"));
        editor.saveAction->trigger();
    });
    auto second = onNextModal<TCustomerForm>(form.get(), [&](TCustomerForm& editor) {
        if (database.hasChanges()) {
            ADD_FAILURE() << "the refused save wrote into the sale";
            editor.reject(); // its write lock would keep the other program waiting for ever
            return;
        }
        EXPECT_EQ(editor.mark->text(), QStringLiteral("abc"));
        editor.mark->setText(QStringLiteral("0"));
        if (database.inTransaction())
            database.commit(); // the empty sale has only read
        other = holdWriteLockElsewhere();
        editor.saveAction->trigger();
    });
    auto third = onNextModal<TCustomerForm>(form.get(), [&](TCustomerForm& editor) {
        EXPECT_TRUE(leave.ran()) << "no waiting window";
        EXPECT_EQ(editor.name->text(), QStringLiteral("新客")) << "the typed text is gone";
        EXPECT_EQ(editor.category->currentText(), QStringLiteral("學生"));
        EXPECT_EQ(other->release(), 0) << "the other program lost its lock";
        editor.saveAction->trigger();
    });
    form->addCustomerButtonClick();
    EXPECT_TRUE(third.ran()) << "the editor closed";
    EXPECT_EQ(dialogs.askedTexts(),
              (QStringList{QStringLiteral("總值分錯誤."), QStringLiteral("其他程式正在寫入資料庫, 請再試一次.")}));
    EXPECT_EQ(countOf<Customer>(), customersBefore + 1);
    EXPECT_EQ(countOf<CustomerCategory>(), categoriesBefore + 1);
    EXPECT_NE(form->saleDraft().customer.getOid(), 0u);
    ScriptedDialogs none;
    form->cancelActionExecute();
}

} // namespace
