// The report screen on a year of sales: a shop of many products and customers and about a million sale lines
// spread over one year, then each report run through the screen (offscreen) for the last month and for the whole
// year, each in a child process of its own so that its peak memory is its own. Prints per run the time from the
// button to the filled grid, the child's peak resident memory and the grid's rows. A run that shows no rows, or a
// child that fails, makes the exit status 1.
//
//   report_bench [--products N] [--customers N] [--lines N]

#include "core/number_text.h"
#include "core/records.h"
#include "core/zorvo_cursor.h"
#include "core/zorvo_database.h"
#include "engine/db_cursor.h"
#include "platform/dialogs.h"
#include "platform/grid.h"
#include "reports/report_form.h"

#include <QApplication>
#include <QDateTime>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        uint64_t value = 0;
        const char* text = argv[i + 1];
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

template <class T> std::vector<dbReference<T>> insertMany(uint32_t count, auto&& fill)
{
    std::vector<dbReference<T>> refs;
    refs.reserve(count);
    char code[24];
    char name[32];
    for (uint32_t i = 0; i < count; ++i) {
        T record;
        fill(record, i, code, name);
        refs.push_back(insert(record));
    }
    return refs;
}

void loadShop(const Options& options)
{
    Config config;
    config.version = kConfigVersionMigrated;
    insert(config);
    Setting setting;
    insert(setting);
    std::vector<dbReference<SaleOrderCategory>> categories;
    for (const char* name : {"cash", "card", "octopus"}) {
        SaleOrderCategory category;
        category.name = name;
        category.payMethod = name;
        category.cash = name[0] == 'c' && name[1] == 'a';
        categories.push_back(insert(category));
    }
    const auto employees = insertMany<Employee>(20, [](Employee& e, uint32_t i, char*, char* name) {
        std::snprintf(name, 32, "Staff %u", i);
        e.id = int4(i + 1);
        e.name = name;
        e.commission = int1(i % 6);
    });
    const auto products = insertMany<Product>(options.products, [](Product& p, uint32_t i, char* code, char* name) {
        std::snprintf(code, 24, "P%07u", i);
        std::snprintf(name, 32, "Product %u", i);
        p.id = code;
        p.barcode = code;
        p.name = name;
        p.salePrice = float(10 + i % 500);
        p.averagePrice = 6 + i % 300;
        p.commission = float(i % 3);
        p.canSale = true;
    });
    const auto customers = insertMany<Customer>(options.customers, [](Customer& c, uint32_t i, char* code, char* name) {
        std::snprintf(code, 24, "C%06u", i);
        std::snprintf(name, 32, "Customer %u", i);
        c.id = code;
        c.name = name;
    });
    database.commit();

    const uint32_t sales = (options.lines + kLinesPerSale - 1) / kLinesPerSale;
    const int64_t span = kYearStart.secsTo(kYearEnd);
    std::vector<dbReference<SaleItem>> items;
    for (uint32_t s = 0, n = 0; s < sales; ++s) {
        items.clear();
        for (int l = 0; l < kLinesPerSale && n < options.lines; ++l, ++n) {
            SaleItem item;
            item.product = products[(uint64_t(n) * 2'654'435'761ULL) % products.size()];
            item.quantity = n % 17 == 0 ? -1.0f : float(1 + n % 3);
            item.price = 10.5f + float(n % 90);
            item.averagePrice = 6.25f;
            items.push_back(insert(item));
        }
        SaleOrder order;
        order.id = int4(s + 1);
        order.transDate.stamp = int32_t(kYearStart.toSecsSinceEpoch() + span * s / sales);
        order.customer = s % 4 == 0 ? dbReference<Customer>() : customers[(s * 7919u) % customers.size()];
        order.employee = s % 9 == 0 ? dbReference<Employee>() : employees[s % employees.size()];
        order.category = categories[s % categories.size()];
        order.cancel = s % 101 == 0;
        order.saleItems = dbArray<dbReference<SaleItem>>(items.data(), items.size());
        insert(order);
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

struct Report
{
    const char* name;
    void (TReportForm::*run)();
};
const Report kReports[] = {
    {"product sales (8)", &TReportForm::soButtonClick},
    {"customer sales (4)", &TReportForm::customerActionExecute},
    {"payment categories (10)", &TReportForm::salePaymentActionExecute},
    {"employee sales (11)", &TReportForm::employeeSaleActionExecute},
    {"sales detail (13)", &TReportForm::invoiceReportExecute},
};

// The child: opens the file, runs one report through the screen, prints its line. Exit status 1 on no rows.
int runChild(const Report& report, bool year)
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
    TReportForm form(nullptr);
    form.fromDate->setMoment(year ? kYearStart : kMonthStart);
    form.toDate->setMoment(kYearEnd);
    const auto start = std::chrono::steady_clock::now();
    (form.*report.run)();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const int rows = form.grid->rowCount() - 1;
    std::printf("%-26s %-6s %10.0f %10ld %10d%s\n", report.name, year ? "year" : "month", ms, usage.ru_maxrss / 1024,
                rows, rows > 0 ? "" : "  wrong");
    std::fflush(stdout);
    database.close();
    return rows > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: report_bench [--products N] [--customers N] [--lines N]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path dir =
        std::filesystem::path(tmp ? tmp : "/tmp") / ("report_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    const auto start = std::chrono::steady_clock::now();
    if (!database.open("Tessivar"))
        return 2;
    loadShop(options);
    database.close();
    std::printf("shop: %u products, %u customers, %u sale lines over 2025, built in %.1f s\n\n", options.products,
                options.customers, options.lines,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::printf("%-26s %-6s %10s %10s %10s\n", "report", "period", "ms", "peak MB", "rows");

    int status = 0;
    for (const Report& report : kReports) {
        for (const bool year : {false, true}) {
            const pid_t child = fork();
            if (child == 0)
                _exit(runChild(report, year));
            int result = 0;
            if (child < 0 || waitpid(child, &result, 0) != child || !WIFEXITED(result) || WEXITSTATUS(result) != 0) {
                std::printf("%-26s %-6s failed\n", report.name, year ? "year" : "month");
                status = 1;
            }
        }
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return status;
}
