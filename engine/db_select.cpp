// The execution of a select: how a cursor's selection is filled from a compiled query. In order of preference:
// positioning on one record ("current = %ref"), a traversal along references (START FROM / FOLLOW BY), an index
// search on the leftmost condition of an and-chain or on each branch of an or-chain (a hash index for equality,
// a T-tree for ranges and text prefixes), an ordered walk of the T-tree of the one ORDER BY key, and a sequential
// scan. The result is then ordered when the query asks for an order that the chosen way did not deliver.
//
// Index and scan agree: an index serves a condition only when it finds exactly the records the scan would, in
// the scan's own comparisons (integer and real keys are compared widened, never truncated to the field).

#include "engine/db_any_cursor.h"
#include "engine/db_array.h"
#include "engine/db_cursor_services.h"
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_hash_index.h"
#include "engine/db_index_search.h"
#include "engine/db_query.h"
#include "engine/db_table_descriptor.h"
#include "engine/db_tree_index.h"
#include "engine/query/compiler.h"
#include "engine/query/interpreter.h"
#include "engine/query/query_host.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

template <class T> T readAt(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

dbQueryCompiler& threadCompiler()
{
    thread_local dbQueryCompiler compiler;
    return compiler;
}

bool isIntegerKind(int32_t type)
{
    return type == dbInt1Type || type == dbInt2Type || type == dbInt4Type || type == dbInt8Type;
}

bool isRealKind(int32_t type)
{
    return type == dbReal4Type || type == dbReal8Type;
}

// A search key in the form the index reads: integers as int8 and reals as real8 (wide keys), a reference as its
// id, a text or raw bytes by pointer.
struct dbSearchKey
{
    int64_t i = 0;
    double f = 0;
    oid_t oid = 0;
    const void* ptr = nullptr;

    const void* address(int32_t type) const
    {
        if (isIntegerKind(type))
            return &i;
        if (isRealKind(type))
            return &f;
        if (type == dbReferenceType)
            return &oid;
        return ptr;
    }
};

} // namespace

// One select: the cursor's selection filled from the query. Lives for the duration of dbDatabase::select.
class dbQueryExecution : private dbIndexSink
{
public:
    dbQueryExecution(dbDatabase& db, dbAnyCursor& cursor, dbQuery& query)
        : m_db(db), m_host(db), m_cursor(cursor), m_query(query)
    {}

    void run();
    // The records of the traversal of START FROM / FOLLOW BY.
    void traverse();

private:
    // dbIndexSink: what the indexes hand their records to
    bool add(oid_t id) override { return m_cursor.add(id); }
    bool holds(const dbExprNode* condition, oid_t id) override
    {
        return dbCheckCondition(m_host, condition, id, m_rows.firstRow, m_rows.lastRow, m_cursor.getParamBase());
    }

    bool belowLimit() const { return m_cursor.selection.nRows < m_cursor.getSelectionLimit(); }
    bool positionOnReference();
    bool applyIndex(const dbExprNode* expr, const dbExprNode* andNode, const dbFieldDescriptor*& used);
    bool keySearch(const dbExprNode* expr, const dbFieldDescriptor* fd, const dbExprNode* andNode);
    bool likeSearch(const dbExprNode* expr, const dbFieldDescriptor* fd, const dbExprNode* andNode, dbIndexSearch& sc);
    bool makeKey(const dbExprNode* node, const dbFieldDescriptor* fd, dbSearchKey& key) const;
    const uint8_t* parameter(const dbExprNode* node) const;
    bool search(const dbFieldDescriptor* fd, dbIndexSearch& sc, bool hashAllowed);
    void orderIndexResult(const dbFieldDescriptor* fd, bool partial);
    bool walkOrderedTree(bool sortAfter);
    void sequentialScan();
    void sort();
    void pushFollowed(std::vector<oid_t>& stack, oid_t id);

    dbDatabase& m_db;
    dbDatabaseQueryHost m_host;
    dbAnyCursor& m_cursor;
    dbQuery& m_query;
    dbTableRows m_rows{};
};

void dbQueryExecution::run()
{
    dbBeginTransaction(m_db, m_cursor.isForUpdate());
    m_rows = dbGetTableRows(m_db, *m_cursor.getTable());
    const dbExprNode* tree = m_query.tree;
    if (m_query.startFrom != dbCompiledQuery::startFromNone) {
        dbLinkCursor(m_db, m_cursor);
        traverse();
        return;
    }
    if (tree->cop == dbvmVoid && m_query.order == nullptr) {
        m_cursor.linkAllRows(m_rows.firstRow, m_rows.lastRow, m_rows.nRows);
        return;
    }
    if (positionOnReference())
        return;
    dbLinkCursor(m_db, m_cursor);
    const dbFieldDescriptor* fd = nullptr;
    bool orServed = false;
    if (tree->cop == dbvmAndBool) {
        if (applyIndex(tree->operand[0], tree, fd)) {
            orderIndexResult(fd, false);
            return;
        }
    } else {
        const dbExprNode* cond = tree;
        if (cond->cop == dbvmOrBool)
            m_cursor.startDuplicateCheck();
        while (cond->cop == dbvmOrBool && belowLimit() && applyIndex(cond->operand[0], nullptr, fd)) {
            cond = cond->operand[1];
            orServed = true;
        }
        if (belowLimit() && applyIndex(cond, nullptr, fd)) {
            orderIndexResult(fd, cond != tree);
            return;
        }
    }
    // Branches of an or-chain that an index served stay selected; duplicate checking keeps the rest from adding
    // them again, and the whole condition decides the records still to come.
    if (walkOrderedTree(orServed))
        return;
    sequentialScan();
    if (m_query.order != nullptr)
        sort();
}

// "current = %ref": the cursor stands on exactly that record, as setCurrent places it.
bool dbQueryExecution::positionOnReference()
{
    const dbExprNode* tree = m_query.tree;
    if (tree->cop != dbvmEqReference)
        return false;
    const dbExprNode* a = tree->operand[0];
    const dbExprNode* b = tree->operand[1];
    if (a->cop == dbvmLoadVarReference && b->cop == dbvmCurrent)
        std::swap(a, b);
    if (a->cop != dbvmCurrent || b->cop != dbvmLoadVarReference)
        return false;
    // A null reference throws as setCurrent does (code 0), and so does an id that is no row of the table.
    m_cursor.setCurrent(dbAnyReference(readAt<oid_t>(parameter(b))));
    return true;
}

const uint8_t* dbQueryExecution::parameter(const dbExprNode* node) const
{
    const void* base = m_cursor.getParamBase();
    if (base == nullptr)
        return static_cast<const uint8_t*>(node->var);
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(base) + reinterpret_cast<uintptr_t>(node->var));
}

// Tries an index on expr, the left operand of andNode when one is given (its right operand then filters).
bool dbQueryExecution::applyIndex(const dbExprNode* expr, const dbExprNode* andNode, const dbFieldDescriptor*& used)
{
    while (expr->cop == dbvmExists)
        expr = expr->operand[0];
    if (dbOperandCount(expr->cop) < 2)
        return false;
    const dbExprNode* load = expr->operand[0];
    // Fields reached through references are scanned: no record type declares inverse references or indexes a
    // reference field for them.
    if (!dbIsRecordFieldLoad(load->cop) || dbIsMethodLoad(load->cop))
        return false;
    const dbFieldDescriptor* fd = load->ref.field;
    if (fd == nullptr || fd->ownerTable != m_cursor.getTable() || (fd->hashIndex == 0 && fd->treeIndex == 0))
        return false;
    if (!keySearch(expr, fd, andNode))
        return false;
    used = fd;
    return true;
}

bool dbQueryExecution::makeKey(const dbExprNode* node, const dbFieldDescriptor* fd, dbSearchKey& key) const
{
    const int32_t type = fd->type;
    switch (node->cop) {
    case dbvmLoadIntConstant:
        key.i = node->ivalue;
        return isIntegerKind(type);
    case dbvmLoadRealConstant:
        key.f = node->fvalue;
        return isRealKind(type);
    case dbvmLoadStringConstant:
        key.ptr = node->svalue.str;
        return type == dbStringType;
    case dbvmLoadVarInt1:
        key.i = readAt<int8_t>(parameter(node));
        return isIntegerKind(type);
    case dbvmLoadVarInt2:
        key.i = readAt<int16_t>(parameter(node));
        return isIntegerKind(type);
    case dbvmLoadVarInt4:
        key.i = readAt<int32_t>(parameter(node));
        return isIntegerKind(type);
    case dbvmLoadVarInt8:
        key.i = readAt<int64_t>(parameter(node));
        return isIntegerKind(type);
    case dbvmLoadVarReal4:
        key.f = readAt<float>(parameter(node));
        return isRealKind(type);
    case dbvmLoadVarReal8:
        key.f = readAt<double>(parameter(node));
        return isRealKind(type);
    case dbvmLoadVarString:
        key.ptr = parameter(node);
        return type == dbStringType;
    case dbvmLoadVarStringPtr:
        key.ptr = readAt<const char*>(parameter(node));
        return type == dbStringType && key.ptr != nullptr;
    case dbvmLoadVarReference:
        key.oid = readAt<oid_t>(parameter(node));
        return type == dbReferenceType;
    case dbvmLoadVarRawBinary:
        key.ptr = parameter(node);
        return type == dbRawBinaryType;
    default: // booleans never meet an index; expressions, fields and arrays are no keys
        return false;
    }
}

// Runs the search: the hash index for an equality when the field has one and hashAllowed, else the T-tree.
// False when the field has no index that serves it.
bool dbQueryExecution::search(const dbFieldDescriptor* fd, dbIndexSearch& sc, bool hashAllowed)
{
    if (hashAllowed && fd->hashIndex != 0) {
        dbHashIndex::find(&m_db, fd->hashIndex, sc);
        return true;
    }
    if (fd->treeIndex == 0)
        return false;
    dbTreeIndex::find(&m_db, fd->treeIndex, sc);
    return true;
}

bool dbQueryExecution::keySearch(const dbExprNode* expr, const dbFieldDescriptor* fd, const dbExprNode* andNode)
{
    dbIndexSearch sc;
    sc.database = &m_db;
    sc.filter = andNode != nullptr ? andNode->operand[1] : nullptr;
    sc.cursor = this;
    sc.keyKind = fd->type;
    sc.keySize = fd->storedSize;
    sc.comparator = fd->byteCompare;
    sc.fieldOffset = fd->storedOffset;
    sc.wideKeys = isIntegerKind(fd->type) || isRealKind(fd->type);
    const uint8_t cop = expr->cop;
    if (cop == dbvmLike || cop == dbvmLikeEscape)
        return likeSearch(expr, fd, andNode, sc);
    const bool relation = (cop >= dbvmEqInt && cop <= dbvmBetweenBinary) || cop == dbvmEqReference;
    if (!relation)
        return false;
    const int rel = cop == dbvmEqReference ? 0 : (cop - dbvmEqInt) % 7; // = <> > >= < <= between
    dbSearchKey low, high;
    if (!makeKey(expr->operand[1], fd, low))
        return false;
    const int32_t type = fd->type;
    switch (rel) {
    case 0: // =
        sc.lowKey = sc.highKey = low.address(type);
        return search(fd, sc, true);
    case 2: // >
    case 3: // >=
        sc.lowKey = low.address(type);
        sc.lowInclusive = rel == 3;
        return search(fd, sc, false);
    case 4: // <
    case 5: // <=
        sc.highKey = low.address(type);
        sc.highInclusive = rel == 5;
        return search(fd, sc, false);
    case 6: { // between, both bounds inclusive
        if (!makeKey(expr->operand[2], fd, high))
            return false;
        sc.lowKey = low.address(type);
        sc.highKey = high.address(type);
        bool equal;
        if (isIntegerKind(type))
            equal = low.i == high.i;
        else if (isRealKind(type))
            equal = low.f == high.f;
        else if (type == dbStringType)
            equal = std::strcmp(static_cast<const char*>(low.ptr), static_cast<const char*>(high.ptr)) == 0;
        else if (type == dbRawBinaryType)
            equal = std::memcmp(low.ptr, high.ptr, size_t(fd->storedSize)) == 0;
        else
            equal = low.oid == high.oid;
        return search(fd, sc, equal);
    }
    default: // <> never uses an index
        return false;
    }
}

// A LIKE on a text field: an exact text by equality, a prefix as the range of texts that begin with it.
bool dbQueryExecution::likeSearch(const dbExprNode* expr, const dbFieldDescriptor* fd, const dbExprNode* andNode,
                                  dbIndexSearch& sc)
{
    dbSearchKey key;
    if (!makeKey(expr->operand[1], fd, key))
        return false;
    int escape = -1;
    if (expr->cop == dbvmLikeEscape) {
        const dbExprNode* e = expr->operand[2];
        if (e->cop != dbvmLoadStringConstant)
            return false;
        if (e->svalue.str[0] != '\0')
            escape = static_cast<unsigned char>(e->svalue.str[0]);
    }
    const std::string pattern = static_cast<const char*>(key.ptr);
    size_t w = 0;
    while (w < pattern.size() && pattern[w] != '%' && pattern[w] != '_' &&
           !(escape >= 0 && static_cast<unsigned char>(pattern[w]) == escape))
        w += 1;
    if (w == pattern.size()) { // no wildcard: the text itself
        sc.lowKey = sc.highKey = pattern.c_str();
        return search(fd, sc, true);
    }
    if (fd->treeIndex == 0 || (w == 0 && pattern.size() > 1))
        return false;
    if (pattern == "%")
        return search(fd, sc, false);
    if (w == 0) // a single "_" or escape character
        return false;
    // Every text that begins with the prefix lies in [prefix, prefix with its last byte below 255 raised).
    const std::string low = pattern.substr(0, w);
    std::string high = low;
    while (!high.empty() && static_cast<unsigned char>(high.back()) == 255)
        high.pop_back();
    if (!high.empty())
        high.back() = static_cast<char>(static_cast<unsigned char>(high.back()) + 1);
    sc.lowKey = low.c_str();
    sc.lowInclusive = true;
    sc.highKey = high.empty() ? nullptr : high.c_str();
    sc.highInclusive = false;
    if (pattern.size() != w + 1 || pattern[w] != '%') // the range only narrows: the pattern must hold too
        sc.filter = andNode != nullptr ? andNode : expr;
    return search(fd, sc, false);
}

// An index delivers its records in key order (a hash search: all of one key). partial: other or-branches added
// records before this search.
void dbQueryExecution::orderIndexResult(const dbFieldDescriptor* fd, bool partial)
{
    const dbOrderKey* order = m_query.order;
    if (order == nullptr)
        return;
    if (partial || order->next != nullptr || order->field != fd || fd->ownerTable != order->table)
        sort();
    else if (!order->ascent)
        m_cursor.selection.reverse();
}

// An ORDER BY of one T-tree field: the tree walked in that order instead of a sort. sortAfter: or-branches had
// added records already, so the whole selection is sorted afterwards.
bool dbQueryExecution::walkOrderedTree(bool sortAfter)
{
    const dbOrderKey* order = m_query.order;
    if (order == nullptr || order->next != nullptr || order->field == nullptr || order->field->treeIndex == 0 ||
        order->field->ownerTable != m_cursor.getTable())
        return false;
    const dbExprNode* condition = m_query.tree->cop == dbvmVoid ? nullptr : m_query.tree;
    const oid_t treeId = order->field->treeIndex;
    if (condition == nullptr) {
        if (order->ascent)
            dbTreeIndex::traverseForward(&m_db, treeId, this);
        else
            dbTreeIndex::traverseBackward(&m_db, treeId, this);
    } else if (order->ascent) {
        dbTreeIndex::traverseForward(&m_db, treeId, this, condition);
    } else {
        dbTreeIndex::traverseBackward(&m_db, treeId, this, condition);
    }
    if (sortAfter)
        sort();
    return true;
}

void dbQueryExecution::sequentialScan()
{
    if (!belowLimit())
        return;
    const dbExprNode* condition = m_query.tree;
    // A row list that links back into itself must not keep the scan going; nor may a damaged row count. A first
    // row that is no end, or a row that does not name the one before it back, is on another list; so is a list
    // that ends anywhere but at lastRow after nRows rows. The scan then stops with nothing selected (an error of
    // the condition keeps what was added).
    bool inCondition = false;
    try {
        uint32_t left = std::min(m_rows.nRows, m_db.getWorkingIndexUsed());
        if (m_rows.firstRow != 0)
            dbCheckListEnd(m_db, *m_cursor.getTable(), m_rows.firstRow, true);
        oid_t before = 0;
        for (oid_t id = m_rows.firstRow; id != 0;) {
            const dbRecord* row = m_db.getRow(id);
            if (left-- == 0 || row->prev != before)
                dbRowListWrong(m_db, *m_cursor.getTable());
            const oid_t next = row->next;
            inCondition = true;
            const bool selected = holds(condition, id);
            inCondition = false;
            if (selected && !m_cursor.add(id))
                return;
            before = id;
            id = next;
        }
        if (before != m_rows.lastRow || left != 0)
            dbRowListWrong(m_db, *m_cursor.getTable());
    } catch (...) {
        if (!inCondition)
            m_cursor.selection.reset();
        throw;
    }
}

void dbQueryExecution::sort()
{
    m_cursor.selection.sort(m_host, m_query.order);
}

// Pushes the not yet visited, non-null ids that id's FOLLOW BY fields name, arrays from their last element to
// their first, so that the first element is visited first.
void dbQueryExecution::pushFollowed(std::vector<oid_t>& stack, oid_t id)
{
    for (const dbFollowField* f = m_query.follow; f != nullptr; f = f->next) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(m_db.getRow(id));
        const int32_t offset = f->field->storedOffset;
        if (f->field->type == dbArrayType) {
            const uint32_t n = readAt<uint32_t>(row + offset);
            const uint32_t at = readAt<uint32_t>(row + offset + 4);
            dbAssert(uint64_t(at) + uint64_t(n) * sizeof(oid_t) <= reinterpret_cast<const dbRecord*>(row)->size);
            for (uint32_t i = n; i-- > 0;) {
                const oid_t ref = readAt<oid_t>(row + at + i * sizeof(oid_t));
                if (ref != 0 && !m_cursor.isMarked(ref))
                    stack.push_back(ref);
            }
        } else {
            const oid_t ref = readAt<oid_t>(row + offset);
            if (ref != 0 && !m_cursor.isMarked(ref))
                stack.push_back(ref);
        }
    }
}

void dbQueryExecution::traverse()
{
    std::vector<oid_t> stack;
    stack.reserve(1024);
    auto pushArray = [&](const dbAnyArray* array) {
        if (array == nullptr)
            return;
        const auto* ids = static_cast<const oid_t*>(array->getData());
        for (size_t i = array->length(); i-- > 0;)
            if (ids[i] != 0)
                stack.push_back(ids[i]);
    };
    const uint8_t* root = static_cast<const uint8_t*>(m_query.root);
    if (root != nullptr && m_cursor.getParamBase() != nullptr)
        root = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(m_cursor.getParamBase()) +
                                                reinterpret_cast<uintptr_t>(root));
    switch (m_query.startFrom) {
    case dbCompiledQuery::startFromFirst:
        if (m_rows.firstRow != 0)
            stack.push_back(m_rows.firstRow);
        break;
    case dbCompiledQuery::startFromLast:
        if (m_rows.lastRow != 0)
            stack.push_back(m_rows.lastRow);
        break;
    case dbCompiledQuery::startFromRef:
        if (const oid_t id = readAt<oid_t>(root); id != 0)
            stack.push_back(id);
        break;
    case dbCompiledQuery::startFromArray:
        pushArray(reinterpret_cast<const dbAnyArray*>(root));
        break;
    default:
        pushArray(readAt<const dbAnyArray*>(root));
        break;
    }
    m_cursor.startDuplicateCheck();
    const dbExprNode* condition = m_query.tree->cop == dbvmVoid ? nullptr : m_query.tree;
    while (!stack.empty()) {
        const oid_t id = stack.back();
        stack.pop_back();
        if (m_cursor.isMarked(id))
            continue; // reached twice before its first visit
        // A reference to a removed row, or to the row of another table that took its id, is dead.
        dbAssert(dbIsRowOf(m_db, *m_cursor.getTable(), id));
        if (condition == nullptr || holds(condition, id)) {
            if (!m_cursor.add(id))
                break;
        } else {
            m_cursor.mark(id);
        }
        pushFollowed(stack, id);
    }
    if (m_query.order != nullptr)
        sort();
}

void dbDatabase::select(dbAnyCursor* cursor, dbQuery& query)
{
    dbAssert(dbIsDatabaseOpen(*this));
    {
        std::lock_guard<std::mutex> lock(query.mutex);
        query.inUse = true;
        const int32_t version = dbGetSchemaVersion(*this);
        if (!query.compiled() || query.table != cursor->getTable() || query.schemaVersion != version) {
            dbDatabaseQueryHost host(*this);
            bool compiled;
            try {
                compiled = threadCompiler().compile(cursor->getTable(), query, query.getElements(), host);
            } catch (...) {
                query.inUse = false;
                throw;
            }
            if (!compiled) {
                query.inUse = false;
                return;
            }
            query.schemaVersion = version;
        }
        query.inUse = false;
    }
    dbQueryExecution(*this, *cursor, query).run();
}

void dbDatabase::selectAll(dbAnyCursor* cursor)
{
    dbAssert(dbIsDatabaseOpen(*this));
    dbBeginTransaction(*this, cursor->isForUpdate());
    const dbTableRows rows = dbGetTableRows(*this, *cursor->getTable());
    cursor->linkAllRows(rows.firstRow, rows.lastRow, rows.nRows);
}
