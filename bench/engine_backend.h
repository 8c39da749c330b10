#pragma once

#include "bench/backend.h"

#include <memory>

class dbDatabase;

// Our engine's side, through the typed interface. Its record type, EngineProduct (engine_backend.cpp): code
// (T-tree index), barcode (hash index), name, salePrice and cost (real4), stock (real8).
//   open           dbDatabase::open of dir + "/bench.zor", which binds EngineProduct's table.
//   loadBatch      insert(record) for each row, the record's texts pointing into the row; commitLoad commits.
//   lookup, scan   one dbQuery each, built once, whose barcode or code bounds are text-pointer variables bound
//                  by address (a text parameter would copy the text when the query is built); every select
//                  reads inside one shared transaction, ended by a commit at the end.
//   conditionScan  salePrice between two bound reals and name like a text parameter; the count selected.
//   sell           a cursor for update selects by the barcode query, takes 1 from stock, update(), commit().
class EngineBackend final : public Backend
{
public:
    const char* name() const override { return "ours"; }
    EngineBackend();
    ~EngineBackend() override;

    void open(const std::string& dir) override;
    void close() override;
    void beginLoad() override;
    void loadBatch(std::span<const ProductRow> rows) override;
    void commitLoad() override;
    Tally lookup(std::span<const BarcodeKey> barcodes) override;
    Tally scan(std::span<const CodeRange> ranges) override;
    Tally conditionScan(const ProductCondition& condition) override;
    Tally sell(std::span<const BarcodeKey> barcodes) override;

private:
    std::unique_ptr<dbDatabase> m_db;
};
