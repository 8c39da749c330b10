/*
 * Tests the employee list form against a catalogue seeded with four employees. The tests cover
 * searching by number and name, the opening grid, picking a row by double click or Enter, and the
 * add, change and delete actions that go through the employee editor. Each test builds a
 * TEmployeeListForm and drives it through its widgets, actions or public handlers. Modal questions
 * are answered with ScriptedDialogs, and editors are filled by onNextModal scripts. Checks read
 * the grid's number column or the stored records. A rollback after a form action shows that the
 * form had already committed its own change.
 */
#include "catalogue/employee_form.h"
#include "catalogue/employee_list_form.h"
#include "catalogue_fixture.h"
#include "engine/db_cursor.h"
#include "shop/permissions.h"
#include "shop/zorvo_cursor.h"
#include "support/list_driver.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

class EmployeeListFormTest : public CatalogueTest
{
protected:
    // Numbers 3, 10, 11 and 12 are chosen so that the search cases can tell them apart. The names
    // hold a quote, a percent sign and a character the search cases call a backslash trail byte,
    // so matching must treat them as plain text. The commit makes the rows visible to the form's
    // own cursors.
    void SetUp() override
    {
        CatalogueTest::SetUp();
        addEmployee(3, QStringLiteral("陳大文"));
        addEmployee(10, QStringLiteral("O'Neil"));
        addEmployee(11, QStringLiteral("50% Lee"));
        addEmployee(12, QStringLiteral("許志明"));
        database.commit();
    }

    // Column 1 of the grid holds the employee numbers, one entry per data row, in the grid's
    // order.
    static QStringList numbers(const TEmployeeListForm& form) { return column(*form.grid, 1); }
};

// One search: the text typed into the number and name boxes and the numbers the grid must then
// list.
struct SearchCase
{
    const char* what;
    QString id;
    QString name;
    QStringList numbers;
};

TEST_F(EmployeeListFormTest, SearchesByNumberAndName)
{
    // The cases show these rules. A number with blanks is trimmed, and letters or a condition in
    // the number find nothing rather than everyone. Number and name must both match, so "10" with
    // "陳" is empty. A name matches by part ("大" finds 陳大文), while a quote or a percent sign is
    // matched as itself: "%" finds only 11, not everyone.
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
    // One form serves every case, so each search must replace the grid left by the case before it.
    TEmployeeListForm form(nullptr);
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both boxes are set on every pass so that text from an earlier case never carries over.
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
    // The grid has four columns. Column 0 is kept one pixel wide, and row 1 is the first data row.
    EXPECT_EQ(form.grid->colCount(), 4);
    EXPECT_EQ(numbers(form), (QStringList{"3", "10", "11", "12"}));
    EXPECT_EQ(form.grid->cell(2, 1), QStringLiteral("陳大文"));
    EXPECT_EQ(form.grid->colWidth(0), 1);
}

TEST_F(EmployeeListFormTest, PicksByDoubleClickAndByEnter)
{
    ScriptedDialogs dialogs;
    // Both ways of picking are run on the same data and must choose the same employee.
    for (bool byEnter : {false, true}) {
        SCOPED_TRACE(byEnter ? "Enter" : "double click");
        // A new form is needed for each way because accepting the dialog ends it.
        TEmployeeListForm form(nullptr);
        // Hiding the action panel puts the form in pick mode, where choosing a row accepts the
        // dialog.
        form.actionPanel->hide();
        form.show();
        // Keys and mouse clicks only reach a window that is on screen, so the test waits for it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
        if (byEnter) {
            // Row 4 is the fourth data row, employee 12; the double click below hits column 2 of
            // the same row.
            form.grid->setSelectedRow(4);
            QTest::keyClick(view(*form.grid), Qt::Key_Return);
        } else {
            doubleClick(*form.grid, 2, 4);
        }
        EXPECT_EQ(form.result(), QDialog::Accepted);
        zorvoCursor<Employee> employee;
        // pickedId reads the record reference of the chosen row from the grid. The cursor then
        // loads that record to confirm its number.
        ASSERT_NE(employee.at(dbReference<Employee>(pickedId(*form.grid))), nullptr);
        EXPECT_EQ(employee->id, 12);
    }
}

// Enter in the number box runs the search, and the form stays open instead of accepting a row.
TEST_F(EmployeeListFormTest, EnterInTheSearchBoxSearchesWithoutPicking)
{
    ScriptedDialogs dialogs;
    TEmployeeListForm form(nullptr);
    form.actionPanel->hide();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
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
    // Rights are given in the order add, change, delete.
    form.setRecordRights({true, true, true});
    {
        // The editor proposes 13, one above the highest stored number 12, and its save commits the
        // new employee.
        auto script = onNextModal<TEmployeeForm>(&form, [](TEmployeeForm& editor) {
            EXPECT_EQ(editor.id->text(), QStringLiteral("13"));
            editor.name->setText(QStringLiteral("新人"));
            editor.password->setText(QStringLiteral("abcd"));
            editor.verify->setText(QStringLiteral("abcd"));
            editor.saveActionExecute();
        });
        // No answers are scripted, because adding asks no question.
        ScriptedDialogs none;
        form.insertAction->trigger();
    }
    EXPECT_EQ(numbers(form), (QStringList{"3", "10", "11", "12", "13"}));
    database.rollback(); // the insert was committed
    EXPECT_EQ(column(*form.grid, 2).last(), QStringLiteral("新人"));

    // Row 2 is employee 10.
    form.grid->setSelectedRow(2);
    {
        // Changing 10 to the existing number 3 is refused with a message. The editor then opens
        // again holding the typed "3", and the second script moves it to 20.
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
        // The single OK answers the message about the duplicate number.
        ScriptedDialogs dialogs{DialogAnswer::ok};
        form.updateAction->trigger();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("編號已存在")});
    }
    // The changed employee keeps its row position, so 20 shows second.
    EXPECT_EQ(numbers(form), (QStringList{"3", "20", "11", "12", "13"}));

    form.grid->setSelectedRow(2);
    {
        ScriptedDialogs dialogs{DialogAnswer::yes};
        form.deleteAction->trigger();
        // The delete question quotes the number shown in the chosen row.
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("刪除員工編號 '20' 嗎?")});
    }
    EXPECT_EQ(numbers(form), (QStringList{"3", "11", "12", "13"}));

    // Without rights, neither the action nor the handler opens an editor. No dialogs are scripted,
    // so nothing may be asked.
    form.setRecordRights({false, false, false});
    form.insertAction->trigger();
    form.updateActionExecute();
    form.setRecordRights({true, true, true});
    // With rights back but the panel hidden, the form is in pick mode and insert and delete still
    // do nothing.
    form.actionPanel->hide();
    form.insertActionExecute();
    form.deleteActionExecute();
    EXPECT_EQ(numbers(form), (QStringList{"3", "11", "12", "13"}));
}

// A deputy holding only the rights to log in and manage employees may change and delete itself, its equals and those
// with fewer rights, but not the owner: neither the password, the login barcode, the removed mark nor the record
// itself. The refusal comes before the editor or the question. With nobody logged in nothing is refused.
TEST_F(EmployeeListFormTest, OnlyEmployeesWithinTheLoggedInOnesRightsMayBeChangedOrDeleted)
{
    // Target values index the targets array built in each case, so their order must match it.
    enum class Target { owner, equal, self, clerk, seller };
    enum class Change { password, barcode, removed, remove };
    const struct
    {
        const char* what;
        bool deputyLoggedIn; // else nobody
        Target target;
        Change change;
        // A refused case expects the refusal message and an unchanged record. Any other case
        // expects the change to be stored.
        bool refused;
    } cases[] = {
        {"owner's password", true, Target::owner, Change::password, true},
        {"owner's barcode", true, Target::owner, Change::barcode, true},
        {"owner removed", true, Target::owner, Change::removed, true},
        {"owner deleted", true, Target::owner, Change::remove, true},
        {"equal's password", true, Target::equal, Change::password, false},
        {"equal's barcode", true, Target::equal, Change::barcode, false},
        {"equal removed", true, Target::equal, Change::removed, false},
        {"equal deleted", true, Target::equal, Change::remove, false},
        {"own password", true, Target::self, Change::password, false},
        {"one logging in only, deleted", true, Target::clerk, Change::remove, false},
        {"a seller (a right the deputy lacks), deleted", true, Target::seller, Change::remove, true},
        {"first run: owner's password", false, Target::owner, Change::password, false},
    };
    const PermissionWords deputyWords{0x81, 0x20, 0x20, 0x20}; // log in, employees; add, change, delete them
    // Each case inserts all five employees afresh, runs one change, then removes them again, so
    // cases cannot affect one another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The owner is number 1. Every bit of the deputy's rights words is also set in the owner's
        // words, and the owner has more.
        const dbReference<Employee> owner = insertEmployee({.id = 1,
                                                            .password = "owner-hash",
                                                            .barcode = QStringLiteral("OWNER"),
                                                            .name = QStringLiteral("老闆"),
                                                            .permission = 0x7ff,
                                                            .addPermission = 0x3f,
                                                            .updatePermission = 0x7f,
                                                            .deletePermission = 0x3f});
        const auto staff = [&](int4 id, const QString& barcode, PermissionWords words) {
            return insertEmployee({.id = id,
                                   .password = "staff-hash",
                                   .barcode = barcode,
                                   .name = QStringLiteral("職員"),
                                   .permission = words.permission,
                                   .addPermission = words.addPermission,
                                   .updatePermission = words.updatePermission,
                                   .deletePermission = words.deletePermission});
        };
        // The equal holds exactly the deputy's words. The clerk holds only bit 0x1. The seller
        // also holds 0x2, which the deputy's 0x81 lacks.
        const dbReference<Employee> deputy = staff(2, QStringLiteral("DEPUTY"), deputyWords);
        const dbReference<Employee> equal = staff(4, QStringLiteral("EQUAL"), deputyWords);
        const dbReference<Employee> clerk = staff(5, QStringLiteral("CLERK"), {0x1, 0, 0, 0});
        const dbReference<Employee> seller = staff(6, QStringLiteral("SELLER"), {0x3, 0, 0, 0});
        // currentEmployee is whoever is logged in. The empty reference means nobody, and the
        // first-run case expects no refusal then.
        currentEmployee = c.deputyLoggedIn ? deputy : dbReference<Employee>();
        database.commit();
        const dbReference<Employee> targets[] = {owner, equal, deputy, clerk, seller}; // in Target's order
        const dbReference<Employee> target = targets[int(c.target)];
        // The target is copied out before the form runs, so its old password, barcode and number
        // can still be compared afterwards.
        Employee before;
        {
            dbCursor<Employee> cursor;
            before = *cursor.at(target);
        }
        const std::string passwordBefore = before.password;
        const std::string barcodeBefore = before.barcode;

        TEmployeeListForm form(nullptr);
        form.setRecordRights({true, true, true});
        // The row is found by the record's object id rather than by its position.
        ASSERT_TRUE(selectRecordRow(*form.grid, target.getOid()));
        QStringList asked;
        if (c.change == Change::remove) {
            // A refused delete shows only the refusal, answered with OK. An allowed one asks and
            // is answered yes.
            ScriptedDialogs dialogs{c.refused ? DialogAnswer::ok : DialogAnswer::yes};
            form.deleteAction->trigger();
            asked = dialogs.askedTexts();
        } else {
            std::optional<ModalScript> editor; // a refused change opens no editor: an unscripted one fails
            if (!c.refused)
                editor.emplace(onNextModal<TEmployeeForm>(&form, [&](TEmployeeForm& edit) {
                    if (c.change == Change::password) {
                        edit.password->setText(QStringLiteral("wxyz"));
                        edit.verify->setText(QStringLiteral("wxyz"));
                    } else if (c.change == Change::barcode) {
                        edit.barcode->setText(QStringLiteral("NEW"));
                    } else {
                        edit.removed->setChecked(true);
                    }
                    edit.saveActionExecute();
                }));
            ScriptedDialogs dialogs;
            // The only dialog in a refused change is the refusal message.
            if (c.refused)
                dialogs.answer(DialogAnswer::ok);
            form.updateAction->trigger();
            asked = dialogs.askedTexts();
        }
        // Whatever the form committed survives this rollback, and anything it left uncommitted is
        // dropped.
        database.rollback();

        zorvoCursor<Employee> after;
        const Employee* stored = after.at(target);
        if (c.refused) {
            EXPECT_EQ(asked, QStringList{c.change == Change::remove ? QStringLiteral("權限不足, 不能刪除這員工.")
                                                                    : QStringLiteral("權限不足, 不能更改這員工.")});
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(std::string(stored->password), passwordBefore);
            EXPECT_EQ(std::string(stored->barcode), barcodeBefore);
            EXPECT_FALSE(stored->removed);
        } else if (c.change == Change::remove) {
            EXPECT_EQ(asked, QStringList{QStringLiteral("刪除員工編號 '%1' 嗎?").arg(before.id)});
            EXPECT_EQ(stored, nullptr);
        } else {
            EXPECT_TRUE(asked.isEmpty());
            ASSERT_NE(stored, nullptr);
            // The password is only checked for having changed, because the stored value is not the
            // typed text.
            EXPECT_EQ(std::string(stored->password) != passwordBefore, c.change == Change::password);
            EXPECT_EQ(std::string(stored->barcode), c.change == Change::barcode ? "NEW" : barcodeBefore);
            EXPECT_EQ(stored->removed, c.change == Change::removed);
        }

        // The next case starts from the same four employees.
        currentEmployee = {};
        // All five references are removed if still present, and the commit leaves the next case a
        // clean table.
        for (const dbReference<Employee> ref : targets) {
            zorvoCursor<Employee> gone(dbCursorForUpdate);
            if (gone.at(ref) != nullptr)
                gone.remove();
        }
        database.commit();
    }
}

// A search for 99 leaves no data rows, so change and delete each show the no-selection message
// instead of opening anything.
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
