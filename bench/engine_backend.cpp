/*
 * Runs the benchmark's workloads on our engine through one dbDatabase that open creates and close
 * releases. Each workload builds its query once, binds its parameters to local variables by
 * address, and then only reassigns those variables before each select. Every workload ends in a
 * commit, and sell commits once per barcode.
 */
#include "bench/engine_backend.h"

#include "bench/engine_product.h"
#include "engine/db_cursor.h"
#include "engine/db_database.h"
#include "engine/db_field_descriptor.h"
#include "engine/db_query.h"
#include "engine/db_table_descriptor.h"
#include "engine/db_types.h"

#include <stdexcept>
#include <string>

namespace {

void addRecord(Tally& tally, const EngineProduct& p)
{
    tally.addRecord(p.code, p.name, p.salePrice, p.cost, p.stock);
}

// "barcode=" and a text-pointer variable read when the query runs.
void buildBarcodeQuery(dbQuery& q, const char* const& barcode)
{
    // The parameter is a reference, so the query holds the address of the caller's own variable.
    // That variable must outlive every select made with q.
    q.append("barcode=").append(dbQueryElement::qVarStringPtr, &barcode);
}

} // namespace

// These are defaulted here, where dbDatabase is a complete type, because unique_ptr's deleter
// needs it.
EngineBackend::EngineBackend() = default;
EngineBackend::~EngineBackend() = default;

void EngineBackend::open(const std::string& dir)
{
    m_db = std::make_unique<dbDatabase>(dbDatabase::dbAllAccess);
    const std::string file = dir + "/bench.zor";
    // The harness catches this exception and reports the run as failed.
    if (!m_db->open("bench", file.c_str()))
        throw std::runtime_error("ours: cannot open " + file);
}

void EngineBackend::close()
{
    m_db->close();
    m_db.reset();
}

// Nothing needs to start here: no commit comes between the inserts of loadBatch until commitLoad.
void EngineBackend::beginLoad() {}

void EngineBackend::loadBatch(std::span<const ProductRow> rows)
{
    for (const ProductRow& row : rows)
        insert(EngineProduct{row.code, row.barcode, row.name, row.salePrice, row.cost, row.stock});
}

void EngineBackend::commitLoad()
{
    m_db->commit();
}

Tally EngineBackend::lookup(std::span<const BarcodeKey> barcodes)
{
    Tally tally;
    const char* barcode = nullptr;
    dbQuery q;
    buildBarcodeQuery(q, barcode);
    dbCursor<EngineProduct> c;
    for (const BarcodeKey& key : barcodes) {
        barcode = key.text;
        // select returns the number of records found, so a missing barcode gives 0 and adds
        // nothing to the tally.
        if (c.select(q) != 0)
            addRecord(tally, *c.get());
    }
    // This commit ends the single transaction that all the selects read in.
    m_db->commit();
    return tally;
}

Tally EngineBackend::scan(std::span<const CodeRange> ranges)
{
    Tally tally;
    const char* first = nullptr;
    const char* last = nullptr;
    dbQuery q;
    q.append("code between").append(dbQueryElement::qVarStringPtr, &first);
    q.append("and").append(dbQueryElement::qVarStringPtr, &last).append("order by code");
    dbCursor<EngineProduct> c;
    for (const CodeRange& range : ranges) {
        first = range.first;
        last = range.last;
        // An empty range is skipped. Otherwise the cursor starts on the first record and next
        // returns null after the last one, so a range from code 100 to code 109 adds ten records.
        if (c.select(q) == 0)
            continue;
        do
            addRecord(tally, *c.get());
        while (c.next() != nullptr);
    }
    m_db->commit();
    return tally;
}

Tally EngineBackend::conditionScan(const ProductCondition& condition)
{
    // A prefix of "A" gives the pattern "A%".
    const std::string pattern = std::string(condition.namePrefix) + "%";
    dbQuery q;
    // These bound addresses point into condition, which must stay alive until the select has run.
    q.append("salePrice between").append(dbQueryElement::qVarReal8, &condition.lowPrice);
    q.append("and").append(dbQueryElement::qVarReal8, &condition.highPrice);
    q, "and name like", pattern.c_str();
    dbCursor<EngineProduct> c;
    Tally tally;
    // Only the count is kept, so no record is read and sum stays 0.
    tally.rows = c.select(q);
    m_db->commit();
    return tally;
}

Tally EngineBackend::sell(std::span<const BarcodeKey> barcodes)
{
    Tally tally;
    const char* barcode = nullptr;
    dbQuery q;
    buildBarcodeQuery(q, barcode);
    dbCursor<EngineProduct> c(dbCursorForUpdate);
    for (const BarcodeKey& key : barcodes) {
        barcode = key.text;
        if (c.select(q) != 0) {
            c->stock -= 1;
            tally.addStock(c->code, c->stock); // before the commit, which empties the cursor
            c.update();
        }
        // A barcode that is not found still gets its own commit. A barcode sold twice sees the
        // stock left by its first sale.
        m_db->commit();
    }
    return tally;
}
