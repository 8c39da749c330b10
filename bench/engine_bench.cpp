// Runs the same shop workloads on our engine, SQLite and LMDB and prints one table of times, peak memory and
// ratios. Each backend runs in a child process of its own on a fresh temporary directory, so its peak RSS is
// its own; the parent only prepares, checks and prints. Every result is checked against what the data set
// predicts, and a wrong one shows "wrong" and makes the exit status 1.
//
//   engine_bench [--records N] [--lookups N] [--scans R] [--commits T]

#include "bench/backend.h"
#include "bench/engine_backend.h"
#include "bench/lmdb_backend.h"
#include "bench/process_io.h"
#include "bench/product_data.h"
#include "bench/result_table.h"
#include "bench/sqlite_backend.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: engine_bench [--records N] [--lookups N] [--scans R] [--commits T]\n"
    "  --records N   products loaded in one transaction (default 1000000, at most 9999999)\n"
    "  --lookups N   point lookups by barcode, in random order (default: as many as records)\n"
    "  --scans R     range scans of 10000 records in code order (default 100)\n"
    "  --commits T   durable transactions of one sale each (default 10000)\n";

enum Workload : int { load, lookups, scans, condition, sales, kWorkloadCount };
constexpr size_t kBatch = 10'000; // inputs are made between timed calls, in batches, so no backend pays for them

struct Options
{
    uint32_t records = 1'000'000;
    uint64_t lookups = 0; // 0 until parsed: as many as records
    uint32_t scans = 100;
    uint32_t commits = 10'000;
    bool help = false;
};

// What a backend's process sends back through the pipe: plain bytes.
struct RunReport
{
    double ms[kWorkloadCount];
    Tally tallies[kWorkloadCount];
    double commitKb;    // bytes the sales wrote to storage, per commit, in KB
    double reopenMs;    // closing after the sales and opening the loaded store again
    double reopenRss;   // resident MB right after that open
    double smallOpenMs; // one open and close of an empty store, on average

    bool ok;
    char error[400];
};
static_assert(std::is_trivially_copyable_v<RunReport> && sizeof(RunReport) < PIPE_BUF);

template <class Work> void timed(double& ms, Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// --- options ---

bool parseNumber(const char* text, uint64_t low, uint64_t high, uint64_t& value)
{
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    bool lookupsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        uint64_t value = 0;
        if (option == "--help" || option == "-h") {
            options.help = true;
            return true;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "engine_bench: %s needs a value\n", argv[i]);
            return false;
        }
        const char* text = argv[++i];
        if (option == "--records" && parseNumber(text, 1, productData::kMaxRecords, value)) {
            options.records = uint32_t(value);
        } else if (option == "--lookups" && parseNumber(text, 0, uint64_t(1) << 40, value)) {
            options.lookups = value;
            lookupsGiven = true;
        } else if (option == "--scans" && parseNumber(text, 0, 1'000'000, value)) {
            options.scans = uint32_t(value);
        } else if (option == "--commits" && parseNumber(text, 0, 100'000'000, value)) {
            options.commits = uint32_t(value);
        } else {
            std::fprintf(stderr, "engine_bench: bad option %s %s\n", argv[i - 1], text);
            return false;
        }
    }
    if (!lookupsGiven)
        options.lookups = options.records;
    return true;
}

// --- the workloads, in the backend's own process ---

double runLoad(Backend& backend, const Options& options)
{
    double ms = 0;
    std::vector<ProductRow> rows;
    timed(ms, [&] { backend.beginLoad(); });
    for (uint32_t first = 0; first < options.records; first += kBatch) {
        rows.resize(std::min<size_t>(kBatch, options.records - first));
        for (size_t j = 0; j < rows.size(); ++j)
            productData::makeProduct(uint32_t(first + j), rows[j]);
        timed(ms, [&] { backend.loadBatch(rows); });
    }
    timed(ms, [&] { backend.commitLoad(); });
    return ms;
}

double runLookups(Backend& backend, const Options& options, Tally& tally)
{
    double ms = 0;
    std::vector<BarcodeKey> keys;
    for (uint64_t first = 0; first < options.lookups; first += kBatch) {
        keys.resize(std::min<uint64_t>(kBatch, options.lookups - first));
        for (size_t j = 0; j < keys.size(); ++j)
            productData::makeBarcode(productData::lookupIndex(first + j, options.records), keys[j].text);
        timed(ms, [&] { tally += backend.lookup(keys); });
    }
    return ms;
}

double runScans(Backend& backend, const Options& options, Tally& tally)
{
    double ms = 0;
    std::vector<CodeRange> ranges(options.scans);
    const uint32_t length = productData::scanLength(options.records);
    for (uint32_t k = 0; k < options.scans; ++k) {
        const uint32_t start = productData::scanStart(k, options.records);
        productData::makeCode(start, ranges[k].first);
        productData::makeCode(start + length - 1, ranges[k].last);
    }
    timed(ms, [&] { tally = backend.scan(ranges); });
    return ms;
}

double runSales(Backend& backend, const Options& options, Tally& tally)
{
    double ms = 0;
    std::vector<BarcodeKey> keys(options.commits);
    for (uint32_t k = 0; k < options.commits; ++k)
        productData::makeBarcode(productData::saleIndex(k, options.records), keys[k].text);
    timed(ms, [&] { tally = backend.sell(keys); });
    return ms;
}

// Resident memory of this process now, in MB.
double residentMb()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long size = 0, resident = 0;
    if (statm == nullptr)
        return 0;
    if (std::fscanf(statm, "%llu %llu", &size, &resident) != 2)
        resident = 0;
    std::fclose(statm);
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What a start costs where the data is small: the shared files and the checks of an open and a close.
double timeSmallOpens(Backend& backend, const std::string& dir)
{
    constexpr int kOpens = 50;
    std::filesystem::create_directories(dir);
    backend.open(dir); // made before the opens timed
    backend.close();
    double ms = 0;
    timed(ms, [&] {
        for (int i = 0; i < kOpens; ++i) {
            backend.open(dir);
            backend.close();
        }
    });
    return ms / kOpens;
}

// Opens the backend on dir and times the workloads in order; a failure ends the run and is reported.
RunReport runWorkloads(Backend& backend, const Options& options, const std::string& dir)
{
    RunReport report{};
    try {
        report.smallOpenMs = timeSmallOpens(backend, dir + "/small");
        backend.open(dir);
        report.ms[load] = runLoad(backend, options);
        report.ms[lookups] = runLookups(backend, options, report.tallies[lookups]);
        report.ms[scans] = runScans(backend, options, report.tallies[scans]);
        timed(report.ms[condition],
              [&] { report.tallies[condition] = backend.conditionScan(productData::kCondition); });
        const uint64_t before = bytesWritten();
        report.ms[sales] = runSales(backend, options, report.tallies[sales]);
        report.commitKb = options.commits == 0 ? 0 : double(bytesWritten() - before) / options.commits / 1024.0;
        backend.close();
        // The start-up of a large file: what opening the loaded store costs in time and in resident pages.
        timed(report.reopenMs, [&] { backend.open(dir); });
        report.reopenRss = residentMb();
        backend.close();
        report.ok = true;
    } catch (const std::exception& e) {
        std::snprintf(report.error, sizeof report.error, "%s", e.what());
    }
    return report;
}

// --- what the data set predicts, in the parent ---

std::vector<Tally> expectedTallies(const Options& options)
{
    std::vector<Tally> expected(kWorkloadCount);
    ProductRow row;
    for (uint64_t k = 0; k < options.lookups; ++k) {
        productData::makeProduct(productData::lookupIndex(k, options.records), row);
        expected[lookups].addRecord(row);
    }
    const uint32_t length = productData::scanLength(options.records);
    for (uint32_t k = 0; k < options.scans; ++k) {
        const uint32_t start = productData::scanStart(k, options.records);
        for (uint32_t i = start; i < start + length; ++i) {
            productData::makeProduct(i, row);
            expected[scans].addRecord(row);
        }
    }
    for (uint32_t i = 0; i < options.records; ++i) {
        productData::makeProduct(i, row);
        expected[condition].rows += productData::matches(row, productData::kCondition) ? 1 : 0;
    }
    std::unordered_map<uint32_t, double> stock; // records sold so far: a second sale sees the first
    for (uint32_t k = 0; k < options.commits; ++k) {
        const uint32_t i = productData::saleIndex(k, options.records);
        productData::makeProduct(i, row);
        auto [it, fresh] = stock.try_emplace(i, row.stock);
        it->second -= 1;
        expected[sales].addStock(row.code, it->second);
    }
    return expected;
}

// --- one backend in a child process ---

// Both ends of a pipe, each closed once.
class Pipe
{
public:
    Pipe() : m_ok(pipe(m_fds) == 0) {}
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool ok() const { return m_ok; }
    int readEnd() const { return m_fds[0]; }
    int writeEnd() const { return m_fds[1]; }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }

private:
    void closeEnd(int end)
    {
        if (m_ok && m_fds[end] >= 0)
            close(m_fds[end]);
        m_fds[end] = -1;
    }

    int m_fds[2] = {-1, -1};
    bool m_ok;
};

// A new directory under the system's temporary directory, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        std::error_code error;
        m_path = (std::filesystem::temp_directory_path(error) / "engine_bench-XXXXXX").string();
        m_made = !error && mkdtemp(m_path.data()) != nullptr;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (m_made)
            std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool made() const { return m_made; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    bool m_made = false;
};

// What came back from a backend's process: its report and its own peak RSS, or why there is none.
struct ChildRun
{
    RunReport report{};
    long maxRssKb = 0;
    std::string failure; // empty when the report came back and says the run finished
};

// Runs the workloads in a child process on a new directory.
ChildRun runInChild(Backend& backend, const Options& options)
{
    ChildRun run;
    TempDir dir;
    Pipe channel;
    if (!dir.made() || !channel.ok()) {
        run.failure = std::string("cannot make a directory and a pipe: ") + std::strerror(errno);
        return run;
    }
    std::fflush(nullptr); // nothing buffered may be written twice
    const pid_t pid = fork();
    if (pid < 0) {
        run.failure = std::string("cannot fork: ") + std::strerror(errno);
        return run;
    }
    if (pid == 0) {
        channel.closeRead();
        const RunReport report = runWorkloads(backend, options, dir.path());
        _exit(write(channel.writeEnd(), &report, sizeof report) == ssize_t(sizeof report) ? 0 : 1);
    }
    channel.closeWrite();
    size_t got = 0;
    while (got < sizeof run.report) {
        const ssize_t n = read(channel.readEnd(), reinterpret_cast<char*>(&run.report) + got, sizeof run.report - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives this child's own peak; RUSAGE_CHILDREN would keep the largest of all children so far.
    if (wait4(pid, &status, 0, &usage) != pid)
        run.failure = "lost its process";
    else if (WIFSIGNALED(status))
        run.failure = strsignal(WTERMSIG(status));
    else if (got != sizeof run.report || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.failure = "no report from its process";
    else if (!run.report.ok)
        run.failure = run.report.error;
    run.maxRssKb = usage.ru_maxrss; // kilobytes on Linux
    return run;
}

// Fills column with one backend's results. Returns false, with the reason on stderr, when it did not run to the
// end or a result was wrong.
bool measure(Backend& backend, const Options& options, const std::vector<Tally>& expected, ResultColumn& column)
{
    column.name = backend.name();
    if (!backend.isBuilt()) {
        column.missing = "not built yet";
        return true;
    }
    const ChildRun run = runInChild(backend, options);
    if (!run.failure.empty()) {
        column.missing = "failed";
        std::fprintf(stderr, "%s failed: %s\n", backend.name(), run.failure.c_str());
        return false;
    }
    column.values.assign(run.report.ms, run.report.ms + kWorkloadCount);
    column.values.push_back(double(run.maxRssKb) / 1024);
    column.values.push_back(run.report.commitKb);
    column.values.push_back(run.report.reopenMs);
    column.values.push_back(run.report.reopenRss);
    column.values.push_back(run.report.smallOpenMs);
    column.wrong.assign(column.values.size(), false);
    bool sound = true;
    for (int w = 0; w < kWorkloadCount; ++w) {
        const Tally& got = run.report.tallies[w];
        if (got == expected[w])
            continue;
        column.wrong[w] = true;
        sound = false;
        std::fprintf(stderr,
                     "%s: wrong result in workload %d: %llu rows, sum %016llx; expected %llu rows, sum %016llx\n",
                     backend.name(), w + 1, (unsigned long long)got.rows, (unsigned long long)got.sum,
                     (unsigned long long)expected[w].rows, (unsigned long long)expected[w].sum);
    }
    return sound;
}

std::vector<std::string> rowLabels(const Options& options)
{
    const auto n = [](uint64_t value) { return std::to_string(value); };
    const ProductCondition& c = productData::kCondition;
    return {
        "load " + n(options.records) + " records, one transaction (ms)",
        n(options.lookups) + " lookups by barcode (ms)",
        n(options.scans) + " range scans of " + n(productData::scanLength(options.records)) + " by code (ms)",
        "full scan: salePrice " + n(uint64_t(c.lowPrice)) + " to " + n(uint64_t(c.highPrice)) + ", name '" +
            c.namePrefix + "%' (ms)",
        n(options.commits) + " durable one-sale commits (ms)",
        "peak memory (MB)",
        "written to storage per commit (KB)",
        "reopen the loaded store (ms)",
        "resident right after reopening (MB)",
        "open and close a small store, each (ms)",
    };
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const bool parsed = parseOptions(argc, argv, options);
    if (!parsed || options.help) {
        std::fprintf(parsed ? stdout : stderr, "%s", kUsage);
        return parsed ? 0 : 2;
    }
    std::error_code noTempDir;
    const std::filesystem::path tempDir = std::filesystem::temp_directory_path(noTempDir);
    std::printf("engine_bench: SQLite %s (WAL, synchronous=FULL), LMDB %s; each in its own process under %s\n",
                SqliteBackend::version(), LmdbBackend::version().c_str(),
                noTempDir ? "no temporary directory" : tempDir.c_str());
    const std::vector<Tally> expected = expectedTallies(options);

    EngineBackend ours;
    SqliteBackend sqlite;
    LmdbBackend lmdb;
    lmdb.setRecordCount(options.records);
    ResultColumn oursColumn;
    std::vector<ResultColumn> others(2);
    bool sound = measure(ours, options, expected, oursColumn);
    sound = measure(sqlite, options, expected, others[0]) && sound;
    sound = measure(lmdb, options, expected, others[1]) && sound;

    std::printf("\n");
    const std::vector<std::string> labels = rowLabels(options);
    printResultTable(stdout, labels, oursColumn, others);
    std::printf("\nLower is better; a ratio below 1 means ours wins.\n");
    return sound ? 0 : 1;
}
