#pragma once

#include "bench/backend.h"

// Our engine's side. Its record type, EngineProduct (engine_backend.cpp), is described already: code
// (T-tree index), barcode (hash index), name, salePrice and cost (real4), stock (real8). Until the engine's
// typed interface exists (cursors, insert<T>, dbQuery with bound parameters, commit) isBuilt() is false: the
// harness shows "not built yet" and calls nothing else, and every other method throws std::logic_error.
//
// What each method calls once that interface is there (the database is a member owned by this backend):
//   open           dbDatabase (dbAllAccess) openFile(dir + "/bench.zor"), which binds EngineProduct's table.
//   close          closeFile().
//   beginLoad      nothing: the transaction starts with the first change.
//   loadBatch      insert(record) for each row, the record's texts pointing into the row.
//   commitLoad     commit().
//   lookup         dbQuery q = "barcode=", key; built once, key a char buffer rewritten for each barcode (a text
//                  parameter keeps the pointer, not the text); dbCursor<EngineProduct> c; when c.select(q) finds
//                  it, tally.addRecord(c->code, c->name, c->salePrice, c->cost, c->stock).
//   scan           dbQuery q = "code between", first, "and", last, "order by code", the same way; c.select(q),
//                  then addRecord for the current record and after each c.next() until it returns null.
//   conditionScan  c.select(q) with q = "salePrice between 100 and 200 and name like 'Green%'" written from the
//                  condition's numbers and prefix (all ours, no outside text); tally.rows = the count selected.
//   sell           a cursor for update selects by the barcode query; c->stock -= 1; c.update();
//                  tally.addStock(c->code, c->stock); commit() (the commit empties the cursor, so read first).
class EngineBackend final : public Backend
{
public:
    const char* name() const override { return "ours"; }
    bool isBuilt() const override { return false; }

    void open(const std::string& dir) override;
    void close() override;
    void beginLoad() override;
    void loadBatch(std::span<const ProductRow> rows) override;
    void commitLoad() override;
    Tally lookup(std::span<const BarcodeKey> barcodes) override;
    Tally scan(std::span<const CodeRange> ranges) override;
    Tally conditionScan(const ProductCondition& condition) override;
    Tally sell(std::span<const BarcodeKey> barcodes) override;
};
