// Sales rung up at the counter through the shown screen: typed keys, Enter and the function keys, the focus where
// the cashier's next key lands, and the totals, change and stock that follow.
#include "platform/clock.h"
#include "platform/print_output.h"
#include "sale_screen_fixture.h"
#include "sales/receipt_output.h"
#include "sales/si_form.h"
#include "support/modal_script.h"
#include "support/pdf_text.h"
#include "support/qt_print.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "support/window_focus.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Builds a QString from a UTF-16 literal and its length, so the tables can hold Chinese text
// directly.
QString operator""_q(const char16_t* s, std::size_t n)
{
    return QString::fromUtf16(s, qsizetype(n));
}

class SOCounterTest : public SaleScreenTest
{
protected:
    void SetUp() override
    {
        SaleScreenTest::SetUp();
        // R01's stock is 20.5, which the stock-limit case relies on: 20.2 sold leaves 0.30, and
        // the last 0.3 is still allowed. The S products' three-decimal prices show as rows of two
        // decimals. The member category gives 10 % off.
        tea = addProduct({u"T01"_q, u"111"_q, u"茶葉"_q, u"包"_q, 19.90f, 0, 100, 10, {}});
        addProduct({u"S01"_q, u"201"_q, u"螺絲"_q, u"粒"_q, 0.875f, 0, 100, 0.5, {}});
        addProduct({u"S02"_q, u"202"_q, u"螺母"_q, u"粒"_q, 0.291f, 0, 100, 0.1, {}});
        addProduct({u"S03"_q, u"203"_q, u"墊片"_q, u"粒"_q, 1.156f, 0, 100, 0.5, {}});
        addProduct({u"R01"_q, u"301"_q, u"米"_q, u"斤"_q, 20.00f, 0, 20.5, 15, {}});
        addProduct({u"B01"_q, u"401"_q, u"飯盒"_q, u"個"_q, 120.00f, 0, 10, 80, {}});
        CustomerSpec member;
        member.code = u"M01"_q;
        member.name = u"會員甲"_q;
        member.category = addCustomerCategory(u"會員"_q, 10, 0);
        addCustomer(member);
        database.commit();
    }

    dbReference<Product> tea;
};

// The cashier's hands: every key goes where the focus is, as on the counter.
struct Counter
{
    TSOForm& form;

    // Keys land where the focus is once the window the last dialog left is active again; keys typed while no
    // control has the focus go nowhere, as on the counter.
    static QWidget* focused()
    {
        // The wait's result is ignored: after two seconds with nothing focused, null comes back
        // and type and key drop the keys.
        static_cast<void>(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 2000));
        return QApplication::focusWidget();
    }
    static void type(const QString& text)
    {
        if (QWidget* widget = focused())
            QTest::keyClicks(widget, text);
    }
    static void key(Qt::Key key)
    {
        if (QWidget* widget = focused())
            QTest::keyClick(widget, key);
    }
    void enterIn(QLineEdit* edit, const QString& text) const
    {
        edit->setFocus();
        // Selecting everything first makes the typed text replace what the field held.
        edit->selectAll();
        type(text);
        key(Qt::Key_Return);
    }
    // Types the barcode where the focus is and presses Enter; the quantity first when it is not 1.
    void scan(const QString& barcode, const QString& quantity = QStringLiteral("1")) const
    {
        if (quantity != QStringLiteral("1")) {
            // Enter in the quantity moves the focus away, so the barcode gets it back before the
            // scan.
            enterIn(controls(form).quantity, quantity);
            controls(form).barcode->setFocus();
        }
        type(barcode);
        key(Qt::Key_Return);
    }
    // "改" on row: the line dialog takes the price and quantity, and Enter on its focused 確定 closes it.
    void change(int row, const QString& price, const QString& quantity) const
    {
        controls(form).itemList->setSelectedRow(row);
        // The script is registered before the click, because 改 opens the line dialog modally and
        // the click returns only after the script closes it.
        auto dialog = onNextModal<TSIForm>(&form, [&](TSIForm& shown) {
            shown.price->setText(price);
            shown.quantity->setText(quantity);
            shown.BitBtn2->setFocus();
            QTest::keyClick(shown.BitBtn2, Qt::Key_Return);
        });
        QTest::mouseClick(controls(form).updateItemButton, Qt::LeftButton);
    }
    // "減" on row, answered yes.
    void remove(int row) const
    {
        controls(form).itemList->setSelectedRow(row);
        // The yes answers the removal's confirmation; it lives until the click has returned.
        ScriptedDialogs yes{DialogAnswer::yes};
        QTest::mouseClick(controls(form).deleteItemButton, Qt::LeftButton);
    }
};

struct CounterCase
{
    const char* what;
    std::function<void(const Counter&)> script;
    // The number of sale lines, compared with the grid's rows less the header row.
    int lines;
    const char16_t* orgAmount;
    const char16_t* totalAmount;
    const char16_t* receive;
    const char16_t* change;
    const char16_t* lastCharged; // column 7 of the last row
};

const CounterCase kCounterCases[] = {
    {"19.90 at 15 % off is 16.91",
     [](const Counter& c) {
         c.enterIn(controls(c.form).discount, u"15"_q);
         controls(c.form).barcode->setFocus();
         c.scan(u"111"_q);
     },
     1, u"19.90", u"16.91", u"16.91", u"0", u"16.91"},
    {"after a removed line the total at sale prices is the sum of the rows",
     [](const Counter& c) {
         c.scan(u"201"_q);
         c.scan(u"202"_q);
         c.scan(u"203"_q);
         c.remove(1); // by subtraction: 1.46 against rows of 0.29 and 1.16
     },
     2, u"1.45", u"1.45", u"1.45", u"0", u"1.16"},
    {"the change follows a new amount due: a customer, then another scan",
     [](const Counter& c) {
         c.scan(u"401"_q);
         c.enterIn(controls(c.form).receive, u"3000"_q);
         ASSERT_EQ(controls(c.form).change->text(), u"2880.00"_q);
         c.enterIn(controls(c.form).customerId, u"M01"_q);
         EXPECT_EQ(controls(c.form).change->text(), u"0"_q);
         controls(c.form).barcode->setFocus();
         c.scan(u"111"_q);
     },
     2, u"139.90", u"125.91", u"125.91", u"0", u"17.91"},
    {"a scan right after 改 lands in the barcode",
     [](const Counter& c) {
         c.scan(u"111"_q);
         c.change(1, u"18"_q, u"2"_q);
         c.scan(u"401"_q);
     },
     2, u"159.80", u"156.00", u"156.00", u"0", u"120.00"},
    {"a scan right after 減 lands in the barcode",
     [](const Counter& c) {
         c.scan(u"111"_q);
         c.scan(u"401"_q);
         c.remove(1);
         c.scan(u"111"_q);
     },
     2, u"139.90", u"139.90", u"139.90", u"0", u"19.90"},
    {"a quantity equal to the stock as shown can be sold",
     [](const Counter& c) {
         c.scan(u"301"_q, u"20.2"_q);
         ASSERT_EQ(controls(c.form).remain->text(), u"0.30"_q);
         c.scan(u"301"_q, u"0.3"_q); // merged into the line
     },
     1, u"410.00", u"410.00", u"410.00", u"0", u"410.00"},
};

TEST_F(SOCounterTest, ScriptedSalesAtTheCounter)
{
    for (const CounterCase& c : kCounterCases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh shown screen; the rollback at the end undoes its lines and stock,
        // so cases never see each other's sales.
        auto form = openSaleScreenForTest();
        form->show();
        ASSERT_TRUE(activateForKeys(*form));
        ASSERT_EQ(QApplication::focusWidget(), controls(*form).barcode);
        ScriptedDialogs none;
        c.script(Counter{*form});
        EXPECT_TRUE(none.askedTexts().isEmpty()) << none.askedTexts().join(u'|').toStdString();
        EXPECT_EQ(controls(*form).itemList->rowCount() - 1, c.lines);
        EXPECT_EQ(controls(*form).orgAmount->text(), QString::fromUtf16(c.orgAmount));
        EXPECT_EQ(controls(*form).totalAmount->text(), QString::fromUtf16(c.totalAmount));
        EXPECT_EQ(controls(*form).receive->text(), QString::fromUtf16(c.receive));
        EXPECT_EQ(controls(*form).change->text(), QString::fromUtf16(c.change));
        if (c.lines > 0) {
            // Column 7 of the last row holds the line's charged amount, after any discount.
            EXPECT_EQ(controls(*form).itemList->cell(7, controls(*form).itemList->rowCount() - 1),
                      QString::fromUtf16(c.lastCharged));
        }
        EXPECT_EQ(QApplication::focusWidget(), controls(*form).barcode);
        form->hide();
        database.rollback();
    }
}

// The platform's own messages speak the screens' language, name what they refuse, and carry the screens' caption.
TEST_F(SOCounterTest, PlatformMessagesAreInTheScreensLanguage)
{
    auto form = openSaleScreenForTest();
    form->show();
    ASSERT_TRUE(activateForKeys(*form));
    const Counter c{*form};
    // Three ok answers cover the bad quantity, the bad amount received, and the printer failure,
    // in that order.
    ScriptedDialogs dialogs{DialogAnswer::ok, DialogAnswer::ok, DialogAnswer::ok};
    controls(*form).quantity->setText(u"ABC"_q);
    controls(*form).barcode->setFocus();
    // The scan with quantity "ABC" is refused and adds nothing; after quantity 1 the second scan
    // adds the only line, so the grid has the header plus one row.
    c.scan(u"111"_q);
    c.enterIn(controls(*form).quantity, u"1"_q);
    controls(*form).barcode->setFocus();
    c.scan(u"111"_q);
    c.enterIn(controls(*form).receive, u"XYZ"_q);
    devices.spooler.failJobs = true;
    QTest::keyClick(controls(*form).barcode, Qt::Key_F11); // the spooler refuses the receipt
    ASSERT_EQ(dialogs.asked().size(), 3u);
    const DialogQuestion& quantity = dialogs.asked()[0];
    const DialogQuestion& received = dialogs.asked()[1];
    const DialogQuestion& printer = dialogs.asked()[2];
    EXPECT_EQ(quantity.text, u"'ABC' 不是正確的數字."_q);
    EXPECT_EQ(received.text, u"'XYZ' 不是正確的數字."_q);
    EXPECT_TRUE(printer.text.endsWith(u" 的列印未能完成."_q)) << printer.text.toStdString();
    for (const DialogQuestion& asked : dialogs.asked())
        EXPECT_EQ(asked.title, u"信息"_q);
    EXPECT_EQ(controls(*form).itemList->rowCount(), 2); // the bad quantity took nothing
    form->hide();
}

// The roll receipt's copies, written to PDF.
class PdfReceipts : public ReceiptOutput
{
public:
    // m_path is declared first, so it is set before the scope registers this object as the receipt
    // output for the object's lifetime.
    explicit PdfReceipts(QString path) : m_path(std::move(path)), m_scope(*this) {}
    PrintStatus print(const PrintCanvas& canvas, const POSReceiptSetup&) override { return printToPdf(canvas, m_path); }

private:
    QString m_path;
    ReceiptOutputScope m_scope;
};

TEST_F(SOCounterTest, DateTextsFollowTheLocaleAndDrawEveryPattern)
{
    const struct
    {
        const char* locale;
        const char16_t* shown; // the date field and the roll's date line
        const char16_t* time;  // the hidden time text
    } cases[] = {
        {"zh_TW", u"2026/12/12 下午6:28", u"下午6:28"},
        {"en_US", u"12/12/26 6:28 PM", u"6:28 PM"},
        {"C", u"2026/12/12 18:28:19", u"18:28:19"},
    };
    // The default locale is saved so the one changed per case can be restored at the end.
    const QLocale before;
    // The fixed clock makes the screen's date and time the same for each locale, so the expected
    // texts can be written out.
    const FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(18, 28, 19)));
    const ClockScope fixed(clock);
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const QString shown = QString::fromUtf16(c.shown);
        const QString time = QString::fromUtf16(c.time);
        auto form = openSaleScreenForTest();
        EXPECT_EQ(controls(*form).transDate->text(), shown);
        EXPECT_EQ(controls(*form).timeEdit->text(), time);
        addLineForTest(*form, tea, 1, 19.90f);
        const QString path = QString::fromStdString(dir.file(std::string(c.locale) + ".pdf"));
        {
            // The block ends the receipt output's scope before the PDF is read back.
            PdfReceipts receipts(path);
            ScriptedDialogs none;
            form->printActionExecute();
        }
        const QString printed = pdfLayoutText(path);
        // The roll receipt's date line must show the same text as the date field, in each locale.
        EXPECT_TRUE(printed.contains(u"日期: "_q + shown)) << printed.toStdString();
        database.rollback();
    }
    QLocale::setDefault(before);
}

} // namespace
