#pragma once

// Whole data files as byte strings, for tests that damage them on purpose.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

inline std::string readFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string& name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The 32-bit word at offset, 0 past the end.
inline uint32_t peek(const std::string& image, size_t offset)
{
    uint32_t v = 0;
    if (offset + 4 <= image.size())
        std::memcpy(&v, image.data() + offset, 4);
    return v;
}

inline void poke(std::string& image, size_t offset, uint32_t value)
{
    std::memcpy(image.data() + offset, &value, 4);
}
