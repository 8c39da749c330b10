#include "catalogue/customer_list_form.h"
#include "catalogue_fixture.h"
#include "support/scripted_dialogs.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class CustomerListFormTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        const dbReference<CustomerCategory> members = addCustomerCategory(QStringLiteral("會員"), "M");
        const dbReference<CustomerCategory> others = addCustomerCategory(QStringLiteral("普通"), "N");
        addCustomer(QStringLiteral("M001"), QStringLiteral("陳大文"), QStringLiteral("2345-6789"), members, 1234.5);
        addCustomer(QStringLiteral("M002"), QStringLiteral("O'Brien"), QStringLiteral("9123"), members);
        addCustomer(QStringLiteral("N001"), QStringLiteral("許先生"), QStringLiteral("2345"), others);
        addCustomer(QStringLiteral("N002"), QStringLiteral("100% 公司"), QStringLiteral("_1"), others);
        database.commit();
    }

    static QStringList codes(const TCustomerListForm& form) { return column(*form.grid, 2); }
};

struct FilterCase
{
    const char* what;
    int category; // 0 "所有", 1 會員, 2 普通
    QString id;
    QString name;
    QString telephone;
    QStringList codes;
};

TEST_F(CustomerListFormTest, FiltersCombineAndMatchLiterally)
{
    const FilterCase cases[] = {
        {"everyone", 0, {}, {}, {}, {"M001", "M002", "N001", "N002"}},
        {"one category", 1, {}, {}, {}, {"M001", "M002"}},
        {"category and telephone", 1, {}, {}, "2345", {"M001"}},
        {"telephone in both categories", 0, {}, {}, "2345", {"M001", "N001"}},
        {"code with blanks around", 0, "  M0 ", {}, {}, {"M001", "M002"}},
        {"code and name", 0, "N", "公司", {}, {"N002"}},
        {"a quote", 0, {}, "'", {}, {"M002"}},
        {"a percent", 0, {}, "%", {}, {"N002"}},
        {"an underscore", 0, {}, {}, "_", {"N002"}},
        {"backslash trail byte", 0, {}, "許", {}, {"N001"}},
        {"injection finds nothing", 0, {}, "x' or name like '%", {}, {}},
        {"nobody", 2, "M", {}, {}, {}},
    };
    ScriptedDialogs dialogs;
    TCustomerListForm form(nullptr);
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        form.category->setCurrentIndex(c.category);
        form.id->setText(c.id);
        form.name->setText(c.name);
        form.telephone->setText(c.telephone);
        form.searchButtonClick();
        EXPECT_EQ(codes(form), c.codes);
    }
}

TEST_F(CustomerListFormTest, OpensOnAllWithTheColumnsOfACustomer)
{
    ScriptedDialogs dialogs;
    TCustomerListForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("客戶列表"));
    EXPECT_EQ(form.category->currentText(), QStringLiteral("所有"));
    EXPECT_EQ(form.category->count(), 3);
    QStringList first;
    for (int col = 1; col < 7; ++col)
        first << form.grid->cell(col, 1);
    EXPECT_EQ(first, (QStringList{"會員", "M001", "陳大文", "2345-6789", "", "1234.50"}));
    EXPECT_EQ(form.grid->colAlignment(6) & Qt::AlignRight, Qt::AlignRight);
    EXPECT_EQ(form.grid->colAlignment(5) & Qt::AlignRight, 0);
}

TEST_F(CustomerListFormTest, CodeIsTypedInUpperCaseAndOneResultIsNoPick)
{
    ScriptedDialogs dialogs;
    TCustomerListForm form(nullptr);
    form.actionPanel->hide();
    form.show();
    QTest::keyClicks(form.id, "m001");
    EXPECT_EQ(form.id->text(), QStringLiteral("M001"));
    QTest::keyClick(form.id, Qt::Key_Return);
    EXPECT_EQ(codes(form), QStringList{"M001"});
    EXPECT_TRUE(form.isVisible()); // only the product list picks a single result by itself
}

TEST_F(CustomerListFormTest, ChoosingACategoryRunsTheQuery)
{
    ScriptedDialogs dialogs;
    TCustomerListForm form(nullptr);
    form.category->setCurrentIndex(2);
    form.categoryChange();
    EXPECT_EQ(codes(form), (QStringList{"N001", "N002"}));
}

TEST_F(CustomerListFormTest, PicksByDoubleClickAndByEnter)
{
    ScriptedDialogs dialogs;
    for (bool byEnter : {false, true}) {
        SCOPED_TRACE(byEnter ? "Enter" : "double click");
        TCustomerListForm form(nullptr);
        form.actionPanel->hide();
        form.name->setText(QStringLiteral("O'Brien"));
        form.searchButtonClick();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_TRUE(form.isVisible()); // one customer found: the customer list waits for the pick
        if (byEnter)
            QTest::keyClick(view(*form.grid), Qt::Key_Enter, Qt::KeypadModifier);
        else
            doubleClick(*form.grid, 3, 1);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        zorvoCursor<Customer> customer;
        ASSERT_NE(customer.at(dbReference<Customer>(pickedId(*form.grid))), nullptr);
        EXPECT_STREQ(customer->id, "M002");
    }
}

TEST_F(CustomerListFormTest, PickModeWithoutRowsStaysOpen)
{
    ScriptedDialogs dialogs;
    TCustomerListForm form(nullptr);
    form.actionPanel->hide();
    form.telephone->setText(QStringLiteral("0000"));
    form.searchButtonClick();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::keyClick(view(*form.grid), Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
    form.gridKeyPress(0);
    EXPECT_TRUE(form.isVisible());
}

} // namespace

namespace {

TEST_F(CustomerListFormTest, ACustomerWithoutCategoryIsOnlyInAll)
{
    addCustomer(QStringLiteral("Z1"), QStringLiteral("無類"), {}, {});
    database.commit();
    ScriptedDialogs dialogs;
    TCustomerListForm form(nullptr);
    EXPECT_EQ(codes(form).last(), QStringLiteral("Z1"));
    EXPECT_EQ(form.grid->cell(1, form.grid->rowCount() - 1), QString());
    form.category->setCurrentIndex(1);
    form.categoryChange();
    EXPECT_EQ(codes(form), (QStringList{"M001", "M002"}));
}

} // namespace
