// What a small durable commit costs our engine, and what it asks of the disk: the products of engine_bench
// loaded and committed, then one-sale transactions (select by barcode, stock - 1, update, commit). Prints per
// commit the ranges and pages handed to the disk, the flush calls, the bytes the kernel wrote, and the medians
// of the update (the first write after a commit) and of the commit. Every figure but the times is robust to the
// load of the machine.
//
//   commit_bench [--records N] [--commits T] [--dir D]
#include "bench/engine_product.h"
#include "bench/process_io.h"
#include "bench/product_data.h"
#include "engine/db_cursor.h"
#include "engine/db_database.h"
#include "engine/db_query.h"
#include "engine/file_ops.h"

#include <algorithm>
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

using Clock = std::chrono::steady_clock;

double usSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The real file system, counting what the engine asks of it.
class CountingFileOps : public dbFileOps
{
public:
    uint64_t flushCalls = 0; // flush and flushRanges: one wait each
    uint64_t ranges = 0;
    uint64_t pages = 0;
    uint64_t writes = 0; // written to the file, not through the mapping
    double flushUs = 0;  // inside flush and flushRanges

    int open(const char* path, bool readOnly, bool create, int& handle) override
    {
        return m_ops.open(path, readOnly, create, handle);
    }
    int size(int handle, uint64_t& bytes) override { return m_ops.size(handle, bytes); }
    int reserve(int handle, uint64_t bytes) override { return m_ops.reserve(handle, bytes); }
    int map(int handle, void* address, size_t length, uint64_t offset, bool readOnly) override
    {
        return m_ops.map(handle, address, length, offset, readOnly);
    }
    int flush(int handle, void* address, size_t length) override
    {
        flushCalls += 1;
        ranges += 1;
        pages += length / 4096;
        const auto start = Clock::now();
        const int rc = m_ops.flush(handle, address, length);
        flushUs += usSince(start);
        return rc;
    }
    int flushRanges(int handle, char* base, const dbFlushRange* r, size_t count) override
    {
        flushCalls += 1;
        ranges += count;
        for (size_t i = 0; i < count; ++i)
            pages += r[i].length / 4096;
        const auto start = Clock::now();
        const int rc = m_ops.flushRanges(handle, base, r, count);
        flushUs += usSince(start);
        return rc;
    }
    int write(int handle, char* base, size_t offset, const void* data, size_t length) override
    {
        writes += 1;
        return m_ops.write(handle, base, offset, data, length);
    }
    int unmap(void* address, size_t length) override { return m_ops.unmap(address, length); }
    int close(int handle) override { return m_ops.close(handle); }

private:
    dbFileOps& m_ops = dbSystemFileOps();
};

// Page faults of this process so far: minor (the page was in memory) and major (it was read from disk).
void faults(uint64_t& minor, uint64_t& major)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    minor = uint64_t(usage.ru_minflt);
    major = uint64_t(usage.ru_majflt);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

bool parse(const char* text, uint32_t& value)
{
    char* end = nullptr;
    const unsigned long n = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || n == 0 || n > 9'999'999)
        return false;
    value = uint32_t(n);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t records = 1'000'000, commits = 10'000;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--records" && parse(value, records))
            ++i;
        else if (option == "--commits" && parse(value, commits))
            ++i;
        else if (option == "--dir" && *value != '\0')
            dir = argv[++i];
        else {
            std::fprintf(stderr, "usage: commit_bench [--records N] [--commits T] [--dir D]\n");
            return 2;
        }
    }
    const bool ownDir = dir.empty();
    if (ownDir) {
        dir = (std::filesystem::temp_directory_path() / "commit_bench-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
    }
    const std::string file = dir + "/bench.zor";
    CountingFileOps ops;
    bool wrong = false;
    {
        dbDatabase db(dbDatabase::dbAllAccess);
        db.setFileOps(&ops);
        if (!db.open("commit_bench", file.c_str())) {
            std::fprintf(stderr, "cannot open %s\n", file.c_str());
            return 1;
        }
        ProductRow row;
        for (uint32_t i = 0; i < records; ++i) {
            productData::makeProduct(i, row);
            insert(EngineProduct{row.code, row.barcode, row.name, row.salePrice, row.cost, row.stock});
        }
        db.commit();

        char barcodeText[14];
        const char* barcode = barcodeText;
        dbQuery q;
        q.append("barcode=").append(dbQueryElement::qVarStringPtr, &barcode);
        dbCursor<EngineProduct> c(dbCursorForUpdate);
        std::vector<double> updateUs, commitUs;
        updateUs.reserve(commits);
        commitUs.reserve(commits);
        const CountingFileOps before = ops;
        const uint64_t bytesBefore = bytesWritten();
        uint64_t minorBefore = 0, majorBefore = 0, minorAfter = 0, majorAfter = 0;
        faults(minorBefore, majorBefore);
        const auto start = Clock::now();
        for (uint32_t k = 0; k < commits; ++k) {
            productData::makeBarcode(productData::saleIndex(k, records), barcodeText);
            if (c.select(q) == 0) {
                wrong = true;
                break;
            }
            c->stock -= 1;
            auto t = Clock::now();
            c.update();
            updateUs.push_back(usSince(t));
            t = Clock::now();
            db.commit();
            commitUs.push_back(usSince(t));
        }
        const double totalMs = usSince(start) / 1000;
        faults(minorAfter, majorAfter);
        const double n = commits;
        std::printf("%u one-sale commits over %u products\n", commits, records);
        std::printf("  per commit: %.2f flush calls, %.2f ranges, %.2f pages handed over, %.1f KB written\n",
                    double(ops.flushCalls - before.flushCalls) / n, double(ops.ranges - before.ranges) / n,
                    double(ops.pages - before.pages) / n, double(bytesWritten() - bytesBefore) / n / 1024);
        std::printf("  per commit: %.2f writes to the file\n", double(ops.writes - before.writes) / n);
        std::printf("  per commit: %.2f page faults, %.2f of them major\n",
                    double(minorAfter - minorBefore + majorAfter - majorBefore) / n,
                    double(majorAfter - majorBefore) / n);
        std::printf("  flushing %.1f us per commit on average\n", (ops.flushUs - before.flushUs) / n);
        std::printf("  update median %.2f us, commit median %.1f us, whole sale %.1f us on average\n", median(updateUs),
                    median(commitUs), totalMs * 1000 / n);
        db.close();
    }
    if (ownDir)
        std::filesystem::remove_all(dir);
    return wrong ? 1 : 0;
}
