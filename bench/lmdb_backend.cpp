/*
 * Stores the bench products in LMDB and runs the workloads against it. open creates the
 * environment with the two named databases. A load holds one write transaction across every batch,
 * from beginLoad through loadBatch to commitLoad. Lookups go barcode to code to record inside one
 * read snapshot, and scans walk a cursor in code order. sell commits a separate write transaction
 * for each barcode. Each record is a StoredHead followed by the barcode and name bytes, and the
 * Transaction and Cursor wrappers release their handles when they leave scope.
 */
#include "bench/lmdb_backend.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Any code other than MDB_SUCCESS becomes an exception carrying the library's message. Callers
// that expect MDB_NOTFOUND test for it before calling this.
void check(int rc, const char* what)
{
    if (rc != MDB_SUCCESS)
        throw std::runtime_error(std::string("LMDB ") + what + ": " + mdb_strerror(rc));
}

// The stored value: this head, then the barcode and the name without their zeros. Values are only 2-byte
// aligned in the map, so the head is always copied out, never read in place.
struct StoredHead
{
    double stock;
    float salePrice;
    float cost;
    uint8_t barcodeSize;
    uint8_t nameSize;
};
// An upper bound on an encoded value: the array sizes include each terminator, which is never
// stored.
constexpr size_t kMaxStored = sizeof(StoredHead) + sizeof(ProductRow::barcode) + sizeof(ProductRow::name);

// The lengths go into uint8_t, which the 14- and 32-byte arrays keep in range. A 13-digit barcode
// and "Green Tea 500ml" give sizeof head + 13 + 15 bytes, which is also the size returned.
size_t encode(const ProductRow& row, char* out)
{
    StoredHead head{row.stock, row.salePrice, row.cost, uint8_t(std::strlen(row.barcode)),
                    uint8_t(std::strlen(row.name))};
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + sizeof head, row.barcode, head.barcodeSize);
    std::memcpy(out + sizeof head + head.barcodeSize, row.name, head.nameSize);
    return sizeof head + head.barcodeSize + head.nameSize;
}

// Only the head's length is checked here. nameOf trusts the stored sizes for the rest.
StoredHead headOf(const MDB_val& value)
{
    if (value.mv_size < sizeof(StoredHead))
        throw std::runtime_error("LMDB: short record");
    StoredHead head;
    std::memcpy(&head, value.mv_data, sizeof head);
    return head;
}

// The view points into the map, so it is valid only while the transaction that read the value is
// open.
std::string_view nameOf(const MDB_val& value, const StoredHead& head)
{
    return {static_cast<const char*>(value.mv_data) + sizeof head + head.barcodeSize, head.nameSize};
}

std::string_view textOf(const MDB_val& value)
{
    return {static_cast<const char*>(value.mv_data), value.mv_size};
}

// The key is stored without its zero. The const_cast is needed only because MDB_val's pointer is
// not const; the bytes are only read.
MDB_val valueOf(const char* text)
{
    return {std::strlen(text), const_cast<char*>(text)};
}

void addRecord(Tally& tally, const MDB_val& code, const MDB_val& value)
{
    const StoredHead head = headOf(value);
    tally.addRecord(textOf(code), nameOf(value, head), head.salePrice, head.cost, head.stock);
}

} // namespace

// A transaction that aborts unless committed.
class LmdbBackend::Transaction
{
public:
    // A null parent makes a top-level transaction. Flags of 0 give a write transaction, and
    // MDB_RDONLY a read-only one.
    Transaction(MDB_env* env, unsigned flags) { check(mdb_txn_begin(env, nullptr, flags, &m_txn), "begin"); }
    ~Transaction()
    {
        if (m_txn != nullptr)
            mdb_txn_abort(m_txn);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    MDB_txn* get() const { return m_txn; }
    void commit()
    {
        MDB_txn* txn = m_txn;
        m_txn = nullptr; // a failed commit has freed the transaction too
        check(mdb_txn_commit(txn), "commit");
    }

private:
    MDB_txn* m_txn = nullptr;
};

class LmdbBackend::Cursor
{
public:
    Cursor(MDB_txn* txn, MDB_dbi dbi) { check(mdb_cursor_open(txn, dbi, &m_cursor), "cursor"); }
    ~Cursor() { mdb_cursor_close(m_cursor); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // False at the end (or, for MDB_SET_RANGE, when no key is at or after key).
    bool move(MDB_val& key, MDB_val& value, MDB_cursor_op op)
    {
        const int rc = mdb_cursor_get(m_cursor, &key, &value, op);
        if (rc == MDB_NOTFOUND)
            return false;
        check(rc, "cursor move");
        return true;
    }

private:
    MDB_cursor* m_cursor = nullptr;
};

LmdbBackend::~LmdbBackend()
{
    close();
}

std::string LmdbBackend::version()
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    mdb_version(&major, &minor, &patch);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

void LmdbBackend::open(const std::string& dir)
{
    check(mdb_env_create(&m_env), "create");
    // Two named databases need room for at least 2. The map then gets 1 KiB per record, for the
    // records plus 1,000, and another 256 MiB. For 1,000,000 records that is 1,001,000 × 1,024 +
    // 268,435,456 = 1,293,459,456 bytes.
    check(mdb_env_set_maxdbs(m_env, 2), "set maxdbs");
    // Address space only: the file grows with what is written.
    check(mdb_env_set_mapsize(m_env, (size_t(m_records) + 1'000) * 1'024 + (size_t(256) << 20)), "set mapsize");
    // Flags of 0 keep LMDB's synced commits. The directory must already exist.
    check(mdb_env_open(m_env, dir.c_str(), 0, 0644), "open");
    // The database handles are opened in a write transaction and committed, so every later
    // transaction can use them.
    Transaction txn(m_env, 0);
    check(mdb_dbi_open(txn.get(), "products", MDB_CREATE, &m_products), "open products");
    check(mdb_dbi_open(txn.get(), "barcodes", MDB_CREATE, &m_barcodes), "open barcodes");
    txn.commit();
}

void LmdbBackend::close()
{
    // A load left uncommitted is discarded before the environment closes. Both pointers are then
    // cleared, so the destructor's close after an explicit one does nothing.
    if (m_loadTxn != nullptr)
        mdb_txn_abort(m_loadTxn);
    m_loadTxn = nullptr;
    if (m_env != nullptr)
        mdb_env_close(m_env);
    m_env = nullptr;
}

void LmdbBackend::beginLoad()
{
    // One write transaction spans every loadBatch, so readers see all the rows at once or none of
    // them.
    check(mdb_txn_begin(m_env, nullptr, 0, &m_loadTxn), "begin load");
}

void LmdbBackend::loadBatch(std::span<const ProductRow> rows)
{
    // One buffer is reused for every row, because mdb_put copies the value into the map.
    char stored[kMaxStored];
    for (const ProductRow& row : rows) {
        MDB_val code = valueOf(row.code);
        MDB_val barcode = valueOf(row.barcode);
        MDB_val value{encode(row, stored), stored};
        // With MDB_NOOVERWRITE, a repeated code or barcode returns MDB_KEYEXIST, which check
        // throws. The load transaction then stays open until close aborts it.
        check(mdb_put(m_loadTxn, m_products, &code, &value, MDB_NOOVERWRITE), "put product");
        check(mdb_put(m_loadTxn, m_barcodes, &barcode, &code, MDB_NOOVERWRITE), "put barcode");
    }
}

void LmdbBackend::commitLoad()
{
    // The member is cleared first because a failed commit also frees the transaction.
    MDB_txn* txn = m_loadTxn;
    m_loadTxn = nullptr;
    check(mdb_txn_commit(txn), "commit load");
}

Tally LmdbBackend::lookup(std::span<const BarcodeKey> barcodes)
{
    Tally tally;
    // A single read-only snapshot serves every lookup in the span.
    Transaction txn(m_env, MDB_RDONLY);
    for (const BarcodeKey& key : barcodes) {
        MDB_val barcode = valueOf(key.text);
        MDB_val code;
        MDB_val value;
        const int rc = mdb_get(txn.get(), m_barcodes, &barcode, &code);
        // An unknown barcode is skipped and adds nothing to the tally.
        if (rc == MDB_NOTFOUND)
            continue;
        check(rc, "get barcode");
        // A barcode whose code has no record throws here.
        check(mdb_get(txn.get(), m_products, &code, &value), "get product");
        addRecord(tally, code, value);
    }
    return tally;
}

Tally LmdbBackend::scan(std::span<const CodeRange> ranges)
{
    Tally tally;
    Transaction txn(m_env, MDB_RDONLY);
    // The cursor is declared after the transaction, so it is closed before the transaction aborts.
    Cursor cursor(txn.get(), m_products);
    for (const CodeRange& range : ranges) {
        // Codes are fixed width, so comparing the views orders them as the map's keys are ordered.
        // The loop stops at the first code past last.
        const std::string_view last = range.last;
        MDB_val code = valueOf(range.first);
        MDB_val value;
        // MDB_SET_RANGE seeks to the first key at or after first for each range. Ranges may
        // therefore overlap or come in any order, and a range with first after last reads nothing.
        for (bool more = cursor.move(code, value, MDB_SET_RANGE); more && textOf(code) <= last;
             more = cursor.move(code, value, MDB_NEXT))
            addRecord(tally, code, value);
    }
    return tally;
}

Tally LmdbBackend::conditionScan(const ProductCondition& condition)
{
    Tally tally;
    // The prefix match is byte for byte and case-sensitive. An empty prefix matches every name.
    const std::string_view prefix = condition.namePrefix;
    Transaction txn(m_env, MDB_RDONLY);
    Cursor cursor(txn.get(), m_products);
    MDB_val code;
    MDB_val value;
    // Every record is decoded, but only the matching count goes into the tally.
    for (bool more = cursor.move(code, value, MDB_FIRST); more; more = cursor.move(code, value, MDB_NEXT)) {
        const StoredHead head = headOf(value);
        if (head.salePrice >= condition.lowPrice && head.salePrice <= condition.highPrice &&
            nameOf(value, head).starts_with(prefix))
            tally.rows += 1;
    }
    return tally;
}

Tally LmdbBackend::sell(std::span<const BarcodeKey> barcodes)
{
    Tally tally;
    char stored[kMaxStored];
    for (const BarcodeKey& key : barcodes) {
        // Each sale is its own durable commit. On a skipped barcode the wrapper's destructor
        // aborts the transaction.
        Transaction txn(m_env, 0);
        MDB_val barcode = valueOf(key.text);
        MDB_val code;
        MDB_val value;
        const int rc = mdb_get(txn.get(), m_barcodes, &barcode, &code);
        if (rc == MDB_NOTFOUND)
            continue;
        check(rc, "get barcode");
        check(mdb_get(txn.get(), m_products, &code, &value), "get product");
        // The check keeps the copy below inside the buffer.
        if (value.mv_size > sizeof stored)
            throw std::runtime_error("LMDB: long record");
        // Key and value point into the map, which the put below may change: work on copies.
        std::string codeText(textOf(code));
        std::memcpy(stored, value.mv_data, value.mv_size);
        StoredHead head = headOf(value);
        head.stock -= 1;
        // Only the head is overwritten, so the barcode and name bytes copied from the old value
        // stay as they were.
        std::memcpy(stored, &head, sizeof head);
        MDB_val changedCode{codeText.size(), codeText.data()};
        MDB_val changed{value.mv_size, stored};
        check(mdb_put(txn.get(), m_products, &changedCode, &changed, 0), "put product");
        // The tally receives the stock after the decrement. A barcode sold again is decremented
        // again, and nothing stops the stock going below zero.
        tally.addStock(codeText, head.stock);
        txn.commit();
    }
    return tally;
}
