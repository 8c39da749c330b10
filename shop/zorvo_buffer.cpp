/*
 * Hands out copies of texts from a chain of heap blocks. put writes each copy, with its zero byte,
 * at `used` in the current block. When the copy would not fit, it moves to the next kept block or
 * chains a new one. reset rewinds to the first block without freeing anything, and only the
 * destructor frees the chain.
 */
#include "shop/zorvo_buffer.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

constexpr uint32_t kFirstBlockSize = 512;
constexpr char kEmptyText[] = "";

ZorBlock* newBlock(uint64_t size)
{
    // The size is checked before narrowing, because block sizes are stored as uint32_t.
    if (size > std::numeric_limits<uint32_t>::max())
        throw std::length_error("text too long for the string arena");
    auto* block = new ZorBlock;
    block->data = std::make_unique<char[]>(size_t(size));
    block->size = uint32_t(size);
    return block;
}

} // namespace

zorvoBuffer::zorvoBuffer() : first(newBlock(kFirstBlockSize)), current(first) {}

zorvoBuffer::~zorvoBuffer()
{
    while (first != nullptr) {
        ZorBlock* next = first->next;
        delete first;
        first = next;
    }
}

const char* zorvoBuffer::put(const char* text)
{
    if (text == nullptr || *text == '\0')
        return kEmptyText;
    const uint64_t n = std::strlen(text);
    // One byte beyond the copy stays free in every block; a new block is sized so the copy fits at `used`.
    while (used + n + 1 >= current->size) {
        if (current->next != nullptr) {
            current = current->next;
            used = 0;
        } else {
            // For example, with used 500 and a 20-byte text, 521 ≥ 512, so a 522-byte block is
            // chained. The copy lands at offset 500 of the new block, and used becomes 521.
            current->next = newBlock(used + n + 2);
            current = current->next;
        }
    }
    char* copy = current->data.get() + used;
    std::memcpy(copy, text, size_t(n) + 1);
    used += uint32_t(n + 1);
    return copy;
}

void zorvoBuffer::reset()
{
    current = first;
    used = 0;
}
