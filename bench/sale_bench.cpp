// The till on a large shop: a database of many products and a long sale history, then the time from a scanned
// barcode to its line and the time to save a sale. Two measures of a scan: the engine's part alone (the bound
// barcode select, the SaleItem insert and the stock update, as the sale screen does them) and the whole handler
// of the sale screen, offscreen (grid, totals, pole display), and the screen's time as a multiple of the engine's.
// The engine's scans are timed twice: in sales rolled back, and in sales saved durably as the screen's are. Saving a
// sale of kLinesPerSale lines is timed as the engine's writes with their durable commit, and as the screen's own save.
// The saves take no per-sale backup; the per-sale backup of the data file as it stands at the end is timed apart (the
// till waits for it), and so are the sale list's refresh over one day of the history and the display window's reload.
// Every phase is checked (lines, stock, stored sales, the archives); a wrong result makes the exit status 1.
//
//   sale_bench [--products N] [--lines N] [--sales N] [--backups N]

#include "engine/db_cursor.h"
#include "engine/db_query.h"
#include "platform/dialogs.h"
#include "platform/grid.h"
#include "sales/sale_screen.h"
#include "sales/so_display_form.h"
#include "sales/so_form.h"
#include "sales/so_list_form.h"
#include "shop/permissions.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "support/record_builder.h"
#include "support/sale_screen_controls.h"
#include "ui/backup_service.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLinesPerSale = 20;
constexpr double kStartStock = 1'000'000;

struct Options
{
    uint32_t products = 100'000;
    uint32_t lines = 1'000'000; // stored sale lines, in sales of kLinesPerSale
    uint32_t sales = 200;       // timed sales of each kind, kLinesPerSale scans each
    uint32_t backups = 5;       // timed per-sale backups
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
        else if (std::strcmp(argv[i], "--lines") == 0)
            options.lines = uint32_t(value);
        else if (std::strcmp(argv[i], "--sales") == 0)
            options.sales = uint32_t(value);
        else if (std::strcmp(argv[i], "--backups") == 0)
            options.backups = uint32_t(value);
        else
            return false;
    }
    return argc % 2 == 1;
}

// Barcodes of 13 digits: product i has "471" and i in ten digits.
std::string barcodeOf(uint32_t i)
{
    char text[16];
    std::snprintf(text, sizeof text, "471%010u", i);
    return text;
}

// The product of the k-th scan: spread over the whole table, a new product on every line of a sale.
uint32_t scannedProduct(uint64_t k, uint32_t products)
{
    return uint32_t((k * 2'654'435'761ULL + 12'345) % products);
}

// Answers every dialog: a bench run has no one to click. Any question asked is a wrong result.
class NoDialogs : public DialogHost
{
public:
    DialogAnswer ask(const DialogQuestion& question, QWidget*) override
    {
        std::fprintf(stderr, "unexpected dialog: %s\n", question.text.toStdString().c_str());
        ++asked;
        return DialogAnswer::ok;
    }
    int asked = 0;
};

struct Timings
{
    std::vector<double> us; // one per timed step, microseconds

    template <class Work> void time(Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    double mean() const
    {
        double sum = 0;
        for (double t : us)
            sum += t;
        return sum / double(us.size());
    }
    double quantile(double q) const
    {
        std::vector<double> sorted = us;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
    }
    void print(const char* what) const
    {
        std::printf("%-44s %8zu %10.1f %10.1f %10.1f %10.1f\n", what, us.size(), mean(), quantile(0.5), quantile(0.99),
                    quantile(1.0));
    }
};

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Shop
{
    dbReference<SaleOrderCategory> cash;
    dbReference<Employee> employee;
    dbReference<Unit> unit;
};

Shop seedShop()
{
    Config config;
    config.version = kConfigVersionMigrated;
    insert(config);
    Setting setting;
    setting.soID = 1;
    setting.allowNegative = true;
    insert(setting);
    Shop shop;
    shop.cash = insertPaymentCategory(QStringLiteral("現金"), {}, true);
    shop.employee = insertEmployee({.id = 1, .name = {}, .permission = -1});
    shop.unit = insertUnit(QStringLiteral("個"));
    database.commit();
    return shop;
}

void loadProducts(const Shop& shop, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        insertProduct({.code = QString::asprintf("P%07u", i),
                       .barcode = QString::fromStdString(barcodeOf(i)),
                       .name = QString::asprintf("Product %u", i),
                       .salePrice = float(10 + i % 500),
                       .stock = kStartStock,
                       .averageCost = real8(6 + i % 300),
                       .unitRecord = shop.unit});
    database.commit();
}

// The history: sales of kLinesPerSale lines each, every line a product of its own.
void loadHistory(const Shop& shop, uint32_t lines, uint32_t products)
{
    std::vector<dbReference<Product>> refs;
    refs.reserve(products);
    zorvoCursor<Product> all(dbCursorViewOnly);
    if (all.select() > 0)
        do
            refs.push_back(all.currentId());
        while (all.next());
    SaleSpec sale{.number = 1, .category = shop.cash, .employee = shop.employee};
    // A year of sales up to a minute ago, evenly spread.
    const int64_t sales = (lines + kLinesPerSale - 1) / kLinesPerSale;
    const int64_t now = dbDateTime::now().getTime() - 60;
    const int64_t step = std::max<int64_t>(1, 365 * 86400 / std::max<int64_t>(1, sales));
    for (uint32_t n = 0; n < lines; ++sale.number) {
        sale.date = dbDateTime(time_t(now - (sales - sale.number) * step));
        sale.lines.clear();
        for (int l = 0; l < kLinesPerSale && n < lines; ++l, ++n)
            sale.lines.push_back({.product = refs[scannedProduct(n, products)], .price = 10, .averagePrice = 6});
        insertSale(sale);
    }
    database.commit();
}

// What the sale screen's barcode entry writes for one scan, without the screen; the new line, null when the
// barcode matches nothing.
dbReference<SaleItem> engineScan(const std::string& barcode)
{
    dbCursor<Product> products(dbCursorForUpdate);
    dbQuery query;
    query = "barcode=", barcode.c_str();
    if (products.select(query) == 0)
        return {};
    SaleItem line;
    line.price = products->salePrice;
    line.averagePrice = float(products->averagePrice);
    line.quantity = 1;
    line.product = products.currentId();
    const dbReference<SaleItem> ref = insert(line);
    products->totalQuantity -= 1;
    products.update();
    return ref;
}

// The stored side of a save: the order with its lines, the till, the next number, one durable commit.
void engineSave(const Shop& shop, int4 number, const std::vector<dbReference<SaleItem>>& lines)
{
    SaleOrder order;
    order.id = number;
    order.category = shop.cash;
    order.employee = shop.employee;
    order.saleItems = dbArray<dbReference<SaleItem>>(lines.data(), lines.size());
    zorvoCursor<Config> config(dbCursorForUpdate);
    config.select();
    config->cash += 100;
    config.update();
    zorvoCursor<Setting> setting(dbCursorForUpdate);
    setting.select();
    insert(order);
    setting->soID = number + 1;
    setting.update();
    database.commit();
}

double stockOf(uint32_t i)
{
    const std::string barcode = barcodeOf(i);
    dbCursor<Product> products(dbCursorViewOnly);
    dbQuery query;
    query = "barcode=", barcode.c_str();
    return products.select(query) > 0 ? products->totalQuantity : -1;
}

uint32_t countOf(dbTableDescriptor* table)
{
    dbAnyCursor all(*table, dbCursorViewOnly, nullptr);
    return all.select();
}

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: sale_bench [--products N] [--lines N] [--sales N] [--backups N]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NoDialogs dialogs;
    DialogHostScope dialogScope(dialogs);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sale_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    bool ok = database.open("Tessivar");
    if (!ok) {
        std::fprintf(stderr, "cannot open the database in %s\n", dir.c_str());
        return 1;
    }
    const Shop shop = seedShop();
    currentEmployee = shop.employee;

    auto start = std::chrono::steady_clock::now();
    loadProducts(shop, options.products);
    std::printf("load %u products: %.2f s\n", options.products, seconds(start));
    start = std::chrono::steady_clock::now();
    loadHistory(shop, options.lines, options.products);
    std::printf("load %u sale lines in %u sales: %.2f s\n", options.lines,
                (options.lines + kLinesPerSale - 1) / kLinesPerSale, seconds(start));

    const uint32_t storedSales = countOf(dbTableOf<SaleOrder>());
    const uint32_t storedLines = countOf(dbTableOf<SaleItem>());
    uint64_t k = 1'000'003; // scans start away from the history's products
    uint32_t scans = 0;

    // Scans by the engine alone; each sale is rolled back afterwards (untimed), leaving the data as it was.
    Timings engineScans;
    for (uint32_t s = 0; s < options.sales; ++s) {
        for (int l = 0; l < kLinesPerSale; ++l) {
            const std::string barcode = barcodeOf(scannedProduct(k++, options.products));
            engineScans.time([&] { engineScan(barcode); });
        }
        database.rollback();
    }
    ok = ok && countOf(dbTableOf<SaleItem>()) == storedLines &&
         stockOf(scannedProduct(k - 1, options.products)) == kStartStock;

    // Sales saved by the engine: kLinesPerSale scans, then the timed save. These scans follow a durable commit, as
    // the sale screen's do: their first writes to pages the commit flushed fault them in again.
    Timings engineSaves;
    Timings savedScans;
    int4 number = int4(storedSales + 1);
    for (uint32_t s = 0; s < options.sales; ++s, ++number) {
        std::vector<dbReference<SaleItem>> lines;
        for (int l = 0; l < kLinesPerSale; ++l) {
            const std::string barcode = barcodeOf(scannedProduct(k++, options.products));
            savedScans.time([&] { lines.push_back(engineScan(barcode)); });
        }
        engineSaves.time([&] { engineSave(shop, number, lines); });
    }
    scans += options.sales * kLinesPerSale;
    ok = ok && countOf(dbTableOf<SaleOrder>()) == storedSales + options.sales;
    ok = ok && stockOf(scannedProduct(k - 1, options.products)) == kStartStock - 1;

    // The sale screen offscreen: every scan through its barcode entry, every sale through its save.
    Timings screenScans;
    Timings screenSaves;
    {
        TSOForm form(nullptr);
        {
            zorvoCursor<Setting> setting(dbCursorForUpdate);
            setting.select();
            setting->soID = number;
            setting.update();
        }
        setUpSaleScreenFromMenu(form, kEveryPermissionWords);
        database.commit();
        for (uint32_t s = 0; s < options.sales; ++s, ++number) {
            for (int l = 0; l < kLinesPerSale; ++l) {
                controls(form).barcode->setText(
                    QString::fromStdString(barcodeOf(scannedProduct(k++, options.products))));
                screenScans.time([&] { form.barcodeKeyPress(); });
            }
            ok = ok && controls(form).itemList->rowCount() == kLinesPerSale + 1;
            screenSaves.time([&] { form.saveActionExecute(); });
            ok = ok && controls(form).itemList->rowCount() == 1;
        }
        database.commit();
    }
    ok = ok && countOf(dbTableOf<SaleOrder>()) == storedSales + 2 * options.sales;
    ok = ok && countOf(dbTableOf<SaleItem>()) == storedLines + 2 * scans;
    ok = ok && stockOf(scannedProduct(k - 1, options.products)) == kStartStock - 1;
    // The per-sale backup as the sale screen takes it after a save, each into the next slot.
    Timings backups;
    {
        zorvoCursor<Config> config(dbCursorForUpdate);
        config.select();
        config->everytime = true;
        config->lastSaleBackup = 0;
        config->totalSaleBackup = int2(options.backups);
        config.update();
        database.commit();
    }
    for (uint32_t b = 0; b < options.backups; ++b)
        backups.time([] { backupAfterSale(nullptr); });
    for (uint32_t b = 0; b < options.backups; ++b)
        ok = ok && std::filesystem::exists(dir / "sale" / ("Tessivar" + std::to_string(b) + ".zbf"));
    ok = ok && dialogs.asked == 0;

    // The sale list's refresh over one day of the history (the transDate index, no sort of all sales) and the
    // display window's reload of the six newest sales.
    Timings listRefreshes;
    Timings displayReloads;
    {
        TSOListForm list(nullptr);
        const QDate day = QDate::currentDate().addDays(-30);
        list.fromDate->setDate(day);
        list.toDate->setDate(day);
        for (int i = 0; i < 20; ++i)
            listRefreshes.time([&] { list.refreshList(); });
        const int32_t from = dbDateTime(day.year(), day.month(), day.day(), 0, 0, 0).stamp;
        const int32_t to = dbDateTime(day.year(), day.month(), day.day(), 23, 59, 59).stamp;
        uint32_t thatDay = 0;
        zorvoCursor<SaleOrder> all(dbCursorViewOnly);
        if (all.select() > 0)
            do
                thatDay += all->transDate.stamp >= from && all->transDate.stamp <= to;
            while (all.next());
        ok = ok && uint32_t(list.grid->rowCount() - 1) == thatDay;
        TSODisplayForm display(nullptr);
        for (int i = 0; i < 20; ++i)
            displayReloads.time([&] { display.FormShow(); });
        ok = ok && display.currentSlot == TSODisplayForm::kSlots - 1;
        database.commit();
    }

    std::printf("\n%-44s %8s %10s %10s %10s %10s\n", "microseconds", "count", "mean", "median", "p99", "max");
    engineScans.print("scan, engine (select, line, stock)");
    savedScans.print("scan, engine, sales saved (as the screen's)");
    screenScans.print("scan, sale screen (barcodeKeyPress)");
    const auto ratio = [&](const char* what, const Timings& engine) {
        std::printf("%-44s %8s %9.1fx %9.1fx\n", what, "", screenScans.mean() / engine.mean(),
                    screenScans.quantile(0.5) / engine.quantile(0.5));
    };
    ratio("scan, sale screen / engine", engineScans);
    ratio("scan, sale screen / engine, sales saved", savedScans);
    engineSaves.print("save of 20 lines, engine (commit)");
    screenSaves.print("save of 20 lines, sale screen (saveAction)");
    backups.print("per-sale backup (the till waits)");
    listRefreshes.print("sale list, one day's refresh (aim < 50 ms)");
    displayReloads.print("display window, reload (aim < 50 ms)");
    std::printf("data file (MB) %.1f, archive (MB) %.1f\n",
                double(std::filesystem::file_size(dir / "Tessivar.zor")) / 1e6,
                double(std::filesystem::file_size(dir / "sale" / "Tessivar0.zbf")) / 1e6);
    std::printf("peak memory (MB) %ld\n", peakRssMb());

    database.close();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    std::printf("%s\n", ok ? "all results right" : "WRONG RESULT");
    return ok ? 0 : 1;
}
