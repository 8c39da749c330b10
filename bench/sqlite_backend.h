#pragma once

#include "bench/backend.h"

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// SQLite as a shop would tune it: WAL with synchronous=FULL (every commit reaches the disk), a page cache large
// enough for the whole table, prepared statements with bound parameters, a rowid table with unique indexes on
// code and barcode. Owns its connection and statements.
class SqliteBackend final : public Backend
{
public:
    SqliteBackend();
    ~SqliteBackend() override;
    SqliteBackend(const SqliteBackend&) = delete;
    SqliteBackend& operator=(const SqliteBackend&) = delete;

    const char* name() const override { return "SQLite"; }
    void open(const std::string& dir) override;
    void close() override;
    void beginLoad() override;
    void loadBatch(std::span<const ProductRow> rows) override;
    void commitLoad() override;
    Tally lookup(std::span<const BarcodeKey> barcodes) override;
    Tally scan(std::span<const CodeRange> ranges) override;
    Tally conditionScan(const ProductCondition& condition) override;
    Tally sell(std::span<const BarcodeKey> barcodes) override;

    // The library's version text, for the report heading.
    static const char* version();

private:
    struct Finalize
    {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

    void exec(const char* sql);
    Statement prepare(const char* sql);
    // Throws with SQLite's message when rc is not what the call should return.
    void check(int rc, int expected, const char* what);
    void run(sqlite3_stmt* statement); // steps a statement that returns no rows, then resets it

    sqlite3* m_db = nullptr;
    Statement m_begin, m_beginWrite, m_commit, m_insert, m_lookup, m_scan, m_condition, m_sell;
};
