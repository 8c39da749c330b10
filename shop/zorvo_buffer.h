#pragma once

#include <cstdint>
#include <memory>

// One block of a string arena: its bytes and the block after it.
struct ZorBlock
{
    std::unique_ptr<char[]> data;
    uint32_t size = 0;        // bytes of data
    ZorBlock* next = nullptr; // owned by the arena, nullptr for the last block
};

// A string arena: keeps the texts that a record's string fields point to alive until the engine has copied them
// at the record's insert or update. A local of the handler that builds the record, or a member of the editor whose
// record it fills. Blocks are kept across reset, so an import of many rows reuses the same memory, and freed only
// by the destructor. Used by one thread. Not copyable.
class zorvoBuffer
{
public:
    zorvoBuffer(); // one block of 512 bytes
    ~zorvoBuffer();
    zorvoBuffer(const zorvoBuffer&) = delete;
    zorvoBuffer& operator=(const zorvoBuffer&) = delete;

    // A copy of text that lives until the arena is reset or destroyed. A null or empty text gives one shared
    // empty string. A text is never split across blocks. Throws std::length_error for a text of 4 GB or more.
    const char* put(const char* text);
    // Forgets every copy: the next put writes at the start of the first block again.
    void reset();

    uint32_t used = 0;         // bytes used in the current block
    ZorBlock* first = nullptr; // owned, with every block after it
    ZorBlock* current = nullptr;
};
