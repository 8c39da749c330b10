/*
 * Implements the node pool, the fixed facts about each node kind, deep copy and recursive release
 * of condition trees, and the teardown of a compiled query. Every node comes from one process-wide
 * allocator guarded by a mutex, reached only through dbNewNode, dbCopyNode and dbReleaseNode. Copy
 * and release walk operands by dbOperandCount, so that count must match how each kind uses the
 * operand union. A string constant owns text instead of operands, and zero-count loads keep a
 * field or value there. destroy frees only while the allocator is alive.
 */
#include "engine/query/expr_node.h"

#include "engine/db_exception.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Nodes come from blocks of 1024 threaded onto a free list, so that compiling a condition costs no system
// allocation in the common case. Blocks go back to the system only at exit; a query destroyed after that (a
// static query) finds the allocator gone and leaves its nodes alone.
class dbExprNodeAllocator
{
public:
    static constexpr int kBlockSize = 1024;

    // s_alive is cleared under the lock before the blocks go, so a dbCompiledQuery::destroy that
    // runs later sees the allocator gone and skips its release.
    ~dbExprNodeAllocator()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        s_alive = false;
        for (dbExprNode* block : m_blocks)
            delete[] block;
        m_blocks.clear();
        m_freeList = nullptr;
    }

    dbExprNode* allocate()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // An empty list gets a fresh block with every node threaded through operand[0]. The last
        // node pushed becomes the head, so a block is handed out from its end backwards.
        if (m_freeList == nullptr) {
            dbExprNode* block = new dbExprNode[kBlockSize];
            m_blocks.push_back(block);
            for (int i = 0; i < kBlockSize; ++i) {
                block[i].operand[0] = m_freeList;
                m_freeList = &block[i];
            }
        }
        dbExprNode* node = m_freeList;
        m_freeList = node->operand[0];
        return node;
    }

    void deallocate(dbExprNode* node)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Only operand[0] is overwritten here; dbNewNode resets every other field when the node is
        // reused.
        node->operand[0] = m_freeList;
        m_freeList = node;
    }

    static bool alive() { return s_alive; }

private:
    std::mutex m_mutex;
    dbExprNode* m_freeList = nullptr;
    std::vector<dbExprNode*> m_blocks;
    // A static member rather than a field, so alive() stays readable after the instance itself is
    // destroyed.
    static inline bool s_alive = true;
};

dbExprNodeAllocator& allocator()
{
    static dbExprNodeAllocator instance;
    return instance;
}

// Touch the allocator during static initialisation, so that it outlives every query built after it.
[[maybe_unused]] const bool kAllocatorReady = (allocator(), true);

bool inRange(uint8_t cop, uint8_t first, uint8_t last)
{
    return cop >= first && cop <= last;
}

} // namespace

// The range checks must come before the switch. Self loads and self methods have no operands.
// Based loads have one, the base, which ref.base aliases at operand[0]; ref.field sits in
// operand[1] and is never walked. Parameter loads through dbvmLast (constants, CURRENT, FIRST,
// LAST) have none.
int dbOperandCount(uint8_t cop)
{
    if (inRange(cop, dbvmLoadSelfBool, dbvmInvokeSelfReference))
        return 0;
    if (inRange(cop, dbvmLoadBool, dbvmInvokeReference))
        return 1;
    if (inRange(cop, dbvmLoadVarBool, dbvmLast))
        return 0;
    switch (cop) {
    case dbvmDeref:
    case dbvmLength:
    case dbvmStringLength:
    case dbvmNotBool:
    case dbvmIsNull:
    case dbvmNotInt:
    case dbvmNegInt:
    case dbvmAbsInt:
    case dbvmNegReal:
    case dbvmAbsReal:
    case dbvmIntToReal:
    case dbvmRealToInt:
    case dbvmIntToString:
    case dbvmRealToString:
    case dbvmIntToReference:
    case dbvmUpper:
    case dbvmLower:
    case dbvmExists:
        return 1;
    case dbvmBetweenInt:
    case dbvmBetweenReal:
    case dbvmBetweenString:
    case dbvmBetweenBinary:
    case dbvmLikeEscape:
        return 3;
    case dbvmVariable:
    case dbvmVoid:
        return 0;
    default:
        // Everything else, relations, arithmetic, GetAt, CharAt, LIKE, IN and Concat among them,
        // takes two.
        return 2;
    }
}

namespace {

// kindIndex is the offset within a load group, 0 to 10. For example, dbvmLoadSelfInt4 minus
// dbvmLoadSelfBool is 3, giving tpInteger; method groups use only 0 to 8.
dbExprType loadType(int kindIndex) // the field kinds bool .. raw binary as numbered in the load groups
{
    static constexpr dbExprType kTypes[] = {tpBoolean, tpInteger, tpInteger,   tpInteger, tpInteger,  tpReal,
                                            tpReal,    tpString,  tpReference, tpArray,   tpRawBinary};
    return kTypes[kindIndex];
}

} // namespace

dbExprType dbResultType(uint8_t cop)
{
    if (inRange(cop, dbvmLoadSelfBool, dbvmLoadSelfRawBinary))
        return loadType(cop - dbvmLoadSelfBool);
    if (inRange(cop, dbvmInvokeSelfBool, dbvmInvokeSelfReference))
        return loadType(cop - dbvmInvokeSelfBool);
    if (inRange(cop, dbvmLoadBool, dbvmLoadRawBinary))
        return loadType(cop - dbvmLoadBool);
    if (inRange(cop, dbvmInvokeBool, dbvmInvokeReference))
        return loadType(cop - dbvmInvokeBool);
    // Only bool to real8 share the field-kind order; from dbvmLoadVarString on the parameter kinds
    // diverge and are handled in the switch.
    if (inRange(cop, dbvmLoadVarBool, dbvmLoadVarReal8))
        return loadType(cop - dbvmLoadVarBool);
    // Covers every relation and BETWEEN group, plus LIKE, LIKE ESCAPE, IN on strings and IN on
    // arrays.
    if (inRange(cop, dbvmEqInt, dbvmNeReference) || inRange(cop, dbvmLike, dbvmInArrayReference))
        return tpBoolean;
    switch (cop) {
    case dbvmLoadVarString:
    case dbvmLoadVarStringPtr:
    case dbvmLoadStringConstant:
    case dbvmIntToString:
    case dbvmRealToString:
    case dbvmUpper:
    case dbvmLower:
    case dbvmConcat:
        return tpString;
    case dbvmLoadVarReference:
    case dbvmLoadNull:
    case dbvmCurrent:
    case dbvmFirst:
    case dbvmLast:
    case dbvmDeref:
    case dbvmIntToReference:
        return tpReference;
    case dbvmLoadVarArrayOfRef:
    case dbvmLoadVarArrayOfRefPtr:
        return tpArray;
    case dbvmLoadVarRawBinary:
        return tpRawBinary;
    case dbvmLoadTrue:
    case dbvmLoadFalse:
    case dbvmOrBool:
    case dbvmAndBool:
    case dbvmNotBool:
    case dbvmIsNull:
    case dbvmExists:
        return tpBoolean;
    case dbvmLoadRealConstant:
    case dbvmNegReal:
    case dbvmAddReal:
    case dbvmSubReal:
    case dbvmMulReal:
    case dbvmDivReal:
    case dbvmPowerReal:
    case dbvmPowerRealInt:
    case dbvmAbsReal:
    case dbvmIntToReal:
        return tpReal;
    case dbvmList:
        return tpList;
    case dbvmVoid:
        return tpVoid;
    default: // integer arithmetic and bitwise logic, lengths, characters, array elements, variables
        return tpInteger;
    }
}

bool dbIsRelation(uint8_t cop)
{
    // Each typed group is seven codes, six relations then BETWEEN. dbvmGeString is offset 16, and
    // 16 % 7 is 2, so it is a relation; dbvmBetweenReal is offset 13, and 13 % 7 is 6, so it is
    // not.
    if (inRange(cop, dbvmEqInt, dbvmBetweenBinary))
        return (cop - dbvmEqInt) % 7 != 6;
    return inRange(cop, dbvmEqBool, dbvmNeReference);
}

uint8_t dbReverseRelation(uint8_t cop)
{
    dbAssert(dbIsRelation(cop));
    // Bool and reference groups hold only = and <>, which read the same with operands swapped.
    if (cop >= dbvmEqBool)
        return cop;
    static constexpr int kReversed[] = {0, 1, 4, 5, 2, 3}; // = <> > >= < <=  ->  = <> < <= > >=
    const int group = (cop - dbvmEqInt) / 7;
    // Example: dbvmGtString is offset 16, group 2, index 2; kReversed[2] is 4, giving dbvmEqInt +
    // 14 + 4, which is dbvmLtString.
    return static_cast<uint8_t>(dbvmEqInt + group * 7 + kReversed[(cop - dbvmEqInt) % 7]);
}

bool dbIsParameterLoad(uint8_t cop)
{
    return inRange(cop, dbvmLoadVarBool, dbvmLoadVarRawBinary);
}

bool dbIsRecordFieldLoad(uint8_t cop)
{
    return inRange(cop, dbvmLoadSelfBool, dbvmInvokeSelfReference);
}

bool dbIsMethodLoad(uint8_t cop)
{
    return inRange(cop, dbvmInvokeSelfBool, dbvmInvokeSelfReference) ||
           inRange(cop, dbvmInvokeBool, dbvmInvokeReference);
}

dbExprNode* dbNewNode(uint8_t cop, dbExprNode* a, dbExprNode* b, dbExprNode* c)
{
    dbExprNode* node = allocator().allocate();
    node->cop = cop;
    // The type follows from the kind. Zeroing comparator also clears refTable, which shares its
    // storage.
    node->type = dbResultType(cop);
    node->offs = 0;
    node->operand[0] = a;
    node->operand[1] = b;
    node->operand[2] = c;
    node->comparator = nullptr;
    return node;
}

dbExprNode* dbCopyNode(const dbExprNode* node)
{
    if (node == nullptr)
        return nullptr;
    dbExprNode* copy = allocator().allocate();
    *copy = *node;
    if (node->cop == dbvmLoadStringConstant) {
        copy->svalue.str = new char[node->svalue.size];
        std::memcpy(copy->svalue.str, node->svalue.str, node->svalue.size);
        return copy;
    }
    const int n = dbOperandCount(node->cop);
    // Operands are nulled first so that if a nested copy throws, releasing the partial copy frees
    // only operands it already copied, never the source's.
    for (int i = 0; i < n; ++i)
        copy->operand[i] = nullptr;
    try {
        for (int i = 0; i < n; ++i)
            copy->operand[i] = dbCopyNode(node->operand[i]);
    } catch (...) {
        dbReleaseNode(copy);
        throw;
    }
    return copy;
}

void dbReleaseNode(dbExprNode* node)
{
    if (node == nullptr)
        return;
    // svalue overlaps operand, so a string constant frees its text instead of walking operands.
    if (node->cop == dbvmLoadStringConstant) {
        delete[] node->svalue.str;
    } else {
        const int n = dbOperandCount(node->cop);
        for (int i = 0; i < n; ++i)
            dbReleaseNode(node->operand[i]);
    }
    allocator().deallocate(node);
}

void dbCompiledQuery::destroy()
{
    // After the allocator is gone nothing is freed, but every pointer is still cleared below, so
    // compiled() reports false.
    if (dbExprNodeAllocator::alive()) {
        dbReleaseNode(tree);
        while (dbOrderKey* key = order) {
            order = key->next;
            dbReleaseNode(key->expr);
            delete key;
        }
        while (dbFollowField* f = follow) {
            follow = f->next;
            delete f;
        }
    }
    tree = nullptr;
    order = nullptr;
    follow = nullptr;
    table = nullptr;
    startFrom = startFromNone;
    root = nullptr;
}
