/*
 * Tests TCustomerForm, the customer editor. It covers how formToCustomer checks the boxes and
 * copies them into a Customer record, how customerToForm shows a stored one, and how choosing a
 * category proposes a code, discount and expiry date. It also covers how a category is deleted,
 * and how the mail, website and product-report buttons go through the desktop and screen-opener
 * scopes that a test can replace. The fixture stores two categories and fixes the clock, so dates
 * derived from "now" compare exactly. ScriptedDialogs answers and records the message boxes.
 */
#include "catalogue/customer_form.h"
#include "catalogue_fixture.h"
#include "engine/db_query.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "shop/date_text.h"
#include "support/scripted_dialogs.h"
#include "ui/screen_openers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class CustomerFormTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // The categories are 會員 (M, count 12, discount 10, 365 days) and 普通 (N, count 1, no
        // discount, no expiry). Their references are kept for comparing with records.
        members = addCustomerCategory(QStringLiteral("會員"), "M", 12, 10, 365);
        others = addCustomerCategory(QStringLiteral("普通"), "N", 1, 0, 0);
        database.commit();
    }

    static void fillRequired(TCustomerForm& form)
    {
        // Index 1 is 普通, since the box lists 會員 first. Category, name and code are what
        // formToCustomer needs before it accepts.
        form.category->setCurrentIndex(1);
        form.name->setText(QStringLiteral("陳大文"));
        form.id->setText(QStringLiteral("N1"));
    }

    FixedClock clock{QDateTime(QDate(2026, 3, 1), QTime(10, 30))};
    // Declared after the clock it refers to, since members are built in declaration order. The
    // fixed time lasts for the whole test.
    ClockScope clockScope{clock};
    dbReference<CustomerCategory> members;
    dbReference<CustomerCategory> others;
};

struct RefusalCase
{
    const char* what;
    // A position of -1 means no category is chosen. The message only has to be contained in the
    // text shown.
    int category;
    QString name;
    QString id;
    QString message;
};

TEST_F(CustomerFormTest, RefusesInOrderAndLeavesTheRecordAlone)
{
    // The first case, with everything empty, shows the category message, so the category is
    // checked first. With the name and code both empty, the name message comes before the code
    // message. The last case expects the offending character itself in the message.
    const RefusalCase cases[] = {
        {"no category first", -1, {}, {}, "類別錯誤"},
        {"no category, the rest fine", -1, "陳", "N1", "類別錯誤"},
        {"no name", 0, {}, {}, "名稱錯誤"},
        {"a name of blanks", 0, "   ", "N1", "名稱錯誤"},
        {"no code", 0, "陳", {}, "客戶錯誤"},
        {"a code of blanks", 0, "陳", "  ", "客戶錯誤"},
        {"a character Big5 lacks", 0, "陳😀", "N1", "😀"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        TCustomerForm form(nullptr);
        form.category->setCurrentIndex(c.category);
        form.name->setText(c.name);
        form.id->setText(c.id);
        Customer record;
        // Keeps the record's name pointer to show that a refusal leaves the record as it was.
        const char* untouched = record.name;
        EXPECT_FALSE(form.formToCustomer(record));
        // Exactly one message per case: checking stops at the first fault.
        ASSERT_EQ(dialogs.asked().size(), 1u);
        EXPECT_TRUE(dialogs.askedTexts()[0].contains(c.message)) << dialogs.askedTexts()[0].toStdString();
        EXPECT_EQ(record.name, untouched);
        EXPECT_EQ(record.category.getOid(), 0u);
    }
}

TEST_F(CustomerFormTest, FillsEveryFieldAsTyped)
{
    ScriptedDialogs dialogs;
    TCustomerForm form(nullptr);
    fillRequired(form);
    // Leading blanks survive when the text is not all blanks.
    form.name->setText(QStringLiteral("  陳大文")); // leading blanks kept
    form.id->setText(QStringLiteral(" N1"));
    form.address1->setText(QStringLiteral("許家村 1 號")); // a trail byte that is a backslash
    form.address2->setText(QStringLiteral("2"));
    form.address3->setText(QStringLiteral("3"));
    form.address4->setText(QStringLiteral("4"));
    form.person->setText(QStringLiteral("陳太"));
    form.telephone->setText(QStringLiteral("2345"));
    form.fax->setText(QStringLiteral("6789"));
    form.email->setText(QStringLiteral("chan@example.com"));
    form.website->setText(QStringLiteral("http://example.com"));
    // A quote and a percent sign are stored as typed.
    form.remark->setPlainText(QStringLiteral("it's 100%"));
    form.mark->setText(QStringLiteral("1234.5"));
    form.removed->setChecked(true);
    form.expireDate->setDateTime(QDateTime(QDate(2027, 1, 2), QTime(8, 0)));

    Customer record;
    ASSERT_TRUE(form.formToCustomer(record));
    EXPECT_EQ(record.category, others);
    const std::pair<const char*, QString> texts[] = {{record.name, "  陳大文"},
                                                     {record.id, " N1"},
                                                     {record.address1, "許家村 1 號"},
                                                     {record.address2, "2"},
                                                     {record.address3, "3"},
                                                     {record.address4, "4"},
                                                     {record.person, "陳太"},
                                                     {record.telephone, "2345"},
                                                     {record.fax, "6789"},
                                                     {record.email, "chan@example.com"},
                                                     {record.website, "http://example.com"},
                                                     {record.remark, "it's 100%"}};
    // Each stored field holds Big5 bytes, so it is compared with the Big5 bytes of the typed text.
    for (const auto& [stored, typed] : texts)
        EXPECT_EQ(std::string(stored), big5(typed)) << typed.toStdString();
    EXPECT_DOUBLE_EQ(record.mark, 1234.5);
    EXPECT_TRUE(record.removed);
    // Compared through toDbDateTime, the conversion the stored field uses.
    EXPECT_EQ(record.expireDate.getTime(), toDbDateTime(QDateTime(QDate(2027, 1, 2), QTime(8, 0))).getTime());

    // The caller inserts it; the texts in the form's arena are still there.
    insert(record);
    database.commit();
    zorvoCursor<Customer> stored;
    // The query names the code with its leading blank, matching the text stored.
    ASSERT_EQ(stored.select("id=' N1'"), 1u);
    EXPECT_EQ(std::string(stored->address1), big5(QStringLiteral("許家村 1 號")));
}

TEST_F(CustomerFormTest, AMarkThatIsNoNumberIsRefusedBeforeAnythingIsFilled)
{
    ScriptedDialogs dialogs{DialogAnswer::ok};
    TCustomerForm form(nullptr);
    fillRequired(form);
    form.mark->setText(QStringLiteral("12a"));
    Customer record;
    // The mark is refused before anything is copied: the category stays unset and the id stays
    // empty.
    EXPECT_FALSE(form.formToCustomer(record));
    EXPECT_EQ(dialogs.askedTexts(), QStringList{"總值分錯誤."});
    EXPECT_EQ(record.category.getOid(), 0u);
    EXPECT_STREQ(record.id, "");
}

TEST_F(CustomerFormTest, ANewFormHasNoCategoryChosen)
{
    TCustomerForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("客戶表格"));
    EXPECT_EQ(form.category->count(), 2);
    EXPECT_EQ(form.category->currentIndex(), -1);
    EXPECT_EQ(form.id->text(), QString());
    EXPECT_EQ(form.discount->text(), QStringLiteral("0"));
    EXPECT_EQ(form.website->text(), QStringLiteral("http://"));
    EXPECT_EQ(form.mark->text(), QStringLiteral("0"));
    // The default date is a constant, not the fixed clock's time.
    EXPECT_EQ(form.expireDate->date(), QDate(2003, 7, 21));
}

TEST_F(CustomerFormTest, ChoosingACategoryProposesTheCodeOfANewCustomer)
{
    TCustomerForm form(nullptr);
    form.category->setCurrentIndex(0);
    form.categoryChange();
    // "M" plus count 12 gives "M12". The 365 days show the expiry panel and set the date to now
    // plus 365 days.
    EXPECT_EQ(form.id->text(), QStringLiteral("M12"));
    EXPECT_EQ(form.discount->text(), QStringLiteral("10"));
    EXPECT_FALSE(form.expire->isHidden());
    EXPECT_EQ(form.expireDate->dateTime(), clock.now().addDays(365));

    form.id->setText(QStringLiteral("MY"));
    form.category->setCurrentIndex(1);
    form.categoryChange();
    // A customer not yet stored has its code replaced by the new proposal. With 0 days, the panel
    // hides and the date is now.
    EXPECT_EQ(form.id->text(), QStringLiteral("N1")); // what was typed is replaced
    EXPECT_TRUE(form.expire->isHidden());
    EXPECT_EQ(form.expireDate->dateTime(), clock.now());
}

TEST_F(CustomerFormTest, AStoredCustomerIsShownAndKeepsItsCode)
{
    const dbReference<Customer> stored =
        addCustomer(QStringLiteral("M7"), QStringLiteral("陳大文"), QStringLiteral("2345"), members, 88.125);
    database.commit();
    TCustomerForm form(nullptr);
    form.customerToForm(stored);
    EXPECT_EQ(form.customer, stored);
    EXPECT_EQ(form.category->currentIndex(), 0);
    EXPECT_EQ(form.discount->text(), QStringLiteral("10"));
    EXPECT_EQ(form.id->text(), QStringLiteral("M7"));
    EXPECT_EQ(form.name->text(), QStringLiteral("陳大文"));
    // 88.125 is shown at two decimals as "88.13".
    EXPECT_EQ(form.mark->text(), QStringLiteral("88.13"));
    EXPECT_EQ(form.website->text(), QString()); // stored empty: not "http://"

    form.category->setCurrentIndex(1);
    form.categoryChange();
    // A stored customer keeps its code when the category changes, while the discount still follows
    // the category.
    EXPECT_EQ(form.id->text(), QStringLiteral("M7"));
    EXPECT_EQ(form.discount->text(), QStringLiteral("0"));
}

TEST_F(CustomerFormTest, ACategoryInUseIsNotDeleted)
{
    const dbReference<Customer> stored = addCustomer(QStringLiteral("M7"), QStringLiteral("陳"), {}, members);
    database.commit();
    // The answers are yes to the first confirmation, ok to the refusal, and yes to the second
    // confirmation.
    ScriptedDialogs dialogs{DialogAnswer::yes, DialogAnswer::ok, DialogAnswer::yes};
    TCustomerForm form(nullptr);
    form.customerToForm(stored);
    // 會員 is used by the stored customer, so the confirmation is followed by a refusal and nothing
    // changes.
    form.deleteCatClick();
    EXPECT_EQ(dialogs.askedTexts(), (QStringList{"刪除這個類別?", "還有客戶使用這類別, 不能刪除."}));
    EXPECT_FALSE(form.categoriesChanged);
    EXPECT_EQ(form.category->count(), 2);

    form.category->setCurrentIndex(1);
    // 普通 has no customers, so it leaves the box and the choice moves to the remaining entry at 0.
    form.deleteCatClick();
    EXPECT_TRUE(form.categoriesChanged);
    EXPECT_EQ(form.category->count(), 1);
    EXPECT_EQ(form.category->currentIndex(), 0);
    database.rollback(); // not committed by the form: the caller's rollback brings it back
    zorvoCursor<CustomerCategory> categories;
    EXPECT_EQ(categories.select(), 2u);
}

TEST_F(CustomerFormTest, MailAndWebsiteOpenThroughTheDesktop)
{
    RecordingDesktop desktop;
    DesktopScope scope(desktop);
    TCustomerForm form(nullptr);
    // With no ScriptedDialogs in this scope, the default and a blank address open nothing and show
    // no message.
    form.websiteButtonClick(); // still "http://"
    form.mailButtonClick();    // blank
    EXPECT_TRUE(desktop.opened().empty());
    {
        ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok};
        // An address with a query part and a website with a file scheme are each refused with a
        // message.
        form.email->setText(QStringLiteral("a@b?attach=/x"));
        form.mailButtonClick();
        form.website->setText(QStringLiteral("file:///etc/passwd"));
        form.websiteButtonClick();
        EXPECT_EQ(dialogs.askedTexts(), (QStringList{QStringLiteral("電郵地址錯誤."), QStringLiteral("網址錯誤.")}));
        EXPECT_TRUE(desktop.opened().empty());
    }
    form.email->setText(QStringLiteral("chan@example.com"));
    form.mailButtonClick();
    form.website->setText(QStringLiteral("www.example.com/shop"));
    form.websiteButtonClick();
    ASSERT_EQ(desktop.opened().size(), 2u);
    EXPECT_EQ(desktop.opened()[0].toString(), QStringLiteral("mailto:chan@example.com"));
    EXPECT_EQ(desktop.opened()[1].toString(), QStringLiteral("http://www.example.com/shop"));
}

TEST_F(CustomerFormTest, SaveAndCancelCloseTheForm)
{
    TCustomerForm form(nullptr);
    form.show();
    // An empty form is still accepted, so this save does not refuse on missing fields.
    form.saveActionExecute();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    form.show();
    form.cancelActionExecute();
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

} // namespace

namespace {

TEST_F(CustomerFormTest, EnterMovesToTheNextControl)
{
    TCustomerForm form(nullptr);
    form.show();
    // Key focus needs a shown window; the wait allows up to 60000 ms.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
    form.name->setFocus();
    QTest::keyClick(form.name, Qt::Key_Return);
    EXPECT_TRUE(form.address1->hasFocus());
    QTest::keyClicks(form.address1, "a");
    QTest::keyClick(form.address1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(form.address2->hasFocus());
    EXPECT_TRUE(form.isVisible()); // Enter never closes the form
    // The code box turns typed lowercase into uppercase.
    QTest::keyClicks(form.id, "m7");
    EXPECT_EQ(form.id->text(), QStringLiteral("M7"));
}

} // namespace

namespace {

// "客戶貨品報表" reports on the stored customer being edited; a customer not yet stored has no sales to show, and
// without the report screen in the build the button stays disabled.
TEST_F(CustomerFormTest, TheProductReportOpensOnTheStoredCustomerOnly)
{
    {
        TCustomerForm form(nullptr);
        EXPECT_FALSE(form.productButton->isEnabled());
    }
    std::vector<dbReference<Customer>> opened;
    ScreenOpeners openers;
    // Records the customer instead of opening a report screen.
    openers.customerProductReport = [&opened](QWidget*, dbReference<Customer> customer) { opened.push_back(customer); };
    ScreenOpenersScope scope(openers);
    const dbReference<Customer> stored = addCustomer(QStringLiteral("M7"), QStringLiteral("陳"), {}, members);
    database.commit();
    TCustomerForm fresh(nullptr);
    // Once an opener is installed, the button is enabled even before any customer is shown.
    EXPECT_TRUE(fresh.productButton->isEnabled());
    fresh.id->setText(QStringLiteral("M7")); // typed, but not the customer being edited
    fresh.productButtonClick();
    EXPECT_TRUE(opened.empty());
    TCustomerForm shown(nullptr);
    // customerToForm sets the edited customer, which is the one the button reports on.
    shown.customerToForm(stored);
    shown.productButtonClick();
    EXPECT_EQ(opened, std::vector<dbReference<Customer>>{stored});
}

} // namespace
