#pragma once
// Sales scripted as a cashier rings them up (the percentage typed first, then each barcode with its quantity, then
// the received amount), with the lines, totals, stock, messages and pole display they must give. The sale screen's
// tests run them through the screen, the basket's tests through the basket alone: both must give the same.

#include "engine/db_types.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The products the scripts scan.
struct ScriptedProduct
{
    const char16_t* code;
    const char16_t* barcode;
    const char16_t* name;
    const char16_t* unit;
    real4 salePrice;
    real4 minPrice;
    real8 stock;
    real8 averageCost;
    std::vector<std::pair<real4, real4>> tiers; // (quantity, price of the bundle)
};

inline const ScriptedProduct kScriptedProducts[] = {
    {u"A001", u"4710001", u"綠茶", u"瓶", 10, 0, 100, 6, {{3, 25}}},
    {u"B002", u"4710002", u"雜糖", u"包", 10, 0, 100, 6, {{3, 25}, {2, 18}}},
    {u"C003", u"4710003", u"原子筆", u"支", 9.99f, 0, 5, 4, {}},
    {u"D004", u"4710004", u"蛋糕", u"件", 10.33f, 0, 10, 5, {}},
    {u"E005", u"4710005", u"底價貨", u"件", 20, 18, 10, 12, {}},
    {u"F006", u"4710006", u"大件", u"件", 60, 0, 10, 30, {}},
    {u"G007", u"4710007", u"小件", u"件", 40, 0, 10, 20, {}},
};

struct Scan
{
    const char* barcode;
    const char* quantity = "1";
};

struct SaleCase
{
    const char* what;
    bool allowNegative;
    const char* discount; // the percentage typed before the scans
    std::vector<Scan> scans;
    QStringList rows; // "code quantity charged-unit-price list-amount amount"
    const char* total;
    const char* orgAmount;
    const char* count;
    std::vector<std::pair<const char*, double>> stock; // barcode, stock afterwards
    QStringList messages;
    const char* lastPole; // the pole display's last text
    const char* received; // then typed into the received amount
    const char* change;
};

inline const SaleCase kSaleCases[] = {
    {"three single scans of a 3 for 25 make one line; a fourth starts a new one",
     true,
     "0",
     {{"4710001"}, {"4710001"}, {"4710001"}, {"4710001"}},
     {"A001 3 8.33 30.00 25.00", "A001 1 10.00 10.00 10.00"},
     "35.00",
     "40.00",
     "4",
     {{"4710001", 96}},
     {},
     "PRICE: 10.00",
     "50",
     "15.00"},
    {"8 at once with 3 for 25 and 2 for 18 cost 68",
     true,
     "0",
     {{"4710002", "8"}},
     {"B002 8 8.50 80.00 68.00"},
     "68.00",
     "80.00",
     "8",
     {{"4710002", 92}},
     {},
     "PRICE: 68.00",
     "68",
     "0"},
    {"a tier-priced line no longer takes scans at the sale price",
     true,
     "0",
     {{"4710002", "2"}, {"4710002", "6"}},
     {"B002 2 9.00 20.00 18.00", "B002 6 8.33 60.00 50.00"},
     "68.00",
     "80.00",
     "8",
     {{"4710002", 92}},
     {},
     "PRICE: 50.00",
     "100",
     "32.00"},
    {"a percentage prices the scan; a minimum price wins; merged discounted lines keep their price",
     true,
     "15",
     {{"4710003"}, {"4710005"}, {"4710001"}, {"4710001"}, {"4710001"}},
     {"C003 1 8.49 9.99 8.49", "E005 1 18.00 20.00 18.00", "A001 3 8.50 30.00 25.50"},
     "51.99",
     "59.99",
     "5",
     {{"4710003", 4}, {"4710005", 9}, {"4710001", 97}},
     {},
     "PRICE: 8.50",
     "60",
     "8.01"},
    {"the stock must cover the quantity when negative stock is not allowed",
     false,
     "0",
     {{"4710003", "6"}, {"4710003", "5"}},
     {"C003 5 9.99 49.95 49.95"},
     "49.95",
     "49.95",
     "5",
     {{"4710003", 0}},
     {QStringLiteral("這貨品沒有足夠庫存, 不能銷售.")},
     "PRICE: 49.95",
     "50",
     "0.05"},
    {"with negative stock allowed the stock goes below 0",
     true,
     "0",
     {{"4710003", "6"}},
     {"C003 6 9.99 59.94 59.94"},
     "59.94",
     "59.94",
     "6",
     {{"4710003", -1}},
     {},
     "PRICE: 59.94",
     "100",
     "40.06"},
    {"a negative quantity is a return: it adds to the stock",
     false,
     "0",
     {{"4710004", "-2"}},
     {"D004 -2 10.33 -20.66 -20.66"},
     "-20.66",
     "-20.66",
     "-2",
     {{"4710004", 12}},
     {},
     "PRICE: -20.66",
     "0",
     "20.66"},
    {"a barcode that matches nothing, a quote in it, and a quantity nearly 0 change nothing",
     true,
     "0",
     {{"999"}, {"4710001' OR '1'='1"}, {"4710001", "0.004"}},
     {},
     "0",
     "0",
     "0",
     {{"4710001", 100}},
     {QStringLiteral("貨品條碼錯誤."), QStringLiteral("貨品條碼錯誤."), QStringLiteral("數量必須是正數.")},
     nullptr,
     "5",
     "5.00"},
};
