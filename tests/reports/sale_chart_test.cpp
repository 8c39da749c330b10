/*
 * Tests the sales chart by building a small shop in the fixture and checking each grouping,
 * filter, title and total that saleChart returns, and how resetFiltersFor clears filters when the
 * grouping changes. The chart window is driven like a user would: it opens on the current month,
 * redraws only when the query action fires, and prints one landscape picture through a recording
 * printer host. Two tests use the bare ReportTest fixture. One checks that an empty shop reports
 * no data. The other checks that the chart's profit is the same figure the tabular sales and
 * income reports show.
 */
#include "platform/clock.h"
#include "platform/print_canvas.h"
#include "platform/print_output.h"
#include "report_fixture.h"
#include "reports/income_report.h"
#include "reports/report_form.h"
#include "reports/sale_chart.h"
#include "reports/sale_report_form.h"
#include "reports/sales_reports.h"
#include "support/modal_script.h"
#include "support/pdf_text.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/print_preview_form.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>

namespace {

// A small shop over two years: two product categories of one name ("飲品"), two customer categories, two payment
// categories, two salespeople, and five sales, one voided and one without a salesperson.
class SaleChartTest : public ReportTest
{
protected:
    // Ids returned by the insert helpers are kept only to wire sales to them, so the order of
    // these inserts fixes the indexes the cases below use in their combo-style choices.
    void SetUp() override
    {
        ReportTest::SetUp();
        const auto drinks = insertProductCategory(QStringLiteral("飲品"));
        const auto snacks = insertProductCategory(QStringLiteral("零食"));
        // A second category with the same name as the first, so the tests can show that grouping
        // and filtering go by record, not by name.
        const auto moreDrinks = insertProductCategory(QStringLiteral("飲品"));
        const auto member = insertCustomerCategory({QStringLiteral("會員")});
        const auto vip = insertCustomerCategory({QStringLiteral("VIP")});
        const auto cash = addPaymentCategory(QStringLiteral("現金"), QStringLiteral("現金付款"), true);
        const auto card = addPaymentCategory(QStringLiteral("信用卡"), QStringLiteral("刷卡"), false);
        const auto wong = addStaff(1, QStringLiteral("黃文"), 0);
        const auto ho = addStaff(2, QStringLiteral("何明"), 0);
        const auto tea = insertProduct(
            {QStringLiteral("T1"), QStringLiteral("T1"), QStringLiteral("茶"), {}, 0, 0, 0, 0, {}, drinks});
        const auto chips = insertProduct(
            {QStringLiteral("S1"), QStringLiteral("S1"), QStringLiteral("薯片"), {}, 0, 0, 0, 0, {}, snacks});
        const auto water = insertProduct(
            {QStringLiteral("W1"), QStringLiteral("W1"), QStringLiteral("水"), {}, 0, 0, 0, 0, {}, moreDrinks});
        const auto chan = insertCustomer({QStringLiteral("C1"), QStringLiteral("陳先生"), member});
        const auto lee = insertCustomer({QStringLiteral("C2"), QStringLiteral("李小姐"), vip});
        // Builds a whole-hour local time, so each sale lands on a known day and month bucket.
        const auto on = [](int year, int month, int day, int hour) {
            return QDateTime(QDate(year, month, day), QTime(hour, 0));
        };
        // Amounts and profits traced below: sale 1 is 2 x 10 = 20 with a profit of 2 x (10 - 6) =
        // 8.
        addSale({1, on(2025, 12, 5, 10), chan, wong, cash, {{tea, 2, 10, 6}}});
        // A walk-in card sale of 15 + 12 = 27, with a profit of 10 + 9 = 19.
        addSale({2, on(2026, 3, 10, 9), {}, wong, card, {{chips, 1, 15, 5}, {water, 3, 4, 1}}});
        // A fractional quantity and a return line give an amount of 9 - 15 = -6 and a profit of
        // 3.6 - 10 = -6.4.
        addSale({3, on(2026, 3, 10, 18), lee, ho, cash, {{tea, 0.9f, 10, 6}, {chips, -1, 15, 5}}});
        // The trailing true marks this sale voided, and no expected figure includes its 100 units.
        addSale({4, on(2026, 3, 11, 12), chan, ho, cash, {{tea, 100, 10, 6}}, true});
        // A sale with no salesperson: it counts in every grouping except the employee one.
        addSale({5, on(2026, 3, 12, 8), chan, {}, card, {{water, 2, 4, 1}}});
        // Commits so that chartLists and saleChart read the fixture's rows.
        database.commit();
    }

    // Flattens the bars into plain numbers so whole series can be compared at once.
    static std::vector<double> values(const SaleChart& chart)
    {
        std::vector<double> figures;
        for (const ChartBar& bar : chart.bars)
            figures.push_back(bar.value);
        return figures;
    }
    static QStringList labels(const SaleChart& chart)
    {
        QStringList texts;
        for (const ChartBar& bar : chart.bars)
            texts << bar.label;
        return texts;
    }
};

TEST_F(SaleChartTest, ListsHoldTheRecordsInTableOrderAndTheYearsOfEverySale)
{
    // chartLists supplies the names behind every index that ChartChoices uses, so each test reads
    // it before asking for a chart.
    const ChartLists lists = chartLists();
    EXPECT_EQ(lists.productCategories.names, QStringList({"飲品", "零食", "飲品"}));
    EXPECT_EQ(lists.customerCategories.names, QStringList({"會員", "VIP"}));
    EXPECT_EQ(lists.saleTypes.names, QStringList({"現金", "信用卡"}));
    EXPECT_EQ(lists.employees.names, QStringList({"黃文", "何明"}));
    // Years come from the sales themselves: 2025 from sale 1 and 2026 from the rest.
    EXPECT_EQ(lists.years, (std::vector<int>{2025, 2026}));
}

TEST_F(SaleChartTest, BarsPerGroupingAndFilter)
{
    const ChartLists lists = chartLists();
    using G = ChartGrouping;
    using F = ChartFigure;
    struct Case
    {
        const char* what;
        ChartChoices choices;
        QStringList labels;
        std::vector<double> values;
        QStringList title;
    };
    // Day groupings always give 31 bars for March, zero where no sale falls, so the expected day
    // series start from an all-zero template.
    const std::vector<double> days31(31, 0.0);
    std::vector<double> march = days31;
    march[9] = 3;  // 3.9 units on the 10th, cut to 3
    march[11] = 2; // the sale without a salesperson counts here
    QStringList dayLabels;
    for (int d = 1; d <= 31; ++d)
        dayLabels << QString::number(d);
    // Only sale 2 is a walk-in card sale, 15 + 12 = 27 on the 10th.
    std::vector<double> walkInCard = days31;
    walkInCard[9] = 27;
    // In the choices, index 0 of each filter means no filter, and 1..n pick the n-th entry of the
    // matching list. For example, the customer-category index 3 picks the second category, because
    // index 1 stands for walk-in sales. A year of 2 picks 2026.
    const Case cases[] = {
        // Two categories of one name keep their own bars; the chosen category does not filter this grouping.
        {"product categories",
         {F::amount, G::productCategory, 1},
         {"飲品", "零食", "飲品"},
         {29, 0, 20},
         {"貨品類別銷售額分析報表", " 貨品: 飲品"}},
        {"customer categories",
         {F::amount, G::customerCategory},
         {"非客戶", "會員", "VIP"},
         {27, 28, -6},
         {"客戶類別銷售額分析報表", ""}},
        {"payment categories, one product category",
         {F::amount, G::saleType, 1},
         {"現金", "信用卡"},
         {29, 0},
         {"銷售類別銷售額分析報表", " 貨品: 飲品"}},
        // -0.1 units cut toward zero; the sale without a salesperson is left out.
        {"salespeople", {F::quantity, G::employee}, {"黃文", "何明"}, {6, 0}, {"員工銷售量分析報表", ""}},
        {"salespeople of a customer category",
         {F::amount, G::employee, 0, 3},
         {"黃文", "何明"},
         {0, -6},
         {"員工銷售額分析報表", " 客戶: VIP"}},
        {"years", {F::amount, G::year}, {"2025", "2026"}, {20, 29}, {"每年銷售額分析報表", ""}},
        {"one year: every year has its bar",
         {F::amount, G::year, 0, 0, 0, 0, 1},
         {"2025", "2026"},
         {20, 0},
         {"每年銷售額分析報表", " 年: 2025"}},
        {"months of 2026",
         {F::profit, G::month, 0, 0, 0, 0, 2},
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
         {0, 0, 18.6, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {"每月利潤分析報表", " 年: 2026", "總數: 18.60"}},
        {"days of March 2026",
         {F::quantity, G::day, 0, 0, 0, 0, 2, 3},
         dayLabels,
         march,
         {"每日銷售量分析報表", " 年: 2026 月: 3", "總數: 5.90"}},
        {"walk-in card sales by day, every month and year",
         {F::amount, G::day, 0, 1, 2},
         dayLabels,
         walkInCard,
         {"每日銷售額分析報表", " 客戶: 非客戶 銷售: 信用卡", "總數: 27.00"}},
    };
    // Every case is expected to find data. Only the month and day cases expect a third title line
    // holding the total with two decimals.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // saleChart takes the lists so that it can turn filter indexes back into names for the
        // title, such as the product category in the first case.
        const SaleChart chart = saleChart(lists, c.choices);
        EXPECT_TRUE(chart.found);
        EXPECT_EQ(labels(chart), c.labels);
        // Checked with ASSERT so the value loop below never indexes past the bars.
        ASSERT_EQ(chart.bars.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_NEAR(chart.bars[i].value, c.values[i], 1e-9) << chart.bars[i].label.toStdString();
        EXPECT_EQ(chart.title, c.title);
    }
    // Nothing matches: two title lines and no bar.
    const SaleChart none = saleChart(lists, {F::amount, G::day, 0, 0, 0, 0, 1, 3});
    // Year 1 is 2025, and March 2025 has no sale, so found is false and no bar is made.
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(none.bars.empty());
    EXPECT_EQ(none.title, QStringList({"每日銷售額分析報表", " 年: 2025 月: 3"}));
}

TEST(ChartFiltersTest, AGroupingResetsTheFiltersItMakesPointless)
{
    using G = ChartGrouping;
    // Every filter is set to a distinct non-zero value, so each case shows exactly which of them
    // the grouping zeroes.
    const ChartChoices all{ChartFigure::profit, G::day, 1, 2, 3, 4, 5, 6, 7};
    struct Case
    {
        G grouping;
        ChartChoices expected;
    };
    // A grouping clears its own filter. Year also clears month and day, and month also clears day,
    // since a finer date filter means nothing once the coarser one is spread out.
    const Case cases[] = {
        {G::productCategory, {ChartFigure::profit, G::productCategory, 0, 2, 3, 4, 5, 6, 7}},
        {G::customerCategory, {ChartFigure::profit, G::customerCategory, 1, 0, 3, 4, 5, 6, 7}},
        {G::saleType, {ChartFigure::profit, G::saleType, 1, 2, 0, 4, 5, 6, 7}},
        {G::employee, {ChartFigure::profit, G::employee, 1, 2, 3, 0, 5, 6, 7}},
        {G::year, {ChartFigure::profit, G::year, 1, 2, 3, 4, 0, 0, 0}},
        {G::month, {ChartFigure::profit, G::month, 1, 2, 3, 4, 5, 0, 0}},
        {G::day, {ChartFigure::profit, G::day, 1, 2, 3, 4, 5, 6, 0}},
    };
    for (const Case& c : cases) {
        // The figure and grouping must pass through unchanged, and only the filter fields may
        // change.
        const ChartChoices reset = resetFiltersFor(all, c.grouping);
        SCOPED_TRACE(int(c.grouping));
        EXPECT_EQ(reset.grouping, c.grouping);
        EXPECT_EQ((std::vector<int>{reset.productCategory, reset.customerCategory, reset.saleType, reset.employee,
                                    reset.year, reset.month, reset.day}),
                  (std::vector<int>{c.expected.productCategory, c.expected.customerCategory, c.expected.saleType,
                                    c.expected.employee, c.expected.year, c.expected.month, c.expected.day}));
    }
}

// Keeps what would go to the printer.
class KeptPrints : public PrinterHost
{
public:
    // Records the printer name and pages, and keeps a copy of the whole canvas so it can later be
    // rendered to PDF. It then returns whatever status the test has set.
    PrintStatus print(const PrintCanvas& canvas, const QString& printerName) override
    {
        printers << printerName;
        pages = canvas.pages();
        kept = canvas;
        return status;
    }
    QStringList printers;
    std::vector<CanvasPage> pages;
    PrintCanvas kept;
    // A default-constructed status is what the print test treats as success. Tests set it to an
    // error to drive the failure message.
    PrintStatus status;
};

TEST_F(SaleChartTest, TheWindowOpensOnTheDaysOfThisMonthAndDrawsEachBar)
{
    // Fixing the clock at 20 March 2026 decides the form's default year and month filters.
    const FixedClock clock(QDateTime(QDate(2026, 3, 20), QTime(9, 0)));
    ClockScope scope(clock);
    ScriptedDialogs none;
    // Opening the form already queries and draws, with no separate query step.
    TSaleReportForm form(nullptr);
    form.resize(1000, 700);
    EXPECT_EQ(form.windowTitle(), "銷售分析報表");
    EXPECT_EQ(form.record->currentText(), "日");
    EXPECT_EQ(form.data->currentText(), "銷售額");
    EXPECT_EQ(form.year->currentText(), "2026");
    EXPECT_EQ(form.month->currentText(), "3");
    EXPECT_EQ(form.day->currentText(), "所有");
    // The customer combo adds an entry for all and one for walk-in sales ahead of the categories,
    // so its indexes match those in ChartChoices.
    EXPECT_EQ(form.customerCategory->count(), 4); // "所有", "非客戶", two categories
    // The March 2026 total is 27 - 6 + 8 = 29.
    EXPECT_EQ(form.shown().title, QStringList({"每日銷售額分析報表", " 年: 2026 月: 3", "總數: 29.00"}));
    EXPECT_EQ(form.shown().bars.size(), 31u);
    ASSERT_EQ(form.valueTexts().size(), 31);
    // The 10th holds sale 2's 27 plus sale 3's -6.
    EXPECT_EQ(form.valueTexts()[9], "21");
    EXPECT_EQ(form.valueTexts()[11], "8");
    EXPECT_EQ(form.valueTexts()[0], "0");
    // The chart widget's title joins the title lines with HTML line breaks.
    EXPECT_EQ(form.Chart1->chart()->title(), "每日銷售額分析報表<br> 年: 2026 月: 3<br>總數: 29.00");
    EXPECT_FALSE(form.Chart1->chart()->legend()->isVisible());

    // Rendered offscreen.
    TempDir dir;
    const QString png = QString::fromStdString(dir.file("chart.png"));
    // chartImage must render without a shown window, and a non-empty PNG proves it drew something.
    const QImage image = form.chartImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(png));
    EXPECT_GT(QFileInfo(png).size(), 0);

    // A new grouping resets its filters and waits for "查詢 F2".
    form.record->setCurrentText("年");
    // Changing the grouping resets the filters at once through resetFiltersFor, yet the bars stay
    // as they were until the query action fires.
    EXPECT_EQ(form.year->currentText(), "所有");
    EXPECT_EQ(form.month->currentText(), "所有");
    EXPECT_EQ(form.shown().bars.size(), 31u);
    form.data->setCurrentText("利潤");
    // Only the query action rebuilds the chart from the current choices.
    form.queryAction->trigger();
    EXPECT_EQ(form.shown().title, QStringList({"每年利潤分析報表", ""}));
    // Yearly profits are 8 and 19 - 6.4 + 6 = 18.6. Whole figures show no decimals, and others
    // show two.
    EXPECT_EQ(form.valueTexts(), QStringList({"8", "18.60"}));
}

TEST_F(SaleChartTest, PrintsTheChartLandscapeToTheDefaultPrinterOrSaysWhyNot)
{
    const FixedClock clock(QDateTime(QDate(2026, 3, 20), QTime(9, 0)));
    ClockScope scope(clock);
    ScriptedDialogs none;
    TSaleReportForm form(nullptr);
    KeptPrints host;
    {
        // The scope points printing at the recording host and restores the previous host when it
        // ends.
        PrinterHostScope scope(host);
        form.printAction->trigger();
    }
    // One print job went to an empty printer name, which the test title takes as the default
    // printer.
    EXPECT_EQ(host.printers, QStringList({QString()}));
    ASSERT_EQ(host.pages.size(), 1u);
    EXPECT_EQ(host.pages[0].orientation, QPageLayout::Landscape);
    ASSERT_EQ(host.pages[0].operations.size(), 1u);
    const CanvasOperation& picture = host.pages[0].operations[0];
    EXPECT_EQ(picture.kind, CanvasOperationKind::picture);
    EXPECT_FALSE(picture.picture.isNull());
    // The picture must end at least 10 mm inside the right and bottom edges of a 297 x 210 mm
    // landscape page.
    EXPECT_LE(picture.position.x() + picture.size.width(), 297 - 10 + 1e-6);
    EXPECT_LE(picture.position.y() + picture.size.height(), 210 - 10 + 1e-6);
    // On paper: a landscape page, wider than high.
    const QString pdf = QString::fromStdString(dir.file("chart.pdf"));
    // The kept canvas is rendered to PDF to prove that the page orientation survives real output.
    ASSERT_TRUE(printToPdf(host.kept, pdf).ok());
    const QSizeF paper = pdfPageSize(pdf, 1);
    EXPECT_GT(paper.width(), paper.height());

    // A no-printer status makes the form show printMessage for it once, answered by the scripted
    // OK.
    host.status = {PrintError::noPrinter, QString()};
    ScriptedDialogs failure{DialogAnswer::ok};
    {
        PrinterHostScope scope(host);
        form.printActionExecute();
    }
    EXPECT_EQ(failure.askedTexts(), QStringList({printMessage(host.status)}));
}

TEST_F(ReportTest, TheChartOfAShopWithoutSalesSaysSoFromTheReportScreen)
{
    // The plain ReportTest fixture adds no sales, so the sale chart screen has nothing to show.
    TReportForm screen(nullptr);
    ASSERT_TRUE(screen.saleReportAction->isEnabled());
    QStringList years;
    // Runs when the chart form opens modally: it records the year choices and closes the form, so
    // the trigger below returns.
    auto shown = onNextModal<TSaleReportForm>(&screen, [&](TSaleReportForm& chart) {
        for (int i = 0; i < chart.year->count(); ++i)
            years << chart.year->itemText(i);
        chart.reject();
    });
    ScriptedDialogs dialogs{DialogAnswer::ok};
    screen.saleReportAction->trigger();
    EXPECT_EQ(dialogs.askedTexts(), QStringList({"沒有資料."}));
    // With no sales there are no years, so only the entry for all years remains.
    EXPECT_EQ(years, QStringList({"所有"}));
}

// Profit is the amount as shown less the cost everywhere: lines of 3.335 show 3.34, so a profit of quantity x
// (price - cost) would be two cents short of what the reports show over the same sales.
TEST_F(ReportTest, TheChartsProfitIsTheReportsProfit)
{
    const auto cash = addPaymentCategory(QStringLiteral("現金"), QStringLiteral("現金付款"), true);
    const auto pen = addProduct(QStringLiteral("A1"), QStringLiteral("筆"));
    const auto clip = addProduct(QStringLiteral("B1"), QStringLiteral("夾"));
    const auto wong = addStaff(1, QStringLiteral("黃文"), 0);
    const auto ho = addStaff(2, QStringLiteral("何明"), 0);
    // Each line's 3.335 shows as 3.34, so this sale's profit is 6.68 - 2 = 4.68.
    addSale({1, at(10, 0), {}, wong, cash, {{pen, 1, 3.335f, 1}, {pen, 1, 3.335f, 1}}});
    // Here 3.34 - 1 = 2.34, and the clip line's 1.665 shows as 1.67 less a cost of 1.5, which is
    // 0.17. The total comes to 2.51, and 7.19 across both sales.
    addSale({2, at(11, 0), {}, ho, cash, {{pen, 1, 3.335f, 1}, {clip, 3, 0.555f, 0.5f}}});
    // Finds the first row holding the label and returns the next non-empty cell after it, or
    // "none" if no row holds the label. The at >= 0 test stops the scan when indexOf misses.
    const auto figureAfter = [](const ReportTable& table, const QString& label) {
        for (int row = 0; row < table.rowCount(); ++row) {
            const QStringList texts = table.rowTexts(row);
            const qsizetype at = texts.indexOf(label);
            for (qsizetype col = at + 1; at >= 0 && col < texts.size(); ++col) {
                if (!texts[col].isEmpty())
                    return texts[col];
            }
        }
        return QString("none");
    };
    const ReportTable employees = employeeSalesReport(fixtureDay()).table;
    // The profit total sits in column 6 of the employee report's last row.
    const QString profit = employees.cellText(6, employees.rowCount() - 1);
    EXPECT_EQ(profit, "7.19");
    const ReportTable products = productSalesReport(fixtureDay(), std::nullopt).table;
    EXPECT_EQ(products.cellText(7, products.rowCount() - 1), profit);
    EXPECT_EQ(figureAfter(salesDetailReport(fixtureDay(), DetailOrder::date).table, "總利潤: "), profit);
    EXPECT_EQ(figureAfter(incomeExpenseReport(fixtureDay()).table, "銷售總利潤:"), profit);

    const ChartLists lists = chartLists();
    // Only year and month are set. The rest stay at their defaults, which the bars[9] check reads
    // as a day chart of March.
    ChartChoices choices;
    choices.figure = ChartFigure::profit;
    choices.year = 1;
    choices.month = 3;
    const SaleChart chart = saleChart(lists, choices);
    ASSERT_EQ(chart.title.size(), 3);
    EXPECT_EQ(chart.title[2], "總數: " + profit);
    // The 10th holds both fixture sales, 4.68 + 2.51.
    EXPECT_DOUBLE_EQ(chart.bars[9].value, 7.19); // the 10th
    choices.grouping = ChartGrouping::employee;
    const SaleChart byEmployee = saleChart(lists, choices);
    ASSERT_EQ(byEmployee.bars.size(), 2u);
    EXPECT_DOUBLE_EQ(byEmployee.bars[0].value, 4.68);
    EXPECT_DOUBLE_EQ(byEmployee.bars[1].value, 2.51);
}

} // namespace
