// The sale's rules on the basket alone, no widget and no database: the scripted sales the screen's tests run give
// the same lines, totals and stock here; then each rule's own cases.
#include "scripted_sales.h"
#include "shop/number_text.h"
#include "shop/sale_basket.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

// The scripted products as the basket reads them, by barcode; their stock moves as the basket says.
std::map<std::string, BasketProduct> shelf()
{
    // Products get refs 101, 102 and so on in table order, because the counter is raised before
    // each use; the tests later in this file build products by hand instead.
    std::map<std::string, BasketProduct> products;
    oid_t ref = 100;
    for (const ScriptedProduct& p : kScriptedProducts) {
        BasketProduct product;
        product.ref = ++ref;
        product.code = QString::fromUtf16(p.code).toStdString();
        product.salePrice = p.salePrice;
        product.minPrice = p.minPrice;
        product.stock = p.stock;
        product.averageCost = p.averageCost;
        for (const auto& [quantity, price] : p.tiers)
            product.tiers.push_back({quantity, price});
        // Products are keyed by barcode, so a later scripted product with the same barcode would
        // replace an earlier one.
        products[QString::fromUtf16(p.barcode).toStdString()] = product;
    }
    return products;
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// "code quantity unit-price list-amount amount", the unit price as charged.
QStringList rows(const SaleBasket& basket)
{
    // Each basket line becomes one text row, so whole baskets can be compared with the scripted
    // rows as the screen would show them.
    QStringList rows;
    for (const BasketLine& line : basket.lines())
        rows.append(q(line.code + " " + quantityText(line.quantity) + " " + roundText(line.price) + " " +
                      roundText(line.listAmount()) + " " + roundText(line.chargedAmount())));
    return rows;
}

// The loop repeats the screen's handling of a scan. An unknown barcode, a zero quantity or an add
// the basket refuses each append that case's message and skip the scan. Only a scan the basket
// takes updates the pole text.
TEST(SaleBasketTest, TheScreensScriptedSalesGiveTheSameLinesTotalsAndStock)
{
    for (const SaleCase& c : kSaleCases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh shelf, so stock that one sale used up is not missing in the next.
        std::map<std::string, BasketProduct> products = shelf();
        SaleBasket basket;
        basket.allowNegative = c.allowNegative;
        QStringList messages;
        QString pole;
        for (const Scan& s : c.scans) {
            const auto found = products.find(s.barcode);
            if (found == products.end()) {
                messages.append(QStringLiteral("貨品條碼錯誤."));
                continue;
            }
            // The quantity text is parsed and then narrowed to 4 bytes, as the basket stores it.
            // Only a quantity near zero is refused here; a negative one goes through as a return.
            const real4 quantity = real4(textToFloat(s.quantity));
            if (nearlyEqual(quantity, 0)) {
                messages.append(QStringLiteral("數量必須是正數."));
                continue;
            }
            BasketProduct& product = found->second;
            // The unit price comes from scanPrice, using the case's whole-number discount percent.
            // The product's average cost is narrowed to 4 bytes to serve as the line's cost.
            const auto taken = basket.add(product, quantity, scanPrice(product.salePrice, textToInt(c.discount)),
                                          real4(product.averageCost));
            if (!taken) {
                messages.append(QStringLiteral("這貨品沒有足夠庫存, 不能銷售."));
                continue;
            }
            // The pole multiplies in 8 bytes the quantity and unit price of the line that was
            // taken, not the basket's total. Only the last scan that was taken is kept.
            pole = q("PRICE: " + roundText(double(taken->quantity) * taken->unitPrice));
        }
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(rows(basket), c.rows);
        // Before takeReceived, the received amount is expected to equal the amount due.
        EXPECT_EQ(q(roundText(basket.amountDue())), QString::fromLatin1(c.total));
        EXPECT_EQ(q(roundText(basket.received())), QString::fromLatin1(c.total));
        EXPECT_EQ(q(roundText(basket.listTotal())), QString::fromLatin1(c.orgAmount));
        EXPECT_EQ(q(quantityText(basket.count())), QString::fromLatin1(c.count));
        for (const auto& [barcode, stock] : c.stock)
            EXPECT_NEAR(products.at(barcode).stock, stock, 1e-6) << barcode;
        EXPECT_EQ(pole, c.lastPole ? QString::fromLatin1(c.lastPole) : QString());
        EXPECT_TRUE(basket.takeReceived(textToFloat(c.received)));
        EXPECT_EQ(q(roundText(basket.change())), QString::fromLatin1(c.change));
    }
}

// Each product made here has ref 1 and code "P". A test that needs separate lines gives its
// products different refs.
BasketProduct product(real4 salePrice, real8 stock, real4 minPrice = 0)
{
    BasketProduct p;
    p.ref = 1;
    p.code = "P";
    p.salePrice = salePrice;
    p.minPrice = minPrice;
    p.stock = stock;
    p.averageCost = 5;
    return p;
}

// In the first case, 19.90 at 15% off is 16.915 in 8 bytes. Narrowing once gives 16.91. The other
// cases check that no discount keeps the price, 100% gives 0, and a negative discount of -10
// raises 10.00 to 11.00.
TEST(SaleBasketTest, ScanPricesRunIn8BytesAndNarrowOnce)
{
    const struct
    {
        real4 salePrice;
        int discount;
        const char* shown;
    } cases[] = {
        {19.90f, 15, "16.91"}, // a 4-byte step on the way gives 16.92
        {19.90f, 0, "19.90"},  {9.99f, 15, "8.49"}, {10.00f, 100, "0"}, {10.00f, -10, "11.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(roundText(scanPrice(c.salePrice, c.discount)), c.shown);
    }
}

// stockCovers is expected to compare amounts as they are shown. For example, 20.5 minus the 4-byte
// 20.2 falls a little short of 0.3, but it shows as 0.30 and so covers a 4-byte 0.3; 0.29 does
// not.
TEST(SaleBasketTest, AQuantityEqualToTheStockAsShownIsCovered)
{
    const struct
    {
        double stock;
        real4 quantity;
        bool covered;
    } cases[] = {
        {20.5 - double(20.2f), 0.3f, true}, // shows 0.30 left
        {0.3, 0.3f, true},
        {0.29, 0.3f, false},
        {0, 0.01f, false},
        {-1, -2, true}, // a return
        {5, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stock);
        EXPECT_EQ(stockCovers(c.stock, c.quantity), c.covered);
    }
    SaleBasket basket;
    BasketProduct rice = product(20, 20.5);
    // Adding 20.2 to the basket takes it from the product's stock, leaving 20.5 - 20.2 on the
    // shelf.
    ASSERT_TRUE(basket.add(rice, 20.2f, 20, 15));
    EXPECT_EQ(quantityText(rice.stock), "0.30");
    // The second add of the same product merges into the first line, as size() stays 1, and uses
    // up what is left of the stock.
    EXPECT_TRUE(basket.add(rice, 0.3f, 20, 15));
    EXPECT_FALSE(basket.add(rice, 0.3f, 20, 15)); // nothing left now
    EXPECT_EQ(basket.size(), 1u);
}

// The totals are sums of the rows as shown, however the lines came and went.
TEST(SaleBasketTest, TotalsAreTheRowsAsShownAfterEveryChange)
{
    SaleBasket basket;
    basket.allowNegative = true;
    BasketProduct a = product(0.875f, 10), b = product(0.291f, 10), c = product(1.156f, 10);
    a.ref = 1;
    b.ref = 2;
    c.ref = 3;
    // The three products have distinct refs, so each becomes its own line, all at a cost of 0.1.
    for (BasketProduct* p : {&a, &b, &c})
        ASSERT_TRUE(basket.add(*p, 1, p->salePrice, 0.1f));
    basket.remove(0, a);
    EXPECT_EQ(roundText(basket.listTotal()), "1.45"); // 0.29 + 1.16, where a running figure gives 1.46
    EXPECT_EQ(roundText(basket.amountDue()), "1.45");
    basket.change(0, b, 0.333f, 3);
    EXPECT_EQ(roundText(basket.amountDue()), "2.16"); // 1.00 + 1.16
    EXPECT_NEAR(b.stock, 7, 1e-9);
    EXPECT_EQ(quantityText(basket.count()), "4");
}

// The change never keeps a figure from an earlier amount due.
TEST(SaleBasketTest, TheReceivedAmountFollowsTheAmountDue)
{
    SaleBasket basket;
    BasketProduct box = product(120, 10);
    BasketProduct tea = product(19.90f, 10);
    tea.ref = 2;
    ASSERT_TRUE(basket.add(box, 1, 120, 80));
    EXPECT_TRUE(basket.takeReceived(3000));
    EXPECT_EQ(roundText(basket.change()), "2880.00");
    // A 10% discount takes the amount due from 120 down to 108, and the 3000 received earlier is
    // reset to it.
    basket.applyPercentage(10);
    EXPECT_EQ(roundText(basket.received()), "108.00");
    EXPECT_EQ(roundText(basket.change()), "0");
    ASSERT_TRUE(basket.takeReceived(200));
    // Adding 19.90 raises the amount due to 127.90, and received follows it again, so the change
    // stays 0.
    ASSERT_TRUE(basket.add(tea, 1, 19.90f, 10));
    EXPECT_EQ(roundText(basket.change()), "0");

    const struct
    {
        double received;
        bool taken;
        const char* change;
    } cases[] = {
        {127.90, true, "0"},      {127.89, true, "-0.01"}, // a cent short is accepted
        {127.88, false, "0"},                              // more is refused; received goes back to the amount due
        {127.894, true, "-0.01"},                          // taken as shown: 127.89
        {500, true, "372.10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.received);
        EXPECT_EQ(basket.takeReceived(c.received), c.taken);
        EXPECT_EQ(roundText(basket.change()), c.change);
    }
}

// The lines are +60 and -1.5 × 40 = -60, so nothing is due. A discount of 10 is refused and both
// rows stay as they were.
TEST(SaleBasketTest, ADiscountAmountOnNothingDueChangesNoLine)
{
    SaleBasket basket;
    basket.allowNegative = true;
    BasketProduct a = product(60, 10), b = product(40, 10);
    b.ref = 2;
    ASSERT_TRUE(basket.add(a, 1, 60, 30));
    ASSERT_TRUE(basket.add(b, -1.5f, 40, 20));
    EXPECT_FALSE(basket.applyAmount(10));
    EXPECT_EQ(rows(basket), (QStringList{q("P 1 60.00 60.00 60.00"), q("P -1.50 40.00 -60.00 -60.00")}));
    BasketProduct c = product(40, 10);
    c.ref = 3;
    // Adding a third line of 40 makes the amount due 40, and the discount of 10 then brings it to
    // 30.
    ASSERT_TRUE(basket.add(c, 1, 40, 20));
    EXPECT_TRUE(basket.applyAmount(10)); // the first line's share of 15.00 is more than the 10 to share: it takes 10
    EXPECT_EQ(roundText(basket.amountDue()), "30.00");
}

TEST(SaleBasketTest, RemovingALineReturnsItsUnitsAtTheirCost)
{
    SaleBasket basket;
    BasketProduct pen = product(9.99f, 5);
    // Taking 2 pens at a cost of 4 leaves 3 in stock. The line keeps that cost of 4 even after the
    // product's average cost changes to 6.
    ASSERT_TRUE(basket.add(pen, 2, 9.99f, 4));
    pen.averageCost = 6;
    basket.remove(0, pen);
    EXPECT_NEAR(pen.stock, 5, 1e-9);
    // The 2 returned pens are valued at the line's cost of 4, not at the product's current 6: (18
    // + 8) / 5 = 5.2.
    EXPECT_NEAR(pen.averageCost, (3 * 6 + 2 * 4) / 5.0, 1e-9);
    EXPECT_TRUE(basket.empty());
    EXPECT_EQ(basket.amountDue(), 0);
}

} // namespace
