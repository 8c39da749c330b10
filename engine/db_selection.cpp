/*
 * Keeps a selection's ids in a doubly linked chain of fixed blocks and orders them by an ORDER BY
 * key list. add fills the last block and opens a new one, reusing the single spare block that
 * reset keeps. removeAt and removeId take ids out and keep the cursor's curr and pos consistent,
 * unlinking any block they empty. sort copies every id into one flat array and sorts it with
 * dbIntroSort, whose comparator reaches the key list through a thread-local context. It then
 * writes the ids back into the same blocks, and compare decides each pair by stored field bytes or
 * by evaluating key expressions.
 */
#include "engine/db_selection.h"

#include "engine/db_exception.h"
#include "engine/db_field_descriptor.h"
#include "engine/query/expr_node.h"
#include "engine/query/interpreter.h"
#include "engine/query/query_host.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The ORDER BY list of the sort running on this thread: the comparator of the sort takes no argument for it.
struct dbSortContext
{
    const dbOrderKey* order;
    dbQueryHost* host;
};
// Set only while sort runs; dbIdGreater dereferences it without a check, so a comparison outside a
// sort has no context.
thread_local dbSortContext* threadSortContext = nullptr;

template <class T> T readAt(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> int threeWay(T a, T b)
{
    // Example: threeWay(3, 5) gives -1 and threeWay(5, 5) gives 0; only the sign is used.
    return a < b ? -1 : a == b ? 0 : 1;
}

// NaN after every number and equal to another NaN: a total order, so that the sort keeps inside its array and a
// T-tree walk (which orders reals the same way) and a sort agree.
int compareReals(double a, double b)
{
    // NaN against 1.0 gives 1 - 0 = 1, so NaN sorts after it, and two NaNs give 0.
    const bool aNan = std::isnan(a), bNan = std::isnan(b);
    if (aNan || bNan)
        return int(aNan) - int(bNan);
    return threeWay(a, b);
}

int compareTexts(const char* a, const char* b)
{
    return std::strcmp(a, b); // bytes as unsigned values: Big5 after ASCII
}

const uint8_t* recordEnd(const uint8_t* record)
{
    // The record's first four bytes hold its size, which bounds where the varying part may be
    // read.
    return record + readAt<uint32_t>(record); // the size word of the record's header
}

const char* storedText(const uint8_t* record, int32_t offset)
{
    return reinterpret_cast<const char*>(
        dbVaryingPart(record, recordEnd(record), readAt<dbStoredVarying>(record + offset), 1, true));
}

int compareFields(const dbFieldDescriptor* fd, const uint8_t* a, const uint8_t* b)
{
    // A damaged record may be shorter than its table's fixed part.
    dbAssert(uint64_t(fd->storedOffset) + fd->storedSize <= readAt<uint32_t>(a) &&
             uint64_t(fd->storedOffset) + fd->storedSize <= readAt<uint32_t>(b));
    const uint8_t* x = a + fd->storedOffset;
    const uint8_t* y = b + fd->storedOffset;
    switch (fd->type) {
    case dbBoolType:
        return int(*x) - int(*y);
    case dbInt1Type:
        // 8- and 16-bit values subtract in int without overflow; the 32- and 64-bit cases use
        // threeWay because their difference could overflow.
        return int(int8_t(*x)) - int(int8_t(*y));
    case dbInt2Type:
        return int(readAt<int16_t>(x)) - int(readAt<int16_t>(y));
    case dbInt4Type:
    case dbArrayType: // by element count
        return threeWay(readAt<int32_t>(x), readAt<int32_t>(y));
    case dbInt8Type:
        return threeWay(readAt<int64_t>(x), readAt<int64_t>(y));
    case dbReal4Type:
        return compareReals(readAt<float>(x), readAt<float>(y));
    case dbReal8Type:
        return compareReals(readAt<double>(x), readAt<double>(y));
    case dbStringType:
        return compareTexts(storedText(a, fd->storedOffset), storedText(b, fd->storedOffset));
    case dbReferenceType:
        return threeWay(readAt<oid_t>(x), readAt<oid_t>(y));
    case dbRawBinaryType:
        return fd->byteCompare(x, y, size_t(fd->storedSize));
    default:
        dbAssertFailed();
    }
}

int compareValues(uint8_t type, const dbEvalValue& x, const dbEvalValue& y)
{
    switch (type) {
    case tpInteger:
        return threeWay(x.ivalue, y.ivalue);
    case tpBoolean:
        return int(x.bvalue != 0) - int(y.bvalue != 0);
    case tpReal:
        return compareReals(x.fvalue, y.fvalue);
    case tpString:
        return compareTexts(x.str.base, y.str.base);
    case tpReference:
        return threeWay(x.oid, y.oid);
    default:
        dbAssertFailed();
    }
}

// The key's expression evaluated on each record in a fresh context, which frees its texts at the end.
int compareExpressions(dbQueryHost& host, const dbExprNode* expr, oid_t aId, const uint8_t* a, oid_t bId,
                       const uint8_t* b)
{
    auto x = std::make_unique<dbInheritedAttribute>(host, const_cast<uint8_t*>(a), aId, 0, 0);
    auto y = std::make_unique<dbInheritedAttribute>(host, const_cast<uint8_t*>(b), bId, 0, 0);
    dbEvalValue xv, yv;
    dbEvaluateNode(expr, *x, xv);
    dbEvaluateNode(expr, *y, yv);
    return compareValues(expr->type, xv, yv);
}

struct dbIdGreater
{
    // True when record a orders after record b by the key list, so the sorter's ascending result
    // follows the keys; each test reads both rows through the host.
    bool operator()(oid_t a, oid_t b) const
    {
        const dbSortContext& ctx = *threadSortContext;
        return dbSelection::compare(*ctx.host, a, ctx.host->getRow(a), b, ctx.host->getRow(b), ctx.order) > 0;
    }
};

} // namespace

void dbSelection::add(oid_t id)
{
    // A new block is opened when there is none or the last holds kSegmentSize ids, so the 1025th
    // id opens a second block.
    if (last == nullptr || last->nRows == kSegmentSize) {
        segment* seg = spare != nullptr ? std::exchange(spare, nullptr) : new segment;
        seg->prev = last;
        seg->next = nullptr;
        seg->nRows = 0;
        if (last != nullptr)
            last->next = seg;
        else
            first = seg;
        last = seg;
    }
    last->rows[last->nRows++] = id;
    nRows += 1;
}

dbSelection::~dbSelection()
{
    reset();
    delete spare;
}

void dbSelection::reset()
{
    // The first block freed becomes the spare if there is none; every other block is deleted.
    while (segment* seg = first) {
        first = seg->next;
        if (spare == nullptr)
            spare = seg;
        else
            delete seg;
    }
    last = curr = nullptr;
    nRows = 0;
    pos = 0;
}

void dbSelection::reverse()
{
    // After the swap, prev holds the old next, so following prev walks forward through the blocks.
    for (segment* seg = first; seg != nullptr; seg = seg->prev) {
        std::swap(seg->prev, seg->next);
        // With 3 ids this swaps 0 and 2 and stops at i = 1, j = 2; the middle id stays.
        for (uint32_t i = 0, j = seg->nRows; i + 1 < j; ++i, --j)
            std::swap(seg->rows[i], seg->rows[j - 1]);
    }
    std::swap(first, last);
}

void dbSelection::sort(dbQueryHost& host, const dbOrderKey* order)
{
    if (nRows < 2)
        return;
    // The ids go back into the same blocks in the same counts, so block boundaries do not change
    // and only the ids move.
    std::unique_ptr<oid_t[]> ids(new oid_t[nRows]);
    oid_t* p = ids.get();
    for (segment* seg = first; seg != nullptr; seg = seg->next)
        p = std::copy(seg->rows, seg->rows + seg->nRows, p);

    dbSortContext context{order, &host};
    dbSortContext* const outer = threadSortContext; // a key expression cannot sort, but keep nesting sound
    threadSortContext = &context;
    // The context is restored on every exit, and an exception leaves the blocks untouched because
    // nothing has been copied back yet.
    try {
        dbIntroSort(ids.get(), nRows, dbIdGreater{});
    } catch (...) {
        threadSortContext = outer;
        throw;
    }
    threadSortContext = outer;

    p = ids.get();
    for (segment* seg = first; seg != nullptr; seg = seg->next) {
        std::copy(p, p + seg->nRows, seg->rows);
        p += seg->nRows;
    }
}

bool dbSelection::removeAt(segment* seg, uint32_t at)
{
    dbAssert(seg != nullptr && at < seg->nRows);
    // The source and destination overlap, so memmove is needed; removing index 2 of 5 moves 2 ids.
    std::memmove(seg->rows + at, seg->rows + at + 1, (seg->nRows - at - 1) * sizeof(oid_t));
    seg->nRows -= 1;
    nRows -= 1;
    if (seg->nRows != 0)
        return true;
    (seg->prev != nullptr ? seg->prev->next : first) = seg->next;
    (seg->next != nullptr ? seg->next->prev : last) = seg->prev;
    if (curr == seg)
        curr = nullptr;
    delete seg;
    return false;
}

bool dbSelection::removeId(oid_t id)
{
    bool found = false;
    segment* seg = first;
    while (seg != nullptr) {
        // Saved first: removeAt may delete seg.
        segment* const next = seg->next;
        // Walking backwards means a removal shifts only ids that have already been checked.
        for (uint32_t i = seg->nRows; i-- > 0;) {
            if (seg->rows[i] != id)
                continue;
            found = true;
            // If a removed id lies before the current one, the current id keeps its place: pos 5
            // with i = 2 becomes pos 4.
            if (seg == curr && i <= pos) {
                // The current place moves to the id before the removed one; before the first there is none.
                if (pos > 0) {
                    pos -= 1;
                } else if (seg->prev != nullptr) {
                    curr = seg->prev;
                    pos = curr->nRows - 1;
                } else {
                    curr = nullptr;
                }
            }
            if (!removeAt(seg, i))
                break; // the block was freed
        }
        seg = next;
    }
    return found;
}

int dbSelection::compare(dbQueryHost& host, oid_t aId, const uint8_t* a, oid_t bId, const uint8_t* b,
                         const dbOrderKey* order)
{
    // The first key that differs decides; a descending key negates it, so a diff of -1 becomes 1.
    for (const dbOrderKey* key = order; key != nullptr; key = key->next) {
        const int diff = key->field != nullptr ? compareFields(key->field, a, b)
                                               : compareExpressions(host, key->expr, aId, a, bId, b);
        if (diff != 0)
            return key->ascent ? diff : -diff;
    }
    return 0;
}
