/*
 * Hands the storage engine the field list of each of the twenty record types and registers each
 * type's table. Each describeComponents joins DB_FIELD and DB_KEY entries with commas and returns
 * the address of the joined list; that list order, not the member order in records.h, is the
 * stored order. DB_KEY entries also add an index: a hash index on the SaleOrder, Product, Customer
 * and Employee ids and on Product barcodes, a tree index on the SaleOrder and Expense dates. Every
 * other field is unindexed.
 */
#include "shop/records.h"

// Describe functions: the fields in stored order. Reordering, retyping or re-indexing a field here changes the
// stored layout, which the database converts at the next open; the tests pin every offset.

namespace {

// kHash is used for codes and barcodes, kTree, the ordered index, only for the two transDate keys.
constexpr uint32_t kHash = dbFieldDescriptor::hashIndexed;
constexpr uint32_t kTree = dbFieldDescriptor::treeIndexed;

} // namespace

// Stored in member order with no key, as for a one-record table.
dbFieldDescriptor* Config::describeComponents()
{
    return &(DB_FIELD(Config, version), DB_FIELD(Config, regName), DB_FIELD(Config, lastBackupDate),
             DB_FIELD(Config, everytime), DB_FIELD(Config, everyday), DB_FIELD(Config, lastBackup),
             DB_FIELD(Config, totalBackup), DB_FIELD(Config, lastSaleBackup), DB_FIELD(Config, totalSaleBackup),
             DB_FIELD(Config, cash));
}

dbFieldDescriptor* ColWidth::describeComponents()
{
    return &(DB_FIELD(ColWidth, type), DB_FIELD(ColWidth, col), DB_FIELD(ColWidth, width));
}

dbFieldDescriptor* SaleOrderCategory::describeComponents()
{
    return &(DB_FIELD(SaleOrderCategory, name), DB_FIELD(SaleOrderCategory, payMethod),
             DB_FIELD(SaleOrderCategory, cash));
}

dbFieldDescriptor* SaleOrder::describeComponents()
{
    // The sale number is hashed and the date tree-indexed. remark is stored before category and
    // employee, although records.h declares it after them; the two orders may differ, so moving it
    // in one place alone changes only that order.
    return &(DB_KEY(SaleOrder, id, kHash), DB_KEY(SaleOrder, transDate, kTree), DB_FIELD(SaleOrder, customer),
             DB_FIELD(SaleOrder, saleItems), DB_FIELD(SaleOrder, remark), DB_FIELD(SaleOrder, category),
             DB_FIELD(SaleOrder, employee), DB_FIELD(SaleOrder, discount), DB_FIELD(SaleOrder, receive),
             DB_FIELD(SaleOrder, cancel));
}

dbFieldDescriptor* PackageItem::describeComponents()
{
    // id holds the product code as text rather than a reference to Product, and is not indexed.
    return &(DB_FIELD(PackageItem, id), DB_FIELD(PackageItem, price), DB_FIELD(PackageItem, quantity));
}

dbFieldDescriptor* Package::describeComponents()
{
    return &(DB_FIELD(Package, name), DB_FIELD(Package, items));
}

dbFieldDescriptor* ProductCategory::describeComponents()
{
    return &(DB_FIELD(ProductCategory, name), DB_FIELD(ProductCategory, initString), DB_FIELD(ProductCategory, count));
}

dbFieldDescriptor* Unit::describeComponents()
{
    return &(DB_FIELD(Unit, name));
}

dbFieldDescriptor* Discount::describeComponents()
{
    return &(DB_FIELD(Discount, quantity), DB_FIELD(Discount, price));
}

dbFieldDescriptor* Product::describeComponents()
{
    // Both the product code and the barcode carry a hash index. Stored order differs from
    // records.h: category and unit follow salePrice, and minPrice comes second to last, just
    // before canSale, although it is declared beside salePrice.
    return &(DB_KEY(Product, id, kHash), DB_KEY(Product, barcode, kHash), DB_FIELD(Product, name),
             DB_FIELD(Product, description), DB_FIELD(Product, salePrice), DB_FIELD(Product, category),
             DB_FIELD(Product, unit), DB_FIELD(Product, averagePrice), DB_FIELD(Product, totalQuantity),
             DB_FIELD(Product, bound), DB_FIELD(Product, initStock), DB_FIELD(Product, discounts),
             DB_FIELD(Product, commission), DB_FIELD(Product, minPrice), DB_FIELD(Product, canSale));
}

dbFieldDescriptor* CustomerCategory::describeComponents()
{
    // Same leading three fields as ProductCategory, then discount and expireDay; nothing is
    // indexed.
    return &(DB_FIELD(CustomerCategory, name), DB_FIELD(CustomerCategory, initString),
             DB_FIELD(CustomerCategory, count), DB_FIELD(CustomerCategory, discount),
             DB_FIELD(CustomerCategory, expireDay));
}

dbFieldDescriptor* Customer::describeComponents()
{
    // Only the customer code is indexed; the order matches records.h, with category, expireDate
    // and mark stored after the removed flag.
    return &(DB_KEY(Customer, id, kHash), DB_FIELD(Customer, name), DB_FIELD(Customer, address1),
             DB_FIELD(Customer, address2), DB_FIELD(Customer, address3), DB_FIELD(Customer, address4),
             DB_FIELD(Customer, person), DB_FIELD(Customer, telephone), DB_FIELD(Customer, fax),
             DB_FIELD(Customer, email), DB_FIELD(Customer, website), DB_FIELD(Customer, remark),
             DB_FIELD(Customer, removed), DB_FIELD(Customer, category), DB_FIELD(Customer, expireDate),
             DB_FIELD(Customer, mark));
}

dbFieldDescriptor* SaleItem::describeComponents()
{
    // SaleItem has no key; SaleOrder::saleItems holds references to its rows.
    return &(DB_FIELD(SaleItem, averagePrice), DB_FIELD(SaleItem, price), DB_FIELD(SaleItem, quantity),
             DB_FIELD(SaleItem, product));
}

dbFieldDescriptor* Setting::describeComponents()
{
    // display_port is stored after receiptType, not beside cashier_port as declared.
    return &(DB_FIELD(Setting, cashier_port), DB_FIELD(Setting, soID), DB_FIELD(Setting, printReceipt),
             DB_FIELD(Setting, receiptType), DB_FIELD(Setting, display_port), DB_FIELD(Setting, dec_len),
             DB_FIELD(Setting, priceDisplay), DB_FIELD(Setting, printCount), DB_FIELD(Setting, allowNegative),
             DB_FIELD(Setting, cashPrinter), DB_FIELD(Setting, soDisplay), DB_FIELD(Setting, soTop),
             DB_FIELD(Setting, soLeft), DB_FIELD(Setting, soWidth), DB_FIELD(Setting, soHeight),
             DB_FIELD(Setting, path));
}

dbFieldDescriptor* Cash::describeComponents()
{
    // Unlike SaleOrder and Expense, the cash movement's transDate has no index.
    return &(DB_FIELD(Cash, employee), DB_FIELD(Cash, transDate), DB_FIELD(Cash, amount), DB_FIELD(Cash, remark));
}

dbFieldDescriptor* Employee::describeComponents()
{
    // Only the employee number is indexed, not the login barcode. removed and commission are
    // stored between permission and the add, update and delete words, while records.h declares
    // them last.
    return &(DB_KEY(Employee, id, kHash), DB_FIELD(Employee, password), DB_FIELD(Employee, barcode),
             DB_FIELD(Employee, name), DB_FIELD(Employee, hkid), DB_FIELD(Employee, telephone),
             DB_FIELD(Employee, address), DB_FIELD(Employee, remark), DB_FIELD(Employee, permission),
             DB_FIELD(Employee, removed), DB_FIELD(Employee, commission), DB_FIELD(Employee, addPermission),
             DB_FIELD(Employee, updatePermission), DB_FIELD(Employee, deletePermission));
}

dbFieldDescriptor* ReceiptSetup::describeComponents()
{
    // Stored order differs from records.h in several places: pageWidth precedes pageHeight, title
    // follows titleFont, tableHeight follows title, and row, image, imageLeft and imageTop come
    // after tableFont in that order.
    return &(
        DB_FIELD(ReceiptSetup, chinese), DB_FIELD(ReceiptSetup, english), DB_FIELD(ReceiptSetup, address),
        DB_FIELD(ReceiptSetup, foot), DB_FIELD(ReceiptSetup, pageWidth), DB_FIELD(ReceiptSetup, pageHeight),
        DB_FIELD(ReceiptSetup, chineseLeft), DB_FIELD(ReceiptSetup, chineseTop), DB_FIELD(ReceiptSetup, chineseColor),
        DB_FIELD(ReceiptSetup, chineseFont), DB_FIELD(ReceiptSetup, englishLeft), DB_FIELD(ReceiptSetup, englishTop),
        DB_FIELD(ReceiptSetup, englishColor), DB_FIELD(ReceiptSetup, englishFont), DB_FIELD(ReceiptSetup, addressLeft),
        DB_FIELD(ReceiptSetup, addressTop), DB_FIELD(ReceiptSetup, addressColor), DB_FIELD(ReceiptSetup, addressFont),
        DB_FIELD(ReceiptSetup, footLeft), DB_FIELD(ReceiptSetup, footTop), DB_FIELD(ReceiptSetup, footColor),
        DB_FIELD(ReceiptSetup, footFont), DB_FIELD(ReceiptSetup, tableLeft), DB_FIELD(ReceiptSetup, tableTop),
        DB_FIELD(ReceiptSetup, tableColor), DB_FIELD(ReceiptSetup, tableFont), DB_FIELD(ReceiptSetup, row),
        DB_FIELD(ReceiptSetup, image), DB_FIELD(ReceiptSetup, imageLeft), DB_FIELD(ReceiptSetup, imageTop),
        DB_FIELD(ReceiptSetup, titleLeft), DB_FIELD(ReceiptSetup, titleTop), DB_FIELD(ReceiptSetup, titleColor),
        DB_FIELD(ReceiptSetup, titleFont), DB_FIELD(ReceiptSetup, title), DB_FIELD(ReceiptSetup, tableHeight),
        DB_FIELD(ReceiptSetup, printer), DB_FIELD(ReceiptSetup, printMethod), DB_FIELD(ReceiptSetup, printEmployee),
        DB_FIELD(ReceiptSetup, printRemark), DB_FIELD(ReceiptSetup, englishVersion),
        DB_FIELD(ReceiptSetup, printBorder));
}

dbFieldDescriptor* POSReceiptSetup::describeComponents()
{
    // The four column widths are stored right after tableFont and before tableLeft and tableTop;
    // title and its position follow, then tableHeight and footLeft, which records.h declares with
    // the foot and table fields.
    return &(DB_FIELD(POSReceiptSetup, chinese), DB_FIELD(POSReceiptSetup, english), DB_FIELD(POSReceiptSetup, foot),
             DB_FIELD(POSReceiptSetup, pageWidth), DB_FIELD(POSReceiptSetup, chineseLeft),
             DB_FIELD(POSReceiptSetup, chineseTop), DB_FIELD(POSReceiptSetup, chineseColor),
             DB_FIELD(POSReceiptSetup, chineseFont), DB_FIELD(POSReceiptSetup, englishLeft),
             DB_FIELD(POSReceiptSetup, englishTop), DB_FIELD(POSReceiptSetup, englishColor),
             DB_FIELD(POSReceiptSetup, englishFont), DB_FIELD(POSReceiptSetup, footColor),
             DB_FIELD(POSReceiptSetup, footFont), DB_FIELD(POSReceiptSetup, tableColor),
             DB_FIELD(POSReceiptSetup, tableFont), DB_FIELD(POSReceiptSetup, idWidth),
             DB_FIELD(POSReceiptSetup, productWidth), DB_FIELD(POSReceiptSetup, quantityWidth),
             DB_FIELD(POSReceiptSetup, priceWidth), DB_FIELD(POSReceiptSetup, tableLeft),
             DB_FIELD(POSReceiptSetup, tableTop), DB_FIELD(POSReceiptSetup, title),
             DB_FIELD(POSReceiptSetup, titleLeft), DB_FIELD(POSReceiptSetup, titleTop),
             DB_FIELD(POSReceiptSetup, titleColor), DB_FIELD(POSReceiptSetup, titleFont),
             DB_FIELD(POSReceiptSetup, tableHeight), DB_FIELD(POSReceiptSetup, footLeft),
             DB_FIELD(POSReceiptSetup, charCount), DB_FIELD(POSReceiptSetup, printer),
             DB_FIELD(POSReceiptSetup, printLine));
}

dbFieldDescriptor* ExpenseCategory::describeComponents()
{
    return &(DB_FIELD(ExpenseCategory, name));
}

dbFieldDescriptor* Expense::describeComponents()
{
    // The expense number is stored first but not indexed; transDate, stored fifth, carries the
    // tree index. name, category and cost are stored in that order, unlike the declaration.
    return &(DB_FIELD(Expense, id), DB_FIELD(Expense, name), DB_FIELD(Expense, category), DB_FIELD(Expense, cost),
             DB_KEY(Expense, transDate, kTree), DB_FIELD(Expense, cash));
}

// The table descriptors, constructed by static initialisation before main in this order (application start, sale
// screen, product editor, customer editor, sale-line dialog, settings, cash, employees, the two receipt setups,
// expenses) and destroyed in the reverse order at exit. They share one source file so that a program that uses
// any record type registers all twenty: a static library would leave out an unreferenced object file.
DB_REGISTER(Config);
DB_REGISTER(ColWidth);
DB_REGISTER(SaleOrderCategory);
DB_REGISTER(SaleOrder);
DB_REGISTER(PackageItem);
DB_REGISTER(Package);
DB_REGISTER(ProductCategory);
DB_REGISTER(Unit);
DB_REGISTER(Discount);
DB_REGISTER(Product);
DB_REGISTER(CustomerCategory);
DB_REGISTER(Customer);
// SaleItem registers after SaleOrder, whose saleItems refer to it, so this order is not a
// reference order.
DB_REGISTER(SaleItem);
DB_REGISTER(Setting);
DB_REGISTER(Cash);
DB_REGISTER(Employee);
DB_REGISTER(ReceiptSetup);
DB_REGISTER(POSReceiptSetup);
DB_REGISTER(ExpenseCategory);
DB_REGISTER(Expense);
