#include "catalogue/employee_form.h"
#include "catalogue/employee_list_form.h"
#include "catalogue_fixture.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"

#include <QAction>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class EmployeeListFormTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        addEmployee(3, QStringLiteral("陳大文"));
        addEmployee(10, QStringLiteral("O'Neil"));
        addEmployee(11, QStringLiteral("50% Lee"));
        addEmployee(12, QStringLiteral("許志明"));
        database.commit();
    }

    static QStringList numbers(const TEmployeeListForm& form) { return column(*form.grid, 1); }
};

struct SearchCase
{
    const char* what;
    QString id;
    QString name;
    QStringList numbers;
};

TEST_F(EmployeeListFormTest, SearchesByNumberAndName)
{
    const SearchCase cases[] = {
        {"everyone", {}, {}, {"3", "10", "11", "12"}},
        {"a number", "10", {}, {"10"}},
        {"a number with blanks", " 3 ", {}, {"3"}},
        {"number and name", "10", "陳", {}},
        {"number and the right name", "3", "大", {"3"}},
        {"not a number", "ABC", {}, {}},
        {"a condition in the number", "1 OR 1=1", {}, {}},
        {"a quote", {}, "'", {"10"}},
        {"a percent alone", {}, "%", {"11"}},
        {"backslash trail byte", {}, "許", {"12"}},
        {"injection finds nothing", {}, "x' or name like '%", {}},
    };
    ScriptedDialogs dialogs;
    TEmployeeListForm form(nullptr);
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        form.id->setText(c.id);
        form.name->setText(c.name);
        form.searchButtonClick();
        EXPECT_EQ(numbers(form), c.numbers);
    }
}

TEST_F(EmployeeListFormTest, OpensWithEveryEmployee)
{
    ScriptedDialogs dialogs;
    TEmployeeListForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("員工列表"));
    EXPECT_EQ(form.grid->colCount(), 4);
    EXPECT_EQ(numbers(form), (QStringList{"3", "10", "11", "12"}));
    EXPECT_EQ(form.grid->cell(2, 1), QStringLiteral("陳大文"));
    EXPECT_EQ(form.grid->colWidth(0), 1);
}

TEST_F(EmployeeListFormTest, PicksByDoubleClickAndByEnter)
{
    ScriptedDialogs dialogs;
    for (bool byEnter : {false, true}) {
        SCOPED_TRACE(byEnter ? "Enter" : "double click");
        TEmployeeListForm form(nullptr);
        form.actionPanel->hide();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        if (byEnter) {
            form.grid->setSelectedRow(4);
            QTest::keyClick(view(*form.grid), Qt::Key_Return);
        } else {
            doubleClick(*form.grid, 2, 4);
        }
        EXPECT_EQ(form.result(), QDialog::Accepted);
        zorvoCursor<Employee> employee;
        ASSERT_NE(employee.at(dbReference<Employee>(pickedId(*form.grid))), nullptr);
        EXPECT_EQ(employee->id, 12);
    }
}

TEST_F(EmployeeListFormTest, EnterInTheSearchBoxSearchesWithoutPicking)
{
    ScriptedDialogs dialogs;
    TEmployeeListForm form(nullptr);
    form.actionPanel->hide();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::keyClicks(form.id, "11");
    QTest::keyClick(form.id, Qt::Key_Return);
    EXPECT_EQ(numbers(form), QStringList{"11"});
    EXPECT_TRUE(form.isVisible());
}

// The management list: F2 offers the highest number plus 1 and stores through the editor, F3 shows the chosen
// employee, F4 asks and removes; without the right, or in pick mode, none of them opens anything.
TEST_F(EmployeeListFormTest, AddChangeAndDeleteThroughTheEditor)
{
    TEmployeeListForm form(nullptr);
    form.setRecordRights({true, true, true});
    {
        auto script = onNextModal<TEmployeeForm>(&form, [](TEmployeeForm& editor) {
            EXPECT_EQ(editor.id->text(), QStringLiteral("13"));
            editor.name->setText(QStringLiteral("新人"));
            editor.password->setText(QStringLiteral("abcd"));
            editor.verify->setText(QStringLiteral("abcd"));
            editor.saveActionExecute();
        });
        ScriptedDialogs none;
        form.insertAction->trigger();
    }
    EXPECT_EQ(numbers(form), (QStringList{"3", "10", "11", "12", "13"}));
    database.rollback(); // the insert was committed
    EXPECT_EQ(column(*form.grid, 2).last(), QStringLiteral("新人"));

    form.grid->setSelectedRow(2);
    {
        auto script = onNextModal<TEmployeeForm>(&form, [](TEmployeeForm& editor) {
            EXPECT_EQ(editor.id->text(), QStringLiteral("10"));
            editor.id->setText(QStringLiteral("3"));
            editor.saveActionExecute();
            // refused: the editor comes back
        });
        auto again = onNextModal<TEmployeeForm>(&form, [](TEmployeeForm& editor) {
            EXPECT_EQ(editor.id->text(), QStringLiteral("3"));
            editor.id->setText(QStringLiteral("20"));
            editor.saveActionExecute();
        });
        ScriptedDialogs dialogs{DialogAnswer::ok};
        form.updateAction->trigger();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("編號已存在")});
    }
    EXPECT_EQ(numbers(form), (QStringList{"3", "20", "11", "12", "13"}));

    form.grid->setSelectedRow(2);
    {
        ScriptedDialogs dialogs{DialogAnswer::yes};
        form.deleteAction->trigger();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("刪除員工編號 '20' 嗎?")});
    }
    EXPECT_EQ(numbers(form), (QStringList{"3", "11", "12", "13"}));

    form.setRecordRights({false, false, false});
    form.insertAction->trigger();
    form.updateActionExecute();
    form.setRecordRights({true, true, true});
    form.actionPanel->hide();
    form.insertActionExecute();
    form.deleteActionExecute();
    EXPECT_EQ(numbers(form), (QStringList{"3", "11", "12", "13"}));
}

TEST_F(EmployeeListFormTest, ChangeAndDeleteNeedADataRow)
{
    TEmployeeListForm form(nullptr);
    form.setRecordRights({true, true, true});
    form.id->setText(QStringLiteral("99"));
    form.searchButtonClick();
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
    form.updateActionExecute();
    form.deleteActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{QStringLiteral("沒有選擇資料."), QStringLiteral("沒有選擇資料.")}));
}

} // namespace
