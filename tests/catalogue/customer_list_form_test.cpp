/*
 * Tests TCustomerListForm, the customer list, under two fixtures. CustomerListFormTest stores four
 * customers in two categories and checks the search filters, the grid's columns and picking a row.
 * CustomerManagementTest adds a voided sale of M001 and drives the insert, update, delete and
 * import actions. It scripts each customer or category editor the list opens through onNextModal,
 * then reopens the database to see what was committed. Grid rows count from 1, and column 2 holds
 * the code.
 */
#include "catalogue/category_form.h"
#include "catalogue/customer_form.h"
#include "catalogue/customer_list_form.h"
#include "catalogue_fixture.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"

#include <QAction>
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
        // Counts default to 1 here. The customers carry a quote, a percent sign, an underscore,
        // and a character whose Big5 trail byte is a backslash, so that each can be searched for
        // as plain text.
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
    // The list's box has "所有" before the two stored categories.
    int category; // 0 "所有", 1 會員, 2 普通
    QString id;
    QString name;
    QString telephone;
    QStringList codes;
};

TEST_F(CustomerListFormTest, FiltersCombineAndMatchLiterally)
{
    // Filters combine: category with telephone narrows to one row. The code is trimmed before
    // matching. A percent sign or underscore matches only the customer holding it, and a quote
    // matches only the quoted name. A text built with quotes and a pattern finds nobody. A code
    // that fits no customer of the chosen category lists nothing.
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
    // One form serves every case, since each search replaces the grid's rows.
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
    // The list is filled on opening, without a search. Columns 1 to 6 are category, code, name,
    // telephone, an empty column, and the total at two decimals.
    for (int col = 1; col < 7; ++col)
        first << form.grid->cell(col, 1);
    EXPECT_EQ(first, (QStringList{"會員", "M001", "陳大文", "2345-6789", "", "1234.50"}));
    // Only the total is right-aligned; column 5 is not.
    EXPECT_EQ(form.grid->colAlignment(6) & Qt::AlignRight, Qt::AlignRight);
    EXPECT_EQ(form.grid->colAlignment(5) & Qt::AlignRight, 0);
}

TEST_F(CustomerListFormTest, CodeIsTypedInUpperCaseAndOneResultIsNoPick)
{
    ScriptedDialogs dialogs;
    TCustomerListForm form(nullptr);
    // Hiding the action panel is how these tests put the list in pick mode.
    form.actionPanel->hide();
    form.show();
    QTest::keyClicks(form.id, "m001");
    EXPECT_EQ(form.id->text(), QStringLiteral("M001"));
    // Return in the code box runs the search. A single result does not close the list.
    QTest::keyClick(form.id, Qt::Key_Return);
    EXPECT_EQ(codes(form), QStringList{"M001"});
    EXPECT_TRUE(form.isVisible()); // only the product list picks a single result by itself
}

TEST_F(CustomerListFormTest, ChoosingACategoryRunsTheQuery)
{
    ScriptedDialogs dialogs;
    TCustomerListForm form(nullptr);
    form.category->setCurrentIndex(2);
    // categoryChange runs the query without the search button.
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
        EXPECT_TRUE(form.isVisible()); // one customer found: the customer list waits for the pick
        if (byEnter)
            QTest::keyClick(view(*form.grid), Qt::Key_Enter, Qt::KeypadModifier);
        else
            doubleClick(*form.grid, 3, 1);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        zorvoCursor<Customer> customer;
        // pickedId gives the object id of the picked row, which must be M002.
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
    QTest::keyClick(view(*form.grid), Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
    // Neither Return nor gridKeyPress(0) accepts when the grid has no rows.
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
    // A customer without a category is listed last under "所有", with an empty category cell.
    EXPECT_EQ(form.grid->cell(1, form.grid->rowCount() - 1), QString());
    form.category->setCurrentIndex(1);
    form.categoryChange();
    EXPECT_EQ(codes(form), (QStringList{"M001", "M002"}));
}

} // namespace

namespace {

// The management list: the fixture's customers and a sale that names M001.
class CustomerManagementTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // Counts of 3 and 7 make the proposed codes M3 and N7. The voided sale still references
        // M001.
        members = addCustomerCategory(QStringLiteral("會員"), "M", 3);
        others = addCustomerCategory(QStringLiteral("普通"), "N", 7);
        const dbReference<Customer> buyer = addCustomer(QStringLiteral("M001"), QStringLiteral("陳大文"), {}, members);
        second = addCustomer(QStringLiteral("M002"), QStringLiteral("李小明"), {}, members);
        addCustomer(QStringLiteral("N001"), QStringLiteral("許先生"), {}, others);
        insertSale({.number = 1, .customer = buyer, .cancel = true}); // voided: still a sale of M001
        database.commit();
    }

    static QStringList codes(const TCustomerListForm& form) { return column(*form.grid, 2); }
    static int4 countOf(dbReference<CustomerCategory> category)
    {
        zorvoCursor<CustomerCategory> cursor;
        // The category's count is the number used for the next proposed code.
        return cursor.at(category)->count;
    }
    static int customersCoded(const QString& code)
    {
        dbQuery query;
        const std::string big5Code = big5Bytes(code);
        // The code is looked up by its Big5 bytes, the form in which it is stored.
        query = "id=", big5Code.c_str();
        dbCursor<Customer> cursor;
        return int(cursor.select(query));
    }
    // Reopens the file: only what was committed is left.
    void reopen()
    {
        // Anything not committed is gone after close and open.
        database.close();
        openDatabase();
    }

    dbReference<CustomerCategory> members;
    dbReference<CustomerCategory> others;
    dbReference<Customer> second; // M002
};

// A new customer under a category filter: the filter's category and code proposed, the input kept through each
// refusal in the order the user meets them, one count added for the one customer stored, all of it committed.
TEST_F(CustomerManagementTest, AddProposesTheFiltersCodeAndKeepsTheInputThroughEachRefusal)
{
    TCustomerListForm form(nullptr);
    form.category->setCurrentIndex(2); // 普通
    form.categoryChange();
    // The four scripts run on four openings of the editor, in order. The first save uses N001's
    // code and is refused. The editor comes back with the input kept. A blank code is then
    // refused, and a mark that is not a number is refused.
    auto taken = onNextModal<TCustomerForm>(&form, [](TCustomerForm& editor) {
        EXPECT_EQ(editor.category->currentText(), QStringLiteral("普通"));
        EXPECT_EQ(editor.id->text(), QStringLiteral("N7"));
        editor.id->setText(QStringLiteral("N001"));
        editor.saveAction->trigger();
    });
    auto blankCode = onNextModal<TCustomerForm>(&form, [](TCustomerForm& editor) {
        EXPECT_EQ(editor.id->text(), QStringLiteral("N001"));
        editor.id->setText(QStringLiteral("  "));
        editor.name->setText(QStringLiteral("新客"));
        editor.saveAction->trigger();
    });
    auto badMark = onNextModal<TCustomerForm>(&form, [](TCustomerForm& editor) {
        editor.id->setText(QStringLiteral("N7"));
        editor.mark->setText(QStringLiteral("一千"));
        editor.saveAction->trigger();
    });
    auto good = onNextModal<TCustomerForm>(&form, [](TCustomerForm& editor) {
        EXPECT_EQ(editor.name->text(), QStringLiteral("新客"));
        editor.mark->setText(QStringLiteral("12.5"));
        editor.saveAction->trigger();
    });
    // One ok for each of the three refusals.
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok, DialogAnswer::ok};
    form.insertAction->trigger();
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{"客戶編號已存在", "客戶錯誤", "總值分錯誤."}));
    EXPECT_EQ(codes(form), (QStringList{"N001", "N7"}));
    // The list is queried again under the same filter, and the new row 2 is selected.
    EXPECT_EQ(form.grid->selectedRow(), 2);

    reopen();
    EXPECT_EQ(customersCoded(QStringLiteral("N7")), 1);
    // Three refusals and one save raise the count from 7 to 8, and the other category is
    // untouched.
    EXPECT_EQ(countOf(others), 8);
    EXPECT_EQ(countOf(members), 3);
    zorvoCursor<Customer> added;
    ASSERT_EQ(added.select("id='N7'"), 1u);
    EXPECT_DOUBLE_EQ(added->mark, 12.5);
    EXPECT_EQ(added->category, others);
}

// A code of one's own still counts: the category's number moves on with every customer stored through the editor.
TEST_F(CustomerManagementTest, AnOwnCodeRaisesTheCountAndCancelLeavesNothing)
{
    TCustomerListForm form(nullptr);
    {
        auto script = onNextModal<TCustomerForm>(&form, [](TCustomerForm& editor) {
            // Under "所有", the editor opens with no category and an empty code.
            EXPECT_EQ(editor.category->currentIndex(), -1); // "所有": no category, no code
            EXPECT_EQ(editor.id->text(), QString());
            editor.category->setCurrentIndex(0);
            editor.categoryChange();
            EXPECT_EQ(editor.id->text(), QStringLiteral("M3"));
            // An own code replaces the proposed "M3", yet the count still moves from 3 to 4.
            editor.id->setText(QStringLiteral("VIP1"));
            editor.name->setText(QStringLiteral("貴賓"));
            editor.saveAction->trigger();
        });
        ScriptedDialogs none;
        form.insertAction->trigger();
    }
    {
        auto script = onNextModal<TCustomerForm>(&form, [](TCustomerForm& editor) {
            // A category added from an editor that is then cancelled is not committed, so
            // reopening leaves two categories and the filter box keeps three entries.
            auto dialog = onNextModal<TCategoryForm>(&editor, [](TCategoryForm& category) {
                category.name->setText(QStringLiteral("臨時"));
                category.uSaveClick();
            });
            editor.addCatClick();
            editor.name->setText(QStringLiteral("取消的"));
            editor.cancelAction->trigger();
        });
        ScriptedDialogs none;
        form.insertAction->trigger();
    }
    EXPECT_EQ(form.category->count(), 3); // the filter keeps its categories
    reopen();
    EXPECT_EQ(customersCoded(QStringLiteral("VIP1")), 1);
    EXPECT_EQ(countOf(members), 4);
    zorvoCursor<CustomerCategory> categories;
    EXPECT_EQ(categories.select(), 2u); // the category added from the cancelled editor is gone
    EXPECT_EQ(customersCoded(QStringLiteral("M3")), 0);
}

// A category added from the editor moves the filter to the saved customer's category, so the customer is listed.
TEST_F(CustomerManagementTest, ACategoryAddedFromTheEditorBecomesTheFilter)
{
    TCustomerListForm form(nullptr);
    form.category->setCurrentIndex(1);
    form.categoryChange();
    auto script = onNextModal<TCustomerForm>(&form, [](TCustomerForm& editor) {
        auto dialog = onNextModal<TCategoryForm>(&editor, [](TCategoryForm& category) {
            category.name->setText(QStringLiteral("金卡"));
            category.initString->setText(QStringLiteral("G"));
            category.count->setText(QStringLiteral("100"));
            category.uSaveClick();
        });
        editor.addCatClick();
        // The new category's init string and count give "G100".
        EXPECT_EQ(editor.id->text(), QStringLiteral("G100"));
        editor.name->setText(QStringLiteral("金客"));
        editor.saveAction->trigger();
    });
    ScriptedDialogs none;
    form.insertAction->trigger();
    // The filter box gains the new category and moves to it, listing only the new customer.
    EXPECT_EQ(form.category->count(), 4);
    EXPECT_EQ(form.category->currentText(), QStringLiteral("金卡"));
    EXPECT_EQ(codes(form), QStringList{"G100"});
    reopen();
    EXPECT_EQ(customersCoded(QStringLiteral("G100")), 1);
}

// A new customer of another category than the filter's: the filter follows it, so it is listed and selected; under
// "所有" the filter stays.
TEST_F(CustomerManagementTest, TheFilterFollowsANewCustomersCategory)
{
    struct Case
    {
        int filter;          // the list's category item before
        QString shownFilter; // after
        QStringList listed;
    };
    const Case cases[] = {
        {1, QStringLiteral("普通"), {"N001", "N7"}},
        {2, QStringLiteral("普通"), {"N001", "N7", "N8"}},
        {0, QStringLiteral("所有"), {"M001", "M002", "N001", "N7", "N8", "N9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        TCustomerListForm form(nullptr);
        form.category->setCurrentIndex(c.filter);
        form.categoryChange();
        auto script = onNextModal<TCustomerForm>(&form, [](TCustomerForm& editor) {
            editor.category->setCurrentIndex(1); // 普通
            editor.categoryChange();
            editor.name->setText(QStringLiteral("新客"));
            editor.saveAction->trigger();
        });
        ScriptedDialogs none;
        form.insertAction->trigger();
        EXPECT_EQ(form.category->currentText(), c.shownFilter);
        EXPECT_EQ(codes(form), c.listed);
        // The new customer is listed last, so its row number equals the row count.
        EXPECT_EQ(form.grid->selectedRow(), int(c.listed.size())); // the new one, listed last
    }
}

struct ChangeCase
{
    const char* what;
    QString code;        // typed over the stored "M002"
    int category;        // the editor's category position
    QStringList message; // shown by the first save
    QStringList listed;  // the list under the 會員 filter afterwards
};

// A change looks the code up only when it was changed, never touches a count, and a customer moved to another
// category leaves the filtered list.
TEST_F(CustomerManagementTest, ChangeChecksOnlyAChangedCodeAndQueriesAgain)
{
    // Row 2 under 會員 is M002. Keeping the code triggers no lookup. Another customer's code is
    // refused, and the second script rejects the reopened editor. A free code is stored. A move to
    // 普通 takes the customer out of the 會員 list.
    const ChangeCase cases[] = {
        {"code kept", "M002", 0, {}, {"M001", "M002"}},
        {"code of another customer", "N001", 0, {"客戶編號已存在"}, {"M001", "M002"}},
        {"a free code", "M009", 0, {}, {"M001", "M009"}},
        {"another category", "M002", 1, {}, {"M001"}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        TCustomerListForm form(nullptr);
        form.category->setCurrentIndex(1);
        form.categoryChange();
        form.grid->setSelectedRow(2);
        auto script = onNextModal<TCustomerForm>(&form, [&c](TCustomerForm& editor) {
            EXPECT_EQ(editor.id->text(), QStringLiteral("M002"));
            editor.id->setText(c.code);
            editor.category->setCurrentIndex(c.category);
            editor.categoryChange();
            editor.saveAction->trigger();
        });
        std::optional<ModalScript> cancel;
        // The cancelling script and the ok answer are only set up when the case expects a refusal.
        if (!c.message.isEmpty())
            cancel.emplace(onNextModal<TCustomerForm>(&form, [](TCustomerForm& editor) { editor.reject(); }));
        ScriptedDialogs dialogs;
        if (!c.message.isEmpty())
            dialogs.answer(DialogAnswer::ok);
        form.updateAction->trigger();
        EXPECT_EQ(dialogs.askedTexts(), c.message);
        EXPECT_EQ(codes(form), c.listed);
        // A change never touches either category's count.
        EXPECT_EQ(countOf(members), 3);
        EXPECT_EQ(countOf(others), 7);
        // Put the stored customer back for the next case.
        zorvoCursor<Customer> changed(dbCursorForUpdate);
        ASSERT_NE(changed.at(second), nullptr);
        changed->id = "M002";
        changed->category = members;
        changed.update();
        database.commit();
    }
}

// The running total shows at the money decimals; a change of another field keeps it whole, a typed one is stored.
TEST_F(CustomerManagementTest, AChangeKeepsTheTotalUnlessItIsTyped)
{
    {
        zorvoCursor<Customer> customer(dbCursorForUpdate);
        ASSERT_NE(customer.at(second), nullptr);
        // The total is stored with more decimals than the editor shows.
        customer->mark = 1234.567;
        customer.update();
        database.commit();
    }
    const struct
    {
        const char* box;
        QString typed;
        double mark;
    } edits[] = {{"name", QStringLiteral("李大明"), 1234.567}, {"mark", QStringLiteral("20"), 20}};
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.box);
        TCustomerListForm form(nullptr);
        form.grid->setSelectedRow(2);
        auto script = onNextModal<TCustomerForm>(&form, [&edit](TCustomerForm& editor) {
            EXPECT_EQ(editor.mark->text(), QStringLiteral("1234.57"));
            // Finds the box by its object name, "name" or "mark".
            editor.findChild<QLineEdit*>(QLatin1String(edit.box))->setText(edit.typed);
            editor.saveAction->trigger();
        });
        form.updateAction->trigger();
        reopen();
        zorvoCursor<Customer> customer;
        ASSERT_NE(customer.at(second), nullptr);
        EXPECT_EQ(customer->mark, edit.mark);
        database.commit();
    }
}

struct DeleteCase
{
    const char* what;
    int row; // in the unfiltered list: M001, M002, N001; 0: a search that finds no one
    std::vector<DialogAnswer> answers;
    QStringList asked;
    QStringList left;
};

TEST_F(CustomerManagementTest, DeleteAsksAndKeepsACustomerWithSales)
{
    // With no row, only a message is shown. Answering no deletes nothing. A voided sale still
    // makes M001 undeletable. Only M002, which has no sale, is deleted, and reopening shows the
    // deletion was committed.
    const DeleteCase cases[] = {
        {"no row", 0, {DialogAnswer::ok}, {"沒有選擇資料."}, {"M001", "M002", "N001"}},
        {"answered no", 2, {DialogAnswer::no}, {"刪除客戶編號 'M002' 嗎?"}, {"M001", "M002", "N001"}},
        {"a voided sale names it",
         1,
         {DialogAnswer::yes, DialogAnswer::ok},
         {"刪除客戶編號 'M001' 嗎?", "客戶有銷售記錄, 不能刪除."},
         {"M001", "M002", "N001"}},
        {"no sale", 2, {DialogAnswer::yes}, {"刪除客戶編號 'M002' 嗎?"}, {"M001", "N001"}},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.what);
        TCustomerListForm form(nullptr);
        if (c.row == 0) {
            form.name->setText(QStringLiteral("無此人"));
            form.searchButtonClick();
        } else {
            form.grid->setSelectedRow(c.row);
        }
        ScriptedDialogs dialogs;
        for (const DialogAnswer& answer : c.answers)
            dialogs.answer(answer);
        form.deleteAction->trigger();
        EXPECT_EQ(dialogs.askedTexts(), c.asked);
        form.name->clear();
        // Clears the name filter so that the full list is shown again.
        form.searchButtonClick();
        EXPECT_EQ(codes(form), c.left);
        reopen();
        TCustomerListForm reopened(nullptr);
        EXPECT_EQ(codes(reopened), c.left);
    }
    EXPECT_EQ(countOf(members), 3); // a deletion gives no number back
}

TEST_F(CustomerManagementTest, RecordActionsFollowTheRights)
{
    TCustomerListForm form(nullptr);
    EXPECT_TRUE(form.insertAction->isEnabled() && form.updateAction->isEnabled() && form.deleteAction->isEnabled());
    EXPECT_TRUE(form.importAction->isEnabled());
    // Switches off insert and delete and keeps update on. Import is disabled with insert.
    form.setRecordRights({false, true, false});
    EXPECT_FALSE(form.insertAction->isEnabled());
    EXPECT_FALSE(form.importAction->isEnabled()); // an import adds customers
    EXPECT_TRUE(form.updateAction->isEnabled());
    EXPECT_FALSE(form.deleteAction->isEnabled());
    ScriptedDialogs none; // neither opens anything
    form.grid->setSelectedRow(2);
    // Calling the handlers directly while disabled opens nothing and leaves all three customers
    // listed.
    form.insertActionExecute();
    form.deleteActionExecute();
    form.importActionExecute();
    EXPECT_EQ(codes(form), (QStringList{"M001", "M002", "N001"}));
}

} // namespace
