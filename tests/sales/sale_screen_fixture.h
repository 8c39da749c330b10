#pragma once

// Sale screen tests on the program's own database object: a new "Tessivar" in a temporary working directory
// holding what a first run leaves (Config, Setting, the receipt setups with the sale grid's widths, the payment
// category "現金") plus a non-cash category "信用卡" and a logged-in employee with every right; every counter
// device replaced by its fake (the drawer on COM1, the pole display on COM2). Helpers insert products, customers
// and their categories, build the screen as the main menu does, and add lines the way the screen stores them.
// Each test answers its own dialogs (ScriptedDialogs).

#include "engine/db_cursor.h"
#include "platform/big5.h"
#include "platform/grid.h"
#include "sales/receipt_defaults.h"
#include "sales/sale_screen.h"
#include "sales/so_form.h"
#include "sales/so_form_parts.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/sale_amount.h"
#include "shop/sale_save.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "support/device_fakes.h"
#include "support/record_builder.h"
#include "support/sale_screen_controls.h"
#include "ui/screen_openers.h"
#include "ui/shop_screen_fixture.h"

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
    static std::string big5(const QString& text) { return big5Bytes(text); }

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

        currentEmployee = insertEmployee({.id = kEmployeeNumber,
                                          .permission = 0x7fff,
                                          .addPermission = 0x7fff,
                                          .updatePermission = 0x7fff,
                                          .deletePermission = 0x7fff});
    }

    static dbReference<SaleOrderCategory> addCategory(const QString& name, const QString& payMethod, bool cash)
    {
        return insertPaymentCategory(name, payMethod, cash);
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
    using ProductSpec = ::ProductSpec;
    static dbReference<Product> addProduct(const ProductSpec& spec) { return insertProduct(spec); }

    static dbReference<CustomerCategory> addCustomerCategory(const QString& name, int1 discount, int2 expireDay = 365)
    {
        return insertCustomerCategory({.name = name, .discount = discount, .expireDay = expireDay});
    }

    using CustomerSpec = ::CustomerSpec;
    static dbReference<Customer> addCustomer(const CustomerSpec& spec) { return insertCustomer(spec); }

    // --- The screen ---------------------------------------------------------------------------------------

    // The sale screen as the main menu opens it, short of the modal loop: constructed, set up, committed.
    std::unique_ptr<TSOForm> openSaleScreenForTest(const PermissionWords& words = kEveryPermissionWords)
    {
        auto form = std::make_unique<TSOForm>(nullptr);
        setUpSaleScreenFromMenu(*form, words);
        database.commit();
        return form;
    }

    // A line as the line dialog hands one to the screen (a product, a quantity and a price as typed), through the
    // screen's own addSaleLine: the SaleItem stored in the open transaction and the product's stock lowered. Returns
    // the line's row; a line merged into an earlier one of the same product and price keeps that line's row.
    static int addLineForTest(TSOForm& form, dbReference<Product> productRef, real4 quantity, real4 price)
    {
        const std::vector<oid_t> before = form.saleDraft().lines;
        SaleItem item;
        item.product = productRef;
        item.quantity = quantity;
        item.price = price;
        {
            dbCursor<Product> product;
            item.averagePrice = real4(product.at(productRef)->averagePrice);
        }
        form.addSaleLine(item);
        const std::vector<oid_t> after = form.saleDraft().lines;
        if (after.size() > before.size())
            return int(after.size());
        dbCursor<SaleItem> line;
        for (std::size_t i = 0; i < after.size(); ++i)
            if (line.at(dbReference<SaleItem>(after[i]))->product == productRef)
                return int(i) + 1;
        return 0;
    }

    // --- Reading the file ----------------------------------------------------------------------------------

    // The SaleItems of the sale the screen holds, in its lines' order, as stored in the open transaction.
    static std::vector<SaleItem> saleItemsOf(const TSOForm& form)
    {
        std::vector<SaleItem> items;
        dbCursor<SaleItem> cursor;
        for (const oid_t line : form.saleDraft().lines)
            items.push_back(*cursor.at(dbReference<SaleItem>(line)));
        return items;
    }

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

private:
    static ScreenOpeners saleListOpeners()
    {
        ScreenOpeners openers;
        openers.newSaleFromList = openNewSaleFromList;
        openers.storedSale = openStoredSale;
        return openers;
    }

    // The sale list opens the sale screen through the openers app/ fills; a test's own scope takes their place.
    ScreenOpeners m_saleListOpeners = saleListOpeners();
    ScreenOpenersScope m_saleListOpenersScope{m_saleListOpeners};
};
