#pragma once

// The catalogue screens' tests: a new "Tessivar" database as the program's `database`, with helpers that store
// categories, units, products, customers and employees (texts given in Unicode, stored in Big5) and read the lists'
// grids back.

#include "platform/grid.h"
#include "platform/spreadsheet.h"
#include "shop/zorvo_cursor.h"
#include "support/list_driver.h"
#include "support/record_builder.h"
#include "ui/shop_screen_fixture.h"

#include <QTableView>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

// Rows given as texts, as a sheet to write; as wide as its widest row.
class RowsSheet : public SheetCells
{
public:
    explicit RowsSheet(std::vector<QStringList> rows) : m_rows(std::move(rows))
    {
        for (const QStringList& row : m_rows)
            m_cols = std::max(m_cols, int(row.size()));
    }
    int rowCount() const override { return int(m_rows.size()); }
    int colCount() const override { return m_cols; }
    QString cell(int col, int row) const override { return m_rows[size_t(row)].value(col); }

private:
    std::vector<QStringList> m_rows;
    int m_cols = 0;
};

class CatalogueTest : public ShopScreenTest
{
protected:
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        openDatabase();
    }

    static std::string big5(const QString& text) { return big5Bytes(text); }

    static dbReference<ProductCategory> addProductCategory(const QString& name) { return insertProductCategory(name); }
    static dbReference<Unit> addUnit(const QString& name) { return insertUnit(name); }

    // A product with its code, barcode, name and category; saleable unless said otherwise.
    static dbReference<Product> addProduct(const QString& id, const QString& barcode, const QString& name,
                                           dbReference<ProductCategory> category, bool canSale = true)
    {
        return addStockedProduct(id, barcode, name, category, canSale, 0, 0, 0, {});
    }
    static dbReference<Product> addStockedProduct(const QString& id, const QString& barcode, const QString& name,
                                                  dbReference<ProductCategory> category, bool canSale, double stock,
                                                  double cost, float salePrice, dbReference<Unit> unit)
    {
        return insertProduct({.code = id,
                              .barcode = barcode,
                              .name = name,
                              .unit = {},
                              .salePrice = salePrice,
                              .stock = stock,
                              .averageCost = cost,
                              .category = category,
                              .canSale = canSale,
                              .unitRecord = unit});
    }

    static dbReference<CustomerCategory> addCustomerCategory(const QString& name, const QString& initString,
                                                             int4 count = 1, int1 discount = 0, int2 expireDay = 0)
    {
        return insertCustomerCategory({name, initString, count, discount, expireDay});
    }

    static dbReference<Customer> addCustomer(const QString& id, const QString& name, const QString& telephone,
                                             dbReference<CustomerCategory> category, double mark = 0)
    {
        return insertCustomer({.code = id,
                               .name = name,
                               .category = category,
                               .telephone = telephone,
                               .mark = mark,
                               .expireDate = dbDateTime()});
    }

    // An employee with a number and a name.
    static dbReference<Employee> addEmployee(int4 id, const QString& name)
    {
        return insertEmployee({.id = id, .name = name});
    }

    // The list driver's steps under the names these tests use.
    static QStringList column(const StringGrid& grid, int col) { return gridColumn(grid, col); }
    static oid_t pickedId(const StringGrid& grid) { return pickedRecordId(grid); }
    static QTableView* view(StringGrid& grid) { return grid.findChild<QTableView*>(); }
    static void doubleClick(StringGrid& grid, int col, int row) { doubleClickCell(grid, col, row); }

    // Stored widths of a screen type, by column.
    static std::vector<int> storedWidths(int1 type)
    {
        std::vector<int> widths;
        zorvoCursor<ColWidth> cursor;
        if (cursor.select(("type=" + std::to_string(type) + " order by col").c_str()) > 0) {
            do
                widths.push_back(cursor->width);
            while (cursor.next());
        }
        return widths;
    }
};
