/*
 * Builds the in-memory fixture that the query-language tests compile and run against. The three
 * record types register their column descriptors. TestQueryHost stores each inserted record as a
 * zero-filled block of 64-bit words in the table's stored layout, and hands rows back by id.
 * QueryChain keeps its text pieces alive through shared strings and rebuilds a linked element list
 * each time the compiler asks for it. QueryData inserts two categories, three items and three
 * lines in a fixed order, so every id (counted from 1000) is known before the lines exist; it then
 * compiles conditions through the host and evaluates them on those rows.
 */
#include "query_fixture.h"

#include "engine/db_exception.h"
#include "engine/db_field_descriptor.h"

#include <cstring>

dbFieldDescriptor* QCategory::describeComponents()
{
    return &(DB_FIELD(QCategory, name), DB_FIELD(QCategory, code));
}
DB_REGISTER(QCategory);

dbFieldDescriptor* QLine::describeComponents()
{
    return &(DB_FIELD(QLine, product), DB_FIELD(QLine, qty), DB_FIELD(QLine, note));
}
DB_REGISTER(QLine);

dbFieldDescriptor* QItem::describeComponents()
{
    // id gets a hash index and transDate a tree index; the other fields are plain columns, and
    // code is stored through DB_RAW.
    return &(DB_KEY(QItem, id, dbFieldDescriptor::hashIndexed), DB_FIELD(QItem, name), DB_FIELD(QItem, price),
             DB_FIELD(QItem, cost), DB_FIELD(QItem, cancel), DB_FIELD(QItem, small), DB_FIELD(QItem, mid),
             DB_FIELD(QItem, big), DB_KEY(QItem, transDate, dbFieldDescriptor::treeIndexed), DB_FIELD(QItem, category),
             DB_FIELD(QItem, lines), DB_FIELD(QItem, bytes), DB_FIELD(QItem, nums), DB_FIELD(QItem, reals),
             DB_FIELD(QItem, tags), DB_FIELD(QItem, parent), DB_RAW(QItem, code, 0));
}
DB_REGISTER(QItem);

void TestQueryHost::handleError(int32_t code, const char* msg, int32_t arg)
{
    // Every report is recorded before anything else, so a test can read the message and position
    // even when this call throws.
    reports.push_back({code, msg != nullptr ? msg : "", arg});
    // Compile errors come in as queryError and return, which lets the compiler finish and report
    // failure. Every other code throws, as the database's own handler does for run-time errors.
    if (code != queryError)
        throw dbException(code, msg, arg);
}

uint8_t* TestQueryHost::getRow(oid_t id)
{
    auto it = m_rows.find(id);
    // An id that insert never returned is a fault in the test itself, so it stops here rather than
    // returning a dangling row.
    dbAssert(it != m_rows.end());
    return reinterpret_cast<uint8_t*>(it->second.get());
}

oid_t TestQueryHost::insert(dbTableDescriptor& table, const void* app)
{
    // measureRecord returns the whole stored size, the fixed part plus the variable data (texts,
    // arrays) that storeFields places after fixedSize.
    const size_t size = table.columns->measureRecord(app, table.fixedSize);
    // Rounds the size up to whole 8-byte words: 45 bytes gives 6 words, or 48 bytes. The trailing
    // () zero-fills the block, and the uint64_t element type keeps the row 8-byte aligned.
    std::unique_ptr<uint64_t[]> row(new uint64_t[(size + 7) / 8]());
    table.columns->storeFields(row.get(), app, table.fixedSize);
    // The record header is written over the start of the row after the fields are stored. It
    // carries only the size; the other two members are 0.
    dbRecord header{static_cast<uint32_t>(size), 0, 0};
    std::memcpy(row.get(), &header, sizeof header);
    // One counter serves every table, so ids are unique across tables and follow the global order
    // of inserts, not a per-table order.
    const oid_t id = m_nextId++;
    m_rows[id] = std::move(row);
    // The per-table list keeps insertion order; firstRow and lastRow read its two ends.
    m_tables[&table].push_back(id);
    return id;
}

oid_t TestQueryHost::firstRow(const dbTableDescriptor& table) const
{
    auto it = m_tables.find(&table);
    // A table that never had an insert has no entry and yields 0. A table with an entry always
    // holds at least one id, so front() has an element.
    return it == m_tables.end() ? 0 : it->second.front();
}

oid_t TestQueryHost::lastRow(const dbTableDescriptor& table) const
{
    auto it = m_tables.find(&table);
    return it == m_tables.end() ? 0 : it->second.back();
}

QueryChain& QueryChain::text(const std::string& piece)
{
    // The shared string keeps c_str() valid for as long as any copy of the chain exists, because
    // copies share the same text.
    auto text = std::make_shared<const std::string>(piece);
    m_items.push_back({dbQueryElement::qText, text->c_str(), nullptr, text});
    return *this;
}

QueryChain& QueryChain::param(dbQueryElement::Kind kind, const void* address, dbTableDescriptor* table)
{
    // Only the address is kept. The compiled query reads the value through it each time the
    // condition runs, not when the chain is built.
    m_items.push_back({kind, address, table, nullptr});
    return *this;
}

const dbQueryElement* QueryChain::first() const
{
    // Rebuilt on every call, so element pointers handed out earlier are no longer valid.
    m_elements.clear();
    for (const Item& item : m_items)
        m_elements.push_back({nullptr, item.value, item.kind, item.table});
    // The next links are set only after every push_back. A reallocation during filling would have
    // moved elements and left earlier links pointing at freed storage.
    for (size_t i = 0; i + 1 < m_elements.size(); ++i)
        m_elements[i].next = &m_elements[i + 1];
    // An empty chain gives nullptr, not an element.
    return m_elements.empty() ? nullptr : &m_elements.front();
}

QueryData::QueryData()
{
    // The categories take the first ids: food is 1000 and drink is 1001.
    QCategory cat{"Food", 1};
    food = host.insert(QCategory::descriptor, &cat);
    cat = {"Drink", 2};
    drink = host.insert(QCategory::descriptor, &cat);

    // Ids are given in insertion order from 1000: the lines come after the items, so their ids are known here.
    const oid_t firstItem = 1002;
    // The items take 1002 to 1004 and the lines follow at 1005 to 1007. This lets A carry
    // references to lines that are inserted later.
    line1 = 1005;
    line2 = 1006;
    line3 = 1007;

    QItem item; // A: an ordinary item with two lines
    item.id = 1;
    item.name = "apple";
    item.price = 10;
    item.cost = 7.5;
    item.small = -3;
    item.mid = 300;
    item.big = 5000000000;
    item.transDate = RecordDateTime(2016, 1, 2, 10, 20, 30);
    item.category = food;
    item.lines.append(line1);
    item.lines.append(line2);
    const int1 bytes[] = {1, 2, 3};
    item.bytes.assign(bytes, 3);
    const int4 nums[] = {5, -7, 100000};
    item.nums.assign(nums, 3);
    const real8 reals[] = {0.5, 2.25};
    item.reals.assign(reals, 2);
    const char* tags[] = {"red", "fresh"};
    item.tags.assign(tags, 2);
    // Copies the three characters and their terminator, which fill code[4] exactly.
    std::memcpy(item.code, "AB1", 4);
    a = host.insert(QItem::descriptor, &item);

    QItem second; // B: cancelled, no lines, a quote in its name, A as parent
    second.id = 2;
    second.name = "it's";
    second.price = 20;
    second.cost = 25;
    second.cancel = true;
    second.category = drink;
    // B points at A, so paths such as parent.name and parent.category.name resolve for B only.
    second.parent = a;
    second.transDate = RecordDateTime(2016, 3, 4, 0, 0, 0);
    std::memcpy(second.code, "AB2", 4);
    b = host.insert(QItem::descriptor, &second);

    QItem third; // C: wildcards in its name, no category, one line without a product
    third.id = 3;
    third.name = "Ba%na_na";
    third.price = 0.1f;
    third.cost = -1;
    // C's only line is line3, whose product is the null reference, so a path through that product
    // fails at run time.
    third.lines.append(line3);
    std::memcpy(third.code, "AA9", 4);
    c = host.insert(QItem::descriptor, &third);

    // Checks that the fixed id arithmetic above matches what insert actually handed out.
    dbAssert(a == firstItem);
    QLine l1{a, 2, "x"};
    QLine l2{b, 5, "yy"};
    // Product 0 is the null reference, and the note is the empty text.
    QLine l3{0, 1, ""};
    dbAssert(host.insert(QLine::descriptor, &l1) == line1);
    dbAssert(host.insert(QLine::descriptor, &l2) == line2);
    dbAssert(host.insert(QLine::descriptor, &l3) == line3);
}

bool QueryData::compile(dbCompiledQuery& query, const QueryChain& chain, dbTableDescriptor& table)
{
    dbQueryCompiler compiler;
    // The compiler reports any error through host, so the message and position land in
    // host.reports when this returns false.
    return compiler.compile(&table, query, chain.first(), host);
}

bool QueryData::holds(const dbCompiledQuery& query, oid_t id, dbTableDescriptor& table)
{
    // The table's first and last row ids are passed along so that conditions using first, last and
    // current have rows to compare against.
    return dbCheckCondition(host, query.tree, id, host.firstRow(table), host.lastRow(table));
}
