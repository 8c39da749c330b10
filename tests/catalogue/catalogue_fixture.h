#pragma once

// The catalogue screens' tests: a new "Tessivar" database as the program's `database`, with helpers that store
// categories, units, products, customers and employees (texts given in Unicode, stored in Big5) and read the lists'
// grids back.

#include "core/shop_screen_fixture.h"
#include "core/zorvo_cursor.h"
#include "platform/grid.h"
#include "support/list_driver.h"

#include <QTableView>
#include <QTest>

#include <string>
#include <vector>

class CatalogueTest : public ShopScreenTest
{
protected:
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        openDatabase();
    }

    static std::string big5(const QString& text)
    {
        const Big5Result result = toBig5(text);
        EXPECT_TRUE(result.ok) << text.toStdString();
        return result.bytes;
    }

    static dbReference<ProductCategory> addProductCategory(const QString& name)
    {
        const std::string n = big5(name);
        ProductCategory category;
        category.name = n.c_str();
        return insert(category);
    }
    static dbReference<Unit> addUnit(const QString& name)
    {
        const std::string n = big5(name);
        Unit unit;
        unit.name = n.c_str();
        return insert(unit);
    }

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
        const std::string code = big5(id), bar = big5(barcode), text = big5(name);
        Product product;
        product.id = code.c_str();
        product.barcode = bar.c_str();
        product.name = text.c_str();
        product.category = category;
        product.unit = unit;
        product.canSale = canSale;
        product.totalQuantity = stock;
        product.averagePrice = cost;
        product.salePrice = salePrice;
        return insert(product);
    }

    static dbReference<CustomerCategory> addCustomerCategory(const QString& name, const QString& initString,
                                                             int4 count = 1, int1 discount = 0, int2 expireDay = 0)
    {
        const std::string text = big5(name), init = big5(initString);
        CustomerCategory category;
        category.name = text.c_str();
        category.initString = init.c_str();
        category.count = count;
        category.discount = discount;
        category.expireDay = expireDay;
        return insert(category);
    }

    static dbReference<Customer> addCustomer(const QString& id, const QString& name, const QString& telephone,
                                             dbReference<CustomerCategory> category, double mark = 0)
    {
        const std::string code = big5(id), text = big5(name), phone = big5(telephone);
        Customer customer;
        customer.id = code.c_str();
        customer.name = text.c_str();
        customer.telephone = phone.c_str();
        customer.category = category;
        customer.mark = mark;
        return insert(customer);
    }

    // An employee with a number and a name.
    static dbReference<Employee> addEmployee(int4 id, const QString& name)
    {
        EmployeeSpec spec;
        spec.id = id;
        spec.name = name;
        return ShopScreenTest::addEmployee(spec);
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
