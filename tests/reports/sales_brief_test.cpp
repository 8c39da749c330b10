/*
 * Tests the sales brief: the label and value rows salesBrief builds for a report period and an
 * optional salesperson, the night-spanning periods briefPeriod accepts, and the 80 mm roll layout.
 * It also drives the brief window TProfitForm through querying, time validation and printing to a
 * recording receipt output. The fixture adds a shop and a config whose cash of 500 is the opening
 * till. The last tests check yyyy/MM/dd dates under the C locale. They also check that an engine
 * error or a failed print over an open sale leaves that sale to commit or roll back whole.
 */
#include "engine/db_exception.h"
#include "platform/clock.h"
#include "platform/grid.h"
#include "platform/print_canvas.h"
#include "report_fixture.h"
#include "reports/income_report.h"
#include "reports/no_sale_form.h"
#include "reports/profit_form.h"
#include "reports/report_form.h"
#include "reports/sales_brief.h"
#include "sales/receipt_output.h"
#include "support/modal_script.h"
#include "support/pdf_text.h"
#include "support/scripted_dialogs.h"
#include "ui/screen_openers.h"
#include "ui/transaction_free_wait.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

using Rows = BriefRows;

class SalesBriefTest : public ReportTest
{
protected:
    // The config's cash of 500 is the till that the brief's closing cash balance starts from.
    void SetUp() override
    {
        ReportTest::SetUp();
        shop = addShop();
        Config config;
        config.cash = 500;
        config.regName = "Tessivar";
        insert(config);
    }
    Shop shop;
};

TEST_F(SalesBriefTest, AllSalesAndOneSalesperson)
{
    // Each row is a label and value pair, in the fixed order the roll and grid show.
    const Rows all = salesBrief(fixtureDay(), {}, "2026/03/10", "所有");
    // The fixture's next-day cash sale of 10 is rolled back from the till of 500.
    EXPECT_EQ(all, (Rows{{"報表日期", "2026/03/10"},
                         {"員工", "所有"},
                         {"開始時間", "10:00"},
                         {"結束時間", "15:00"},
                         {"發票數量", "5"},
                         {"現金 銷售數量", "2"},
                         {"現金 銷售金額", "- $ 67"},
                         {"信用卡 銷售數量", "1"},
                         {"信用卡 銷售金額", "$ 7"},
                         {"八達通 銷售數量", "3"},
                         {"八達通 銷售金額", "$ 300"},
                         {"總銷售數量", "6"},
                         {"總銷售金額", "$ 240"},
                         {"現金結餘", "$ 490"}}));
    // This salesperson made one sale at 14:00, so the start and end times are both 14:00.
    const Rows ho = salesBrief(fixtureDay(), shop.ho, "2026/03/10", "何明");
    EXPECT_EQ(ho[4], (std::pair<QString, QString>{"發票數量", "1"}));
    EXPECT_EQ(ho[2].second, "14:00");
    EXPECT_EQ(ho[3].second, "14:00");
    EXPECT_EQ(ho.back(), all.back()); // the till is the same whoever is chosen
    // The till closes where the income and expense report closes.
    EXPECT_EQ(tillBalanceCentsAt(fixtureDay().to), 49000);
    // For this period with no sales the brief has no rows at all, not zero-valued ones.
    EXPECT_TRUE(salesBrief(*reportPeriod(at(0, 0, 0, 9), "00:00", at(0, 0, 0, 9), "23:59"), {}, "", "").empty());
}

TEST_F(SalesBriefTest, AWindowPastMidnightEndsAtThatTimeTheNextDay)
{
    // An end time earlier than the start time is taken to mean the next day.
    const std::optional<ReportPeriod> night = briefPeriod(at(0, 0), "22:00", at(0, 0), "06:00");
    ASSERT_TRUE(night);
    EXPECT_EQ(night->from.getTime(), at(22, 0).toSecsSinceEpoch());
    EXPECT_EQ(night->to.getTime(), at(6, 0, 0, 1).toSecsSinceEpoch());
    const std::optional<ReportPeriod> day = briefPeriod(at(0, 0), "00:00", at(0, 0), "12:30");
    EXPECT_EQ(day->to.getTime(), at(12, 30).toSecsSinceEpoch());
    // Times must be given with two-digit hours: 7:00 is rejected, while 06:00 is accepted.
    EXPECT_FALSE(briefPeriod(at(0, 0), "7:00", at(0, 0), "23:59"));
    // Across a change of clocks the end is still the next day's 06:00 (local).
    TimeZoneScope london("Europe/London");
    const QDateTime saturday(QDate(2026, 3, 28), QTime(0, 0));
    // The end is computed as a local time on the next day, not as a fixed number of hours added to
    // the start. It still falls on 06:00 on the 29th even though the clocks change that night in
    // this zone.
    const std::optional<ReportPeriod> spring = briefPeriod(saturday, "22:00", saturday, "06:00");
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(spring->to.getTime()), QDateTime(QDate(2026, 3, 29), QTime(6, 0)));
}

// Records named roll prints and returns a status the test sets. The unnamed print path always
// reports a default status.
class RecordingRoll : public ReceiptOutput
{
public:
    PrintStatus print(const PrintCanvas&, const POSReceiptSetup&) override { return {}; }
    PrintStatus printNamed(const PrintCanvas& canvas, const QString& printerName) override
    {
        printers << printerName;
        pages = canvas.pages();
        return status;
    }
    QStringList printers;
    std::vector<CanvasPage> pages;
    PrintStatus status;
};

TEST_F(SalesBriefTest, TheRollIsFourMillimetresARowAndPrintsToThePdf)
{
    const Rows rows = salesBrief(fixtureDay(), {}, "2026/03/10", "所有");
    PrintCanvas canvas;
    layoutBriefRoll(canvas, "Tessivar", rows, "2026/03/11 08:00", QFont());
    // The roll lays out one line for each brief row plus one more, so r is 15 for the 14 rows
    // here.
    const int r = int(rows.size()) + 1;
    ASSERT_EQ(canvas.pageCount(), 1);
    // The page is 80 mm wide. Its height is 4 mm a line plus 56 mm of fixed header and footer, 4 x
    // 15 + 56 = 116.
    EXPECT_EQ(canvas.page(0).size, QSizeF(80, 4 * r + 56));
    const auto& ops = canvas.page(0).operations;
    const auto textAt = [&](const QString& text) {
        for (const CanvasOperation& op : ops) {
            if (op.kind == CanvasOperationKind::text && op.text == text)
                return op.position;
        }
        return QPointF(-1, -1);
    };
    // The n-th row sits at y = 4n + 17, so the first row is at 21.
    EXPECT_EQ(textAt("報表日期"), QPointF(6, 21));
    // The last row is row 14, at 4 x 14 + 17 = 73.
    EXPECT_EQ(textAt("現金結餘").y(), 4.0 * (r - 1) + 17);
    // The signature line sits 8 mm below the last line's slot, and the printing time 16 mm below
    // that.
    EXPECT_EQ(textAt("負責人:"), QPointF(6, 4.0 * r + 25));
    EXPECT_EQ(textAt("列印時間: 2026/03/11 08:00"), QPointF(6, 4.0 * r + 41));
    const QString pdf = QString::fromStdString(dir.file("brief.pdf"));
    ASSERT_TRUE(printToPdf(canvas, pdf).ok());
    const QString text = pdfLayoutText(pdf);
    EXPECT_TRUE(text.contains("銷售簡報"));
    EXPECT_TRUE(text.contains("$ 490"));
}

TEST_F(SalesBriefTest, TheWindowShowsOnlyWhenItFoundSalesAndPrintsToTheChosenPrinter)
{
    // Committed so that the form's own queries see the fixture's sales.
    database.commit();
    {
        const FixedClock clock(at(9, 0, 0, 9));
        ClockScope scope(clock);
        ScriptedDialogs dialogs{DialogAnswer::ok};
        // On a day with no sales the opener shows the no-data message and never opens the window.
        openSalesBrief(nullptr); // no sale that day: the message, and no window
        EXPECT_EQ(dialogs.askedTexts(), QStringList({"沒有資料."}));
    }
    const FixedClock clock(at(18, 0));
    ClockScope scope(clock);
    ScriptedDialogs none;
    TProfitForm form(nullptr);
    // Grid row 0 holds headers, and rows 1 to 14 are the brief, with the till last in column 1.
    EXPECT_EQ(form.grid->rowCount(), 15);
    EXPECT_EQ(form.grid->cell(1, 14), "$ 490");
    // Index 2 picks the second salesperson, and changing the choice queries at once, unlike the
    // time fields.
    form.employee->setCurrentIndex(2); // 何明: queries at once
    EXPECT_EQ(form.grid->cell(1, 5), "1");
    {
        ScriptedDialogs bad{DialogAnswer::ok};
        form.fromTime->setText("7:00");
        form.queryButton->click();
        EXPECT_EQ(bad.askedTexts(), QStringList({"時間錯誤."}));
        // A rejected time only shows the error, and the grid keeps the rows of the last good
        // query.
        EXPECT_EQ(form.grid->rowCount(), 15); // the rows shown stay
        EXPECT_EQ(form.grid->cell(1, 5), "1");
        form.fromTime->setText("00:00");
        form.queryButton->click();
    }
    RecordingRoll roll;
    ReceiptOutputScope output(roll);
    form.printButtonClick();
    ASSERT_EQ(roll.pages.size(), 1u);
    // Printing lays out the same 15 lines as the grid, so the page is 116 mm high.
    EXPECT_EQ(roll.pages[0].size, QSizeF(80, 4 * 15 + 56));
    EXPECT_EQ(roll.printers, QStringList({form.printer->currentText()}));
    // A failed named print shows printMessage for that status once.
    roll.status = {PrintError::noPrinter, "Roll"};
    ScriptedDialogs failure{DialogAnswer::ok};
    form.printButtonClick();
    EXPECT_EQ(failure.askedTexts(), QStringList({printMessage(roll.status)}));
}

// Under the "C" locale the brief's date, its roll's printing time and the date pickers of the report screens read
// yyyy/MM/dd, the platform's one date text, not the locale's own short format.
TEST_F(SalesBriefTest, DatesReadYearMonthDayUnderTheCLocale)
{
    // The default locale is saved when the scope is made, before the constructor switches to C,
    // and it is restored on exit so later tests keep their locale.
    struct LocaleScope
    {
        QLocale before;
        LocaleScope() { QLocale::setDefault(QLocale::c()); }
        ~LocaleScope() { QLocale::setDefault(before); }
    } plain;
    database.commit();
    // The extra five seconds prove that the printing time carries seconds.
    const FixedClock clock(at(18, 0, 5));
    ClockScope scope(clock);
    ScriptedDialogs none;
    TProfitForm form(nullptr);
    EXPECT_EQ(form.grid->cell(0, 1), "報表日期");
    // The brief's date, the date picker and the printing time below all use slashes and the year
    // first.
    EXPECT_EQ(form.grid->cell(1, 1), "2026/03/10");
    EXPECT_EQ(form.fromDate->text(), "2026/03/10");
    RecordingRoll roll;
    ReceiptOutputScope output(roll);
    form.printButtonClick();
    ASSERT_EQ(roll.pages.size(), 1u);
    QStringList texts;
    for (const CanvasOperation& op : roll.pages[0].operations)
        texts << op.text;
    EXPECT_TRUE(texts.contains("列印時間: 2026/03/10 18:00:05")) << texts.join('|').toStdString();

    TReportForm screen(nullptr);
    EXPECT_EQ(screen.fromDate->text(), "2026/03/10");
    EXPECT_EQ(screen.toDate->text(), "2026/03/10");
    TNoSaleForm options(nullptr);
    // The transaction date picker's display format is fixed, not taken from the locale.
    EXPECT_EQ(options.transDate->displayFormat(), "yyyy/MM/dd");
}

// Over an unsaved sale (the sale screen's F5), a brief broken by an engine error and a failed print leave the sale
// as it was: saved, it is stored whole; cancelled, nothing.
TEST_F(SalesBriefTest, AnEngineErrorOrAFailedPrintMidSaleLeavesTheSaleAsItWas)
{
    database.commit();
    // Each count opens its own cursor, so it reads what the database holds at that moment.
    const auto sales = [] {
        dbCursor<SaleOrder> orders;
        return int(orders.select());
    };
    const auto lines = [] {
        dbCursor<SaleItem> items;
        return int(items.select());
    };
    // Counted after the commit above and before the open sale, as the baseline for both runs.
    const int salesBefore = sales(), linesBefore = lines();
    const FixedClock clock(at(18, 0));
    ClockScope scope(clock);
    // Holds an open transaction for the whole loop, as a sale screen does while the brief sits
    // over it.
    const KeptTransaction openSale; // as the sale screen keeps its open sale while the brief is over it
    // The first run saves its sale and the second cancels it, so both runs expect the same totals:
    // one more sale and two more lines than before.
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save);
        addSale(
            {9000 + int(save), at(17, 0), shop.lee, shop.ho, shop.cash, {{shop.apple, 2, 10}, {shop.banana, 1, 13}}});
        {
            ScriptedDialogs dialogs;
            TProfitForm form(nullptr);
            ASSERT_GT(form.grid->rowCount(), 1);
            dialogs.answer(DialogAnswer::ok);
            // The brief builder throws, so showBrief returns false after one message and clears
            // the grid back to its header row.
            EXPECT_FALSE(form.showBrief([]() -> BriefRows { throw dbException(0, "broken", 0); }));
            EXPECT_EQ(dialogs.asked().size(), 1u);
            EXPECT_EQ(form.grid->rowCount(), 1);
            RecordingRoll roll;
            // A print that cannot finish must only show its message and must not end the open
            // transaction.
            roll.status = {PrintError::cannotFinish, "Roll"};
            ReceiptOutputScope output(roll);
            dialogs.answer(DialogAnswer::ok);
            form.printButtonClick();
            EXPECT_EQ(dialogs.askedTexts().back(), printMessage(roll.status));
        }
        // The sale's fate is decided only here, after the error and the failed print.
        if (save)
            database.commit();
        else
            database.rollback();
        // Reopening reads back what was stored, so it shows whether the commit or rollback took
        // effect.
        database.close();
        openDatabase();
        EXPECT_EQ(sales(), salesBefore + 1);
        EXPECT_EQ(lines(), linesBefore + 2);
    }
}

} // namespace
