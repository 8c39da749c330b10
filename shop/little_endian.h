#pragma once
// Fields of the program's own binary files, read and written one by one in little-endian order at their byte
// offsets, whatever the machine's own order and without a packed struct. Safe on any thread.

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace little_endian_detail {
// The unsigned integer of a field's width: its bits as they are stored.
template <class T> struct Bits
{
    using type = std::make_unsigned_t<T>;
};
template <> struct Bits<double>
{
    using type = std::uint64_t;
};
} // namespace little_endian_detail

// The integer or binary64 real at offset at. REQUIRES: at + sizeof(T) <= bytes.size().
template <class T> T readLittleEndian(std::string_view bytes, std::size_t at)
{
    static_assert(std::is_integral_v<T> || std::is_same_v<T, double>);
    using Bits = typename little_endian_detail::Bits<T>::type;
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits = Bits(bits | Bits(Bits(static_cast<unsigned char>(bytes[at + i])) << (8 * i)));
    return std::bit_cast<T>(bits);
}

// Writes the integer or binary64 real at offset at. REQUIRES: at + sizeof(T) <= bytes.size().
template <class T> void writeLittleEndian(std::string& bytes, std::size_t at, T value)
{
    static_assert(std::is_integral_v<T> || std::is_same_v<T, double>);
    using Bits = typename little_endian_detail::Bits<T>::type;
    const Bits bits = std::bit_cast<Bits>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[at + i] = char((bits >> (8 * i)) & 0xFF);
}
