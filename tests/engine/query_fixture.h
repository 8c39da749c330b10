#pragma once

// Records, stored rows and a query host for the tests of the query language: three small tables stored in memory
// in the engine's stored layout, with every field kind that conditions can reach.

#include "engine/db_array.h"
#include "engine/db_datetime.h"
#include "engine/db_reference.h"
#include "engine/db_table_descriptor.h"
#include "engine/query/compiler.h"
#include "engine/query/interpreter.h"
#include "engine/query/query_host.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct QItem;

struct QCategory
{
    const char* name;
    int4 code;

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

struct QLine
{
    dbReference<QItem> product;
    int4 qty;
    const char* note;

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

struct QItem
{
    int4 id = 0;
    const char* name = "";
    real4 price = 0;
    real8 cost = 0;
    bool cancel = false;
    int1 small = 0;
    int2 mid = 0;
    int8 big = 0;
    RecordDateTime transDate;
    dbReference<QCategory> category;
    dbArray<dbReference<QLine>> lines;
    dbArray<int1> bytes;
    dbArray<int4> nums;
    dbArray<real8> reals;
    dbArray<const char*> tags;
    dbReference<QItem> parent;
    char code[4] = {};

    static dbFieldDescriptor* describeComponents();
    static dbTableDescriptor descriptor;
};

// Stored rows by id, and the handler's reports. The handler records each report; for code 1 it returns, for the
// run-time codes it throws dbException like the database's handler.
class TestQueryHost : public dbQueryHost
{
public:
    struct Report
    {
        int32_t code;
        std::string msg;
        int32_t arg;
    };

    void handleError(int32_t code, const char* msg, int32_t arg) override;
    uint8_t* getRow(oid_t id) override;

    // Stores the application record app of table as a new row; returns its id.
    oid_t insert(dbTableDescriptor& table, const void* app);
    oid_t firstRow(const dbTableDescriptor& table) const;
    oid_t lastRow(const dbTableDescriptor& table) const;

    std::vector<Report> reports;

private:
    std::map<oid_t, std::unique_ptr<uint64_t[]>> m_rows;
    std::map<const dbTableDescriptor*, std::vector<oid_t>> m_tables;
    oid_t m_nextId = 1000;
};

// A query's chain of elements: text pieces and parameters bound by address. Copies share the texts.
class QueryChain
{
public:
    QueryChain() = default;
    explicit QueryChain(const std::string& text) { this->text(text); }
    QueryChain& text(const std::string& piece);
    QueryChain& param(dbQueryElement::Kind kind, const void* address, dbTableDescriptor* table = nullptr);
    // The first element of the chain, valid until the next call or the chain's end.
    const dbQueryElement* first() const;

private:
    struct Item
    {
        dbQueryElement::Kind kind;
        const void* value;
        dbTableDescriptor* table;
        std::shared_ptr<const std::string> text;
    };
    std::vector<Item> m_items;
    mutable std::vector<dbQueryElement> m_elements;
};

// The items A, B and C with their categories and lines; see query_fixture.cpp for the values.
struct QueryData
{
    TestQueryHost host;
    oid_t food = 0, drink = 0;
    oid_t a = 0, b = 0, c = 0;
    oid_t line1 = 0, line2 = 0, line3 = 0;

    QueryData();
    // Compiles chain for QItem; false when the compiler reported an error (in host.reports).
    bool compile(dbCompiledQuery& query, const QueryChain& chain, dbTableDescriptor& table = QItem::descriptor);
    // Whether the compiled query holds for the record id of table.
    bool holds(const dbCompiledQuery& query, oid_t id, dbTableDescriptor& table = QItem::descriptor);
};
