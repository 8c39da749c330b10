// What knowing each row's table costs: sales of one order and three lines each, interleaved as the till stores
// them, committed and opened again, so the map starts empty. Then every row is asked about once (the map is
// built by those first questions) in three orders, each after an open of its own, every row again on the warm
// map, and every line fetched through its reference (the check inside `at`) against the question alone; and
// what each of those opens took.
//
//   row_table_bench [--orders N]
#include "engine/db_cursor.h"
#include "engine/db_database.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

struct RbOrder
{
    int4 number;
    dbArray<dbReference<struct RbLine>> lines;

    static dbTableDescriptor descriptor;
    static dbFieldDescriptor* describeComponents();
};

struct RbLine
{
    int4 code;
    real4 quantity;

    static dbTableDescriptor descriptor;
    static dbFieldDescriptor* describeComponents() { return &(DB_FIELD(RbLine, code), DB_FIELD(RbLine, quantity)); }
};
DB_REGISTER(RbLine);

dbFieldDescriptor* RbOrder::describeComponents()
{
    return &(DB_FIELD(RbOrder, number), DB_FIELD(RbOrder, lines));
}
DB_REGISTER(RbOrder);

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Rows
{
    std::vector<oid_t> orders, lines; // in the order they were stored
};

Rows store(dbDatabase& db, uint32_t orders)
{
    Rows rows;
    for (uint32_t i = 0; i < orders; ++i) {
        RbOrder order{int4(i), {}};
        for (int k = 0; k < 3; ++k) {
            const oid_t line = insert(RbLine{int4(i * 3 + k), real4(k + 1)}).getOid();
            rows.lines.push_back(line);
            order.lines.append(dbReference<RbLine>(line));
        }
        rows.orders.push_back(insert(order).getOid());
    }
    db.commit();
    return rows;
}

// Asks about every id in `ids` once; returns the milliseconds and checks every answer.
double askAll(dbDatabase& db, const std::vector<oid_t>& ids, oid_t table, bool& wrong)
{
    const auto start = Clock::now();
    size_t yes = 0;
    for (oid_t id : ids)
        yes += db.isRowOf(id, table) ? 1 : 0;
    const double ms = msSince(start);
    wrong = wrong || yes != ids.size();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t orders = 300'000;
    if (argc == 3 && std::strcmp(argv[1], "--orders") == 0 && std::atoi(argv[2]) > 0) {
        orders = uint32_t(std::atoi(argv[2]));
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: row_table_bench [--orders N]\n");
        return 2;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("row_table_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "rows.zor").string();
    bool wrong = false;
    Rows rows;
    {
        dbDatabase db(dbDatabase::dbAllAccess);
        if (!db.open("rows", file.c_str()))
            return 1;
        rows = store(db, orders);
        db.close();
    }
    const size_t lines = rows.lines.size();
    std::vector<oid_t> all = rows.lines;
    all.insert(all.end(), rows.orders.begin(), rows.orders.end());
    std::printf("%u orders, %zu lines: %zu rows; the map holds two bytes an id\n\n", orders, lines, all.size());

    std::vector<oid_t> random = rows.lines;
    std::shuffle(random.begin(), random.end(), std::mt19937(7));
    std::vector<oid_t> newestFirst(rows.lines.rbegin(), rows.lines.rend());
    const struct
    {
        const char* what;
        const std::vector<oid_t>* ids;
    } firsts[] = {{"oldest first", &rows.lines}, {"newest first", &newestFirst}, {"random order", &random}};
    std::printf("%-52s %10s %12s\n", "lines asked about once after an open", "ms", "ns a line");
    std::vector<double> openMs;
    for (const auto& f : firsts) {
        dbDatabase db(dbDatabase::dbAllAccess);
        const auto opening = Clock::now();
        if (!db.open("rows", file.c_str()))
            return 1;
        openMs.push_back(msSince(opening));
        dbCursor<RbLine> begin; // opens the read transaction the questions run in
        begin.select("code < 0");
        const double ms = askAll(db, *f.ids, RbLine::descriptor.tableId, wrong);
        std::printf("%-52s %10.1f %12.1f\n", f.what, ms, ms * 1e6 / double(lines));
        if (f.ids == &random) {
            const double warm = askAll(db, random, RbLine::descriptor.tableId, wrong);
            std::printf("%-52s %10.1f %12.1f\n", "random order again, on the warm map", warm,
                        warm * 1e6 / double(lines));
            dbCursor<RbLine> cursor;
            const auto start = Clock::now();
            double sum = 0;
            for (oid_t id : random)
                sum += cursor.at(dbReference<RbLine>(id))->quantity;
            const double atMs = msSince(start);
            wrong = wrong || sum != double(orders) * 6;
            std::printf("%-52s %10.1f %12.1f\n", "at() through each line's reference, random order", atMs,
                        atMs * 1e6 / double(lines));
        }
        db.close();
    }
    std::sort(openMs.begin(), openMs.end());
    std::printf("%-52s %10.1f\n", "open of the file (the middle of the three)", openMs[1]);
    std::filesystem::remove_all(dir);
    if (wrong)
        std::printf("\nwrong: a row was not found as its table's\n");
    return wrong ? 1 : 0;
}
