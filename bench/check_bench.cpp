// What the consistency checker and an open cost on a large file: the products of engine_bench (a T-tree on
// code, a hash index on barcode) stored in one commit, then the file opened again and checked as the restore's
// soundness test checks an archive (the storage opened alone, dbCheckDatabase), each several times; the
// medians are printed, and the checker must find nothing.
//
//   check_bench [--records N] [--runs R]
#include "bench/engine_product.h"
#include "bench/product_data.h"
#include "engine/db_check.h"
#include "engine/db_cursor.h"
#include "engine/db_database.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

bool parse(const char* text, uint32_t& value, uint32_t most)
{
    char* end = nullptr;
    const unsigned long n = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || n == 0 || n > most)
        return false;
    value = uint32_t(n);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t records = 1'000'000, runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--records" && parse(value, records, productData::kMaxRecords)) {
            ++i;
        } else if (option == "--runs" && parse(value, runs, 100)) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: check_bench [--records N] [--runs R]\n");
            return 2;
        }
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("check_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "products.zor").string();
    {
        dbDatabase db(dbDatabase::dbAllAccess);
        if (!db.open("check_bench", file.c_str()))
            return 1;
        ProductRow row;
        for (uint32_t i = 0; i < records; ++i) {
            productData::makeProduct(i, row);
            insert(EngineProduct{row.code, row.barcode, row.name, row.salePrice, row.cost, row.stock});
        }
        db.commit();
        db.close();
    }
    std::vector<double> openMs, checkMs;
    bool wrong = false;
    for (uint32_t r = 0; r < runs; ++r) {
        {
            dbDatabase db(dbDatabase::dbAllAccess);
            const auto start = Clock::now();
            wrong = wrong || !db.open("check_bench", file.c_str());
            openMs.push_back(msSince(start));
            db.close();
        }
        dbDatabase storage;
        const auto start = Clock::now();
        wrong = wrong || !storage.openFile(file.c_str());
        const std::vector<std::string> problems = dbCheckDatabase(storage);
        checkMs.push_back(msSince(start));
        storage.closeFile();
        for (const std::string& p : problems)
            std::fprintf(stderr, "%s\n", p.c_str());
        wrong = wrong || !problems.empty();
    }
    std::filesystem::remove_all(dir);
    std::printf("%u products, a T-tree and a hash index; medians of %u runs\n", records, runs);
    std::printf("%-44s %10.1f ms\n", "open of the file", median(openMs));
    std::printf("%-44s %10.1f ms\n", "the checker, as the soundness test runs it", median(checkMs));
    if (wrong)
        std::printf("\nwrong: an open failed or the checker found a problem\n");
    return wrong ? 1 : 0;
}
