/*
 * Builds every product and workload input from a record number alone. Codes are "P" plus seven
 * digits. Barcodes are a permutation of the number with an EAN-13 check digit. Names and prices
 * come from a splitmix64 hash of the number. Each workload draws record numbers by mixing its own
 * seed, shifted 40 bits, plus its step k.
 */
#include "bench/product_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace productData {
namespace {

constexpr const char* kBrands[] = {"Golden", "Green", "Happy", "Island", "Jade", "Lotus", "Mountain", "Ocean"};
constexpr const char* kGoods[] = {"Tea",   "Rice",  "Noodles", "Soap",    "Biscuits", "Juice", "Milk",  "Coffee",
                                  "Sauce", "Candy", "Towels",  "Shampoo", "Vinegar",  "Beans", "Flour", "Oil"};
constexpr const char* kSizes[] = {"100g", "250g", "500g", "1kg", "330ml", "500ml", "1L", "2L"};

// Each input stream starts far from the others, so no stream is another one shifted by a few steps.
constexpr uint64_t kLookupSeed = 1;
constexpr uint64_t kSaleSeed = 2;
constexpr uint64_t kScanSeed = 3;

// splitmix64: a full-period mix, the same on every platform (unlike the standard distributions).
uint64_t mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Writes value as exactly `width` decimal digits.
void putDigits(char* out, uint64_t value, int width)
{
    // Digits fill from the right. 123 at width 7 gives "0000123", and digits beyond the width are
    // dropped.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

char* append(char* out, const char* text)
{
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

} // namespace

void makeCode(uint32_t i, char (&code)[9])
{
    code[0] = 'P';
    putDigits(code + 1, i, 7);
    code[8] = '\0';
}

void makeBarcode(uint32_t i, char (&barcode)[14])
{
    // 3^18 is prime to 10, so i -> i * 3^18 mod 10^9 is a permutation: unique barcodes, not in code order.
    const uint64_t body = (uint64_t(i) * 387'420'489ULL + 12'345) % 1'000'000'000ULL;
    // Record 0 gives the body 12345, so the first twelve digits are 471000012345. The weighted sum
    // is 59 and the check digit is 1, giving "4710000123451".
    std::memcpy(barcode, "471", 3);
    putDigits(barcode + 3, body, 9);
    int sum = 0;
    for (int d = 0; d < 12; ++d)
        sum += (barcode[d] - '0') * (d % 2 == 0 ? 1 : 3);
    barcode[12] = char('0' + (10 - sum % 10) % 10);
    barcode[13] = '\0';
}

void makeProduct(uint32_t i, ProductRow& row)
{
    makeCode(i, row.code);
    makeBarcode(i, row.barcode);
    const uint64_t h = mix(i);
    // The brand comes from the record number, not the hash. Because 5 is prime to 8, the brands
    // cycle every 8 records, and "Green" falls on i ≡ 6 (mod 8), one record in eight.
    char* p = append(row.name, kBrands[(i * 5 + 3) % std::size(kBrands)]);
    *p++ = ' ';
    p = append(p, kGoods[(h >> 8) % std::size(kGoods)]);
    *p++ = ' ';
    p = append(p, kSizes[(h >> 16) % std::size(kSizes)]);
    *p = '\0';
    // For example, cents 1,999 gives a sale price of 19.99. The cost is 70% of it, truncated:
    // 1,999 × 7 / 10 = 1,399, so 13.99.
    const uint64_t cents = 1'000 + (h >> 24) % 99'000; // 10.00 to 999.99
    row.salePrice = float(double(cents) / 100);
    row.cost = float(double(cents * 7 / 10) / 100);
    // The stock is 0 to 499, taken from the hash's top 16 bits.
    row.stock = double((h >> 48) % 500);
}

bool matches(const ProductRow& row, const ProductCondition& condition)
{
    // The float prices are compared as doubles. strncmp with the prefix's length makes this a
    // case-sensitive starts-with test.
    return row.salePrice >= condition.lowPrice && row.salePrice <= condition.highPrice &&
           std::strncmp(row.name, condition.namePrefix, std::strlen(condition.namePrefix)) == 0;
}

uint32_t lookupIndex(uint64_t k, uint32_t records)
{
    // Seed s starts its stream at s · 2^40, so the streams share an input only after 2^40 draws.
    return uint32_t(mix((kLookupSeed << 40) + k) % records);
}

uint32_t saleIndex(uint64_t k, uint32_t records)
{
    return uint32_t(mix((kSaleSeed << 40) + k) % records);
}

uint32_t scanLength(uint32_t records)
{
    return std::min(records, kScanLength);
}

uint32_t scanStart(uint64_t k, uint32_t records)
{
    // There are records − length + 1 possible starts, so a range never runs past the last record.
    // With 25,000 records the starts are 0 to 15,000. With fewer records than kScanLength the only
    // start is 0.
    return uint32_t(mix((kScanSeed << 40) + k) % (records - scanLength(records) + 1));
}

} // namespace productData
