#pragma once

#include "engine/db_field_descriptor.h"
#include "engine/db_reference.h"
#include "engine/db_types.h"
#include "engine/query/expr_node.h"
#include "engine/query/query_element.h"

#include <memory>
#include <mutex>
#include <vector>

class dbTableDescriptor;

// The texts and fixed values a chain of query elements points at. Texts are always copied, so that a condition
// never reads a buffer its caller has since freed; a variable bound by address is kept only as its address.
class dbQueryKeep
{
public:
    const char* text(const char* s);
    const void* value(const void* bytes, size_t size);
    // Whether p is one of the copies made here.
    bool owns(const void* p) const;
    void clear() { m_blocks.clear(); }

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
};

// A field of a record, or a component of a structure field, named for a query expression: the field name and an
// optional component name ("transDate", "stamp"). Holds the pointers only.
struct dbComponent
{
    const char* structure;
    const char* field;

    explicit dbComponent(const char* structure, const char* field = nullptr) : structure(structure), field(field) {}
};

// A piece of a condition built on the stack and then added to a query, which puts it in parentheses. Owns its
// elements and the copies of its texts. Used on one thread.
class dbQueryExpression
{
public:
    dbQueryExpression() = default;
    // The component's field name, then "." and the component name when one is given.
    explicit dbQueryExpression(const dbComponent& component);
    dbQueryExpression(dbQueryExpression&& other) noexcept;
    dbQueryExpression& operator=(dbQueryExpression&&) = delete;
    dbQueryExpression(const dbQueryExpression&) = delete;
    ~dbQueryExpression();

    // A text parameter after a text, else more condition text.
    dbQueryExpression& operator,(const char* text);
    // An int4 variable bound by address: its value when the query runs counts. REQUIRES: the variable outlives
    // every select with the query. A temporary is kept by value instead.
    dbQueryExpression& operator,(int4 const& value);
    dbQueryExpression& operator,(int4&& value);
    dbQueryExpression& operator,(const dbComponent& component);

    const dbQueryElement* elements() const { return m_first; }

private:
    friend class dbQuery;
    void append(dbQueryElement::Kind kind, const void* value, dbTableDescriptor* table = nullptr);

    dbQueryElement* m_first = nullptr;
    dbQueryElement** m_tail = &m_first;
    bool m_operand = false;
    dbQueryKeep m_keep;
};

// A condition with its bound parameters, compiled on the first select and kept compiled while it is selected
// through cursors of the same table. Built from pieces in order: condition texts, and parameters that follow a
// text (a text after a text is a text parameter). Every text is copied into the query; int4 and reference
// variables are bound by address (their value when the query runs counts), so they must outlive the selects,
// except temporaries, which are kept by value. Owned by its builder; one thread at a time builds or selects
// with it (the mutex serialises the check and the compilation of a select).
class dbQuery : public dbCompiledQuery
{
public:
    dbQuery();
    dbQuery(const char* text); // implicit: a condition text is a query
    ~dbQuery();
    dbQuery(const dbQuery&) = delete;
    dbQuery& operator=(const dbQuery&) = delete;

    // Gives back every element and drops the compiled form: an empty, uncompiled query.
    dbQuery& reset();

    // Starts over with one condition text.
    dbQuery& operator=(const char* text);
    // Starts over with the expression in parentheses.
    dbQuery& operator=(const dbQueryExpression& expr);

    // A text parameter after a text, else more condition text.
    dbQuery& operator,(const char* text);
    dbQuery& operator,(int4 const& value);
    dbQuery& operator,(int4&& value);
    dbQuery& operator,(const dbQueryExpression& expr);

    // An int4 variable bound by address. A temporary is kept by value.
    dbQuery& add(int4 const& value);
    dbQuery& add(int4&& value);
    // A reference variable of table T's records, bound by address. A temporary is kept by value.
    template <class T> dbQuery& add(const dbReference<T>& ref)
    {
        return append(dbQueryElement::qVarReference, &ref, dbTableOf<T>());
    }
    template <class T> dbQuery& add(dbReference<T>&& ref)
    {
        return append(dbQueryElement::qVarReference, m_keep.value(&ref, sizeof ref), dbTableOf<T>());
    }
    // The expression in parentheses; the next text is condition text again.
    dbQuery& add(const dbQueryExpression& expr);

    // More condition text, whatever came before.
    dbQuery& append(const char* text);
    // An element of that kind: texts (kinds 0 and 8) are copied, other values are bound by address. table is
    // the referenced table of kinds 10 to 12. The operand flag is set exactly when the element is text.
    dbQuery& append(dbQueryElement::Kind kind, const void* value, dbTableDescriptor* table = nullptr);

    const dbQueryElement* getElements() const { return m_elements; }

    std::mutex mutex;   // held while a select checks and compiles the query
    bool inUse = false; // a select is checking or compiling it

private:
    dbQueryElement* m_elements = nullptr;
    dbQueryElement** m_tail = &m_elements;
    bool m_operand = false;
    dbQueryKeep m_keep;
};

// The process-wide pool of query elements: a free list under a mutex. Never destroyed, so that queries of static
// duration can give their elements back at exit.
class dbQueryElementAllocator
{
public:
    static dbQueryElementAllocator& instance();

    dbQueryElement* allocate();
    // Gives back the chain from first to last (linked by next) in one step.
    void release(dbQueryElement* first, dbQueryElement* last);

private:
    std::mutex m_mutex;
    dbQueryElement* m_free = nullptr;
};
