/*
 * Runs the benchmark's product workload against one SQLite connection. open creates and tunes the
 * database file and prepares every statement once, and the other methods reuse those statements
 * with bound parameters. A load is one write transaction: beginLoad, any number of loadBatch
 * calls, then commitLoad. lookup and scan each wrap all their keys in one read transaction, while
 * sell commits once per barcode. Every result code goes through check, which throws on an
 * unexpected code, and open must run before any other call.
 */
#include "bench/sqlite_backend.h"

#include <cstring>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace {

// The view points into the statement's own buffer without copying, so it is valid only until that
// statement is stepped, reset or finalized. The text is fetched before the byte count, the order
// that gives the length of the text actually returned.
std::string_view columnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return {text, size_t(sqlite3_column_bytes(statement, column))};
}

// SQLITE_STATIC makes SQLite use the caller's buffer without copying, so text must be
// NUL-terminated and must outlive every step that uses this binding.
void bindText(sqlite3_stmt* statement, int index, const char* text)
{
    sqlite3_bind_text(statement, index, text, int(std::strlen(text)), SQLITE_STATIC);
}

} // namespace

// The deleter for Statement, so resetting or destroying a Statement finalizes the prepared
// statement.
void SqliteBackend::Finalize::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

SqliteBackend::SqliteBackend() = default;

SqliteBackend::~SqliteBackend()
{
    close();
}

const char* SqliteBackend::version()
{
    return sqlite3_libversion();
}

void SqliteBackend::open(const std::string& dir)
{
    // The database is always bench.db inside dir. The directory must already exist, because
    // SQLITE_OPEN_CREATE makes only the file.
    const std::string path = dir + "/bench.db";
    // NOMUTEX drops SQLite's per-call locking, so one connection must not be used from two threads
    // at once.
    check(
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
        SQLITE_OK, "open");
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    // 1 GB at most; pages are taken only as the table grows, so the peak memory shows what it really used.
    exec("PRAGMA cache_size=-1048576");
    exec("CREATE TABLE IF NOT EXISTS product(code TEXT NOT NULL, barcode TEXT NOT NULL, name TEXT NOT NULL,"
         " salePrice REAL NOT NULL, cost REAL NOT NULL, stock REAL NOT NULL)");
    // With these unique indexes, a duplicate code or barcode makes the insert step fail, and run
    // then throws.
    exec("CREATE UNIQUE INDEX IF NOT EXISTS productCode ON product(code)");
    exec("CREATE UNIQUE INDEX IF NOT EXISTS productBarcode ON product(barcode)");
    m_begin = prepare("BEGIN");
    // Plain BEGIN defers locking until the first read. BEGIN IMMEDIATE takes the write lock at
    // once, so a write transaction cannot fail later while upgrading from a read lock.
    m_beginWrite = prepare("BEGIN IMMEDIATE");
    m_commit = prepare("COMMIT");
    m_insert =
        prepare("INSERT INTO product(code, barcode, name, salePrice, cost, stock) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    m_lookup = prepare("SELECT code, name, salePrice, cost, stock FROM product WHERE barcode = ?1");
    m_scan =
        prepare("SELECT code, name, salePrice, cost, stock FROM product WHERE code BETWEEN ?1 AND ?2 ORDER BY code");
    m_condition = prepare("SELECT count(*) FROM product WHERE salePrice BETWEEN ?1 AND ?2 AND name LIKE ?3");
    // Because barcode is unique, this touches at most one row. An unknown barcode returns no row
    // and changes nothing.
    m_sell = prepare("UPDATE product SET stock = stock - 1 WHERE barcode = ?1 RETURNING code, stock");
}

void SqliteBackend::close()
{
    // Statements are finalized before the connection, since sqlite3_close refuses to close while
    // prepared statements remain. A second call finds empty pointers and a null m_db and does
    // nothing.
    for (Statement* statement :
         {&m_begin, &m_beginWrite, &m_commit, &m_insert, &m_lookup, &m_scan, &m_condition, &m_sell})
        statement->reset();
    if (m_db != nullptr)
        sqlite3_close(m_db);
    m_db = nullptr;
}

void SqliteBackend::beginLoad()
{
    run(m_beginWrite.get());
}

void SqliteBackend::loadBatch(std::span<const ProductRow> rows)
{
    sqlite3_stmt* insert = m_insert.get();
    for (const ProductRow& row : rows) {
        bindText(insert, 1, row.code);
        bindText(insert, 2, row.barcode);
        bindText(insert, 3, row.name);
        sqlite3_bind_double(insert, 4, row.salePrice);
        sqlite3_bind_double(insert, 5, row.cost);
        sqlite3_bind_double(insert, 6, row.stock);
        // run resets the statement after each row, so the next row's bindings replace these.
        run(insert);
    }
}

void SqliteBackend::commitLoad()
{
    run(m_commit.get());
}

Tally SqliteBackend::lookup(std::span<const BarcodeKey> barcodes)
{
    Tally tally;
    sqlite3_stmt* lookup = m_lookup.get();
    // All lookups share one read transaction, so they see a single snapshot and avoid a
    // transaction per statement.
    run(m_begin.get());
    for (const BarcodeKey& barcode : barcodes) {
        bindText(lookup, 1, barcode.text);
        // One step is enough because barcodes are unique. A missing barcode gives SQLITE_DONE and
        // adds nothing to the tally.
        const int rc = sqlite3_step(lookup);
        if (rc == SQLITE_ROW)
            tally.addRecord(columnText(lookup, 0), columnText(lookup, 1), sqlite3_column_double(lookup, 2),
                            sqlite3_column_double(lookup, 3), sqlite3_column_double(lookup, 4));
        else
            check(rc, SQLITE_DONE, "lookup");
        sqlite3_reset(lookup);
    }
    run(m_commit.get());
    return tally;
}

Tally SqliteBackend::scan(std::span<const CodeRange> ranges)
{
    Tally tally;
    sqlite3_stmt* scan = m_scan.get();
    run(m_begin.get());
    for (const CodeRange& range : ranges) {
        bindText(scan, 1, range.first);
        bindText(scan, 2, range.last);
        int rc;
        // BETWEEN is inclusive at both ends, so a row whose code equals range.last is returned,
        // and rows come in code order.
        while ((rc = sqlite3_step(scan)) == SQLITE_ROW)
            tally.addRecord(columnText(scan, 0), columnText(scan, 1), sqlite3_column_double(scan, 2),
                            sqlite3_column_double(scan, 3), sqlite3_column_double(scan, 4));
        check(rc, SQLITE_DONE, "scan");
        sqlite3_reset(scan);
    }
    run(m_commit.get());
    return tally;
}

// This runs in autocommit mode with no explicit transaction, and only its count reaches the tally.
Tally SqliteBackend::conditionScan(const ProductCondition& condition)
{
    sqlite3_stmt* count = m_condition.get();
    // A prefix "AB" becomes "AB%", which LIKE matches against any name starting with AB, ignoring
    // ASCII case by default.
    const std::string pattern = std::string(condition.namePrefix) + "%";
    sqlite3_bind_double(count, 1, condition.lowPrice);
    sqlite3_bind_double(count, 2, condition.highPrice);
    bindText(count, 3, pattern.c_str());
    check(sqlite3_step(count), SQLITE_ROW, "condition scan");
    Tally tally;
    tally.rows = uint64_t(sqlite3_column_int64(count, 0));
    sqlite3_reset(count);
    return tally;
}

Tally SqliteBackend::sell(std::span<const BarcodeKey> barcodes)
{
    Tally tally;
    sqlite3_stmt* sell = m_sell.get();
    for (const BarcodeKey& barcode : barcodes) {
        // Each sale is its own write transaction, so with synchronous=FULL every sale pays for one
        // durable commit.
        run(m_beginWrite.get());
        bindText(sell, 1, barcode.text);
        int rc;
        while ((rc = sqlite3_step(sell)) == SQLITE_ROW)
            tally.addStock(columnText(sell, 0), sqlite3_column_double(sell, 1));
        check(rc, SQLITE_DONE, "sale");
        sqlite3_reset(sell);
        run(m_commit.get());
    }
    return tally;
}

void SqliteBackend::exec(const char* sql)
{
    // The SQL text itself is passed as what, so an error message names the statement that failed.
    check(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK, sql);
}

SqliteBackend::Statement SqliteBackend::prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    // PERSISTENT tells SQLite the statement will be reused many times.
    check(sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr), SQLITE_OK, sql);
    return Statement(statement);
}

void SqliteBackend::check(int rc, int expected, const char* what)
{
    if (rc != expected)
        throw std::runtime_error(std::string("SQLite ") + what + ": " +
                                 (m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc)));
}

void SqliteBackend::run(sqlite3_stmt* statement)
{
    // The reset happens before the check, so a failed step still leaves the statement ready for
    // reuse. sqlite3_sql still returns the text after a reset.
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    check(rc, SQLITE_DONE, sqlite3_sql(statement));
}
