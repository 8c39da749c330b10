// The report screen on a year of sales: a shop of many products and customers and about a million sale lines
// spread over one year, then each report run through the screen (offscreen) for the last month and for the whole
// year (the stock reports, of no period, once), the employee and product windows and the sales brief likewise, and the
// sales chart's opening and its bars of every year, each in a child process of its own so that its peak memory is its
// own. Prints per run the time from the button to the filled grid, the child's peak resident memory and the grid's
// rows. The sales detail's table is also built by its function alone, in a child of its own, and the screen's time is
// given as a multiple of it. A run that shows no rows, or a child that fails, makes the exit status 1.
//
//   report_bench [--products N] [--customers N] [--lines N] [--dir DIR] [--only NAME] [--period month|year]
//
// --dir keeps the shop in DIR: a shop already there is used as it stands (the sizes then are its own), so that
// one report can be timed again and again on the same file. --only runs the rows whose name begins with NAME,
// --period only that period's rows (rows of no period run whatever it says).

#include "engine/db_cursor.h"
#include "platform/dialogs.h"
#include "platform/grid.h"
#include "reports/profit_form.h"
#include "reports/report_form.h"
#include "reports/report_windows.h"
#include "reports/sale_report_form.h"
#include "reports/sales_reports.h"
#include "reports/stock_reports.h"
#include "shop/date_text.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "support/record_builder.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLinesPerSale = 5;

struct Options
{
    uint32_t products = 100'000;
    uint32_t customers = 5'000;
    uint32_t lines = 1'000'000;
    std::string dir;  // empty: a temporary directory, removed at the end
    std::string only; // empty: every row
    int period = -1;  // -1 both, 0 the month, 1 the year
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        uint64_t value = 0;
        const char* text = argv[i + 1];
        if (std::strcmp(argv[i], "--dir") == 0) {
            options.dir = text;
            continue;
        }
        if (std::strcmp(argv[i], "--only") == 0) {
            options.only = text;
            continue;
        }
        if (std::strcmp(argv[i], "--period") == 0) {
            if (std::strcmp(text, "month") != 0 && std::strcmp(text, "year") != 0)
                return false;
            options.period = std::strcmp(text, "year") == 0 ? 1 : 0;
            continue;
        }
        const auto [end, ec] = std::from_chars(text, text + std::strlen(text), value);
        if (ec != std::errc() || *end != '\0' || value == 0 || value > 50'000'000)
            return false;
        if (std::strcmp(argv[i], "--products") == 0)
            options.products = uint32_t(value);
        else if (std::strcmp(argv[i], "--customers") == 0)
            options.customers = uint32_t(value);
        else if (std::strcmp(argv[i], "--lines") == 0)
            options.lines = uint32_t(value);
        else
            return false;
    }
    return argc % 2 == 1;
}

// The year of sales: 2025, local time.
const QDateTime kYearStart(QDate(2025, 1, 1), QTime(0, 0));
const QDateTime kYearEnd(QDate(2025, 12, 31), QTime(23, 59, 59));
const QDateTime kMonthStart(QDate(2025, 12, 1), QTime(0, 0));

void loadShop(const Options& options)
{
    Config config;
    config.version = kConfigVersionMigrated;
    insert(config);
    Setting setting;
    insert(setting);
    const std::vector<dbReference<SaleOrderCategory>> categories = {
        insertPaymentCategory(QStringLiteral("cash"), QStringLiteral("cash"), true),
        insertPaymentCategory(QStringLiteral("card"), QStringLiteral("card"), false),
        insertPaymentCategory(QStringLiteral("octopus"), QStringLiteral("octopus"), false)};
    std::vector<dbReference<Employee>> employees;
    for (uint32_t i = 0; i < 20; ++i)
        employees.push_back(
            insertEmployee({.id = int4(i + 1), .name = QString::asprintf("Staff %u", i), .commission = int1(i % 6)}));
    std::vector<dbReference<ProductCategory>> productCategories;
    for (uint32_t i = 0; i < 50; ++i)
        productCategories.push_back(insertProductCategory(QString::asprintf("Category %u", i)));
    std::vector<dbReference<Product>> products;
    products.reserve(options.products);
    for (uint32_t i = 0; i < options.products; ++i) {
        const QString code = QString::asprintf("P%07u", i);
        // Every tenth product below its minimum of 0, every seventh no longer for sale: each stock report lists some.
        products.push_back(insertProduct({.code = code,
                                          .barcode = code,
                                          .name = QString::asprintf("Product %u", i),
                                          .unit = {},
                                          .salePrice = float(10 + i % 500),
                                          .stock = i % 10 == 0 ? -1.0 : real8(5 + i % 20),
                                          .averageCost = real8(6 + i % 300),
                                          .category = productCategories[i % productCategories.size()],
                                          .canSale = i % 7 != 0,
                                          .commission = float(i % 3)}));
    }
    std::vector<dbReference<Customer>> customers;
    customers.reserve(options.customers);
    for (uint32_t i = 0; i < options.customers; ++i)
        customers.push_back(
            insertCustomer({.code = QString::asprintf("C%06u", i), .name = QString::asprintf("Customer %u", i)}));
    database.commit();

    const uint32_t sales = (options.lines + kLinesPerSale - 1) / kLinesPerSale;
    const int64_t span = kYearStart.secsTo(kYearEnd);
    SaleSpec sale;
    for (uint32_t s = 0, n = 0; s < sales; ++s) {
        sale.lines.clear();
        for (int l = 0; l < kLinesPerSale && n < options.lines; ++l, ++n)
            sale.lines.push_back({.product = products[(uint64_t(n) * 2'654'435'761ULL) % products.size()],
                                  .quantity = n % 17 == 0 ? -1.0f : float(1 + n % 3),
                                  .price = 10.5f + float(n % 90),
                                  .averagePrice = 6.25f});
        sale.number = int4(s + 1);
        sale.date.stamp = int32_t(kYearStart.toSecsSinceEpoch() + span * s / sales);
        sale.customer = s % 4 == 0 ? dbReference<Customer>() : customers[(s * 7919u) % customers.size()];
        sale.employee = s % 9 == 0 ? dbReference<Employee>() : employees[s % employees.size()];
        sale.category = categories[s % categories.size()];
        sale.cancel = s % 101 == 0;
        insertSale(sale);
        if (s % 50'000 == 49'999)
            database.commit();
    }
    database.commit();
}

// Yes to every question (the detail's order question: by date), OK to every message.
class AnswerYes : public DialogHost
{
public:
    DialogAnswer ask(const DialogQuestion&, QWidget*) override { return DialogAnswer::yes; }
};

// A report of the screen: run for the last month or the year, or once when it is of no period (the stock).
struct Report
{
    const char* name;
    std::function<void(TReportForm&, bool year)> run;
    bool ofPeriod = true;
};
template <void (TReportForm::*handler)()> void button(TReportForm& form, bool)
{
    (form.*handler)();
}
const Report kReports[] = {
    {"product sales (8)", &button<&TReportForm::soButtonClick>},
    {"customer sales (4)", &button<&TReportForm::customerActionExecute>},
    {"payment categories (10)", &button<&TReportForm::salePaymentActionExecute>},
    {"employee sales (11)", &button<&TReportForm::employeeSaleActionExecute>},
    {"sales detail (13)", &button<&TReportForm::invoiceReportExecute>},
    {"income and expense (14)", &button<&TReportForm::expenseActionExecute>},
    {"out of stock (12)", &button<&TReportForm::lackStockActionExecute>, false},
    {"opening stock (15)", &button<&TReportForm::initStockButtonClick>, false},
    {"discontinued stock (17)", &button<&TReportForm::cannotSaleButtonClick>, false},
    {"stock by category (22)", &button<&TReportForm::productCatReportClick>, false},
    // The options dialog's choices: every category, in stock or not, unsold since the period began.
    {"slow-moving goods (23)",
     [](TReportForm& form, bool year) {
         const dbDateTime cutOff = toDbDateTime(year ? kYearStart : kMonthStart);
         form.showReport([&] { return slowMovingReport(cutOff, {}, false); });
     }},
};

// A child's setting: the application, the decimals, yes to every question and the open file; runs body and
// closes the file. Exit status 2 when the file does not open.
int inShop(const std::function<int()>& body)
{
    int argc = 1;
    char name[] = "report_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    decimalLength = 2;
    if (!database.open("Tessivar"))
        return 2;
    AnswerYes answers;
    DialogHostScope scope(answers);
    const int status = body();
    database.close();
    return status;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Where a child writes its milliseconds for the parent, -1 for nowhere.
int resultPipe = -1;

void printRow(const char* name, const char* period, double ms, int rows)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-26s %-6s %10.0f %10ld %10d%s\n", name, period, ms, usage.ru_maxrss / 1024, rows,
                rows > 0 ? "" : "  wrong");
    std::fflush(stdout);
    if (resultPipe >= 0 && write(resultPipe, &ms, sizeof ms) != sizeof ms)
        std::perror("report_bench");
}

// The child: opens the file, runs one report through the screen, prints its line. Exit status 1 on no rows.
int runChild(const Report& report, bool year)
{
    TReportForm form(nullptr);
    form.fromDate->setMoment(year ? kYearStart : kMonthStart);
    form.toDate->setMoment(kYearEnd);
    const auto start = std::chrono::steady_clock::now();
    report.run(form, year);
    const double ms = msSince(start);
    const int rows = form.grid->rowCount() - 1;
    printRow(report.name, !report.ofPeriod ? "all" : year ? "year" : "month", ms, rows);
    return rows > 0 ? 0 : 1;
}

// The sales detail's table by its function alone, by date as the screen's run, with the commit that ends its read.
int runDetailTable(bool year)
{
    const ReportPeriod period = *reportPeriod(year ? kYearStart : kMonthStart, "00:00", kYearEnd, "23:59");
    const auto start = std::chrono::steady_clock::now();
    const ReportRun run = salesDetailReport(period, DetailOrder::date);
    database.commit();
    const double ms = msSince(start);
    const int rows = run.table.rowCount();
    printRow("sales detail table", year ? "year" : "month", ms, rows);
    return rows > 0 ? 0 : 1;
}

// The chart in a child: its opening (the lists and the days of this month, every year) or, after it, the bars of
// every year. Exit status 1 when it draws no bar.
int runChart(bool byYear)
{
    auto start = std::chrono::steady_clock::now();
    TSaleReportForm form(nullptr);
    if (byYear) {
        form.record->setCurrentIndex(int(ChartGrouping::year));
        start = std::chrono::steady_clock::now();
        form.runQuery();
    }
    const double ms = msSince(start);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const int bars = int(form.shown().bars.size());
    const bool found = form.shown().found;
    std::printf("%-26s %-6s %10.0f %10ld %10d%s\n", byYear ? "chart by year" : "chart opening", "all", ms,
                usage.ru_maxrss / 1024, bars, found ? "" : "  wrong");
    std::fflush(stdout);
    return found ? 0 : 1;
}

// The employee and product windows (staff 1, the last product sold) and the sales brief, in a child, for the last month
// or the year. Exit status 1 when nothing was found.
enum class Window { employee, product, brief };
const char* windowName(Window window)
{
    switch (window) {
    case Window::employee:
        return "employee window";
    case Window::product:
        return "product window";
    case Window::brief:
        return "sales brief";
    }
    return "";
}

int runWindow(Window window, bool year)
{
    const QDateTime from = year ? kYearStart : kMonthStart;
    int rows = 0;
    double ms = 0;
    const auto timed = [&](auto&& run) {
        const auto start = std::chrono::steady_clock::now();
        run();
        ms = msSince(start);
    };
    switch (window) {
    case Window::employee: {
        TEmployeeReportForm form(nullptr);
        form.fromDate->setMoment(from);
        form.toDate->setMoment(kYearEnd);
        zorvoCursor<Employee> staff;
        staff.select("id=1");
        form.setEmployee(staff.currentId());
        timed([&] { form.queryButtonClick(); });
        rows = form.grid->rowCount() - 1;
        break;
    }
    case Window::product: {
        TProductReportForm form(nullptr);
        form.fromDate->setMoment(from);
        form.toDate->setMoment(kYearEnd);
        // The product of the year's last line, so the month has it too.
        dbQuery latest;
        latest = "order by";
        latest, dbDateTime::descending("transDate");
        dbCursor<SaleOrder> sales;
        sales.select(latest);
        zorvoCursor<SaleItem> line;
        form.setProduct(line.at(sales->saleItems[sales->saleItems.length() - 1])->product);
        timed([&] { form.soActionExecute(); });
        rows = form.grid->rowCount() - 1;
        break;
    }
    case Window::brief: {
        TProfitForm form(nullptr);
        form.fromDate->setMoment(from);
        form.toDate->setMoment(kYearEnd);
        timed([&] { form.runQuery(); });
        rows = form.grid->rowCount() - 1;
        break;
    }
    }
    printRow(windowName(window), year ? "year" : "month", ms, rows);
    return rows > 0 ? 0 : 1;
}

// Runs child() in a process of its own; false when it fails. *ms: the milliseconds it reported, when asked.
bool inChild(const std::function<int()>& child, double* ms = nullptr)
{
    int fds[2] = {-1, -1};
    if (ms && pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        resultPipe = fds[1];
        _exit(child());
    }
    if (ms) {
        close(fds[1]);
        if (read(fds[0], ms, sizeof *ms) != sizeof *ms)
            *ms = 0;
        close(fds[0]);
    }
    int result = 0;
    return pid > 0 && waitpid(pid, &result, 0) == pid && WIFEXITED(result) && WEXITSTATUS(result) == 0;
}

bool isSalesDetail(const Report& report)
{
    return std::strcmp(report.name, "sales detail (13)") == 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: report_bench [--products N] [--customers N] [--lines N] [--dir DIR] "
                             "[--only NAME] [--period month|year]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* tmp = std::getenv("TMPDIR");
    const bool kept = !options.dir.empty();
    const std::filesystem::path dir =
        kept ? std::filesystem::path(options.dir)
             : std::filesystem::path(tmp ? tmp : "/tmp") / ("report_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    // A kept shop is whole once its mark is there: the mark is written after the build.
    const char* const builtMark = "report_bench.built";
    if (kept && std::filesystem::exists(builtMark)) {
        std::printf("shop: as kept in %s\n\n", dir.c_str());
    } else {
        const auto start = std::chrono::steady_clock::now();
        if (!database.open("Tessivar"))
            return 2;
        loadShop(options);
        database.close();
        if (kept) {
            if (std::FILE* mark = std::fopen(builtMark, "w"))
                std::fclose(mark);
        }
        std::printf("shop: %u products, %u customers, %u sale lines over 2025, built in %.1f s\n\n", options.products,
                    options.customers, options.lines,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%-26s %-6s %10s %10s %10s\n", "report", "period", "ms", "peak MB", "rows");

    const auto chosen = [&](const char* name, bool ofPeriod, bool year) {
        return (!ofPeriod || options.period < 0 || options.period == int(year)) &&
               std::strncmp(name, options.only.c_str(), options.only.size()) == 0;
    };
    int status = 0;
    for (const Report& report : kReports) {
        for (const bool year : {false, true}) {
            if ((year && !report.ofPeriod) || !chosen(report.name, report.ofPeriod, year))
                continue;
            double screenMs = 0;
            if (!inChild([&] { return inShop([&] { return runChild(report, year); }); }, &screenMs)) {
                std::printf("%-26s %-6s failed\n", report.name, year ? "year" : "month");
                status = 1;
            }
            double tableMs = 0;
            if (!isSalesDetail(report))
                continue;
            if (!inChild([&] { return inShop([&] { return runDetailTable(year); }); }, &tableMs)) {
                std::printf("%-26s %-6s failed\n", "sales detail table", year ? "year" : "month");
                status = 1;
            } else if (tableMs > 0) {
                std::printf("%-26s %-6s %10.2f\n", "  screen / table", year ? "year" : "month", screenMs / tableMs);
            }
        }
    }
    for (const Window window : {Window::employee, Window::product, Window::brief}) {
        for (const bool year : {false, true}) {
            if (!chosen(windowName(window), true, year))
                continue;
            if (!inChild([&] { return inShop([&] { return runWindow(window, year); }); })) {
                std::printf("%-26s %-6s failed\n", windowName(window), year ? "year" : "month");
                status = 1;
            }
        }
    }
    for (const bool byYear : {false, true}) {
        if (!chosen(byYear ? "chart by year" : "chart opening", false, byYear))
            continue;
        if (!inChild([&] { return inShop([&] { return runChart(byYear); }); })) {
            std::printf("%-26s failed\n", byYear ? "chart by year" : "chart opening");
            status = 1;
        }
    }
    std::filesystem::current_path("/");
    if (!kept)
        std::filesystem::remove_all(dir);
    return status;
}
