#pragma once

#include "bench/product_data.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// What a workload read, compared with the result the data set predicts, so that a fast wrong backend cannot
// win: the rows seen and an order-independent sum over what each row held.
struct Tally
{
    uint64_t rows = 0;
    uint64_t sum = 0;

    // A record read whole.
    void addRecord(std::string_view code, std::string_view name, double salePrice, double cost, double stock);
    void addRecord(const ProductRow& row) { addRecord(row.code, row.name, row.salePrice, row.cost, row.stock); }
    // A record whose stock was just changed; stock is the new value.
    void addStock(std::string_view code, double stock);

    bool operator==(const Tally&) const = default;
    Tally& operator+=(const Tally& other)
    {
        rows += other.rows;
        sum += other.sum;
        return *this;
    }
};

// One database under test. The harness makes one per run, opens it on a new empty directory in a process of its
// own, runs the workloads once each in the order below and closes it; only the workload calls are timed. Any
// failure throws (std::exception). Single-threaded.
class Backend
{
public:
    virtual ~Backend() = default;

    // The column heading.
    virtual const char* name() const = 0;
    // False while the backend cannot run yet: the harness then calls nothing else and shows "not built yet".
    virtual bool isBuilt() const { return true; }

    // Creates an empty store with the product table and its indexes (barcode hashed or unique, code ordered) in
    // dir, an existing empty directory that the backend owns until close(); or opens the store a run left there.
    virtual void open(const std::string& dir) = 0;
    virtual void close() = 0;

    // 1. Load: every record in one transaction, in code order, arriving in batches; durable after commitLoad().
    virtual void beginLoad() = 0;
    virtual void loadBatch(std::span<const ProductRow> rows) = 0;
    virtual void commitLoad() = 0;

    // 2. Point lookups: the record of each barcode, read whole (Tally::addRecord); a missing one adds nothing.
    virtual Tally lookup(std::span<const BarcodeKey> barcodes) = 0;
    // 3. Range scans: each range's records, read whole in code order through the ordered index.
    virtual Tally scan(std::span<const CodeRange> ranges) = 0;
    // 4. Full scan: counts (in Tally::rows) the records that meet the condition.
    virtual Tally conditionScan(const ProductCondition& condition) = 0;
    // 5. Sales: for each barcode one durable transaction that takes 1 from that record's stock; Tally::addStock
    //    with the new stock.
    virtual Tally sell(std::span<const BarcodeKey> barcodes) = 0;
};
