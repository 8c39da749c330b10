#pragma once

#include "engine/db_array.h"
#include "engine/db_datetime.h"
#include "engine/db_field_descriptor.h"
#include "engine/db_reference.h"
#include "engine/db_table_descriptor.h"
#include "engine/db_types.h"

// The shop's record types. Each is a plain structure stored by the engine: its describe function (records.cpp)
// lists the fields in stored order, which is not always the order of the members below. Texts are Big5 byte
// strings; a fetched record never has a null text. Amounts of single records are 4-byte floats, running balances
// 8-byte floats. No reference has an inverse: the screens keep related records consistent themselves.
//
// A new buffer has unset dates, null references, empty arrays, empty texts and zero numbers (Setting: its
// defaults). Array fields are values: copying a record copies its arrays, and each array frees what it owns.
// Writers of byte fields (fonts, the logo) assign with dbArray::assign, so that the record owns its bytes.

struct Config;
struct ColWidth;
struct SaleOrderCategory;
struct SaleOrder;
struct PackageItem;
struct Package;
struct ProductCategory;
struct Unit;
struct Discount;
struct Product;
struct CustomerCategory;
struct Customer;
struct SaleItem;
struct Setting;
struct Cash;
struct Employee;
struct ReceiptSetup;
struct POSReceiptSetup;
struct ExpenseCategory;
struct Expense;

// Config `version`. Stored in the data file; never renumber.
constexpr int2 kConfigVersionNew = 1;      // what the first run stores
constexpr int2 kConfigVersionMigrated = 2; // after the start-up migration

// ColWidth `type`: the screen whose grid the row sizes. Stored in the data file; never renumber.
constexpr int1 kColWidthSaleLines = 0; // sale screen's line grid; the A4 receipt setup's table uses col c + 1
constexpr int1 kColWidthSaleList = 1;
constexpr int1 kColWidthCustomerList = 5;
constexpr int1 kColWidthProductList = 7;
constexpr int1 kColWidthEmployeeList = 8;
constexpr int1 kColWidthExpenseList = 9;
constexpr int1 kColWidthCashList = 11;
constexpr int1 kColWidthSaleDisplay = 14; // col 0-2 sale-grid columns, 3 grid width, 4-5 panel heights

// Setting `cashier_port` (drawer type 0 to 15), `display_port`, `receiptType` and `priceDisplay`.
// Stored in the data file; never renumber.
constexpr int1 kDrawerNone = 0;
constexpr int1 kDrawerPrinter = 15; // a raw job to the printer at index `cashPrinter`
constexpr int1 kDrawerTypeCount = 16;
constexpr int1 kDisplayNone = 0; // 1 to 8: COM1 to COM8
constexpr int1 kDisplayLastPort = 8;
constexpr int1 kReceiptRoll = 0;
constexpr int1 kReceiptA4 = 1;
constexpr int1 kReceiptTemplate = 2;
constexpr int1 kPriceDisplayList = 0;       // the unit-price column shows the product's sale price
constexpr int1 kPriceDisplayDiscounted = 1; // ... the line's charged price

// Bit numbers of the Employee permission words (tested with permissionBits[bit]).
// Stored in the data file; never renumber.
constexpr int kPermissionLogin = 0;       // `permission`: may log in; bits 1 to 9 are the main-menu functions
constexpr int kPermissionSaleAdmin = 2;   // `permission`: also the sale screen's categories, number, date, print
constexpr int kPermissionEmployees = 7;   // `permission`: the employee list
constexpr int kPermissionSalesBrief = 10; // `permission`: the sale screen's sales-brief button
constexpr int kListSales = 0;             // add, update and delete words: one bit per list screen
constexpr int kListCustomers = 1;
constexpr int kListProducts = 2;
constexpr int kListExpenses = 3;
constexpr int kListCash = 4;
constexpr int kListEmployees = 5;
constexpr int kUpdateSalesperson = 6; // `updatePermission`: the cashier may change a sale's salesperson

// One record: data version, backup schedule, till balance, shop name.
struct Config
{
    int2 version = 0;
    const char* regName = "";  // the shop name heading windows, prints and labels
    dbDateTime lastBackupDate; // 00:00 local of the day of the last daily backup
    bool everytime = false;    // back up after every saved sale
    bool everyday = false;     // back up once a day at start-up
    int2 lastBackup = 0;       // slot of the next daily backup
    int2 totalBackup = 0;      // daily backup slots
    int2 lastSaleBackup = 0;   // slot of the next per-sale backup
    int2 totalSaleBackup = 0;  // per-sale backup slots
    real8 cash = 0;            // till cash balance

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// A saved width of one grid column (or one size slot) of one screen; `type` is a kColWidth code.
struct ColWidth
{
    int1 type = 0;
    int1 col = 0;
    int2 width = 0;

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// A payment category of a sale.
struct SaleOrderCategory
{
    const char* name = "";
    const char* payMethod = ""; // shown on the sale screen and printed on receipts
    bool cash = false;          // paid in cash: moves the till balance

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// One sale. Totals are never stored: every screen recomputes them from the lines.
struct SaleOrder
{
    int4 id = 0; // sale number
    RecordDateTime transDate;
    dbReference<Customer> customer;           // null when none
    dbArray<dbReference<SaleItem>> saleItems; // in the order of the sale screen's grid
    dbReference<SaleOrderCategory> category;  // payment category
    dbReference<Employee> employee;           // salesperson
    const char* remark = "";
    int1 discount = 0;   // percentage applied to the sale
    real4 receive = 0;   // amount received from the customer
    bool cancel = false; // voided

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// One line of a saved basket.
struct PackageItem
{
    const char* id = ""; // the product's code
    real4 price = 0;
    real4 quantity = 0;

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// A named saved basket of lines.
struct Package
{
    const char* name = "";
    dbArray<dbReference<PackageItem>> items;

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

struct ProductCategory
{
    const char* name = "";
    const char* initString = ""; // code prefix of new products of the category
    int4 count = 0;              // running number after the prefix in the next new code

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

struct Unit
{
    const char* name = "";

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// A quantity tier of a product: `quantity` units sold together for `price`.
struct Discount
{
    real4 quantity = 0;
    real4 price = 0;

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

struct Product
{
    const char* id = ""; // product code
    const char* barcode = "";
    const char* name = "";
    const char* description = "";
    real4 salePrice = 0;     // list selling price
    real4 minPrice = 0;      // lowest price it may be sold at
    real8 averagePrice = 0;  // average cost price
    real8 totalQuantity = 0; // stock on hand
    real4 bound = 0;         // minimum stock level
    dbReference<ProductCategory> category;
    dbReference<Unit> unit;
    real4 initStock = 0;                      // opening stock
    dbArray<dbReference<Discount>> discounts; // quantity tiers
    real4 commission = 0;
    bool canSale = false; // false: discontinued

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

struct CustomerCategory
{
    const char* name = "";
    const char* initString = ""; // code prefix of new customers of the category
    int4 count = 0;              // running number after the prefix in the next new code
    int1 discount = 0;           // percentage
    int2 expireDay = 0;          // length of a membership in days

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

struct Customer
{
    const char* id = ""; // customer code
    const char* name = "";
    const char* address1 = "";
    const char* address2 = "";
    const char* address3 = "";
    const char* address4 = "";
    const char* person = ""; // contact person
    const char* telephone = "";
    const char* fax = "";
    const char* email = "";
    const char* website = "";
    const char* remark = "";
    bool removed = false;                   // blocked: the sale screen refuses it
    dbReference<CustomerCategory> category; // null when none
    RecordDateTime expireDate;              // the category discount applies until then
    real8 mark = 0;                         // running total of purchases

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// One line of a sale.
struct SaleItem
{
    real4 averagePrice = 0; // the product's average cost at the time of the sale
    real4 price = 0;        // unit price charged
    real4 quantity = 0;     // negative for a return
    dbReference<Product> product;

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// One record: options of the sale screen, the devices and the sale display window. A new buffer holds the
// defaults; `soID` is for the caller to set.
struct Setting
{
    int1 cashier_port = kDrawerNone;
    int1 display_port = kDisplayNone;
    int4 soID = 0;             // next sale number
    bool printReceipt = false; // print automatically when a sale is saved
    int1 receiptType = kReceiptRoll;
    int1 dec_len = 2; // decimals of money texts: 0, 1 or 2
    int1 priceDisplay = kPriceDisplayList;
    int1 printCount = 1;       // copies of an automatically printed receipt
    bool allowNegative = true; // selling below zero stock is allowed
    int4 cashPrinter = 0;      // printer index for drawer type kDrawerPrinter
    bool soDisplay = false;    // show the sale display window
    int4 soTop = 0;
    int4 soLeft = 1024;
    int4 soWidth = 1024;
    int4 soHeight = 768;
    const char* path = ""; // folder of the automatic backups; empty: the folders under the root directory

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// A movement of cash into (positive) or out of (negative) the till.
struct Cash
{
    dbReference<Employee> employee;
    RecordDateTime transDate;
    real4 amount = 0;
    const char* remark = "";

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// An employee: login number, login barcode and four permission words (bits: kPermission*, kList*).
struct Employee
{
    int4 id = 0;               // employee and login number
    const char* password = ""; // a salted slow hash of the login password, never the password itself
    const char* barcode = "";  // login barcode
    const char* name = "";
    const char* hkid = ""; // identity card number
    const char* telephone = "";
    const char* address = "";
    const char* remark = "";
    int4 permission = 0;
    int4 addPermission = 0;
    int4 updatePermission = 0;
    int4 deletePermission = 0; // void on the sale list
    int1 commission = 0;       // percentage
    bool removed = false;      // may not log in

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// One record: the A4 receipt layout. Positions and the page in millimetres, the row height in pixels, colours as
// platform colour values. A font field holds the 60-byte stored font or nothing; `image` a whole JPEG file or
// nothing.
struct ReceiptSetup
{
    const char* chinese = ""; // shop name line in Chinese
    const char* english = "";
    const char* address = ""; // one printed line per text line
    const char* foot = "";    // one printed line per text line
    const char* title = "";
    real4 pageHeight = 0;
    real4 pageWidth = 0;
    int2 chineseLeft = 0;
    int2 chineseTop = 0;
    int4 chineseColor = 0;
    dbArray<int1> chineseFont;
    int2 englishLeft = 0;
    int2 englishTop = 0;
    int4 englishColor = 0;
    dbArray<int1> englishFont;
    int2 addressLeft = 0;
    int2 addressTop = 0;
    int4 addressColor = 0;
    dbArray<int1> addressFont;
    int2 footLeft = 0;
    int2 footTop = 0;
    int4 footColor = 0;
    dbArray<int1> footFont;
    int2 titleLeft = 0;
    int2 titleTop = 0;
    int4 titleColor = 0;
    dbArray<int1> titleFont;
    int2 tableLeft = 0;
    int2 tableTop = 0;
    int4 tableColor = 0;
    dbArray<int1> tableFont;
    int1 row = 0;         // lines per page of the line table
    int2 tableHeight = 0; // height of a table row, pixels
    int2 imageTop = 0;
    int2 imageLeft = 0;
    dbArray<int1> image; // the logo
    int4 printer = 0;    // printer index
    bool printMethod = false;
    bool printEmployee = false;
    bool printRemark = false;
    bool englishVersion = false; // totals captions in English
    bool printBorder = false;    // the table's grid lines

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// One record: the roll receipt layout. Positions and the paper width in millimetres, column widths and the row
// height in pixels; fonts as in ReceiptSetup.
struct POSReceiptSetup
{
    const char* chinese = "";
    const char* english = "";
    const char* title = "";
    const char* foot = ""; // several lines
    real4 pageWidth = 0;
    int2 chineseLeft = 0;
    int2 chineseTop = 0;
    int4 chineseColor = 0;
    dbArray<int1> chineseFont;
    int2 englishLeft = 0;
    int2 englishTop = 0;
    int4 englishColor = 0;
    dbArray<int1> englishFont;
    int2 titleLeft = 0;
    int2 titleTop = 0;
    int4 titleColor = 0;
    dbArray<int1> titleFont;
    int4 footColor = 0;
    dbArray<int1> footFont;
    int2 footLeft = 0;
    int4 tableColor = 0;
    dbArray<int1> tableFont;
    int2 tableTop = 0;
    int4 tableLeft = 0;
    int2 tableHeight = 0;
    int2 idWidth = 0; // column widths, pixels
    int2 productWidth = 0;
    int2 quantityWidth = 0;
    int2 priceWidth = 0;
    int1 charCount = 0;     // bytes of a product name per printed line, at least 10
    int4 printer = 0;       // printer index
    bool printLine = false; // horizontal rules

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

struct ExpenseCategory
{
    const char* name = "";

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

struct Expense
{
    int4 id = 0; // expense number, not indexed
    RecordDateTime transDate;
    const char* name = ""; // what was paid for
    real4 cost = 0;
    dbReference<ExpenseCategory> category;
    bool cash = false; // paid from the till: moves the till balance

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};
