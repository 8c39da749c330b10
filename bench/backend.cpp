#include "bench/backend.h"

#include <cmath>

namespace {

// FNV-1a, continued from h.
uint64_t hashBytes(uint64_t h, std::string_view bytes)
{
    for (const char c : bytes)
        h = (h ^ uint8_t(c)) * 0x100000001b3ULL;
    return h;
}

uint64_t hashNumber(uint64_t h, double value)
{
    // Prices, costs and stock are whole cents, so rounding hides only the float/double widening.
    return (h ^ uint64_t(std::llround(value * 100))) * 0x100000001b3ULL;
}

constexpr uint64_t kFnvStart = 0xcbf29ce484222325ULL;

} // namespace

void Tally::addRecord(std::string_view code, std::string_view name, double salePrice, double cost, double stock)
{
    uint64_t h = hashBytes(hashBytes(kFnvStart, code), name);
    h = hashNumber(hashNumber(hashNumber(h, salePrice), cost), stock);
    rows += 1;
    sum += h;
}

void Tally::addStock(std::string_view code, double stock)
{
    rows += 1;
    sum += hashNumber(hashBytes(kFnvStart, code), stock);
}
