#pragma once

// The interpreter of compiled conditions: evaluates a dbExprNode tree directly on a stored record's bytes.

#include "engine/db_record.h"

#include <cstddef>
#include <cstdint>

struct dbExprNode;
class dbQueryHost;

// The value of one node. An address (base) or an array (arr) also carries end: the end of the stored record that
// holds it, so that nothing read through it can reach past that record in a damaged file.
struct dbEvalValue
{
    union {
        int64_t ivalue;
        int32_t bvalue; // booleans are 0 or 1
        double fvalue;
        oid_t oid;
        uint8_t* base; // a stored record or an array element
        struct
        {
            char* base;
            uint32_t size; // bytes including the zero
        } str;
        struct
        {
            uint8_t* base;
            uint32_t size; // element count
        } arr;
        uint8_t* raw;
    };
    const uint8_t* end;
};

// The context of one evaluation: the record being tested and the temporary texts that operations build. Lives on
// the calling thread for one evaluation (or one key comparison) and frees its texts when destroyed.
class dbInheritedAttribute
{
public:
    static constexpr int kTextArea = 8192;
    static constexpr int kMaxExists = 4;
    // EXISTS always ends: one whose variable indexes no array stops after this many passes, counted over the
    // whole evaluation, and any EXISTS stops (false) once the evaluation has done this much work (nodes
    // evaluated, text bytes made, matching steps), so that no condition can run for minutes on one record.
    static constexpr int64_t kExistsPassLimit = 65536;
    static constexpr int64_t kWorkLimit = int64_t{1} << 24;

    // host: the database (records by id, error handler); not owned. record: the stored record, whose id is oid.
    // firstRow, lastRow: the table's first and last record ids (the values of "first" and "last").
    dbInheritedAttribute(dbQueryHost& host, uint8_t* record, oid_t oid, oid_t firstRow, oid_t lastRow)
        : host(host), record(record), oid(oid), firstRow(firstRow), lastRow(lastRow)
    {}
    ~dbInheritedAttribute() { freeTexts(); }
    dbInheritedAttribute(const dbInheritedAttribute&) = delete;
    dbInheritedAttribute& operator=(const dbInheritedAttribute&) = delete;

    char* reserveText(size_t n);      // room for a temporary text of n bytes; lives until destruction
    char* copyText(const char* text); // a temporary copy of a zero-terminated text
    void freeTexts();                 // frees the heap blocks of temporary texts

    // Temporary texts made after a mark can be given back together, when no value made since is still in use.
    struct TextMark
    {
        const void* chain;
        size_t used;
    };
    TextMark markTexts() const { return {m_chain, m_used}; }
    void releaseTexts(TextMark mark);

    dbQueryHost& host;
    uint8_t* record;
    oid_t oid;
    oid_t firstRow;
    oid_t lastRow;
    const uint8_t* paramBase = nullptr; // added to every parameter address; null reads them where they are

    struct ExistsSlot
    {
        int64_t index = 0;
        int64_t seenLength = -1; // shortest array or string the variable indexed in this pass; -1 none
        bool probing = false;
    };
    ExistsSlot exists[kMaxExists];
    int64_t unboundedPasses = 0;
    int64_t work = 0;
    bool probing = false; // evaluating an array only to learn its length: errors end the probe quietly

private:
    struct TextBlock
    {
        TextBlock* next;
    };
    TextBlock* m_chain = nullptr;
    size_t m_used = 0;
    alignas(8) char m_area[kTextArea];
};

// Computes node's value. Run-time errors go to the host's handler (codes 2, 3, 8), which throws.
void dbEvaluateNode(const dbExprNode* node, dbInheritedAttribute& attr, dbEvalValue& value);

// Whether the record of attr satisfies the condition tree (a void tree holds for every record, as does null).
bool dbEvaluateCondition(const dbExprNode* tree, dbInheritedAttribute& attr);

// Whether record id satisfies tree: builds the context (record from host.getRow, the table's first and last ids,
// the parameter base), evaluates and destroys it. Run-time errors throw dbException (codes 2, 3, 8) after the
// host's handler has reported them.
bool dbCheckCondition(dbQueryHost& host, const dbExprNode* tree, oid_t id, oid_t firstRow, oid_t lastRow,
                      const void* paramBase = nullptr);
