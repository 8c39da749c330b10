/*
 * Builds query conditions as singly linked chains of elements drawn from one shared pool. Texts
 * are copied into a keep owned by the chain's owner, int4 and reference variables are bound by
 * address, and temporaries are copied so they outlive the call. dbQuery and dbQueryExpression both
 * grow their chain through a tail pointer and an operand flag, so a text that follows condition
 * text becomes a text parameter. Adding an expression copies its elements into the query between
 * parentheses, keeping again any value the expression owned. Reset or destruction returns a whole
 * chain to the pool in one step.
 */
#include "engine/db_query.h"

#include <cstring>

const char* dbQueryKeep::text(const char* s)
{
    if (s == nullptr)
        s = ""; // a null text is an empty one
    const size_t n = std::strlen(s) + 1;
    return static_cast<const char*>(value(s, n));
}

const void* dbQueryKeep::value(const void* bytes, size_t size)
{
    // 8-byte aligned storage: the interpreter reads kept values as their type
    auto block = std::unique_ptr<char[]>(new char[(size + 7) / 8 * 8]());
    // The block is rounded up to a multiple of 8 and zero-filled, e.g. size 5 gives (5+7)/8*8 = 8
    // bytes with the last 3 zero, so reading 8 bytes from any kept block stays inside it.
    std::memcpy(block.get(), bytes, size);
    m_blocks.push_back(std::move(block));
    // The returned address stays valid as the vector grows, because only the unique_ptr moves, not
    // the block it points at.
    return m_blocks.back().get();
}

bool dbQueryKeep::owns(const void* p) const
{
    // Only a block's start address counts, and the search is linear in the number of kept blocks.
    for (const auto& block : m_blocks)
        if (block.get() == p)
            return true;
    return false;
}

dbQueryElementAllocator& dbQueryElementAllocator::instance()
{
    // Created once on first use, and never deleted.
    static dbQueryElementAllocator* allocator = new dbQueryElementAllocator;
    return *allocator;
}

dbQueryElement* dbQueryElementAllocator::allocate()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Pops the head of the free list under the lock; a fresh element is made outside the lock.
        if (dbQueryElement* e = m_free) {
            m_free = e->next;
            return e;
        }
    }
    return new dbQueryElement;
}

void dbQueryElementAllocator::release(dbQueryElement* first, dbQueryElement* last)
{
    if (first == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Splices the whole chain onto the front of the free list, so last must really end the chain
    // that starts at first.
    last->next = m_free;
    m_free = first;
}

namespace {

dbQueryElement* lastOf(dbQueryElement* first)
{
    // An empty chain gives nullptr, which release ignores.
    while (first != nullptr && first->next != nullptr)
        first = first->next;
    return first;
}

bool isText(dbQueryElement::Kind kind)
{
    return kind == dbQueryElement::qText || kind == dbQueryElement::qVarString;
}

// How an element joins the chain of a query or an expression: texts (kinds 0 and 8) are copied into `keep`,
// other values are bound by address; the operand flag is set exactly when the element is condition text.
void appendElement(dbQueryElement**& tail, bool& operand, dbQueryKeep& keep, dbQueryElement::Kind kind,
                   const void* value, dbTableDescriptor* table)
{
    dbQueryElement* e = dbQueryElementAllocator::instance().allocate();
    e->next = nullptr;
    e->kind = kind;
    e->value = isText(kind) ? keep.text(static_cast<const char*>(value)) : value;
    e->table = table;
    *tail = e;
    tail = &e->next;
    operand = kind == dbQueryElement::qText;
}

} // namespace

// dbQueryExpression

dbQueryExpression::dbQueryExpression(const dbComponent& component)
{
    *this, component;
}

// An empty source's tail points at its own m_first, so this object must point at its own head
// instead; a non-empty chain's tail lies inside an element and stays valid.
dbQueryExpression::dbQueryExpression(dbQueryExpression&& other) noexcept
    : m_first(other.m_first), m_tail(other.m_first != nullptr ? other.m_tail : &m_first), m_operand(other.m_operand),
      m_keep(std::move(other.m_keep))
{
    // Leaves the source empty, so its destructor gives nothing back.
    other.m_first = nullptr;
    other.m_tail = &other.m_first;
}

dbQueryExpression::~dbQueryExpression()
{
    dbQueryElementAllocator::instance().release(m_first, lastOf(m_first));
}

void dbQueryExpression::append(dbQueryElement::Kind kind, const void* value, dbTableDescriptor* table)
{
    appendElement(m_tail, m_operand, m_keep, kind, value, table);
}

dbQueryExpression &dbQueryExpression::operator,(const char*text)
{
    // After "x = " the flag is set, so "abc" becomes a text parameter; that element clears the
    // flag, and the next text is condition text again.
    append(m_operand ? dbQueryElement::qVarString : dbQueryElement::qText, text);
    return *this;
}

dbQueryExpression &dbQueryExpression::operator,(int4 const&value)
{
    append(dbQueryElement::qVarInt4, &value);
    return *this;
}

dbQueryExpression &dbQueryExpression::operator,(int4&&value)
{
    // The temporary dies at the end of the statement, so the element points at a kept copy.
    append(dbQueryElement::qVarInt4, m_keep.value(&value, sizeof value));
    return *this;
}

dbQueryExpression &dbQueryExpression::operator,(const dbComponent&component)
{
    append(dbQueryElement::qText, component.structure);
    if (component.field != nullptr) {
        append(dbQueryElement::qText, ".");
        append(dbQueryElement::qText, component.field);
    }
    // The texts just appended set the flag; clearing it makes the following text condition text
    // rather than a parameter.
    m_operand = false;
    return *this;
}

// dbQuery

dbQuery::dbQuery() = default;

dbQuery::dbQuery(const char* text)
{
    append(dbQueryElement::qText, text);
}

dbQuery::~dbQuery()
{
    reset();
}

dbQuery& dbQuery::reset()
{
    // The elements go back before the keep is cleared, because they point into its blocks.
    dbQueryElementAllocator::instance().release(m_elements, lastOf(m_elements));
    m_elements = nullptr;
    m_tail = &m_elements;
    m_operand = false;
    inUse = false;
    m_keep.clear();
    destroy();
    return *this;
}

dbQuery& dbQuery::append(dbQueryElement::Kind kind, const void* value, dbTableDescriptor* table)
{
    appendElement(m_tail, m_operand, m_keep, kind, value, table);
    // a changed chain is compiled again by the next select
    destroy();
    return *this;
}

dbQuery& dbQuery::append(const char* text)
{
    return append(dbQueryElement::qText, text);
}

dbQuery& dbQuery::operator=(const char* text)
{
    reset();
    return append(dbQueryElement::qText, text);
}

dbQuery& dbQuery::operator=(const dbQueryExpression& expr)
{
    reset();
    return add(expr);
}

dbQuery &dbQuery::operator,(const char*text)
{
    return append(m_operand ? dbQueryElement::qVarString : dbQueryElement::qText, text);
}

dbQuery &dbQuery::operator,(int4 const&value)
{
    return add(value);
}

dbQuery &dbQuery::operator,(int4&&value)
{
    return add(std::move(value));
}

dbQuery &dbQuery::operator,(const dbQueryExpression&expr)
{
    return add(expr);
}

dbQuery& dbQuery::add(int4 const& value)
{
    return append(dbQueryElement::qVarInt4, &value);
}

dbQuery& dbQuery::add(int4&& value)
{
    return append(dbQueryElement::qVarInt4, m_keep.value(&value, sizeof value));
}

dbQuery& dbQuery::add(const dbQueryExpression& expr)
{
    append(dbQueryElement::qText, "(");
    // The expression's elements are copied: its texts into this query, its bound addresses as they are (a value
    // the expression kept is kept again here, since the expression dies first).
    for (const dbQueryElement* e = expr.m_first; e != nullptr; e = e->next) {
        // A value the expression kept would dangle once the expression is destroyed.
        const void* value = e->value;
        if (!isText(e->kind) && expr.m_keep.owns(value))
            value = m_keep.value(value, sizeof(int8)); // kept blocks hold at least 8 bytes
        append(e->kind, value, e->table);
    }
    append(dbQueryElement::qText, ")");
    // The ")" set the flag; clearing it makes the next text condition text.
    m_operand = false;
    return *this;
}
