/*
 * Checks that the twenty shop record types are described to the database engine as the data file
 * expects, and that they survive being stored and fetched. Fixed tables list each table's fields
 * with their stored offsets, types, index flags and reference targets, plus each table's
 * fixed-part size; the first tests walk the descriptors against these tables and check
 * registration order, array assigners and date methods. The round-trip tests measure and store a
 * record into an aligned byte buffer through `store`, read it back with `fetch`, and compare bytes
 * and values. Typed tests then repeat layout, default-value and null-text checks over every record
 * type.
 */
#include "engine/symbol_table.h"
#include "shop/records.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Short names for the two index flags, used in the rows of `kFields`.
constexpr uint32_t kHash = dbFieldDescriptor::hashIndexed;
constexpr uint32_t kTree = dbFieldDescriptor::treeIndexed;

// The twenty tables in the order they are registered, which is also the order `kOrder` and
// `kFixedSizes` list them; the field test iterates over this array and `tableNamed` searches it.
dbTableDescriptor* const kTables[] = {
    &Config::descriptor,
    &ColWidth::descriptor,
    &SaleOrderCategory::descriptor,
    &SaleOrder::descriptor,
    &PackageItem::descriptor,
    &Package::descriptor,
    &ProductCategory::descriptor,
    &Unit::descriptor,
    &Discount::descriptor,
    &Product::descriptor,
    &CustomerCategory::descriptor,
    &Customer::descriptor,
    &SaleItem::descriptor,
    &Setting::descriptor,
    &Cash::descriptor,
    &Employee::descriptor,
    &ReceiptSetup::descriptor,
    &POSReceiptSetup::descriptor,
    &ExpenseCategory::descriptor,
    &Expense::descriptor,
};

// Looks a table up by name among `kTables` only, with a linear search; names of any other
// registered table give `nullptr`, which the registration test relies on to skip them.
const dbTableDescriptor* tableNamed(const std::string& name)
{
    // The comparison is between a `std::string` and the descriptor's C string, so it compares
    // contents rather than pointers.
    for (const dbTableDescriptor* t : kTables) {
        if (name == t->name)
            return t;
    }
    return nullptr;
}

// One laid-out field: top-level fields, then each one's stored components ("[]" of an array, "stamp" of a date),
// in the order the table lists them. Offsets count from the record's start, header included; an array element's
// from the element's start.
struct FieldRow
{
    // Table name as the descriptor spells it; rows are grouped by this and matched with
    // `std::string` comparison.
    const char* table;
    // Dotted or bracketed path, compared with the descriptor's `pathName`.
    const char* path;
    // Zero for every "[]" row, since element offsets start at the element.
    int32_t storedOffset;
    // Expected for both the stored type and the application type, so every row also asserts that
    // the two agree.
    int32_t type;
    // Zero, `kHash` or `kTree`; a date's "stamp" component carries the same flag as the date
    // structure itself.
    uint32_t indexFlags;
    const char* referencedTable; // references and array-of-reference elements
};

// Within a table the rows must follow the descriptor's `nextInTable` order, because the first test
// walks both in step. Offsets show the stored rules: each table's first field sits at 12, a text
// or array takes an 8-byte slot, and a field goes to the next multiple of its size. For example,
// Config's `totalSaleBackup` ends at 38, so the 8-byte `cash` moves up to 40.
const FieldRow kFields[] = {
    {"Config", "version", 12, dbInt2Type, 0, nullptr},
    {"Config", "regName", 16, dbStringType, 0, nullptr},
    {"Config", "lastBackupDate", 24, dbStructureType, 0, nullptr},
    {"Config", "lastBackupDate.stamp", 24, dbInt4Type, 0, nullptr},
    {"Config", "everytime", 28, dbBoolType, 0, nullptr},
    {"Config", "everyday", 29, dbBoolType, 0, nullptr},
    {"Config", "lastBackup", 30, dbInt2Type, 0, nullptr},
    {"Config", "totalBackup", 32, dbInt2Type, 0, nullptr},
    {"Config", "lastSaleBackup", 34, dbInt2Type, 0, nullptr},
    {"Config", "totalSaleBackup", 36, dbInt2Type, 0, nullptr},
    {"Config", "cash", 40, dbReal8Type, 0, nullptr},
    {"ColWidth", "type", 12, dbInt1Type, 0, nullptr},
    {"ColWidth", "col", 13, dbInt1Type, 0, nullptr},
    {"ColWidth", "width", 14, dbInt2Type, 0, nullptr},
    {"SaleOrderCategory", "name", 12, dbStringType, 0, nullptr},
    {"SaleOrderCategory", "payMethod", 20, dbStringType, 0, nullptr},
    {"SaleOrderCategory", "cash", 28, dbBoolType, 0, nullptr},
    {"SaleOrder", "id", 12, dbInt4Type, kHash, nullptr},
    {"SaleOrder", "transDate", 16, dbStructureType, kTree, nullptr},
    {"SaleOrder", "transDate.stamp", 16, dbInt4Type, kTree, nullptr},
    {"SaleOrder", "customer", 20, dbReferenceType, 0, "Customer"},
    {"SaleOrder", "saleItems", 24, dbArrayType, 0, nullptr},
    {"SaleOrder", "saleItems[]", 0, dbReferenceType, 0, "SaleItem"},
    {"SaleOrder", "remark", 32, dbStringType, 0, nullptr},
    {"SaleOrder", "category", 40, dbReferenceType, 0, "SaleOrderCategory"},
    {"SaleOrder", "employee", 44, dbReferenceType, 0, "Employee"},
    {"SaleOrder", "discount", 48, dbInt1Type, 0, nullptr},
    {"SaleOrder", "receive", 52, dbReal4Type, 0, nullptr},
    {"SaleOrder", "cancel", 56, dbBoolType, 0, nullptr},
    {"PackageItem", "id", 12, dbStringType, 0, nullptr},
    {"PackageItem", "price", 20, dbReal4Type, 0, nullptr},
    {"PackageItem", "quantity", 24, dbReal4Type, 0, nullptr},
    {"Package", "name", 12, dbStringType, 0, nullptr},
    {"Package", "items", 20, dbArrayType, 0, nullptr},
    {"Package", "items[]", 0, dbReferenceType, 0, "PackageItem"},
    {"ProductCategory", "name", 12, dbStringType, 0, nullptr},
    {"ProductCategory", "initString", 20, dbStringType, 0, nullptr},
    {"ProductCategory", "count", 28, dbInt4Type, 0, nullptr},
    {"Unit", "name", 12, dbStringType, 0, nullptr},
    {"Discount", "quantity", 12, dbReal4Type, 0, nullptr},
    {"Discount", "price", 16, dbReal4Type, 0, nullptr},
    {"Product", "id", 12, dbStringType, kHash, nullptr},
    {"Product", "barcode", 20, dbStringType, kHash, nullptr},
    {"Product", "name", 28, dbStringType, 0, nullptr},
    {"Product", "description", 36, dbStringType, 0, nullptr},
    {"Product", "salePrice", 44, dbReal4Type, 0, nullptr},
    {"Product", "category", 48, dbReferenceType, 0, "ProductCategory"},
    {"Product", "unit", 52, dbReferenceType, 0, "Unit"},
    {"Product", "averagePrice", 56, dbReal8Type, 0, nullptr},
    {"Product", "totalQuantity", 64, dbReal8Type, 0, nullptr},
    {"Product", "bound", 72, dbReal4Type, 0, nullptr},
    {"Product", "initStock", 76, dbReal4Type, 0, nullptr},
    {"Product", "discounts", 80, dbArrayType, 0, nullptr},
    {"Product", "discounts[]", 0, dbReferenceType, 0, "Discount"},
    {"Product", "commission", 88, dbReal4Type, 0, nullptr},
    {"Product", "minPrice", 92, dbReal4Type, 0, nullptr},
    {"Product", "canSale", 96, dbBoolType, 0, nullptr},
    {"CustomerCategory", "name", 12, dbStringType, 0, nullptr},
    {"CustomerCategory", "initString", 20, dbStringType, 0, nullptr},
    {"CustomerCategory", "count", 28, dbInt4Type, 0, nullptr},
    {"CustomerCategory", "discount", 32, dbInt1Type, 0, nullptr},
    {"CustomerCategory", "expireDay", 34, dbInt2Type, 0, nullptr},
    {"Customer", "id", 12, dbStringType, kHash, nullptr},
    {"Customer", "name", 20, dbStringType, 0, nullptr},
    {"Customer", "address1", 28, dbStringType, 0, nullptr},
    {"Customer", "address2", 36, dbStringType, 0, nullptr},
    {"Customer", "address3", 44, dbStringType, 0, nullptr},
    {"Customer", "address4", 52, dbStringType, 0, nullptr},
    {"Customer", "person", 60, dbStringType, 0, nullptr},
    {"Customer", "telephone", 68, dbStringType, 0, nullptr},
    {"Customer", "fax", 76, dbStringType, 0, nullptr},
    {"Customer", "email", 84, dbStringType, 0, nullptr},
    {"Customer", "website", 92, dbStringType, 0, nullptr},
    {"Customer", "remark", 100, dbStringType, 0, nullptr},
    {"Customer", "removed", 108, dbBoolType, 0, nullptr},
    {"Customer", "category", 112, dbReferenceType, 0, "CustomerCategory"},
    {"Customer", "expireDate", 116, dbStructureType, 0, nullptr},
    {"Customer", "expireDate.stamp", 116, dbInt4Type, 0, nullptr},
    {"Customer", "mark", 120, dbReal8Type, 0, nullptr},
    {"SaleItem", "averagePrice", 12, dbReal4Type, 0, nullptr},
    {"SaleItem", "price", 16, dbReal4Type, 0, nullptr},
    {"SaleItem", "quantity", 20, dbReal4Type, 0, nullptr},
    {"SaleItem", "product", 24, dbReferenceType, 0, "Product"},
    {"Setting", "cashier_port", 12, dbInt1Type, 0, nullptr},
    {"Setting", "soID", 16, dbInt4Type, 0, nullptr},
    {"Setting", "printReceipt", 20, dbBoolType, 0, nullptr},
    {"Setting", "receiptType", 21, dbInt1Type, 0, nullptr},
    {"Setting", "display_port", 22, dbInt1Type, 0, nullptr},
    {"Setting", "dec_len", 23, dbInt1Type, 0, nullptr},
    {"Setting", "priceDisplay", 24, dbInt1Type, 0, nullptr},
    {"Setting", "printCount", 25, dbInt1Type, 0, nullptr},
    {"Setting", "allowNegative", 26, dbBoolType, 0, nullptr},
    {"Setting", "cashPrinter", 28, dbInt4Type, 0, nullptr},
    {"Setting", "soDisplay", 32, dbBoolType, 0, nullptr},
    {"Setting", "soTop", 36, dbInt4Type, 0, nullptr},
    {"Setting", "soLeft", 40, dbInt4Type, 0, nullptr},
    {"Setting", "soWidth", 44, dbInt4Type, 0, nullptr},
    {"Setting", "soHeight", 48, dbInt4Type, 0, nullptr},
    {"Setting", "path", 52, dbStringType, 0, nullptr},
    {"Cash", "employee", 12, dbReferenceType, 0, "Employee"},
    {"Cash", "transDate", 16, dbStructureType, 0, nullptr},
    {"Cash", "transDate.stamp", 16, dbInt4Type, 0, nullptr},
    {"Cash", "amount", 20, dbReal4Type, 0, nullptr},
    {"Cash", "remark", 24, dbStringType, 0, nullptr},
    {"Employee", "id", 12, dbInt4Type, kHash, nullptr},
    {"Employee", "password", 16, dbStringType, 0, nullptr},
    {"Employee", "barcode", 24, dbStringType, 0, nullptr},
    {"Employee", "name", 32, dbStringType, 0, nullptr},
    {"Employee", "hkid", 40, dbStringType, 0, nullptr},
    {"Employee", "telephone", 48, dbStringType, 0, nullptr},
    {"Employee", "address", 56, dbStringType, 0, nullptr},
    {"Employee", "remark", 64, dbStringType, 0, nullptr},
    {"Employee", "permission", 72, dbInt4Type, 0, nullptr},
    {"Employee", "removed", 76, dbBoolType, 0, nullptr},
    {"Employee", "commission", 77, dbInt1Type, 0, nullptr},
    {"Employee", "addPermission", 80, dbInt4Type, 0, nullptr},
    {"Employee", "updatePermission", 84, dbInt4Type, 0, nullptr},
    {"Employee", "deletePermission", 88, dbInt4Type, 0, nullptr},
    {"ReceiptSetup", "chinese", 12, dbStringType, 0, nullptr},
    {"ReceiptSetup", "english", 20, dbStringType, 0, nullptr},
    {"ReceiptSetup", "address", 28, dbStringType, 0, nullptr},
    {"ReceiptSetup", "foot", 36, dbStringType, 0, nullptr},
    {"ReceiptSetup", "pageWidth", 44, dbReal4Type, 0, nullptr},
    {"ReceiptSetup", "pageHeight", 48, dbReal4Type, 0, nullptr},
    {"ReceiptSetup", "chineseLeft", 52, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "chineseTop", 54, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "chineseColor", 56, dbInt4Type, 0, nullptr},
    {"ReceiptSetup", "chineseFont", 60, dbArrayType, 0, nullptr},
    {"ReceiptSetup", "chineseFont[]", 0, dbInt1Type, 0, nullptr},
    {"ReceiptSetup", "englishLeft", 68, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "englishTop", 70, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "englishColor", 72, dbInt4Type, 0, nullptr},
    {"ReceiptSetup", "englishFont", 76, dbArrayType, 0, nullptr},
    {"ReceiptSetup", "englishFont[]", 0, dbInt1Type, 0, nullptr},
    {"ReceiptSetup", "addressLeft", 84, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "addressTop", 86, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "addressColor", 88, dbInt4Type, 0, nullptr},
    {"ReceiptSetup", "addressFont", 92, dbArrayType, 0, nullptr},
    {"ReceiptSetup", "addressFont[]", 0, dbInt1Type, 0, nullptr},
    {"ReceiptSetup", "footLeft", 100, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "footTop", 102, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "footColor", 104, dbInt4Type, 0, nullptr},
    {"ReceiptSetup", "footFont", 108, dbArrayType, 0, nullptr},
    {"ReceiptSetup", "footFont[]", 0, dbInt1Type, 0, nullptr},
    {"ReceiptSetup", "tableLeft", 116, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "tableTop", 118, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "tableColor", 120, dbInt4Type, 0, nullptr},
    {"ReceiptSetup", "tableFont", 124, dbArrayType, 0, nullptr},
    {"ReceiptSetup", "tableFont[]", 0, dbInt1Type, 0, nullptr},
    {"ReceiptSetup", "row", 132, dbInt1Type, 0, nullptr},
    {"ReceiptSetup", "image", 136, dbArrayType, 0, nullptr},
    {"ReceiptSetup", "image[]", 0, dbInt1Type, 0, nullptr},
    {"ReceiptSetup", "imageLeft", 144, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "imageTop", 146, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "titleLeft", 148, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "titleTop", 150, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "titleColor", 152, dbInt4Type, 0, nullptr},
    {"ReceiptSetup", "titleFont", 156, dbArrayType, 0, nullptr},
    {"ReceiptSetup", "titleFont[]", 0, dbInt1Type, 0, nullptr},
    {"ReceiptSetup", "title", 164, dbStringType, 0, nullptr},
    {"ReceiptSetup", "tableHeight", 172, dbInt2Type, 0, nullptr},
    {"ReceiptSetup", "printer", 176, dbInt4Type, 0, nullptr},
    {"ReceiptSetup", "printMethod", 180, dbBoolType, 0, nullptr},
    {"ReceiptSetup", "printEmployee", 181, dbBoolType, 0, nullptr},
    {"ReceiptSetup", "printRemark", 182, dbBoolType, 0, nullptr},
    {"ReceiptSetup", "englishVersion", 183, dbBoolType, 0, nullptr},
    {"ReceiptSetup", "printBorder", 184, dbBoolType, 0, nullptr},
    {"POSReceiptSetup", "chinese", 12, dbStringType, 0, nullptr},
    {"POSReceiptSetup", "english", 20, dbStringType, 0, nullptr},
    {"POSReceiptSetup", "foot", 28, dbStringType, 0, nullptr},
    {"POSReceiptSetup", "pageWidth", 36, dbReal4Type, 0, nullptr},
    {"POSReceiptSetup", "chineseLeft", 40, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "chineseTop", 42, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "chineseColor", 44, dbInt4Type, 0, nullptr},
    {"POSReceiptSetup", "chineseFont", 48, dbArrayType, 0, nullptr},
    {"POSReceiptSetup", "chineseFont[]", 0, dbInt1Type, 0, nullptr},
    {"POSReceiptSetup", "englishLeft", 56, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "englishTop", 58, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "englishColor", 60, dbInt4Type, 0, nullptr},
    {"POSReceiptSetup", "englishFont", 64, dbArrayType, 0, nullptr},
    {"POSReceiptSetup", "englishFont[]", 0, dbInt1Type, 0, nullptr},
    {"POSReceiptSetup", "footColor", 72, dbInt4Type, 0, nullptr},
    {"POSReceiptSetup", "footFont", 76, dbArrayType, 0, nullptr},
    {"POSReceiptSetup", "footFont[]", 0, dbInt1Type, 0, nullptr},
    {"POSReceiptSetup", "tableColor", 84, dbInt4Type, 0, nullptr},
    {"POSReceiptSetup", "tableFont", 88, dbArrayType, 0, nullptr},
    {"POSReceiptSetup", "tableFont[]", 0, dbInt1Type, 0, nullptr},
    {"POSReceiptSetup", "idWidth", 96, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "productWidth", 98, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "quantityWidth", 100, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "priceWidth", 102, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "tableLeft", 104, dbInt4Type, 0, nullptr},
    {"POSReceiptSetup", "tableTop", 108, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "title", 112, dbStringType, 0, nullptr},
    {"POSReceiptSetup", "titleLeft", 120, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "titleTop", 122, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "titleColor", 124, dbInt4Type, 0, nullptr},
    {"POSReceiptSetup", "titleFont", 128, dbArrayType, 0, nullptr},
    {"POSReceiptSetup", "titleFont[]", 0, dbInt1Type, 0, nullptr},
    {"POSReceiptSetup", "tableHeight", 136, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "footLeft", 138, dbInt2Type, 0, nullptr},
    {"POSReceiptSetup", "charCount", 140, dbInt1Type, 0, nullptr},
    {"POSReceiptSetup", "printer", 144, dbInt4Type, 0, nullptr},
    {"POSReceiptSetup", "printLine", 148, dbBoolType, 0, nullptr},
    {"ExpenseCategory", "name", 12, dbStringType, 0, nullptr},
    {"Expense", "id", 12, dbInt4Type, 0, nullptr},
    {"Expense", "name", 16, dbStringType, 0, nullptr},
    {"Expense", "category", 24, dbReferenceType, 0, "ExpenseCategory"},
    {"Expense", "cost", 28, dbReal4Type, 0, nullptr},
    {"Expense", "transDate", 32, dbStructureType, kTree, nullptr},
    {"Expense", "transDate.stamp", 32, dbInt4Type, kTree, nullptr},
    {"Expense", "cash", 36, dbBoolType, 0, nullptr},
};

// Expected fixed-part size of one table, looked up through `tableNamed`.
struct SizeRow
{
    const char* table;
    int32_t fixedSize;
};

// A fixed size is the last field's offset plus its size, with no padding at the end: SaleOrder's
// one-byte `cancel` at 56 gives 57, and Config's 8-byte `cash` at 40 gives 48.
const SizeRow kFixedSizes[] = {
    {"Config", 48},
    {"ColWidth", 16},
    {"SaleOrderCategory", 29},
    {"SaleOrder", 57},
    {"PackageItem", 28},
    {"Package", 28},
    {"ProductCategory", 32},
    {"Unit", 20},
    {"Discount", 20},
    {"Product", 97},
    {"CustomerCategory", 36},
    {"Customer", 128},
    {"SaleItem", 28},
    {"Setting", 60},
    {"Cash", 32},
    {"Employee", 92},
    {"ReceiptSetup", 185},
    {"POSReceiptSetup", 149},
    {"ExpenseCategory", 20},
    {"Expense", 37},
};

// Walks each table's field chain in step with its rows from `kFields`, so a missing, extra or
// reordered field shows up as the first mismatching row.
TEST(RecordTypesTest, EveryFieldHasItsStoredPlaceKindIndexAndTarget)
{
    for (const dbTableDescriptor* table : kTables) {
        SCOPED_TRACE(table->name);
        // Pointers into `kFields`, keeping the table's rows in their listed order.
        std::vector<const FieldRow*> rows;
        for (const FieldRow& row : kFields) {
            if (table->name == std::string(row.table))
                rows.push_back(&row);
        }
        // A table with no rows would otherwise pass while checking only that its chain is empty.
        ASSERT_FALSE(rows.empty());
        const dbFieldDescriptor* fd = table->firstField;
        for (const FieldRow* row : rows) {
            SCOPED_TRACE(row->path);
            // Stops this table at the first missing field, since the following lines dereference
            // `fd`.
            ASSERT_NE(fd, nullptr) << "the table has fewer fields";
            EXPECT_EQ(fd->pathName, row->path);
            EXPECT_EQ(fd->storedOffset, row->storedOffset);
            EXPECT_EQ(fd->type, row->type);
            EXPECT_EQ(fd->appType, row->type);
            EXPECT_EQ(fd->indexFlags, row->indexFlags);
            // No field of these types declares an inverse reference.
            EXPECT_EQ(fd->inverseName, nullptr);
            if (row->referencedTable == nullptr) {
                EXPECT_EQ(fd->referencedTable, nullptr);
            } else {
                ASSERT_NE(fd->referencedTable, nullptr);
                // The target is compared by table name, so it need not be one of the pointers in
                // `kTables`.
                EXPECT_STREQ(fd->referencedTable->name, row->referencedTable);
            }
            fd = fd->nextInTable;
        }
        // The streamed message, and so the read of `fd->pathName`, is only evaluated when the
        // check fails, that is when `fd` is not null.
        EXPECT_EQ(fd, nullptr) << "the table has more fields: " << fd->pathName;
    }
}

// Checks each table's fixed-part size against `kFixedSizes`.
TEST(RecordTypesTest, FixedPartSizes)
{
    // Equal counts, together with every row naming a known table, keep the size list in step with
    // `kTables`.
    ASSERT_EQ(std::size(kFixedSizes), std::size(kTables));
    for (const SizeRow& row : kFixedSizes) {
        SCOPED_TRACE(row.table);
        const dbTableDescriptor* table = tableNamed(row.table);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->fixedSize, row.fixedSize);
    }
}

// Checks that the twenty tables appear in the engine's global descriptor list in the same order as
// in `kTables`, and that none is yet bound or cloned.
TEST(RecordTypesTest, TwentyTablesRegisteredInModuleOrder)
{
    // The global list is newest first: walking it meets the tables in the reverse of their construction.
    std::vector<std::string> registered;
    // Inserting each name at the front turns the newest-first walk into oldest-first order.
    for (const dbTableDescriptor* t = dbTableDescriptor::firstDescriptor; t != nullptr; t = t->nextDescriptor)
        registered.insert(registered.begin(), t->name);
    std::vector<std::string> ours;
    // Tables outside `kTables` are dropped, so other registered tables do not disturb the
    // comparison.
    for (const std::string& name : registered) {
        if (tableNamed(name) != nullptr)
            ours.push_back(name);
    }
    const std::vector<std::string> kOrder = {
        "Config", "ColWidth", "SaleOrderCategory", "SaleOrder",        "PackageItem",     "Package",  "ProductCategory",
        "Unit",   "Discount", "Product",           "CustomerCategory", "Customer",        "SaleItem", "Setting",
        "Cash",   "Employee", "ReceiptSetup",      "POSReceiptSetup",  "ExpenseCategory", "Expense",
    };
    EXPECT_EQ(ours, kOrder);
    for (const dbTableDescriptor* t : kTables) {
        EXPECT_EQ(t->getDatabase(), nullptr); // bound when a database opens
        // None of the twenty descriptors is a clone of another.
        EXPECT_EQ(t->cloneOf, nullptr);
    }
}

// Pairs an array field of a table with the assigner function its descriptor must hold.
struct AssignerRow
{
    // Descriptor that owns the array field; `findColumn` is called on it.
    const dbTableDescriptor* table;
    // Plain field name; the test interns it before calling `findColumn`.
    const char* field;
    // Expected assigner; the test compares function pointers.
    dbArrayAssigner assigner;
};

TEST(RecordTypesTest, ArraysUseTheAssignerOfTheirElementType)
{
    // Every byte array shares the assigner of `dbArray<int1>`, while each reference array has the
    // one for its own target type.
    const dbArrayAssigner bytes = &dbArray<int1>::arrayAssigner;
    const AssignerRow kRows[] = {
        {&SaleOrder::descriptor, "saleItems", &dbArray<dbReference<SaleItem>>::arrayAssigner},
        {&Package::descriptor, "items", &dbArray<dbReference<PackageItem>>::arrayAssigner},
        {&Product::descriptor, "discounts", &dbArray<dbReference<Discount>>::arrayAssigner},
        {&ReceiptSetup::descriptor, "chineseFont", bytes},
        {&ReceiptSetup::descriptor, "englishFont", bytes},
        {&ReceiptSetup::descriptor, "addressFont", bytes},
        {&ReceiptSetup::descriptor, "footFont", bytes},
        {&ReceiptSetup::descriptor, "tableFont", bytes},
        {&ReceiptSetup::descriptor, "image", bytes},
        {&ReceiptSetup::descriptor, "titleFont", bytes},
        {&POSReceiptSetup::descriptor, "chineseFont", bytes},
        {&POSReceiptSetup::descriptor, "englishFont", bytes},
        {&POSReceiptSetup::descriptor, "footFont", bytes},
        {&POSReceiptSetup::descriptor, "tableFont", bytes},
        {&POSReceiptSetup::descriptor, "titleFont", bytes},
    };
    for (const AssignerRow& row : kRows) {
        SCOPED_TRACE(std::string(row.table->name) + "." + row.field);
        // Columns are looked up by interned symbol rather than by raw string.
        const dbFieldDescriptor* fd = row.table->findColumn(dbSymbolTable::intern(row.field));
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->arrayAssigner, row.assigner);
        EXPECT_EQ(fd->components->appSize, fd->components->storedSize); // elements stored as they are in memory
    }
}

// Checks which date type each date member has and that each date field exposes the date methods.
TEST(RecordTypesTest, DatesAreRecordDatesButConfigsBackupDate)
{
    // Compile-time checks: Config's backup date is a plain `dbDateTime`, while the four other
    // dates are `RecordDateTime`.
    static_assert(std::is_same_v<decltype(Config::lastBackupDate), dbDateTime>);
    static_assert(std::is_same_v<decltype(SaleOrder::transDate), RecordDateTime>);
    static_assert(std::is_same_v<decltype(Customer::expireDate), RecordDateTime>);
    static_assert(std::is_same_v<decltype(Cash::transDate), RecordDateTime>);
    static_assert(std::is_same_v<decltype(Expense::transDate), RecordDateTime>);
    // Conditions call the date methods on every date field.
    const dbFieldDescriptor* dates[] = {
        Config::descriptor.findColumn(dbSymbolTable::intern("lastBackupDate")),
        SaleOrder::descriptor.findColumn(dbSymbolTable::intern("transDate")),
        Customer::descriptor.findColumn(dbSymbolTable::intern("expireDate")),
        Cash::descriptor.findColumn(dbSymbolTable::intern("transDate")),
        Expense::descriptor.findColumn(dbSymbolTable::intern("transDate")),
    };
    for (const dbFieldDescriptor* date : dates) {
        SCOPED_TRACE(std::string(date->ownerTable->name) + "." + date->name);
        // Each of the eight names must resolve to a component that is a method, not a stored
        // field.
        for (const char* method : {"year", "month", "day", "dayOfYear", "dayOfWeek", "hour", "minute", "second"}) {
            const dbFieldDescriptor* fd = date->findComponent(dbSymbolTable::intern(method));
            ASSERT_NE(fd, nullptr) << method;
            EXPECT_TRUE(fd->isMethod());
        }
    }
}

// A buffer for one stored record, aligned as the data file aligns records.
struct StoredBuffer
{
    // 1024 bytes is an upper bound checked by `store` before anything is written.
    alignas(8) uint8_t bytes[1024];

    // Filling with 0xAA means that a zero, false or empty value read back was written by the store
    // and is not left over from the buffer.
    StoredBuffer() { std::memset(bytes, 0xAA, sizeof bytes); }

    // Copies out with `memcpy`, so offsets that do not match `T`'s alignment, such as an `int8_t`
    // at 48, read correctly.
    template <class T> T at(size_t offset) const
    {
        T value;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
    // Points into the buffer, so the text stays valid only while the buffer lives.
    const char* text(size_t offset) const { return reinterpret_cast<const char*>(bytes + offset); }
};

// Stores record the way an insert does and returns its size; measuring must agree with storing.
template <class T> size_t store(StoredBuffer& buffer, const T& record)
{
    // Uses the descriptor of the record's own type, so `T` must be one of the described record
    // types.
    const dbTableDescriptor& table = T::descriptor;
    // Measuring starts from the fixed size, so the result is the whole record size, fixed and
    // varying parts together.
    const size_t measured = table.columns->measureRecord(&record, table.fixedSize);
    EXPECT_LE(measured, sizeof buffer.bytes);
    // Returns 0 without storing when the record would not fit, so the buffer is never overrun.
    if (measured > sizeof buffer.bytes)
        return 0;
    // Writes the fixed part and then the varying data after it, returning the end offset, which
    // must equal the measured size.
    const size_t stored = table.columns->storeFields(buffer.bytes, &record, table.fixedSize);
    EXPECT_EQ(stored, measured);
    return stored;
}

// Reads every field of `record` back from the buffer. Fetched arrays borrow the buffer's elements,
// as the Product test shows, so the buffer must outlive them.
template <class T> void fetch(T& record, const StoredBuffer& buffer)
{
    T::descriptor.columns->fetchFields(&record, buffer.bytes, sizeof buffer.bytes);
}

template <class T> std::vector<T> elementsOf(const dbArray<T>& array)
{
    // Copies the elements into a vector so arrays can be compared by value; an array of length 0
    // gives an empty vector.
    return std::vector<T>(array.get(), array.get() + array.length());
}

// Big5 texts; the second byte of 許 is 0x5C, a backslash when read as ASCII.
const char* const kShopName = "\xA5\xDC\xBD\x64\xA6\xB3\xAD\xAD\xA4\xBD\xA5\x71"; // 示範有限公司
const char* const kGoods = "\xB3\x66\xAB\x7E";                                    // 貨品
// Each of the three second bytes is 0x5C, so a store or fetch that treated a backslash as an
// escape would change this text.
const char* const kXuGongGai = "\xB3\x5C\xA5\x5C\xBB\x5C";                        // 許功蓋

// Stores a SaleOrder, checks each field's bytes at the offsets from `kFields`, then fetches it
// back.
TEST(RecordTypesTest, SaleOrderBytesLieAtTheirOffsets)
{
    SaleOrder order;
    order.id = 1234567;
    order.transDate.stamp = 1451577600;
    order.customer = 8200;
    const dbReference<SaleItem> lines[] = {8201, 8202};
    order.saleItems.assign(lines, 2);
    order.remark = "r";
    order.category = 8203;
    order.employee = 8204;
    // A negative value checks that the one-byte `discount` is signed in both directions.
    order.discount = -10;
    order.receive = 99.5f;
    order.cancel = true;

    StoredBuffer b;
    // The varying part follows the fixed part in describe order: the lines' references at 60, then the remark.
    EXPECT_EQ(store(b, order), 70u);
    EXPECT_EQ(b.at<int32_t>(12), 1234567);
    EXPECT_EQ(b.at<int32_t>(16), 1451577600);
    EXPECT_EQ(b.at<uint32_t>(20), 8200u);
    // An array slot holds an element count and the varying data's offset from the record's start.
    EXPECT_EQ(b.at<dbStoredVarying>(24).size, 2u);
    EXPECT_EQ(b.at<dbStoredVarying>(24).offset, 60u);
    EXPECT_EQ(b.at<uint32_t>(60), 8201u);
    EXPECT_EQ(b.at<uint32_t>(64), 8202u);
    // A text's size includes its terminating zero: "r" gives 2.
    EXPECT_EQ(b.at<dbStoredVarying>(32).size, 2u);
    EXPECT_EQ(b.at<dbStoredVarying>(32).offset, 68u);
    EXPECT_STREQ(b.text(68), "r");
    EXPECT_EQ(b.at<uint32_t>(40), 8203u);
    EXPECT_EQ(b.at<uint32_t>(44), 8204u);
    EXPECT_EQ(b.at<int8_t>(48), -10);
    EXPECT_EQ(b.at<float>(52), 99.5f);
    // A true bool is stored as the single byte 1.
    EXPECT_EQ(b.at<uint8_t>(56), 1);

    SaleOrder back;
    fetch(back, b);
    EXPECT_EQ(back.id, 1234567);
    EXPECT_EQ(back.transDate, order.transDate);
    EXPECT_EQ(back.customer, order.customer);
    EXPECT_EQ(elementsOf(back.saleItems), elementsOf(order.saleItems));
    EXPECT_STREQ(back.remark, "r");
    EXPECT_EQ(back.category, order.category);
    EXPECT_EQ(back.employee, order.employee);
    EXPECT_EQ(back.discount, -10);
    EXPECT_EQ(back.receive, 99.5f);
    EXPECT_TRUE(back.cancel);
}

// Round-trips a Product with three discount tiers and Big5 texts, then checks that a fetched array
// borrows the stored elements while a copy owns its own.
TEST(RecordTypesTest, ProductRoundTripsWithItsTiers)
{
    Product p;
    p.id = "A001";
    p.barcode = "4710001000016";
    p.name = kGoods;
    p.description = kXuGongGai;
    p.salePrice = 12.5f;
    p.minPrice = 10.25f;
    p.averagePrice = 8.125;
    // Real8 fields keep negative and fractional values exactly; 8.125 and -3.5 need no rounding.
    p.totalQuantity = -3.5; // negative stock is allowed
    p.bound = 2;
    p.category = 8300;
    p.unit = 8301;
    p.initStock = 100;
    const dbReference<Discount> tiers[] = {8400, 8401, 8402};
    p.discounts.assign(tiers, 3);
    p.commission = 0.75f;
    p.canSale = true;

    StoredBuffer b;
    store(b, p);
    Product back;
    back.discounts.append(9999); // an owned buffer that the fetch replaces
    fetch(back, b);
    EXPECT_STREQ(back.id, "A001");
    EXPECT_STREQ(back.barcode, "4710001000016");
    EXPECT_STREQ(back.name, kGoods);
    EXPECT_STREQ(back.description, kXuGongGai);
    EXPECT_EQ(back.salePrice, 12.5f);
    EXPECT_EQ(back.minPrice, 10.25f);
    EXPECT_EQ(back.averagePrice, 8.125);
    EXPECT_EQ(back.totalQuantity, -3.5);
    EXPECT_EQ(back.bound, 2.0f);
    EXPECT_EQ(back.category, dbReference<ProductCategory>(8300));
    EXPECT_EQ(back.unit, dbReference<Unit>(8301));
    EXPECT_EQ(back.initStock, 100.0f);
    EXPECT_EQ(elementsOf(back.discounts), elementsOf(p.discounts));
    EXPECT_EQ(back.commission, 0.75f);
    EXPECT_TRUE(back.canSale);

    // A fetched array borrows the stored elements; changing it leaves the stored record alone.
    EXPECT_FALSE(back.discounts.ownsData());
    // Changing the borrowed array must give it its own storage instead of writing into the buffer.
    back.discounts.remove(0);
    back.discounts.append(8403);
    Product again;
    fetch(again, b);
    // Fetching again from the same buffer still gives the original tiers, so the edits above did
    // not reach the stored bytes.
    EXPECT_EQ(elementsOf(again.discounts), elementsOf(p.discounts));
    Product copy = back; // a copy owns its tiers
    EXPECT_NE(copy.discounts.get(), back.discounts.get());
    // Removing the first of {8400, 8401, 8402} and appending 8403 leaves {8401, 8402, 8403}.
    EXPECT_EQ(elementsOf(copy.discounts), (std::vector<dbReference<Discount>>{8401, 8402, 8403}));
}

// The 60-byte stored font: height, ..., charset, then the face name 細明體.
std::vector<int1> sampleFont(int1 height)
{
    // Builds a 60-byte font with the given height; all other bytes are zero, so the name copied
    // below stays terminated.
    std::vector<int1> font(60, 0);
    // The callers pass negative heights, which an `int1` holds.
    font[0] = height;
    font[23] = static_cast<int1>(136); // Big5 charset
    // Six name bytes go at offset 28, leaving zero bytes after them.
    std::memcpy(font.data() + 28, "\xB2\xD3\xA9\xFA\xC5\xE9", 6);
    return font;
}

// Round-trips a ReceiptSetup with two fonts, a 301-byte picture and Big5 texts, and checks that
// the unset font arrays come back empty.
TEST(RecordTypesTest, ReceiptSetupRoundTripsFontsPictureAndBig5Texts)
{
    ReceiptSetup r;
    r.chinese = kShopName;
    r.english = "Demo Ltd.";
    r.address = "\xA5\x78\xA5\x5F\r\nTaipei"; // two lines: 台北 and Taipei
    r.foot = kXuGongGai;
    r.title = "\xB5\x6F\xB2\xBC"; // 發票
    r.pageWidth = 210;
    r.pageHeight = 297;
    r.chineseLeft = 10;
    r.chineseTop = -5;
    r.chineseColor = 0x00FF8040;
    const std::vector<int1> chineseFont = sampleFont(-24);
    r.chineseFont.assign(chineseFont.data(), chineseFont.size());
    const std::vector<int1> titleFont = sampleFont(-16);
    r.titleFont.assign(titleFont.data(), titleFont.size());
    // An odd length of 301 bytes; `i * 7` truncated to a byte gives values above 127 too, so the
    // round trip covers signed bytes.
    std::vector<int1> jpeg(301);
    for (size_t i = 0; i < jpeg.size(); ++i)
        jpeg[i] = static_cast<int1>(i * 7);
    jpeg[0] = static_cast<int1>(0xFF);
    jpeg[1] = static_cast<int1>(0xD8);
    r.image.assign(jpeg.data(), jpeg.size());
    r.imageLeft = 150;
    r.imageTop = 12;
    r.row = 20;
    r.tableHeight = 22;
    r.tableLeft = 15;
    r.printer = 3;
    r.printEmployee = true;
    r.printBorder = true;

    StoredBuffer b;
    store(b, r);
    ReceiptSetup back;
    fetch(back, b);
    EXPECT_STREQ(back.chinese, kShopName);
    EXPECT_STREQ(back.english, "Demo Ltd.");
    EXPECT_STREQ(back.address, r.address);
    EXPECT_STREQ(back.foot, kXuGongGai);
    EXPECT_STREQ(back.title, r.title);
    EXPECT_EQ(back.pageWidth, 210.0f);
    EXPECT_EQ(back.pageHeight, 297.0f);
    EXPECT_EQ(back.chineseLeft, 10);
    EXPECT_EQ(back.chineseTop, -5);
    EXPECT_EQ(back.chineseColor, 0x00FF8040);
    EXPECT_EQ(elementsOf(back.chineseFont), chineseFont);
    EXPECT_EQ(elementsOf(back.titleFont), titleFont);
    EXPECT_EQ(elementsOf(back.image), jpeg);
    EXPECT_EQ(back.englishFont.length(), 0u); // no font stored
    EXPECT_EQ(back.addressFont.length(), 0u);
    EXPECT_EQ(back.footFont.length(), 0u);
    EXPECT_EQ(back.tableFont.length(), 0u);
    EXPECT_EQ(back.imageLeft, 150);
    EXPECT_EQ(back.imageTop, 12);
    EXPECT_EQ(back.row, 20);
    EXPECT_EQ(back.tableHeight, 22);
    EXPECT_EQ(back.tableLeft, 15);
    EXPECT_EQ(back.printer, 3);
    // Fields left unset come back false, and the unset numbers keep their defaults.
    EXPECT_FALSE(back.printMethod);
    EXPECT_TRUE(back.printEmployee);
    EXPECT_FALSE(back.printRemark);
    EXPECT_FALSE(back.englishVersion);
    EXPECT_TRUE(back.printBorder);
}

// Checks Setting's constructor defaults and that they survive a store and fetch.
TEST(RecordTypesTest, SettingStartsWithItsDefaults)
{
    const Setting s;
    EXPECT_EQ(s.cashier_port, 0);
    EXPECT_FALSE(s.printReceipt);
    EXPECT_EQ(s.receiptType, 0);
    EXPECT_EQ(s.display_port, 0);
    EXPECT_EQ(s.dec_len, 2);
    EXPECT_EQ(s.priceDisplay, 0);
    EXPECT_EQ(s.printCount, 1);
    EXPECT_TRUE(s.allowNegative);
    EXPECT_EQ(s.cashPrinter, 0);
    EXPECT_FALSE(s.soDisplay);
    EXPECT_EQ(s.soTop, 0);
    EXPECT_EQ(s.soLeft, 1024);
    EXPECT_EQ(s.soWidth, 1024);
    EXPECT_EQ(s.soHeight, 768);
    ASSERT_NE(s.path, nullptr);
    EXPECT_STREQ(s.path, "");

    // ... and keeps them through the data file.
    StoredBuffer b;
    store(b, s);
    Setting back;
    // `dec_len` and `soLeft` are changed before the fetch, so the 2 and 1024 read afterwards come
    // from the stored record and not from the constructor.
    back.dec_len = 0;
    back.soLeft = 0;
    fetch(back, b);
    EXPECT_EQ(back.dec_len, 2);
    EXPECT_EQ(back.soLeft, 1024);
    EXPECT_TRUE(back.allowNegative);
}

// Every record type, for the rules that hold for each of them.
template <class T> class EveryRecordTest : public testing::Test
{};
using AllRecordTypes = testing::Types<Config, ColWidth, SaleOrderCategory, SaleOrder, PackageItem, Package,
                                      ProductCategory, Unit, Discount, Product, CustomerCategory, Customer, SaleItem,
                                      Setting, Cash, Employee, ReceiptSetup, POSReceiptSetup, ExpenseCategory, Expense>;
// Runs each typed test below once for each of the twenty record types.
TYPED_TEST_SUITE(EveryRecordTest, AllRecordTypes);

// Calls f(field, member address) for each top-level field of record.
template <class T, class F> void forEachColumn(T& record, F f)
{
    // `columns` is a circular list through `next`; the do-while visits each top-level field once
    // and expects at least one.
    const dbFieldDescriptor* first = T::descriptor.columns;
    const dbFieldDescriptor* fd = first;
    do {
        // `appOffset` locates the member inside the structure, as opposed to `storedOffset` in the
        // data file.
        f(*fd, reinterpret_cast<char*>(&record) + fd->appOffset);
        fd = fd->next;
    } while (fd != first);
}

// Where a member of type kind lies in the structure: at the next multiple of its alignment.
int32_t appAlignment(const dbFieldDescriptor& fd)
{
    // Text and array members are aligned like pointers, and date structures like `dbDateTime`;
    // other members are aligned to their own size, so a 2-byte number goes to an even offset.
    switch (fd.type) {
    case dbStringType:
    case dbArrayType:
        return alignof(void*);
    case dbStructureType:
        return alignof(dbDateTime);
    default:
        return fd.appSize;
    }
}

// The comment below explains why the layout is checked this way.
TYPED_TEST(EveryRecordTest, EveryMemberIsDescribed)
{
    // Taken in structure order, the described members leave no gap that alignment does not explain, so a member
    // that no describe line names (and that the engine would silently not store) shows as a gap.
    std::vector<const dbFieldDescriptor*> members;
    const dbFieldDescriptor* fd = TypeParam::descriptor.columns;
    do {
        members.push_back(fd);
        fd = fd->next;
    } while (fd != TypeParam::descriptor.columns);
    // Describe order need not match structure order, so members are sorted by their offset in the
    // structure first.
    std::sort(members.begin(), members.end(),
              [](const dbFieldDescriptor* a, const dbFieldDescriptor* b) { return a->appOffset < b->appOffset; });
    const auto alignUp = [](int32_t offset, int32_t alignment) {
        // Rounds up to a multiple of the alignment: an end of 30 with alignment 8 gives (30 + 7) /
        // 8 * 8 = 32.
        return (offset + alignment - 1) / alignment * alignment;
    };
    int32_t end = 0;
    for (const dbFieldDescriptor* member : members) {
        SCOPED_TRACE(member->name);
        // Each member must start exactly where the previous one ended, rounded up to its own
        // alignment.
        EXPECT_EQ(member->appOffset, alignUp(end, appAlignment(*member)));
        end = member->appOffset + member->appSize;
    }
    // The structure must end right after its last described member, rounded up to the structure's
    // alignment, so an undescribed trailing member also shows.
    EXPECT_EQ(int32_t(sizeof(TypeParam)), alignUp(end, int32_t(alignof(TypeParam))));
}

// A freshly constructed record must have empty texts, unset dates, null references and empty
// arrays.
TYPED_TEST(EveryRecordTest, NewBufferHasUnsetDatesNullReferencesAndNothingElse)
{
    TypeParam record;
    forEachColumn(record, [](const dbFieldDescriptor& fd, char* member) {
        SCOPED_TRACE(fd.name);
        switch (fd.type) {
        case dbStringType:
            // An `ASSERT` here leaves only the lambda, so the remaining columns are still checked.
            ASSERT_NE(*reinterpret_cast<const char**>(member), nullptr);
            EXPECT_STREQ(*reinterpret_cast<const char**>(member), "");
            break;
        case dbStructureType:
            // -1 marks an unset date stamp.
            EXPECT_EQ(reinterpret_cast<dbDateTime*>(member)->stamp, -1);
            break;
        case dbReferenceType:
            // Object id 0 is a null reference.
            EXPECT_EQ(reinterpret_cast<dbAnyReference*>(member)->getOid(), 0u);
            break;
        case dbArrayType:
            EXPECT_EQ(reinterpret_cast<dbAnyArray*>(member)->length(), 0u);
            break;
        default:
            break; // numbers: Setting's defaults are checked on their own
        }
    });
}

// Out of line: inlined into a record without texts, the optimiser warns about a write it cannot prove dead.
[[gnu::noinline]] void setText(char* member, const char* value)
{
    std::memcpy(member, &value, sizeof value);
}

// Reads a pointer-sized member through `memcpy`, like `setText`, and is kept out of line for the
// same reason.
[[gnu::noinline]] const char* textOf(const char* member)
{
    const char* value;
    std::memcpy(&value, member, sizeof value);
    return value;
}

// Stores a record whose texts are all null, then checks that fetching turns each one into an empty
// string.
TYPED_TEST(EveryRecordTest, NullTextsComeBackEmptyNeverNull)
{
    TypeParam record;
    int texts = 0;
    // Counts the text fields so the check at the end covers every one of them.
    forEachColumn(record, [&](const dbFieldDescriptor& fd, char* member) {
        if (fd.type == dbStringType) {
            setText(member, nullptr);
            ++texts;
        }
    });
    StoredBuffer b;
    store(b, record);
    TypeParam back;
    // Clearing `back`'s texts before the fetch means that an empty string seen afterwards was set
    // by the fetch and not by the constructor.
    forEachColumn(back, [](const dbFieldDescriptor& fd, char* member) {
        if (fd.type == dbStringType)
            setText(member, nullptr);
    });
    fetch(back, b);
    int checked = 0;
    forEachColumn(back, [&](const dbFieldDescriptor& fd, char* member) {
        if (fd.type == dbStringType) {
            SCOPED_TRACE(fd.name);
            const char* text = textOf(member);
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, "");
            ++checked;
        }
    });
    // Equal counts show that every nulled text was checked; a type with no text fields gives 0 for
    // both.
    EXPECT_EQ(checked, texts);
}

} // namespace
