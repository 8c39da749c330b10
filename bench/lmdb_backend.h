#pragma once

#include "bench/backend.h"

#include <lmdb.h>
#include <string>

// LMDB with its default durable commits: a database "products" keyed by code that holds each record, and a
// database "barcodes" from barcode to code (barcodes are unique, so no duplicate keys). Owns its environment
// and the load transaction.
class LmdbBackend final : public Backend
{
public:
    LmdbBackend() = default;
    ~LmdbBackend() override;
    LmdbBackend(const LmdbBackend&) = delete;
    LmdbBackend& operator=(const LmdbBackend&) = delete;

    const char* name() const override { return "LMDB"; }
    // The map is sized for the records to come: REQUIRES setRecordCount before open.
    void setRecordCount(uint32_t records) { m_records = records; }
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
    static std::string version();

private:
    class Transaction;
    class Cursor;

    MDB_env* m_env = nullptr;
    MDB_dbi m_products = 0;
    MDB_dbi m_barcodes = 0;
    MDB_txn* m_loadTxn = nullptr;
    uint32_t m_records = 0;
};
