#pragma once

// The compiled form of a condition: a tree of dbExprNode, the ORDER BY keys and the START FROM / FOLLOW BY part.

#include <cstddef>
#include <cstdint>

class dbFieldDescriptor;
class dbTableDescriptor;

// Node kinds. Within each group of six relations the order is = <> > >= < <=, which reverseRelation relies on.
enum dbvmCode : uint8_t {
    // record field loads, in the order of the field kinds
    dbvmLoadSelfBool,
    dbvmLoadSelfInt1,
    dbvmLoadSelfInt2,
    dbvmLoadSelfInt4,
    dbvmLoadSelfInt8,
    dbvmLoadSelfReal4,
    dbvmLoadSelfReal8,
    dbvmLoadSelfString,
    dbvmLoadSelfReference,
    dbvmLoadSelfArray,
    dbvmLoadSelfRawBinary,
    dbvmInvokeSelfBool, // method loads, bool to reference
    dbvmInvokeSelfReference = dbvmInvokeSelfBool + 8,
    // based field loads: the same kinds, on the address the base yields
    dbvmLoadBool,
    dbvmLoadInt1,
    dbvmLoadInt2,
    dbvmLoadInt4,
    dbvmLoadInt8,
    dbvmLoadReal4,
    dbvmLoadReal8,
    dbvmLoadString,
    dbvmLoadReference,
    dbvmLoadArray,
    dbvmLoadRawBinary,
    dbvmInvokeBool,
    dbvmInvokeReference = dbvmInvokeBool + 8,

    dbvmDeref,
    dbvmGetAt,
    dbvmCharAt,
    dbvmLength,
    dbvmStringLength,

    // parameter loads, in the order of the query element kinds 1 to 13
    dbvmLoadVarBool,
    dbvmLoadVarInt1,
    dbvmLoadVarInt2,
    dbvmLoadVarInt4,
    dbvmLoadVarInt8,
    dbvmLoadVarReal4,
    dbvmLoadVarReal8,
    dbvmLoadVarString,
    dbvmLoadVarStringPtr,
    dbvmLoadVarReference,
    dbvmLoadVarArrayOfRef,
    dbvmLoadVarArrayOfRefPtr,
    dbvmLoadVarRawBinary,

    dbvmLoadTrue,
    dbvmLoadFalse,
    dbvmLoadNull,
    dbvmLoadIntConstant,
    dbvmLoadRealConstant,
    dbvmLoadStringConstant,

    dbvmCurrent,
    dbvmFirst,
    dbvmLast,

    dbvmOrBool,
    dbvmAndBool,
    dbvmNotBool,
    dbvmIsNull,
    dbvmOrInt,
    dbvmAndInt,
    dbvmNotInt,

    dbvmNegInt,
    dbvmAddInt,
    dbvmSubInt,
    dbvmMulInt,
    dbvmDivInt,
    dbvmPowerInt,
    dbvmAbsInt,

    dbvmNegReal,
    dbvmAddReal,
    dbvmSubReal,
    dbvmMulReal,
    dbvmDivReal,
    dbvmPowerReal,
    dbvmPowerRealInt,
    dbvmAbsReal,

    dbvmEqInt,
    dbvmNeInt,
    dbvmGtInt,
    dbvmGeInt,
    dbvmLtInt,
    dbvmLeInt,
    dbvmBetweenInt,
    dbvmEqReal,
    dbvmNeReal,
    dbvmGtReal,
    dbvmGeReal,
    dbvmLtReal,
    dbvmLeReal,
    dbvmBetweenReal,
    dbvmEqString,
    dbvmNeString,
    dbvmGtString,
    dbvmGeString,
    dbvmLtString,
    dbvmLeString,
    dbvmBetweenString,
    dbvmEqBinary,
    dbvmNeBinary,
    dbvmGtBinary,
    dbvmGeBinary,
    dbvmLtBinary,
    dbvmLeBinary,
    dbvmBetweenBinary,
    dbvmEqBool,
    dbvmNeBool,
    dbvmEqReference,
    dbvmNeReference,

    dbvmLike,
    dbvmLikeEscape,

    dbvmInString,
    dbvmInArrayBool, // value in array, in the order of the element kinds bool to reference
    dbvmInArrayReference = dbvmInArrayBool + 8,

    dbvmIntToReal,
    dbvmRealToInt,
    dbvmIntToString,
    dbvmRealToString,
    dbvmIntToReference,

    dbvmUpper,
    dbvmLower,
    dbvmConcat,

    dbvmExists,
    dbvmVariable,
    dbvmList,
    dbvmVoid,

    dbvmLastCode = dbvmVoid
};

// Result types of the nodes.
enum dbExprType : uint8_t {
    tpInteger,
    tpBoolean,
    tpReal,
    tpString,
    tpReference,
    tpArray,
    tpRawBinary,
    tpFreeVar, // an EXISTS index; the compiler gives variables integer type, so no node carries it
    tpList,    // compilation only
    tpVoid,
};

// One node of a compiled condition. Nodes come from the process-wide dbExprNodeAllocator; a tree owns its
// operands and a string constant owns its text. Not thread-safe by itself: a tree belongs to its query.
struct dbExprNode
{
    uint8_t cop;
    uint8_t type;
    uint16_t offs; // stored offset of a loaded field; element size; EXISTS variable index; raw-binary size
    union {
        dbExprNode* operand[3];
        struct
        {
            dbExprNode* base;         // based loads only
            dbFieldDescriptor* field; // not owned
        } ref;
        int64_t ivalue;
        double fvalue;
        struct
        {
            char* str;     // owned, zero-terminated
            uint32_t size; // bytes including the zero
        } svalue;
        const void* var; // a parameter's address (for a text parameter, the text itself); not owned
    };
    union {
        int (*comparator)(const void*, const void*, size_t); // raw-binary comparisons only
        const dbTableDescriptor* refTable;                   // dereferences only: the table referred to
    };
};

// Fixed facts about each node kind.
int dbOperandCount(uint8_t cop);
dbExprType dbResultType(uint8_t cop);
bool dbIsRelation(uint8_t cop);         // = <> > >= < <= of any type
uint8_t dbReverseRelation(uint8_t cop); // REQUIRES: dbIsRelation(cop)
bool dbIsParameterLoad(uint8_t cop);
bool dbIsRecordFieldLoad(uint8_t cop); // field loads of the record being tested, methods included
bool dbIsMethodLoad(uint8_t cop);

// Nodes: taken from and given back to the process-wide allocator, which hands them out from blocks of 1024.
dbExprNode* dbNewNode(uint8_t cop, dbExprNode* a = nullptr, dbExprNode* b = nullptr, dbExprNode* c = nullptr);
dbExprNode* dbCopyNode(const dbExprNode* node); // deep: operands copied, a string constant's text duplicated
void dbReleaseNode(dbExprNode* node);           // releases operands recursively; null is ignored

struct dbOrderKey
{
    dbOrderKey* next;
    dbFieldDescriptor* field; // null for an expression key; not owned
    dbTableDescriptor* table; // not owned
    dbExprNode* expr;         // null for a field key; owned
    bool ascent;
};

struct dbFollowField
{
    dbFollowField* next;
    dbFieldDescriptor* field; // not owned
};

// The compiled form of a query for one table (the base of dbQuery). Owns its tree, keys and follow fields.
class dbCompiledQuery
{
public:
    enum StartFrom : uint8_t {
        startFromNone = 0,
        startFromFirst = 1,
        startFromLast = 2,
        startFromRef = 3,
        startFromArray = 4,
        startFromArrayPtr = 5,
    };

    dbExprNode* tree = nullptr; // null while not compiled
    dbOrderKey* order = nullptr;
    dbFollowField* follow = nullptr;
    dbTableDescriptor* table = nullptr; // not owned
    int32_t schemaVersion = 0;
    uint8_t startFrom = startFromNone;
    const void* root = nullptr; // the START FROM parameter's address; not owned

    dbCompiledQuery() = default;
    dbCompiledQuery(const dbCompiledQuery&) = delete;
    dbCompiledQuery& operator=(const dbCompiledQuery&) = delete;
    ~dbCompiledQuery() { destroy(); }

    bool compiled() const { return tree != nullptr; }
    // Frees the tree, the keys and the follow fields (while the node allocator still exists) and clears every
    // part, leaving the query not compiled.
    void destroy();
};
