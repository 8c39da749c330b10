#pragma once

#include <cstdint>
#include <string_view>

// One product as the workloads store it. Texts are fixed-size and zero-terminated, so a batch of rows needs no
// allocation and every backend reads the same bytes.
struct ProductRow
{
    char code[9];     // "P0000123": fixed width, so text order is number order
    char barcode[14]; // 13 digits, the last an EAN-13 check digit
    char name[32];    // "Green Tea 500ml"
    float salePrice;  // whole cents
    float cost;       // whole cents
    double stock;     // a whole number until the sales workload takes from it
};

// A barcode to look up or to sell, zero-terminated.
struct BarcodeKey
{
    char text[14];
};

// The records whose code lies in [first, last], read in code order.
struct CodeRange
{
    char first[9];
    char last[9];
};

// The full-scan condition: salePrice between lowPrice and highPrice (both included) and name beginning with
// namePrefix. No name begins with the prefix in another case, so SQLite's case-blind LIKE counts the same as
// a case-sensitive match.
struct ProductCondition
{
    double lowPrice;
    double highPrice;
    const char* namePrefix;
};

// The data set and the workload inputs. Record i of n is the same in every process and every run: the parent
// computes each workload's expected result from here while the children time the backends, and nothing needs
// to be held in memory that a backend's peak would then include.
namespace productData {

constexpr uint32_t kMaxRecords = 9'999'999; // codes keep seven digits
constexpr uint32_t kScanLength = 10'000;
constexpr ProductCondition kCondition{100.0, 200.0, "Green"};

void makeProduct(uint32_t i, ProductRow& row);
void makeCode(uint32_t i, char (&code)[9]);
void makeBarcode(uint32_t i, char (&barcode)[14]);
bool matches(const ProductRow& row, const ProductCondition& condition);

// The record behind the k-th lookup, the k-th sale and the k-th range's first record; each from its own fixed
// seed. REQUIRES: records > 0.
uint32_t lookupIndex(uint64_t k, uint32_t records);
uint32_t saleIndex(uint64_t k, uint32_t records);
uint32_t scanStart(uint64_t k, uint32_t records);
// How many records a range scan reads: kScanLength, or every record of a smaller set.
uint32_t scanLength(uint32_t records);

} // namespace productData
