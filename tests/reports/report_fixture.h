#pragma once

// The reports' tests: a new "Tessivar" as the program's `database` with helpers that store payment categories,
// products, customers, employees and sales (texts in Unicode, stored in Big5), and one shop of a day's sales that
// the report tables are checked against.

#include "platform/grid.h"
#include "reports/report_kit.h"
#include "shop/records.h"
#include "support/record_builder.h"
#include "ui/shop_screen_fixture.h"

#include <QDateTime>
#include <QStringList>

#include <string>
#include <vector>

class ReportTest : public ShopScreenTest
{
protected:
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        openDatabase();
        decimalLength = 2;
    }

    static std::string big5(const QString& text) { return toBig5(text).bytes; }

    static dbReference<SaleOrderCategory> addPaymentCategory(const QString& name, const QString& payMethod, bool cash)
    {
        return insertPaymentCategory(name, payMethod, cash);
    }
    static dbReference<Product> addProduct(const QString& id, const QString& name, float commission = 0)
    {
        return insertProduct({.code = id, .barcode = id, .name = name, .unit = {}, .commission = commission});
    }
    static dbReference<Customer> addCustomer(const QString& id, const QString& name, double mark = 0)
    {
        CustomerSpec spec;
        spec.code = id;
        spec.name = name;
        spec.mark = mark;
        return insertCustomer(spec);
    }
    static dbReference<Employee> addStaff(int4 id, const QString& name, int1 commission)
    {
        return insertEmployee({.id = id, .name = name, .permission = 1, .commission = commission});
    }

    struct Line
    {
        dbReference<Product> product;
        float quantity;
        float price;
        float averagePrice = 0;
    };
    struct Sale
    {
        int4 id = 0;
        QDateTime when;
        dbReference<Customer> customer;
        dbReference<Employee> employee;
        dbReference<SaleOrderCategory> category;
        std::vector<Line> lines;
        bool cancel = false;
    };
    static dbReference<SaleOrder> addSale(const Sale& sale)
    {
        SaleSpec spec;
        spec.number = sale.id;
        spec.date.stamp = int32_t(sale.when.toSecsSinceEpoch());
        spec.customer = sale.customer;
        spec.employee = sale.employee;
        spec.category = sale.category;
        spec.cancel = sale.cancel;
        for (const Line& line : sale.lines)
            spec.lines.push_back({line.product, line.quantity, line.price, line.averagePrice});
        return insertSale(spec);
    }

    // Local time of the fixture's day, 10 March 2026.
    static QDateTime at(int hour, int minute, int second = 0, int dayOffset = 0)
    {
        return QDateTime(QDate(2026, 3, 10).addDays(dayOffset), QTime(hour, minute, second));
    }
    // The whole fixture day, as the screen's defaults give it.
    static ReportPeriod fixtureDay() { return *reportPeriod(at(0, 0), "00:00", at(23, 59, 59), "23:59"); }

    // The fixture shop: three payment categories (two paid in cash), three products, two customers, two
    // salespeople, and six sales of the day: a sale, a walk-in sale, a sale without salesperson, a voided sale,
    // a return and an exchange; and one sale the next day at 00:00:00.
    struct Shop
    {
        dbReference<SaleOrderCategory> cash, card, octopus;
        dbReference<Product> apple, banana, orange, unsold;
        dbReference<Customer> chan, lee;
        dbReference<Employee> wong, ho;
    };
    static Shop addShop()
    {
        Shop shop;
        shop.cash = addPaymentCategory(QStringLiteral("現金"), QStringLiteral("現金付款"), true);
        shop.card = addPaymentCategory(QStringLiteral("信用卡"), QStringLiteral("刷卡"), false);
        shop.octopus = addPaymentCategory(QStringLiteral("八達通"), QStringLiteral("拍卡"), true);
        shop.apple = addProduct(QStringLiteral("P1"), QStringLiteral("蘋果"), 2);
        shop.banana = addProduct(QStringLiteral("P2"), QStringLiteral("香蕉"), -0.1f);
        shop.orange = addProduct(QStringLiteral("P3"), QStringLiteral("橙"), 0.05f);
        shop.unsold = addProduct(QStringLiteral("P4"), QStringLiteral("梨"));
        shop.chan = addCustomer(QStringLiteral("C001"), QStringLiteral("陳先生"), 3);
        shop.lee = addCustomer(QStringLiteral("C002"), QStringLiteral("李小姐"), 12.5);
        shop.wong = addStaff(1, QStringLiteral("黃文"), 5);
        shop.ho = addStaff(2, QStringLiteral("何明"), 0);
        addSale({1001, at(10, 0), shop.chan, shop.wong, shop.cash, {{shop.apple, 2, 10, 3}, {shop.banana, 1, 13, 7}}});
        addSale({1002, at(11, 0), {}, shop.wong, shop.card, {{shop.apple, 1, 10, 3}}});
        addSale({1003, at(12, 0), shop.lee, {}, shop.octopus, {{shop.orange, 3, 100, 50}}});
        addSale({1004, at(13, 0), shop.chan, shop.ho, shop.cash, {{shop.apple, 5, 10, 3}}, true});
        addSale({1005, at(14, 0), shop.lee, shop.ho, shop.cash, {{shop.orange, -1, 100, 50}}});
        addSale({1006, at(15, 0), shop.chan, shop.wong, shop.card, {{shop.banana, -1, 13, 7}, {shop.apple, 1, 10, 3}}});
        addSale({1007, at(0, 0, 0, 1), shop.chan, shop.wong, shop.cash, {{shop.apple, 1, 10, 3}}});
        return shop;
    }

    // Every row of a table as texts, columns from `firstCol`.
    static std::vector<QStringList> rows(const ReportTable& table, int firstCol = 0)
    {
        std::vector<QStringList> texts;
        for (int row = 0; row < table.rowCount(); ++row)
            texts.push_back(table.rowTexts(row).mid(firstCol));
        return texts;
    }
    static QStringList titles(const ReportTable& table)
    {
        QStringList texts;
        for (const ReportColumn& column : table.columns)
            texts << column.title;
        return texts;
    }
    static QString oidText(dbAnyReference ref) { return QString::number(ref.getOid()); }

    // Every grid row below the captions, from column firstCol.
    static std::vector<QStringList> gridRows(const StringGrid& grid, int firstCol = 1)
    {
        std::vector<QStringList> texts;
        for (int row = 1; row < grid.rowCount(); ++row) {
            QStringList cells;
            for (int col = firstCol; col < grid.colCount(); ++col)
                cells << grid.cell(col, row);
            texts.push_back(cells);
        }
        return texts;
    }
    // The first data row whose column col reads text; 0 when none.
    static int rowOf(const StringGrid& grid, int col, const QString& text)
    {
        for (int row = 1; row < grid.rowCount(); ++row) {
            if (grid.cell(col, row) == text)
                return row;
        }
        return 0;
    }
};
