#pragma once

#include "engine/db_record.h"

#include <cstddef>
#include <cstdint>
#include <utility>

struct dbOrderKey;
class dbQueryHost;

// The ids a select found, in selection order, in blocks of 1024 so that adding never moves an id. Owned by its
// cursor (or by a parallel scan worker) and used on that cursor's thread only. The current block and position
// are the cursor's place in selection mode.
class dbSelection
{
public:
    static constexpr uint32_t kSegmentSize = 1024;

    struct segment
    {
        segment* prev;
        segment* next;
        uint32_t nRows; // ids used, 0 to kSegmentSize
        oid_t rows[kSegmentSize];
    };

    dbSelection() = default;
    ~dbSelection();
    dbSelection(const dbSelection&) = delete;
    dbSelection& operator=(const dbSelection&) = delete;

    // Appends id; a full last block gets a new one after it. Leaves the current block and position alone.
    void add(oid_t id);
    // Frees every block: no ids, not positioned.
    void reset();
    // Reverses the order of the ids (blocks and the ids inside them). The current block and position stay.
    void reverse();
    // Orders the ids by the ORDER BY list (the records read through host). Not stable: equal records come out in
    // the order the sort leaves them. May throw what the key expressions throw; the ids are then unchanged.
    void sort(dbQueryHost& host, const dbOrderKey* order);
    // Takes the id at position pos of block seg out (the ids after it move down). A block left empty is unlinked
    // and freed (a current block so freed leaves curr null): then returns false.
    bool removeAt(segment* seg, uint32_t pos);
    // Takes every occurrence of id out, keeping the current place on the id that followed it (or, at the end,
    // the one before). Returns whether any was found.
    bool removeId(oid_t id);

    // The order of records a and b (stored bytes, ids aId and bId) by the list: negative, 0 or positive. Reals
    // order NaN after every number (so a descending key puts it first), texts byte by byte as unsigned bytes.
    // Throws dbException (code 0) for a key of a kind without an order.
    static int compare(dbQueryHost& host, oid_t aId, const uint8_t* a, oid_t bId, const uint8_t* b,
                       const dbOrderKey* order);

    segment* first = nullptr;
    segment* last = nullptr;
    segment* curr = nullptr; // block of the cursor's current id; null when not positioned
    uint32_t nRows = 0;      // ids in all blocks
    uint32_t pos = 0;        // index of the current id in curr

private:
    // One emptied block kept for the next add: a cursor that is reset and given one id per fetch (every `at`
    // through a reference) would otherwise allocate and free a block each time.
    segment* spare = nullptr;
};

// The sort of a selection: an introspective sort over n elements ordered by gt(a, b) ("a is greater than b").
// Input already in order costs n - 1 tests and no move; input that never rises is reversed. A fixed pivot with a
// median of three, insertion sort at 50 elements or fewer, heap sort when the depth budget (twice the bits of n)
// is spent. Equal elements may change places. gt must be a strict weak order; the scans keep inside the array
// even if it is not.
template <class T, class Gt> class dbIntroSorter
{
public:
    dbIntroSorter(T* a, Gt& gt) : m_a(a), m_gt(gt) {}

    void sort(size_t n)
    {
        if (n < 2 || inOrder(m_a, n))
            return;
        if (neverRises(m_a, n)) {
            for (size_t i = 0, j = n - 1; i < j; ++i, --j)
                std::swap(m_a[i], m_a[j]);
            return;
        }
        int bits = 2;
        for (size_t x = n / 4; x != 0; x /= 2)
            bits += 1;
        partition(m_a, n, 2 * bits);
    }

private:
    static constexpr size_t kInsertionLimit = 50;
    static constexpr size_t kPivotSeed = 1527239318;

    bool inOrder(const T* a, size_t n)
    {
        for (size_t i = 0; i + 1 < n; ++i)
            if (m_gt(a[i], a[i + 1]))
                return false;
        return true;
    }
    bool neverRises(const T* a, size_t n)
    {
        for (size_t i = 0; i + 1 < n; ++i)
            if (m_gt(a[i + 1], a[i]))
                return false;
        return true;
    }
    // Element 0 becomes the median of elements 0, 1 and n - 1, with element 1 <= element 0 <= element n - 1.
    void medianOfThree(T* a, size_t n)
    {
        T x = a[0], y = a[1], z = a[n - 1];
        if (m_gt(y, x)) {
            if (m_gt(z, x)) {
                if (m_gt(y, z))
                    a[0] = z, a[1] = x, a[n - 1] = y;
                else
                    a[0] = y, a[1] = x, a[n - 1] = z;
            } else {
                a[0] = x, a[1] = z, a[n - 1] = y;
            }
        } else if (m_gt(x, z)) {
            if (m_gt(y, z))
                a[0] = y, a[1] = z, a[n - 1] = x;
            else
                a[0] = z, a[1] = y, a[n - 1] = x;
        }
    }
    void partition(T* a, size_t n, int budget)
    {
        while (n > kInsertionLimit) {
            if (inOrder(a, n))
                return;
            if (budget == 0) {
                heapSort(a, n);
                return;
            }
            budget -= 1;
            std::swap(a[0], a[kPivotSeed % (n - 1)]);
            medianOfThree(a, n);
            size_t i = 2, j = n - 2;
            while (i < n - 1 && m_gt(a[0], a[i]))
                i += 1;
            while (j > 0 && m_gt(a[j], a[0]))
                j -= 1;
            while (j > i) {
                std::swap(a[i], a[j]);
                i += 1;
                j -= 1;
                while (i < n - 1 && m_gt(a[0], a[i]))
                    i += 1;
                while (j > 0 && m_gt(a[j], a[0]))
                    j -= 1;
            }
            std::swap(a[0], a[j]);
            partition(a + j + 1, n - j - 1, budget);
            n = j;
        }
        insertionSort(a, n);
    }
    void insertionSort(T* a, size_t m)
    {
        if (m < 2)
            return;
        size_t smallest = 1;
        for (size_t k = 2; k < m; ++k)
            if (m_gt(a[smallest], a[k]))
                smallest = k;
        if (m_gt(a[0], a[smallest]))
            std::swap(a[0], a[smallest]);
        for (size_t k = 2; k < m; ++k) {
            if (!m_gt(a[k - 1], a[k]))
                continue;
            T v = a[k];
            size_t p = k;
            while (p > 0 && m_gt(a[p - 1], v)) {
                a[p] = a[p - 1];
                p -= 1;
            }
            a[p] = v;
        }
    }
    // A heap whose root 0 has the only child 1, and element k >= 1 the children 2k and 2k + 1.
    void siftDown(T* a, size_t k, size_t last)
    {
        T v = a[k];
        size_t c = 2 * k;
        while (c < last) {
            if (m_gt(a[c + 1], a[c]))
                c += 1;
            if (!m_gt(a[c], v))
                break;
            a[k] = a[c];
            k = c;
            c = 2 * c;
        }
        if (c == last && m_gt(a[last], v)) {
            a[k] = a[last];
            k = last;
        }
        a[k] = v;
    }
    void heapSort(T* a, size_t m)
    {
        if (m < 2)
            return;
        size_t last = m - 1;
        for (size_t k = last / 2 + 1; k-- > 0;)
            siftDown(a, k, last);
        std::swap(a[0], a[last]);
        last -= 1;
        while (last != 0) {
            siftDown(a, 0, last);
            std::swap(a[0], a[last]);
            last -= 1;
        }
    }

    T* m_a;
    Gt& m_gt;
};

template <class T, class Gt> void dbIntroSort(T* a, size_t n, Gt gt)
{
    dbIntroSorter<T, Gt>(a, gt).sort(n);
}
