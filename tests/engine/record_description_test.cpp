#include "engine/db_array.h"
#include "engine/db_datetime.h"
#include "engine/db_field_descriptor.h"
#include "engine/db_reference.h"
#include "engine/db_table_descriptor.h"
#include "engine/symbol_table.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// A table that references point into.
struct Target
{
    int4 code;

    static dbFieldDescriptor* describeComponents() { return &(DB_FIELD(Target, code)); }
    static dbTableDescriptor descriptor;
};
DB_REGISTER(Target);

// Shaped like the sale record: its members declared in another order than they are described.
struct SaleOrderShape
{
    int4 id;
    RecordDateTime transDate;
    dbReference<Target> customer;
    dbArray<dbReference<Target>> saleItems;
    dbReference<Target> category;
    dbReference<Target> employee;
    const char* remark;
    int1 discount;
    real4 receive;
    bool cancel;

    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_KEY(SaleOrderShape, id, dbFieldDescriptor::hashIndexed),
                 DB_KEY(SaleOrderShape, transDate, dbFieldDescriptor::treeIndexed), DB_FIELD(SaleOrderShape, customer),
                 DB_FIELD(SaleOrderShape, saleItems), DB_FIELD(SaleOrderShape, remark),
                 DB_FIELD(SaleOrderShape, category), DB_FIELD(SaleOrderShape, employee),
                 DB_FIELD(SaleOrderShape, discount), DB_FIELD(SaleOrderShape, receive),
                 DB_FIELD(SaleOrderShape, cancel));
    }
    static dbTableDescriptor descriptor;
};
DB_REGISTER(SaleOrderShape);

const dbFieldDescriptor* fieldByPath(const dbTableDescriptor& table, const std::string& path)
{
    for (const dbFieldDescriptor* fd = table.firstField; fd != nullptr; fd = fd->nextInTable) {
        if (fd->pathName == path)
            return fd;
    }
    return nullptr;
}

struct OffsetCase
{
    const char* path;
    int32_t type;
    int32_t storedOffset;
};

TEST(RecordDescriptionTest, SaleOrderIsLaidOutInDescribeOrder)
{
    const OffsetCase kCases[] = {
        {"id", dbInt4Type, 12},
        {"transDate", dbStructureType, 16},
        {"transDate.stamp", dbInt4Type, 16},
        {"customer", dbReferenceType, 20},
        {"saleItems", dbArrayType, 24},
        {"saleItems[]", dbReferenceType, 0},
        {"remark", dbStringType, 32},
        {"category", dbReferenceType, 40},
        {"employee", dbReferenceType, 44},
        {"discount", dbInt1Type, 48},
        {"receive", dbReal4Type, 52},
        {"cancel", dbBoolType, 56},
    };
    const dbTableDescriptor& table = SaleOrderShape::descriptor;
    for (const OffsetCase& c : kCases) {
        SCOPED_TRACE(c.path);
        const dbFieldDescriptor* fd = fieldByPath(table, c.path);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->type, c.type);
        EXPECT_EQ(fd->appType, c.type);
        EXPECT_EQ(fd->storedOffset, c.storedOffset);
    }
    EXPECT_EQ(table.fixedSize, 57);
    EXPECT_EQ(table.nColumns, 10);
    EXPECT_EQ(table.nFields, 12);
    EXPECT_STREQ(table.name, "SaleOrderShape");
    EXPECT_EQ(fieldByPath(table, "saleItems[]")->referencedTable, &Target::descriptor);
}

TEST(RecordDescriptionTest, ColumnsAndComponentsAreFoundByInternedName)
{
    const dbTableDescriptor& table = SaleOrderShape::descriptor;
    dbFieldDescriptor* transDate = table.findColumn(dbSymbolTable::intern("transDate"));
    ASSERT_NE(transDate, nullptr);
    EXPECT_EQ(table.findColumn(dbSymbolTable::intern("stamp")), nullptr);
    dbFieldDescriptor* year = transDate->findComponent(dbSymbolTable::intern("year"));
    ASSERT_NE(year, nullptr);
    EXPECT_TRUE(year->isMethod());
    EXPECT_EQ(year->type, dbMethodType + dbInt4Type);
    EXPECT_EQ(year->storedOffset, 16);
    EXPECT_EQ(transDate->findComponent(dbSymbolTable::intern("stamp"))->indexFlags,
              uint32_t(dbFieldDescriptor::treeIndexed));
}

} // namespace
