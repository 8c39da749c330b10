// The employee editor and what the employee list does with it: permission words from ticks, passwords, the
// number and barcode kept unique, the refusals of a delete and the last manager kept.

#include "catalogue/barcode_form.h"
#include "catalogue/employee_editing.h"
#include "catalogue/employee_form.h"
#include "catalogue_fixture.h"
#include "engine/db_query.h"
#include "shop/employee_rules.h"
#include "shop/password.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/screen_openers.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>
#include <vector>

namespace {

// Default permission word for addStaff; its update word 0x20 is 1<<5, the employee-changes item
// that makeManager ticks. Together they make an employee the last-manager rule counts.
constexpr int4 kManager = 0x81; // permission bits 0 (log in) and 7 (employees)

// Helpers put employees straight into the database and read them back through cursors. They do not
// commit, so each test commits when it needs to.
class EmployeeFormTest : public CatalogueTest
{
protected:
    // An employee who logs in and manages employees (unless words say otherwise).
    static dbReference<Employee> addStaff(int4 id, const QString& barcode = {},
                                          PermissionWords words = {kManager, 0, 0x20, 0})
    {
        // The hash uses "abcd" with a work factor of 1000, far below the kPasswordIterations the
        // form uses. The name is built from the number, so id 3 gives 職員3.
        return insertEmployee({.id = id,
                               .password = hashPassword("abcd", 1000),
                               .barcode = barcode,
                               .name = QStringLiteral("職員%1").arg(id),
                               .permission = words.permission,
                               .addPermission = words.addPermission,
                               .updatePermission = words.updatePermission,
                               .deletePermission = words.deletePermission});
    }
    // Copies the record out of a read cursor positioned at ref. The record must exist, because
    // get() is dereferenced without a check.
    static Employee stored(dbReference<Employee> ref)
    {
        dbCursor<Employee> cursor;
        cursor.at(ref);
        return *cursor.get();
    }
    // select() with no condition counts every Employee row, including rows only marked removed;
    // the delete test relies on that count.
    static int employeeCount()
    {
        dbCursor<Employee> cursor;
        return int(cursor.select());
    }
    static std::string storedPassword(dbReference<Employee> ref) { return stored(ref).password; }
    // item is the row index in the list, and for these lists also the bit it stands for in its
    // word.
    static void tick(QListWidget* list, int item, bool on)
    {
        list->item(item)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    // The password and its confirmation get the same text, so the confirmation check passes. The
    // default "abcd" is four bytes, the shortest length save accepts.
    static void fillNew(TEmployeeForm& form, const QString& number, const QString& password = QStringLiteral("abcd"))
    {
        form.presetNewEmployee(number);
        form.name->setText(QStringLiteral("新人"));
        form.password->setText(password);
        form.verify->setText(password);
    }
    // Ticks the rights to log in and manage employees.
    static void makeManager(TEmployeeForm& form)
    {
        tick(form.permission, 0, true);
        tick(form.permission, 7, true);
        // Item 5 of the update list is bit 0x20. Without it the last-manager rule refuses the
        // store, as the "no employee changes" case shows.
        tick(form.updatePermission, 5, true);
    }
    // The editor of a stored employee, as the list's change shows it.
    static void showStored(TEmployeeForm& form, dbReference<Employee> ref)
    {
        // Setting employee before filling the boxes makes the form edit that stored record. Forms
        // left with a null employee store a new one.
        form.employee = ref;
        form.employeeToForm(stored(ref));
    }
};

// Ticking item i alone must leave the four words summing to exactly 1<<i. For example, item 3
// gives 8, so no item sets a second bit or touches another word.
TEST_F(EmployeeFormTest, EachTickSetsItsOwnBitOfItsWord)
{
    TEmployeeForm form(nullptr);
    const struct
    {
        QListWidget* list;
        int items;
        const char* first;
        const char* last;
    } lists[] = {
        {form.permission, 11, "登入", "銷售簡報"},
        {form.addPermission, 6, "銷售記錄", "員工管理"},
        {form.updatePermission, 7, "銷售記錄", "銷售員工"},
        {form.deletePermission, 6, "銷售記錄", "員工管理"},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.list->objectName().toStdString());
        // ASSERT stops this list on a wrong count, because the item lookups below would run past
        // its end.
        ASSERT_EQ(l.list->count(), l.items);
        EXPECT_EQ(l.list->item(0)->text(), QString::fromUtf8(l.first));
        EXPECT_EQ(l.list->item(l.items - 1)->text(), QString::fromUtf8(l.last));
        for (int i = 0; i < l.items; ++i) {
            tick(l.list, i, true);
            const PermissionWords words = form.tickedWords();
            EXPECT_EQ(words.permission + words.addPermission + words.updatePermission + words.deletePermission, 1 << i)
                << "item " << i;
            tick(l.list, i, false);
        }
    }
    // After every tick has been undone, all four words are zero again.
    EXPECT_EQ(form.tickedWords(), PermissionWords{});
}

TEST_F(EmployeeFormTest, ANewEmployeeMayLogInAndSellOnly)
{
    TEmployeeForm form(nullptr);
    form.presetNewEmployee(QStringLiteral("5"));
    EXPECT_EQ(form.id->text(), QStringLiteral("5"));
    // 0x3 is bits 0 and 1, the log-in and selling items.
    EXPECT_EQ(form.tickedWords(), (PermissionWords{0x3, 0, 0, 0}));
}

TEST_F(EmployeeFormTest, AWordKeepsNoBitWithoutAnItem)
{
    // Bit 0x1000 (bit 12) lies past the longest list, whose 11 items cover bits 0–10. Saving must
    // therefore clear it from every word while keeping the manager bits.
    const dbReference<Employee> ref = addStaff(1, {}, {kManager | 0x1000, 0x1000, 0x20 | 0x1000, 0x1000});
    database.commit();
    TEmployeeForm form(nullptr);
    showStored(form, ref);
    Employee record = stored(ref);
    ScriptedDialogs none;
    ASSERT_TRUE(form.formToEmployee(record));
    EXPECT_EQ(permissionWordsOf(record), (PermissionWords{kManager, 0, 0x20, 0}));
}

TEST_F(EmployeeFormTest, OnlyRightsTheLoggedInEmployeeHoldsCanBeChanged)
{
    // The grantor holds permission 0x83 (bits 0, 1 and 7), add 0x20, update 0x20 and delete 0. The
    // enabled items below must match exactly those bits.
    currentEmployee = addStaff(1, {}, {kManager | 0x2, 0x20, 0x20, 0});
    database.commit();
    TEmployeeForm form(nullptr);
    const auto enabled = [](QListWidget* list) {
        std::vector<int> items;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->flags() & Qt::ItemIsEnabled)
                items.push_back(i);
        return items;
    };
    EXPECT_EQ(enabled(form.permission), (std::vector<int>{0, 1, 7}));
    EXPECT_EQ(enabled(form.addPermission), std::vector<int>{5});
    EXPECT_EQ(enabled(form.updatePermission), std::vector<int>{5});
    EXPECT_TRUE(enabled(form.deletePermission).empty());

    // A right the grantor lacks stays as stored whatever the ticks show.
    const dbReference<Employee> clerk = addStaff(2, {}, {0x1 | 0x100, 0x4, 0, 0x4});
    TEmployeeForm change(nullptr);
    showStored(change, clerk);
    Employee record = stored(clerk);
    ScriptedDialogs none;
    ASSERT_TRUE(change.formToEmployee(record));
    EXPECT_EQ(permissionWordsOf(record), (PermissionWords{0x101, 0x4, 0, 0x4}));

    // With nobody logged in, all six delete items are enabled.
    currentEmployee = {};
    TEmployeeForm anyone(nullptr);
    EXPECT_EQ(enabled(anyone.deletePermission).size(), 6u);
}

TEST_F(EmployeeFormTest, SecretsAreMaskedAndThePasswordBoxesStartEmpty)
{
    const dbReference<Employee> ref = addStaff(1, QStringLiteral("CARD"));
    database.commit();
    TEmployeeForm form(nullptr);
    showStored(form, ref);
    // The password, confirmation and barcode boxes echo masked. The password boxes start empty
    // even though a hash is stored, while the barcode shows its stored text.
    for (QLineEdit* secret : {form.password, form.verify, form.barcode})
        EXPECT_EQ(secret->echoMode(), QLineEdit::Password) << secret->objectName().toStdString();
    EXPECT_TRUE(form.password->text().isEmpty());
    EXPECT_TRUE(form.verify->text().isEmpty());
    EXPECT_EQ(form.barcode->text(), QStringLiteral("CARD"));
}

// Length is counted in bytes: three ASCII letters fail, while two Chinese characters pass as four
// bytes. A leading space before the number is accepted, but a blank number is refused.
TEST_F(EmployeeFormTest, SaveChecksNumberPasswordAndConfirmation)
{
    const struct
    {
        const char* what;
        QString id, password, verify;
        const char* message; // nullptr: closes with OK
    } cases[] = {
        {"blank number", "  ", "abcd", "abcd", "登入ID錯誤"},
        {"three bytes", "1", "abc", "abc", "密碼字串必須四個或以上."},
        {"two Chinese characters are four bytes", "1", "密碼", "密碼", nullptr},
        {"confirmation differs in case", "1", "abcd", "ABCD", "確認密碼錯誤."},
        {"fine", " 7", "abcd", "abcd", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEmployeeForm form(nullptr);
        form.id->setText(c.id);
        form.password->setText(c.password);
        form.verify->setText(c.verify);
        ScriptedDialogs dialogs;
        // An OK answer is scripted only when the one message is expected; otherwise no dialog
        // should appear.
        if (c.message != nullptr)
            dialogs.answer(DialogAnswer::ok);
        form.saveActionExecute();
        EXPECT_EQ(dialogs.askedTexts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
        EXPECT_EQ(form.result(), c.message ? QDialog::Rejected : QDialog::Accepted);
    }
}

TEST_F(EmployeeFormTest, ANewPasswordIsStoredAsAHashThatLogsIn)
{
    TEmployeeForm form(nullptr);
    fillNew(form, QStringLiteral("1"));
    makeManager(form);
    ScriptedDialogs none;
    // An oid of 0 from storeEmployee means the store was refused. The test reads the single stored
    // row and checks that its hash is not the plain text, still logs in, and is not flagged for
    // rehash.
    ASSERT_NE(storeEmployee(form, nullptr).getOid(), 0u);
    database.commit();
    dbCursor<Employee> cursor;
    ASSERT_EQ(cursor.select(), 1u);
    const std::string hash = cursor->password;
    EXPECT_NE(hash, "abcd");
    EXPECT_TRUE(checkPassword("abcd", hash));
    EXPECT_FALSE(needsRehash(hash)); // the current work factor
    EXPECT_EQ(kPasswordIterations, 600000);
}

// There are three separate editors on the same stored employee. Untouched boxes keep the hash; a
// short password is refused; a confirmed new one replaces the hash.
TEST_F(EmployeeFormTest, AChangeKeepsTheHashUnlessAPasswordIsTyped)
{
    const dbReference<Employee> ref = addStaff(1);
    database.commit();
    const std::string before = storedPassword(ref);
    {
        TEmployeeForm form(nullptr);
        showStored(form, ref);
        form.name->setText(QStringLiteral("改名"));
        ScriptedDialogs none;
        form.saveActionExecute();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        ASSERT_NE(storeEmployee(form, nullptr).getOid(), 0u);
        database.commit();
        EXPECT_EQ(storedPassword(ref), before); // byte for byte
    }
    {
        TEmployeeForm form(nullptr);
        showStored(form, ref);
        // The confirmation box is left empty. The length message still comes alone, so length is
        // checked before the confirmation.
        form.password->setText(QStringLiteral("abc"));
        ScriptedDialogs dialogs{DialogAnswer::ok};
        EXPECT_EQ(storeEmployee(form, nullptr).getOid(), 0u);
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("密碼字串必須四個或以上.")});
    }
    {
        TEmployeeForm form(nullptr);
        showStored(form, ref);
        form.password->setText(QStringLiteral("wxyz"));
        form.verify->setText(QStringLiteral("wxyz"));
        ScriptedDialogs none;
        ASSERT_NE(storeEmployee(form, nullptr).getOid(), 0u);
        database.commit();
        EXPECT_NE(storedPassword(ref), before);
        EXPECT_TRUE(checkPassword("wxyz", storedPassword(ref)));
    }
}

// 4294967296 is 2^32, one past what 32 bits hold. A commission of 128 or -129 lies one past each
// end of -128..127.
TEST_F(EmployeeFormTest, NumbersThatAreNoWholeNumberAreRefusedAndNothingIsStored)
{
    const struct
    {
        QString id;
        QString commission;
        const char* message;
    } cases[] = {
        {"x", "0", "登入ID錯誤"},      {"1 2", "0", "登入ID錯誤"},     {"4294967296", "0", "登入ID錯誤"},
        {"1", "128", "利潤佣金錯誤."}, {"1", "-129", "利潤佣金錯誤."}, {"1", "5.5", "利潤佣金錯誤."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString() + " / " + c.commission.toStdString());
        TEmployeeForm form(nullptr);
        fillNew(form, c.id);
        form.commission->setText(c.commission);
        Employee record;
        ScriptedDialogs dialogs{DialogAnswer::ok};
        EXPECT_FALSE(form.formToEmployee(record));
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QString::fromUtf8(c.message)});
        // On refusal the record is left untouched: id still 0 and password empty. No row reaches
        // the database either.
        EXPECT_EQ(record.id, 0);
        EXPECT_STREQ(record.password, "");
    }
    EXPECT_EQ(employeeCount(), 0);
}

// The next number is taken from the highest number, not from the count. With 3, 10 and 4 stored it
// is 11, although only three employees exist.
TEST_F(EmployeeFormTest, TheNextNumberIsTheHighestPlusOne)
{
    EXPECT_EQ(nextEmployeeNumber(), QStringLiteral("1"));
    addStaff(3);
    addStaff(10);
    addStaff(4);
    EXPECT_EQ(nextEmployeeNumber(), QStringLiteral("11"));
}

// Each case rolls back afterwards, so every one starts from employees 3 (barcode A1) and 10. Empty
// barcodes never clash with each other.
TEST_F(EmployeeFormTest, NumberAndBarcodeStayUnique)
{
    const dbReference<Employee> first = addStaff(3, QStringLiteral("A1"));
    addStaff(10);
    database.commit();
    const struct
    {
        const char* what;
        dbReference<Employee> changed; // null: a new employee
        QString id, barcode;
        const char* message; // nullptr: stored
    } cases[] = {
        {"a new number in use", {}, "10", {}, "編號已存在"},
        {"a new barcode in use", {}, "11", "A1", "條碼已存在"},
        {"two empty barcodes", {}, "11", {}, nullptr},
        {"unchanged number and barcode", first, "3", "A1", nullptr},
        {"a changed number in use", first, "10", "A1", "編號已存在"},
        {"the barcode of another", first, "3", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEmployeeForm form(nullptr);
        if (c.changed.getOid() != 0)
            showStored(form, c.changed);
        else
            fillNew(form, nextEmployeeNumber());
        form.id->setText(c.id); // typed
        form.barcode->setText(c.barcode);
        ScriptedDialogs dialogs;
        if (c.message != nullptr)
            dialogs.answer(DialogAnswer::ok);
        EXPECT_EQ(storeEmployee(form, nullptr).getOid() != 0, c.message == nullptr);
        EXPECT_EQ(dialogs.askedTexts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
        database.rollback();
    }
    // A third employee taking the barcode A1 already held by employee 3 is refused on change as
    // well as on adding.
    const dbReference<Employee> other = addStaff(11, QStringLiteral("B2"));
    database.commit();
    TEmployeeForm form(nullptr);
    showStored(form, other);
    form.barcode->setText(QStringLiteral("A1"));
    ScriptedDialogs dialogs{DialogAnswer::ok};
    EXPECT_EQ(storeEmployee(form, nullptr).getOid(), 0u);
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("條碼已存在")});
}

// The seller has a sale, the cashier a cash row, and self is the logged-in employee; those three
// must be kept. The other three have no such tie and are deleted in case order.
TEST_F(EmployeeFormTest, SalesCashTheLoggedInAndTheLastManagerKeepAnEmployee)
{
    const dbReference<Employee> seller = addStaff(1);
    const dbReference<Employee> cashier = addStaff(2);
    const dbReference<Employee> self = addStaff(3);
    const dbReference<Employee> clerk = addStaff(4, {}, {0x3, 0, 0, 0});
    const dbReference<Employee> manager = addStaff(5);
    const dbReference<Employee> removedManager = addStaff(6);
    {
        dbCursor<Employee> gone(dbCursorForUpdate);
        gone.at(removedManager);
        gone->removed = true;
        gone.update();
    }
    insertSale({.number = 1, .employee = seller});
    Cash movement;
    movement.employee = cashier;
    insert(movement);
    currentEmployee = self;
    database.commit();

    const struct
    {
        dbReference<Employee> employee;
        const char* message; // nullptr: deleted
    } cases[] = {
        {seller, "員工有銷售記錄, 不能刪除."},
        {cashier, "員工有現金記錄, 不能刪除."},
        {self, "不能刪除目前登入的員工."},
        {clerk, nullptr},
        {removedManager, nullptr},
        {manager, nullptr}, // seller, cashier and self still manage
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "deleted");
        EXPECT_EQ(employeeDeleteRefusal(c.employee), c.message ? QString::fromUtf8(c.message) : QString());
        if (c.message == nullptr) {
            dbCursor<Employee> gone(dbCursorForUpdate);
            gone.at(c.employee);
            gone.remove();
        }
    }
    EXPECT_EQ(employeeCount(), 3);

    // The last who can log in and manage employees stays while others remain.
    currentEmployee = {};
    const dbReference<Employee> onlyManager = addStaff(7);
    const dbReference<Employee> other = addStaff(8, {}, {0x3, 0, 0, 0});
    for (auto ref : {seller, cashier, self}) {
        dbCursor<Employee> demote(dbCursorForUpdate);
        demote.at(ref);
        demote->permission = 0x1;
        demote.update();
    }
    database.commit();
    EXPECT_EQ(employeeDeleteRefusal(onlyManager), QStringLiteral("最少要有一位員工可以登入及管理員工."));
    EXPECT_EQ(employeeDeleteRefusal(other), QString());
}

// Employee 2 only logs in and sells, so every case would leave no manager. Unticking any one of
// the three needed items, or marking the manager removed, is refused. Each case rolls back, and
// the stored word stays kManager.
TEST_F(EmployeeFormTest, AChangeMayNotTakeAwayTheLastManagersRights)
{
    const dbReference<Employee> manager = addStaff(1);
    addStaff(2, {}, {0x3, 0, 0, 0});
    database.commit();
    const struct
    {
        const char* what;
        int list; // 0: permission, 2: update
        int item;
        bool removed;
    } cases[] = {
        {"no log-in", 0, 0, false},
        {"no employee list", 0, 7, false},
        {"no employee changes", 2, 5, false},
        {"marked removed", -1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEmployeeForm form(nullptr);
        showStored(form, manager);
        if (c.list == 0)
            tick(form.permission, c.item, false);
        else if (c.list == 2)
            tick(form.updatePermission, c.item, false);
        form.removed->setChecked(c.removed);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        EXPECT_EQ(storeEmployee(form, nullptr).getOid(), 0u);
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("最少要有一位員工可以登入及管理員工.")});
        database.rollback();
    }
    EXPECT_EQ(stored(manager).permission, kManager);
}

// In an empty database the preset 0x3 words are refused. After makeManager ticks the needed items,
// the same form is stored.
TEST_F(EmployeeFormTest, TheFirstEmployeeMustBeAManager)
{
    TEmployeeForm form(nullptr);
    fillNew(form, QStringLiteral("1"));
    ScriptedDialogs dialogs{DialogAnswer::ok};
    EXPECT_EQ(storeEmployee(form, nullptr).getOid(), 0u);
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("最少要有一位員工可以登入及管理員工.")});
    makeManager(form);
    EXPECT_NE(storeEmployee(form, nullptr).getOid(), 0u);
}

// The form was never shown a stored record, so its employee is null and the report only explains
// that the employee must be saved first.
TEST_F(EmployeeFormTest, TheSalesReportNeedsAStoredEmployee)
{
    TEmployeeForm form(nullptr);
    ScriptedDialogs dialogs{DialogAnswer::ok};
    form.productButtonClick();
    EXPECT_EQ(dialogs.askedTexts(),
              QStringList{QStringLiteral("加入員工時無法使用這功能, 請儲存, 然後 [更改] 員工, 才可以使用這功能.")});
}

// "員工銷售報表" hands the stored employee to the report opener; without that opener the button is off.
TEST_F(EmployeeFormTest, TheSalesReportOpensOnTheStoredEmployee)
{
    const dbReference<Employee> ref = addStaff(1);
    database.commit();
    {
        // With no ScreenOpeners installed the button is disabled.
        TEmployeeForm form(nullptr);
        EXPECT_FALSE(form.productButton->isEnabled());
    }
    std::vector<dbReference<Employee>> opened;
    ScreenOpeners openers;
    openers.employeeSalesReport = [&opened](QWidget*, dbReference<Employee> employee) { opened.push_back(employee); };
    ScreenOpenersScope scope(openers);
    // The opener gets the stored reference even while the name box holds unsaved text.
    TEmployeeForm form(nullptr);
    showStored(form, ref);
    form.name->setText(QStringLiteral("未儲存的名字"));
    EXPECT_TRUE(form.productButton->isEnabled());
    ScriptedDialogs none;
    form.productButtonClick();
    EXPECT_EQ(opened, std::vector<dbReference<Employee>>{ref});
}

// The card's first line is the registered name from Config. The number, name and barcode come from
// the typed boxes, and nothing is stored. Rejecting the label form closes it so the script can
// finish.
TEST_F(EmployeeFormTest, F11PrintsTheLoginCardFromTheTypedBoxes)
{
    Config config;
    config.regName = "Zorvo";
    insert(config);
    database.commit();
    TEmployeeForm form(nullptr);
    form.id->setText(QStringLiteral("7"));
    form.name->setText(QStringLiteral("陳大文"));
    form.barcode->setText(QStringLiteral("E007"));
    ModalScript script = onNextModal<TBarCodeForm>(&form, [](TBarCodeForm& labels) {
        EXPECT_EQ(labels.strings[0]->text(), QStringLiteral("Zorvo"));
        EXPECT_EQ(labels.strings[1]->text(), QStringLiteral("員工編號: 7"));
        EXPECT_EQ(labels.strings[2]->text(), QStringLiteral("員工名稱: 陳大文"));
        EXPECT_EQ(labels.barcodeText->text(), QStringLiteral("E007"));
        labels.reject();
    });
    form.printAction->trigger();
    EXPECT_TRUE(script.ran());
}

} // namespace
