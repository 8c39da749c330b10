#pragma once

// Sale screen tests on the program's own database object: a new "Tessivar" in a temporary working directory
// holding what a first run leaves (Config, Setting, the receipt setups with the sale grid's widths, the payment
// category "現金") plus a non-cash category "信用卡" and a logged-in employee with every right; every counter
// device replaced by its fake (the drawer on COM1, the pole display on COM2). Helpers insert products, customers
// and their categories, build the screen as the main menu does, and add lines the way the screen stores them.
// Each test answers its own dialogs (ScriptedDialogs).

#include "core/number_text.h"
#include "core/records.h"
#include "core/sale_amount.h"
#include "core/shop_screen_fixture.h"
#include "core/zorvo_cursor.h"
#include "core/zorvo_database.h"
#include "engine/db_cursor.h"
#include "platform/big5.h"
#include "platform/grid.h"
#include "sales/receipt_defaults.h"
#include "sales/sale_screen.h"
#include "sales/so_form.h"
#include "sales/so_form_parts.h"
#include "support/device_fakes.h"

#include <QLineEdit>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class SaleScreenTest : public ShopScreenTest
{
protected:
    static constexpr int1 kDrawerPort = 1;  // COM1: the drawer gets the byte 07
    static constexpr int1 kDisplayPort = 2; // COM2: the pole display
    static constexpr int4 kFirstSaleNumber = 1001;
    static constexpr int4 kEmployeeNumber = 7;

    void SetUp() override
    {
        ShopScreenTest::SetUp();
        openDatabase();
        insertFirstRunRecords();
        decimalLength = 2;
        database.commit();
    }

    // Stored texts are Big5.
    static std::string big5(const QString& text) { return toBig5(text).bytes; }

    // --- The records a test starts from -------------------------------------------------------------------

    void insertFirstRunRecords()
    {
        Config config;
        config.version = kConfigVersionMigrated;
        config.regName = "Zorvo";
        config.totalBackup = 7;
        config.totalSaleBackup = 1000;
        insert(config);

        Setting setting;
        setting.soID = kFirstSaleNumber;
        setting.cashier_port = kDrawerPort;
        setting.display_port = kDisplayPort;
        insert(setting);

        insertFirstRunReceiptSetups(); // with the ColWidth rows of the sale grid
        cashCategory = addCategory(QStringLiteral("現金"), QStringLiteral("現金"), true);
        cardCategory = addCategory(QStringLiteral("信用卡"), QStringLiteral("信用卡付款"), false);

        const std::string name = big5(QStringLiteral("陳大文"));
        Employee employee;
        employee.id = kEmployeeNumber;
        employee.name = name.c_str();
        employee.permission = 0x7fff;
        employee.addPermission = 0x7fff;
        employee.updatePermission = 0x7fff;
        employee.deletePermission = 0x7fff;
        currentEmployee = insert(employee);
    }

    static dbReference<SaleOrderCategory> addCategory(const QString& name, const QString& payMethod, bool cash)
    {
        const std::string n = big5(name), p = big5(payMethod);
        SaleOrderCategory category;
        category.name = n.c_str();
        category.payMethod = p.c_str();
        category.cash = cash;
        return insert(category);
    }

    // Changes the Setting record (and commits), for tests that need other options before the screen opens.
    template <class Change> static void changeSetting(Change&& change)
    {
        dbCursor<Setting> setting(dbCursorForUpdate);
        setting.select();
        change(*setting.get());
        setting.update();
        database.commit();
    }

    // A product; a unit by that name is created on first use. tiers: (quantity, price) pairs.
    struct ProductSpec
    {
        QString code;
        QString barcode;
        QString name;
        QString unit = QStringLiteral("個");
        real4 salePrice = 0;
        real4 minPrice = 0;
        real8 stock = 0;
        real8 averageCost = 0;
        std::vector<std::pair<real4, real4>> tiers;
    };
    static dbReference<Product> addProduct(const ProductSpec& spec)
    {
        const std::string code = big5(spec.code), barcode = big5(spec.barcode), name = big5(spec.name);
        Product product;
        product.id = code.c_str();
        product.barcode = barcode.c_str();
        product.name = name.c_str();
        product.salePrice = spec.salePrice;
        product.minPrice = spec.minPrice;
        product.totalQuantity = spec.stock;
        product.averagePrice = spec.averageCost;
        product.canSale = true;
        product.unit = unitNamed(spec.unit);
        for (const auto& [quantity, price] : spec.tiers) {
            Discount tier;
            tier.quantity = quantity;
            tier.price = price;
            product.discounts.append(insert(tier));
        }
        return insert(product);
    }

    static dbReference<Unit> unitNamed(const QString& name)
    {
        const std::string n = big5(name);
        dbCursor<Unit> units;
        for (bool more = units.select() > 0; more; more = units.next() != nullptr)
            if (n == units->name)
                return units.currentId();
        Unit unit;
        unit.name = n.c_str();
        return insert(unit);
    }

    static dbReference<CustomerCategory> addCustomerCategory(const QString& name, int1 discount, int2 expireDay = 365)
    {
        const std::string n = big5(name);
        CustomerCategory category;
        category.name = n.c_str();
        category.discount = discount;
        category.expireDay = expireDay;
        return insert(category);
    }

    struct CustomerSpec
    {
        QString code;
        QString name;
        dbReference<CustomerCategory> category; // null: none
        QString telephone;
        QString address1, address2, address3, address4;
        real8 mark = 0;
        bool removed = false;
        dbDateTime expireDate = dbDateTime(2037, 12, 31, 0, 0, 0); // a stamp holds dates up to January 2038
    };
    static dbReference<Customer> addCustomer(const CustomerSpec& spec)
    {
        const std::string code = big5(spec.code), name = big5(spec.name), phone = big5(spec.telephone);
        const std::string a1 = big5(spec.address1), a2 = big5(spec.address2), a3 = big5(spec.address3),
                          a4 = big5(spec.address4);
        Customer customer;
        customer.id = code.c_str();
        customer.name = name.c_str();
        customer.telephone = phone.c_str();
        customer.address1 = a1.c_str();
        customer.address2 = a2.c_str();
        customer.address3 = a3.c_str();
        customer.address4 = a4.c_str();
        customer.category = spec.category;
        customer.mark = spec.mark;
        customer.removed = spec.removed;
        customer.expireDate = spec.expireDate;
        return insert(customer);
    }

    // --- The screen ---------------------------------------------------------------------------------------

    // The sale screen as the main menu opens it, short of the modal loop: constructed, set up, committed.
    std::unique_ptr<TSOForm> openSaleScreenForTest(const PermissionWords& words = kEveryPermissionWords)
    {
        auto form = std::make_unique<TSOForm>(nullptr);
        setUpSaleScreenFromMenu(*form, words);
        database.commit();
        return form;
    }

    // A line as the screen stores one, without the pricing rules: a SaleItem inserted in the open transaction,
    // the product's stock lowered, and the line appended to the screen's basket, which the screen then shows.
    // Returns the line's row.
    static int addLineForTest(TSOForm& form, dbReference<Product> productRef, real4 quantity, real4 price)
    {
        dbCursor<Product> product(dbCursorForUpdate);
        product.at(productRef);
        SaleItem item;
        item.product = productRef;
        item.quantity = quantity;
        item.price = price;
        item.averagePrice = real4(product->averagePrice);
        const dbReference<SaleItem> line = insert(item);
        product->totalQuantity -= quantity;
        product.update();
        form.basket.append(storedBasketLine(line, item));
        form.showBasket();
        return int(form.basket.size());
    }

    // --- Reading the file ----------------------------------------------------------------------------------

    static real8 tillCash()
    {
        dbCursor<Config> config;
        config.select();
        return config->cash;
    }
    static int4 nextSaleNumber()
    {
        dbCursor<Setting> setting;
        setting.select();
        return setting->soID;
    }
    static real8 stockOf(dbReference<Product> product)
    {
        dbCursor<Product> cursor;
        cursor.at(product);
        return cursor->totalQuantity;
    }
    static real8 markOf(dbReference<Customer> customer)
    {
        dbCursor<Customer> cursor;
        cursor.at(customer);
        return cursor->mark;
    }
    template <class T> static int countOf()
    {
        dbCursor<T> cursor;
        return int(cursor.select());
    }

    // The pole display's bytes of every call so far, joined, and the drawer's calls (COM1 byte 07).
    QByteArray poleDisplayBytes() const
    {
        QByteArray bytes;
        for (const FakeSerialPorts::Call& call : devices.serial.calls)
            if (call.port == kDisplayPort)
                bytes += call.bytes;
        return bytes;
    }
    int drawerOpenings() const
    {
        int count = 0;
        for (const FakeSerialPorts::Call& call : devices.serial.calls)
            count += call.port == kDrawerPort;
        return count;
    }

    FakeCounterDevices devices;
    dbReference<SaleOrderCategory> cashCategory;
    dbReference<SaleOrderCategory> cardCategory;
};
