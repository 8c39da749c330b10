// The grammar and type rules of the query language. Each level parses its operands through the next level up;
// the current token (m_lex) is always the one after what has been parsed. The first error is reported through
// the host's handler and abandons the compilation (Abort unwinds; the Node owners free what was built).

#include "engine/query/compiler.h"

#include "engine/db_exception.h"
#include "engine/db_field_descriptor.h"
#include "engine/db_table_descriptor.h"
#include "engine/query/query_host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Off in the program; the test suite turns it on, by call or by setting ZORVO_REPORT_TRAILING_TOKENS=1.
std::atomic<bool> s_reportTrailingTokens{[] {
    // Evaluated once during static initialisation. Only the first character counts, so "1" or "10"
    // turns the check on and "true" does not.
    const char* env = std::getenv("ZORVO_REPORT_TRAILING_TOKENS");
    return env != nullptr && env[0] == '1';
}()};

// Conditions nest at most this deep and build at most this many nodes, so that neither the recursive parser nor
// the recursive interpreter can run out of stack on a hostile text. Real conditions stay far below both.
constexpr int kMaxDepth = 1000;
// Counted in make and copy across one compilation, and reset by compile.
constexpr int kMaxNodes = 10000;
constexpr const char* kTooComplex = dbQueryCompiler::kTooComplexMessage;

// Relies on the six relation tokens being consecutive in this order. Each relation opcode family
// (dbvmEqInt, dbvmEqReal and so on) is indexed the same way.
constexpr int relationIndex(int token) // = <> > >= < <= as 0 to 5
{
    return token - tkn_eq;
}

int countNodes(const dbExprNode* n)
{
    if (n == nullptr)
        return 0;
    int count = 1;
    // A string constant is counted as a leaf without looking at its operand slots.
    const int operands = n->cop == dbvmLoadStringConstant ? 0 : dbOperandCount(n->cop);
    for (int i = 0; i < operands; ++i)
        count += countNodes(n->operand[i]);
    return count;
}

// True for a raw binary field load, whether on the current record or through a base expression.
// Only such a node carries the field whose stored size and comparator the comparison needs.
bool isRawFieldLoad(const dbExprNode* n)
{
    return n->cop == dbvmLoadSelfRawBinary || n->cop == dbvmLoadRawBinary;
}

} // namespace

// A free variable of an open EXISTS clause. These live on the stack in existsClause and are
// chained innermost first through next. used is set when the body refers to the variable, and
// index is its slot among the enclosing free variables.
struct dbQueryCompiler::ExistsBinding
{
    ExistsBinding* next;
    const char* name;
    bool used;
    int index;
};

dbQueryCompiler::dbQueryCompiler() = default;
dbQueryCompiler::~dbQueryCompiler() = default;

void dbQueryCompiler::setReportTrailingTokens(bool on)
{
    // A process-wide switch: it changes the behaviour of every compiler, including those already
    // running.
    s_reportTrailingTokens = on;
}

bool dbQueryCompiler::reportTrailingTokens()
{
    return s_reportTrailingTokens;
}

// Resets all per-compilation state first, so one compiler can compile many queries in turn.
bool dbQueryCompiler::compile(dbTableDescriptor* table, dbCompiledQuery& query, const dbQueryElement* elements,
                              dbQueryHost& host, int32_t startOffset)
{
    dbRegisterQueryKeywords();
    // Emptied at once, so a failed compilation leaves query empty as well.
    query.destroy();
    m_table = table;
    m_host = &host;
    m_bindings = nullptr;
    m_nFreeVars = 0;
    m_element = elements;
    m_currPos = 0;
    m_firstPos = 0;
    m_tokenPos = 0;
    m_hasToken = false;
    m_whereSeen = false;
    m_offsetWithinStatement = startOffset;
    m_depth = 0;
    m_nodes = 0;
    try {
        // The first scan happens inside term, so the condition starts at the first element.
        Node tree = disjunction();
        // tpVoid is accepted for a text with no condition, for example one that starts with ORDER
        // BY.
        if (tree->type != tpBoolean && tree->type != tpVoid) {
            host.handleError(dbQueryHost::queryError, "Conditional expression should have boolean type\n", 0);
            return false;
        }
        // START/FOLLOW is parsed before ORDER BY, so that order is the only one accepted.
        compileStartFollow(query);
        compileOrderBy(query);
        // When the switch is off, any tokens after the last clause are ignored.
        if (m_lex != tkn_eof && reportTrailingTokens())
            error(kTrailingTokenMessage, m_tokenPos);
        // Ownership passes to the query only after every check, so an earlier error frees the tree
        // through Node.
        query.tree = tree.release();
        query.table = table;
        return true;
    } catch (Abort&) {
        query.destroy();
        return false;
    } catch (...) { // a handler that throws for code 1
        query.destroy();
        throw;
    }
}

dbQueryCompiler::Node dbQueryCompiler::make(uint8_t cop, Node a, Node b, Node c)
{
    // Checked before the node exists. If it throws, the operand Nodes still own their trees and
    // free them.
    if (++m_nodes > kMaxNodes)
        error(kTooComplex);
    return Node(dbNewNode(cop, a.release(), b.release(), c.release()));
}

// The start of the next token, which stays current for the next scan.
int dbQueryCompiler::peekPos()
{
    // Marking the token as pending makes the next scan return it again instead of reading on.
    // Callers use this to record where an operand starts, for error positions.
    scan();
    m_hasToken = true;
    return m_tokenPos;
}

dbQueryCompiler::DepthGuard::DepthGuard(dbQueryCompiler& c) : m_compiler(c)
{
    // compile resets m_depth, so the count always starts at zero for a new text.
    if (++c.m_depth > kMaxDepth)
        c.error(kTooComplex);
}

dbQueryCompiler::DepthGuard::~DepthGuard()
{
    // Runs on normal return and during unwinding alike.
    --m_compiler.m_depth;
}

dbQueryCompiler::Node dbQueryCompiler::disjunction()
{
    DepthGuard guard(*this);
    Node left = conjunction();
    if (m_lex == tkn_or) {
        // Right-recursive: "a or b or c" becomes or(a, or(b, c)), and each level costs one depth
        // step.
        Node right = disjunction();
        // Both operands must have the same type: integers give dbvmOrInt and booleans give
        // dbvmOrBool; anything else, mixed types included, is an error.
        if (left->type == tpInteger && right->type == tpInteger)
            left = make(dbvmOrInt, std::move(left), std::move(right));
        else if (left->type == tpBoolean && right->type == tpBoolean)
            left = make(dbvmOrBool, std::move(left), std::move(right));
        else
            error("Bad operands for OR operator");
    }
    return left;
}

dbQueryCompiler::Node dbQueryCompiler::conjunction()
{
    DepthGuard guard(*this);
    Node left = comparison();
    if (m_lex == tkn_and) {
        Node right = conjunction();
        // Same typing rules as OR: two integers or two booleans, nothing mixed.
        if (left->type == tpInteger && right->type == tpInteger)
            left = make(dbvmAndInt, std::move(left), std::move(right));
        else if (left->type == tpBoolean && right->type == tpBoolean)
            left = make(dbvmAndBool, std::move(left), std::move(right));
        else
            error("Bad operands for AND operator");
    }
    return left;
}

dbQueryCompiler::Node dbQueryCompiler::comparison()
{
    // Kept for BETWEEN, whose type errors can point at the start of the value being tested.
    const int leftPos = peekPos();
    Node left = addition();
    const int cop = m_lex;
    switch (cop) {
    case tkn_eq:
    case tkn_ne:
    case tkn_gt:
    case tkn_ge:
    case tkn_lt:
    case tkn_le:
        // The right operand is parsed by addition, so "a = b + 1" compares a with the sum.
        return relation(cop, std::move(left), addition());
    case tkn_like:
        return likeOperator(std::move(left));
    case tkn_between:
        return betweenOperator(std::move(left), leftPos);
    case tkn_in:
        return inOperator(std::move(left));
    case tkn_is:
        return isNull(std::move(left));
    case tkn_not: {
        Node result;
        // Reads the token after NOT; the chosen predicate is built as usual and then wrapped in a
        // boolean negation.
        switch (scan()) {
        case tkn_like:
            result = likeOperator(std::move(left));
            break;
        case tkn_between:
            result = betweenOperator(std::move(left), leftPos);
            break;
        case tkn_in:
            result = inOperator(std::move(left));
            break;
        default:
            error("LIKE, BETWEEN or IN expected");
        }
        return make(dbvmNotBool, std::move(result));
    }
    default:
        return left;
    }
}

dbQueryCompiler::Node dbQueryCompiler::isNull(Node left)
{
    bool negated = false;
    // Accepts only "IS NULL" and "IS NOT NULL"; NOT must be followed directly by NULL.
    const int next = scan();
    if (next == tkn_not) {
        negated = true;
        if (scan() != tkn_null)
            error("NULL expected");
    } else if (next != tkn_null) {
        error("[NOT] NULL expected");
    }
    if (left->type != tpReference)
        error("IS [NOT] NULL predicate can be applied only to references");
    Node result = make(dbvmIsNull, std::move(left));
    if (negated)
        result = make(dbvmNotBool, std::move(result));
    // Steps past NULL so the current token is the one after the predicate.
    scan();
    return result;
}

// An integer constant becomes a real constant in place; any other integer gets a conversion node.
dbQueryCompiler::Node dbQueryCompiler::toReal(Node n)
{
    // Folds the conversion into the constant: 3 becomes the real 3.0, with no extra node and
    // nothing added to the node count.
    if (n->cop == dbvmLoadIntConstant) {
        const double v = static_cast<double>(n->ivalue);
        n->cop = dbvmLoadRealConstant;
        n->type = tpReal;
        n->fvalue = v;
        return n;
    }
    return make(dbvmIntToReal, std::move(n));
}

dbQueryCompiler::Node dbQueryCompiler::relation(int cop, Node left, Node right)
{
    const int rel = relationIndex(cop);
    const uint8_t lt = left->type;
    const uint8_t rt = right->type;
    uint8_t code;
    int size = 0;
    int (*comparator)(const void*, const void*, size_t) = nullptr;
    // If either side is real, an integer side is converted. The opcode is then taken from the real
    // family, so "<", index 4, gives dbvmEqReal + 4.
    if (lt == tpReal || rt == tpReal) {
        if (lt == tpInteger)
            left = toReal(std::move(left));
        else if (lt != tpReal)
            error("operands of relation operator should be of intger, real or string type");
        if (rt == tpInteger)
            right = toReal(std::move(right));
        else if (rt != tpReal)
            error("operands of relation operator should be of intger, real or string type");
        code = static_cast<uint8_t>(dbvmEqReal + rel);
    } else if (lt == tpInteger && rt == tpInteger) {
        code = static_cast<uint8_t>(dbvmEqInt + rel);
    } else if (lt == tpString && rt == tpString) {
        code = static_cast<uint8_t>(dbvmEqString + rel);
    } else if (lt == tpBoolean && rt == tpBoolean) {
        if (cop != tkn_eq && cop != tkn_ne)
            error("Boolean variables can be checked only for equality");
        code = static_cast<uint8_t>(dbvmEqBool + rel);
    } else if (lt == tpRawBinary && rt == tpRawBinary) {
        // The side that is a record field supplies the byte length and the compare function; a
        // parameter or constant carries neither.
        const dbExprNode* fieldSide = isRawFieldLoad(left.get())    ? left.get()
                                      : isRawFieldLoad(right.get()) ? right.get()
                                                                    : nullptr;
        if (fieldSide == nullptr)
            error("Operations with raw binary types should include at least one record field");
        size = fieldSide->ref.field->storedSize;
        comparator = fieldSide->ref.field->byteCompare;
        code = static_cast<uint8_t>(dbvmEqBinary + rel);
    } else if ((lt == tpReference && (rt == tpReference || rt == tpInteger)) ||
               (rt == tpReference && lt == tpInteger)) {
        if (cop != tkn_eq && cop != tkn_ne)
            error("References can be checked only for equality");
        // Lets a reference be compared with an integer, as in "ref = 0", by converting the integer
        // side.
        if (lt == tpInteger)
            left = make(dbvmIntToReference, std::move(left));
        if (rt == tpInteger)
            right = make(dbvmIntToReference, std::move(right));
        code = static_cast<uint8_t>(dbvmEqReference + rel);
    } else {
        error("operands of relation operator should be of integer, real or string type");
    }
    Node node = make(code, std::move(left), std::move(right));
    // Stays 0 for every kind but raw binary.
    node->offs = static_cast<uint16_t>(size);
    node->comparator = comparator;
    // A field always stands on the left of a parameter, so that index searches find it there.
    if (dbIsParameterLoad(node->operand[0]->cop)) {
        // Example: "? < x" becomes "x > ?", with dbReverseRelation turning the opcode around to
        // match.
        std::swap(node->operand[0], node->operand[1]);
        node->cop = dbReverseRelation(node->cop);
    }
    return node;
}

dbQueryCompiler::Node dbQueryCompiler::likeOperator(Node left)
{
    // On entry the current token is LIKE; addition scans past it to read the pattern.
    Node right = addition();
    if (left->type != tpString || right->type != tpString)
        error("operands of LIKE operator should be of string type");
    if (m_lex != tkn_escape)
        return make(dbvmLike, std::move(left), std::move(right));
    // The escape must be a literal string; it becomes the third operand of a separate opcode.
    if (scan() != tkn_sconst)
        error("String literal espected after ESCAPE");
    Node escape = stringConstant();
    scan();
    return make(dbvmLikeEscape, std::move(left), std::move(right), std::move(escape));
}

dbQueryCompiler::Node dbQueryCompiler::betweenOperator(Node value, int valuePos)
{
    const int lowPos = peekPos();
    Node low = addition();
    if (m_lex != tkn_and)
        error("AND expected");
    const int highPos = peekPos();
    Node high = addition();
    // Held by pointer so the loop below can convert the real operands in place. The positions let
    // an error point at the operand that caused it.
    Node* operands[3] = {&value, &low, &high};
    const int positions[3] = {valuePos, lowPos, highPos};
    if (value->type == tpReal || low->type == tpReal || high->type == tpReal) {
        for (int i = 0; i < 3; ++i) {
            Node& n = *operands[i];
            if (n->type == tpInteger)
                n = toReal(std::move(n));
            else if (n->type != tpReal)
                error("operand of BETWEEN operator should be of integer, real or string type", positions[i]);
        }
        return make(dbvmBetweenReal, std::move(value), std::move(low), std::move(high));
    }
    const uint8_t t = value->type;
    // Without a real operand, all three operands must share one type: integer, string or raw
    // binary.
    if (low->type != t || high->type != t || (t != tpInteger && t != tpString && t != tpRawBinary))
        error("operands of BETWEEN operator should be of integer, real or string type");
    if (t == tpInteger)
        return make(dbvmBetweenInt, std::move(value), std::move(low), std::move(high));
    if (t == tpString)
        return make(dbvmBetweenString, std::move(value), std::move(low), std::move(high));
    // Unlike a relation, here the tested value itself must be the field.
    if (!isRawFieldLoad(value.get()))
        error("Operations with raw binary types should include at least one record field");
    const dbFieldDescriptor* fd = value->ref.field;
    Node node = make(dbvmBetweenBinary, std::move(value), std::move(low), std::move(high));
    node->offs = static_cast<uint16_t>(fd->storedSize);
    node->comparator = fd->byteCompare;
    return node;
}

dbQueryCompiler::Node dbQueryCompiler::inOperator(Node left)
{
    Node right = addition();
    switch (right->type) {
    case tpString:
        if (left->type != tpString)
            error("Left operand of IN expression hasn't string type");
        return make(dbvmInString, std::move(left), std::move(right));
    case tpArray:
        return inArray(std::move(left), std::move(right));
    case tpList:
        return inList(std::move(left), std::move(right));
    default:
        error("List of expressions or array expected");
    }
}

dbQueryCompiler::Node dbQueryCompiler::inArray(Node left, Node array)
{
    // An array parameter is taken to hold references of oid_t size, unless the node loads an array
    // field. In that case the element descriptor supplies the kind and stride.
    int kind = dbReferenceType; // an array parameter holds references
    int stride = sizeof(oid_t);
    if (array->cop == dbvmLoadSelfArray || array->cop == dbvmLoadArray) {
        const dbFieldDescriptor* element = array->ref.field->components;
        kind = element->type;
        stride = element->storedSize;
    }
    bool match = false;
    switch (left->type) {
    case tpBoolean:
        match = kind == dbBoolType;
        break;
    case tpInteger:
        // Integers match any integer element width and also reference arrays; for a reference
        // array the integer is converted first.
        match = (kind >= dbInt1Type && kind <= dbInt8Type) || kind == dbReferenceType;
        if (kind == dbReferenceType)
            left = make(dbvmIntToReference, std::move(left));
        break;
    case tpReal:
        match = kind == dbReal4Type || kind == dbReal8Type;
        break;
    case tpString:
        match = kind == dbStringType;
        break;
    case tpReference:
        match = kind == dbReferenceType;
        break;
    default:
        break;
    }
    if (!match)
        error("Type of selective expression of IN operator doesn't match type of the array");
    // The opcode family is indexed by the element kind, and the stride goes in offs.
    Node node = make(static_cast<uint8_t>(dbvmInArrayBool + kind), std::move(left), std::move(array));
    node->offs = static_cast<uint16_t>(stride);
    return node;
}

// a in (e1, ..., en) becomes ((a=e1) or (a=e2)) ... or (a=en).
dbQueryCompiler::Node dbQueryCompiler::inList(Node left, Node list)
{
    std::vector<Node> elements;
    // parenthesised builds the list left-nested, with the earlier list in operand[0] and an
    // element in operand[1]. Walking down from the top therefore yields the last element first.
    for (dbExprNode* n = list.get(); n != nullptr; n = n->operand[0]) {
        elements.emplace_back(n->operand[1]);
        // Detaches each element so that resetting the list frees only the list nodes.
        n->operand[1] = nullptr;
    }
    list.reset();
    Node result;
    const int n = static_cast<int>(elements.size());
    for (int i = 0; i < n; ++i) {
        Node e = std::move(elements[n - 1 - i]); // collected last first
        // Every comparison but the last gets its own copy of the left operand, and the last takes
        // the original. For "a in (1, 2, 3)" this builds ((a=1 or a=2) or a=3).
        Node a = (i + 1 < n) ? copy(left.get()) : std::move(left);
        // Numbers the element in written order, starting at 1, for the error message.
        Node eq = listEquality(std::move(a), std::move(e), i + 1);
        result = result ? make(dbvmOrBool, std::move(result), std::move(eq)) : std::move(eq);
    }
    return result;
}

dbQueryCompiler::Node dbQueryCompiler::listEquality(Node a, Node e, int number)
{
    const uint8_t lt = a->type;
    const uint8_t et = e->type;
    uint8_t code = 0;
    if (lt == tpInteger && et == tpInteger) {
        code = dbvmEqInt;
    } else if (lt == tpInteger && et == tpReal) {
        a = toReal(std::move(a));
        code = dbvmEqReal;
    } else if (lt == tpInteger && et == tpReference) {
        a = make(dbvmIntToReference, std::move(a));
        code = dbvmEqReference;
    } else if (lt == tpReal && (et == tpReal || et == tpInteger)) {
        if (et == tpInteger)
            e = toReal(std::move(e));
        code = dbvmEqReal;
    } else if (lt == tpString && et == tpString) {
        code = dbvmEqString;
    } else if (lt == tpReference && (et == tpReference || et == tpInteger)) {
        if (et == tpInteger)
            e = make(dbvmIntToReference, std::move(e));
        code = dbvmEqReference;
    } else if (lt == tpBoolean && et == tpBoolean) {
        code = dbvmEqBool;
    } else if (lt == tpRawBinary && et == tpRawBinary) {
        const dbExprNode* side = isRawFieldLoad(a.get()) ? a.get() : isRawFieldLoad(e.get()) ? e.get() : nullptr;
        if (side == nullptr)
            error("Operations with raw binary types should include at least one record field");
        Node node = make(dbvmEqBinary, std::move(a), std::move(e));
        node->offs = static_cast<uint16_t>(side->ref.field->storedSize);
        node->comparator = side->ref.field->byteCompare;
        return node;
    } else {
        char msg[80];
        std::snprintf(msg, sizeof msg, "Expression %d in right part of IN operator have incompatible type", number);
        error(msg);
    }
    return make(code, std::move(a), std::move(e));
}

dbQueryCompiler::Node dbQueryCompiler::copy(const dbExprNode* n)
{
    // Counted before copying, so a large left operand repeated over a long list hits the limit. A
    // 50-node operand over 300 elements adds 15000 nodes.
    m_nodes += countNodes(n); // copies count toward the node limit too
    if (m_nodes > kMaxNodes)
        error(kTooComplex);
    return Node(dbCopyNode(n));
}

dbQueryCompiler::Node dbQueryCompiler::addition()
{
    Node left = multiplication();
    // Left-associative: "a - b - c" becomes (a - b) - c. The operand parser scans past the
    // operator itself.
    while (m_lex == tkn_add || m_lex == tkn_sub) {
        const int cop = m_lex;
        Node right = multiplication();
        left = arithmetic(cop, std::move(left), std::move(right));
    }
    return left;
}

dbQueryCompiler::Node dbQueryCompiler::multiplication()
{
    Node left = power();
    while (m_lex == tkn_mul || m_lex == tkn_div) {
        const int cop = m_lex;
        Node right = power();
        left = arithmetic(cop, std::move(left), std::move(right));
    }
    return left;
}

dbQueryCompiler::Node dbQueryCompiler::power()
{
    DepthGuard guard(*this);
    Node left = term();
    if (m_lex != tkn_power)
        return left;
    // Right-recursive, unlike + and *: "2^3^2" is 2^(3^2).
    Node right = power();
    return arithmetic(tkn_power, std::move(left), std::move(right));
}

dbQueryCompiler::Node dbQueryCompiler::arithmetic(int cop, Node left, Node right)
{
    static constexpr const char* kLeftMessage = "operands of arithmetic operators should be of integer or real type";
    static constexpr const char* kRightMessage = "operands of arithmetic operator should be of integer or real type";
    static constexpr const char* kBothMessage = "operands of arithmentic operator should be of integer or real type";
    const uint8_t lt = left->type;
    const uint8_t rt = right->type;
    if (lt == tpReal || rt == tpReal) {
        if (lt == tpInteger)
            left = toReal(std::move(left));
        else if (lt != tpReal)
            error(kLeftMessage);
        if (cop == tkn_power) {
            // An integer exponent stays an integer under its own opcode; only the base is
            // converted.
            if (rt == tpInteger)
                return make(dbvmPowerRealInt, std::move(left), std::move(right));
            if (rt != tpReal)
                error(kRightMessage);
            return make(dbvmPowerReal, std::move(left), std::move(right));
        }
        if (rt == tpInteger)
            right = toReal(std::move(right));
        else if (rt != tpReal)
            error(kRightMessage);
        static constexpr uint8_t kReal[] = {dbvmAddReal, dbvmSubReal, dbvmMulReal, dbvmDivReal};
        // Indexed by cop - tkn_add, which relies on the +, -, * and / tokens being consecutive in
        // that order.
        return make(kReal[cop - tkn_add], std::move(left), std::move(right));
    }
    if (lt == tpInteger && rt == tpInteger) {
        if (cop == tkn_power)
            return make(dbvmPowerInt, std::move(left), std::move(right));
        static constexpr uint8_t kInt[] = {dbvmAddInt, dbvmSubInt, dbvmMulInt, dbvmDivInt};
        return make(kInt[cop - tkn_add], std::move(left), std::move(right));
    }
    // Strings support only +, as concatenation; every other mix ends in the final error.
    if (lt == tpString && rt == tpString && (cop == tkn_add || cop == tkn_sub)) {
        if (cop == tkn_sub)
            error("Operation - is not defined for strings");
        return make(dbvmConcat, std::move(left), std::move(right));
    }
    error(kBothMessage);
}

dbQueryCompiler::Node dbQueryCompiler::stringConstant()
{
    Node node = make(dbvmLoadStringConstant);
    // Takes the scanned text from the lexer's buffer, so the node owns it from here on.
    node->svalue.str = m_svalue.release();
    node->svalue.size = m_svalueSize;
    return node;
}

// A load of fd on base (a record field load when base is null). A structure loads nothing: base comes back.
dbQueryCompiler::Node dbQueryCompiler::loadField(Node base, dbFieldDescriptor* fd)
{
    uint8_t cop;
    // A structure has no value of its own; its components are loaded later, when a "." names one.
    if (fd->type == dbStructureType)
        return base;
    if (fd->type == dbRawBinaryType)
        cop = base ? dbvmLoadRawBinary : dbvmLoadSelfRawBinary;
    else if (fd->type >= dbMethodType && fd->type <= dbMethodLastType)
        cop = static_cast<uint8_t>((base ? dbvmInvokeBool : dbvmInvokeSelfBool) + fd->type - dbMethodType);
    else if (fd->type >= dbBoolType && fd->type <= dbArrayType)
        cop = static_cast<uint8_t>((base ? dbvmLoadBool : dbvmLoadSelfBool) + fd->type);
    else
        error("Field not found"); // a kind that no condition can load
    // The offset has to fit the 16-bit offs field.
    dbAssert(fd->storedOffset >= 0 && fd->storedOffset <= 0xFFFF);
    Node node = make(cop, std::move(base));
    node->ref.field = fd;
    node->offs = static_cast<uint16_t>(fd->storedOffset);
    return node;
}

dbQueryCompiler::Node dbQueryCompiler::term()
{
    DepthGuard guard(*this);
    // Reads the first token of the operand; the callers leave the operator or start token current.
    int cop = scan();
    int pos = m_tokenPos;
    if (cop == tkn_where) {
        // A WHERE is skipped at the start of any term, but its position is recorded only the first
        // time.
        if (!m_whereSeen) {
            m_whereSeen = true;
            m_firstPos = m_currPos;
        }
        cop = scan();
        pos = m_tokenPos;
    }
    switch (cop) {
    case tkn_ident:
        return identifier(pos);
    case tkn_lpar:
        return parenthesised();
    case tkn_iconst: {
        Node node = make(dbvmLoadIntConstant);
        node->ivalue = m_ivalue;
        scan();
        return node;
    }
    case tkn_fconst: {
        Node node = make(dbvmLoadRealConstant);
        node->fvalue = m_fvalue;
        scan();
        return node;
    }
    case tkn_sconst: {
        Node node = stringConstant();
        scan();
        // A literal can still be indexed, as in 'abc'[1].
        return field(std::move(node), nullptr, nullptr);
    }
    case tkn_sub:
        return unaryMinus();
    case tkn_add:
        error("Using of unary plus operator has no sence");
    case tkn_not:
        return notOperator();
    case tkn_null:
    case tkn_true:
    case tkn_false: {
        // NULL, TRUE and FALSE each get their own load opcode and need no value.
        Node node = make(cop == tkn_null ? dbvmLoadNull : cop == tkn_true ? dbvmLoadTrue : dbvmLoadFalse);
        scan();
        return node;
    }
    case tkn_exists:
        return existsClause();
    case tkn_length:
    case tkn_lower:
    case tkn_upper:
    case tkn_abs:
    case tkn_integer:
    case tkn_real:
    case tkn_string:
        return function(cop);
    case tkn_first:
    case tkn_last:
    case tkn_current: {
        Node node = make(cop == tkn_first ? dbvmFirst : cop == tkn_last ? dbvmLast : dbvmCurrent);
        scan();
        // FIRST, LAST and CURRENT refer to records of the queried table, so a following "." looks
        // in m_table.
        return field(std::move(node), m_table, nullptr);
    }
    case tkn_var:
        return parameter();
    case tkn_start:
    case tkn_order:
    case tkn_eof: // the void condition; the token stays current
        // No scan here, so compileStartFollow and compileOrderBy still see the token.
        return make(dbvmVoid);
    default:
        error("operand expected");
    }
}

dbQueryCompiler::Node dbQueryCompiler::identifier(int pos)
{
    // Searched innermost first, so an EXISTS variable hides an outer one of the same name and any
    // column.
    for (ExistsBinding* b = m_bindings; b != nullptr; b = b->next) {
        if (b->name == m_name) { // an open EXISTS variable: nothing may follow it
            b->used = true;
            Node node = make(dbvmVariable);
            node->offs = static_cast<uint16_t>(b->index);
            scan();
            return node;
        }
    }
    dbFieldDescriptor* fd = m_table->findColumn(m_name);
    if (fd == nullptr)
        error("Field not found", pos); // at the start of the term
    Node load = loadField(nullptr, fd);
    scan();
    return field(std::move(load), nullptr, fd);
}

dbQueryCompiler::Node dbQueryCompiler::parenthesised()
{
    Node expr = disjunction();
    if (m_lex == tkn_comma) { // a list, allowed only after "in"
        // A comma turns the parentheses into a list: (a, b, c) becomes list(list(list(null, a),
        // b), c). Only the IN operator accepts the list type.
        Node list = make(dbvmList, nullptr, std::move(expr));
        while (m_lex == tkn_comma) {
            Node next = disjunction();
            list = make(dbvmList, std::move(list), std::move(next));
        }
        expr = std::move(list);
    }
    if (m_lex != tkn_rpar)
        error("')' expected");
    scan();
    return expr;
}

dbQueryCompiler::Node dbQueryCompiler::unaryMinus()
{
    // Takes a term, so the minus binds tighter than ^: "-2^2" is (-2)^2, which is 4.
    Node operand = term();
    switch (operand->type) {
    case tpInteger:
        if (operand->cop == dbvmLoadIntConstant) { // negated in place, wrapping like the interpreter
            // Negated through unsigned arithmetic so the most negative value wraps instead of
            // overflowing.
            operand->ivalue = static_cast<int64_t>(0 - static_cast<uint64_t>(operand->ivalue));
            return operand;
        }
        return make(dbvmNegInt, std::move(operand));
    case tpReal:
        if (operand->cop == dbvmLoadRealConstant) {
            operand->fvalue = -operand->fvalue;
            return operand;
        }
        return make(dbvmNegReal, std::move(operand));
    default:
        error("Unary minus can be applied only to integer or real expressions");
    }
}

dbQueryCompiler::Node dbQueryCompiler::notOperator()
{
    // The operand is a comparison: "not a = b" negates the comparison, while "not a and b" is (not
    // a) and b.
    Node operand = comparison();
    if (operand->type == tpBoolean)
        return make(dbvmNotBool, std::move(operand));
    if (operand->type != tpInteger)
        error("NOT operator can be applied only to integer or boolean expressions");
    if (operand->cop == dbvmLoadIntConstant) {
        // Folded for integer constants: not 5 gives -6.
        operand->ivalue = ~operand->ivalue;
        return operand;
    }
    return make(dbvmNotInt, std::move(operand));
}

dbQueryCompiler::Node dbQueryCompiler::parameter()
{
    // The parameter opcodes follow the order of the query element kinds, from bool to raw binary.
    dbAssert(m_varKind >= dbQueryElement::qVarBool && m_varKind <= dbQueryElement::qVarRawBinary);
    Node node = make(static_cast<uint8_t>(dbvmLoadVarBool + m_varKind - dbQueryElement::qVarBool));
    node->var = m_varPtr;
    // Saved before scan, which reads the next element and can overwrite the parameter fields.
    dbTableDescriptor* refTable = m_varRefTable;
    scan();
    return field(std::move(node), refTable, nullptr);
}

dbQueryCompiler::Node dbQueryCompiler::function(int token)
{
    // The argument is one term, so "length(s) + 1" adds after the call. The result may be indexed
    // or dereferenced further.
    Node operand = term();
    const uint8_t t = operand->type;
    uint8_t cop = 0;
    const char* msg = nullptr;
    switch (token) {
    case tkn_length:
        cop = t == tpArray ? dbvmLength : dbvmStringLength;
        msg = t == tpArray || t == tpString ? nullptr : "LENGTH function is defined only for arrays and strings";
        break;
    case tkn_lower:
        cop = dbvmLower;
        msg = t == tpString ? nullptr : "LOWER function can be applied only to string argument";
        break;
    case tkn_upper:
        cop = dbvmUpper;
        msg = t == tpString ? nullptr : "UPPER function can be applied only to string argument";
        break;
    case tkn_abs:
        cop = t == tpReal ? dbvmAbsReal : dbvmAbsInt;
        msg =
            t == tpInteger || t == tpReal ? nullptr : "ABS function can be applied only to integer or real expression";
        break;
    case tkn_integer:
        cop = dbvmRealToInt;
        msg = t == tpReal ? nullptr : "INTEGER function can be applied only to expression of real type";
        break;
    case tkn_real:
        cop = dbvmIntToReal;
        msg = t == tpInteger ? nullptr : "REAL function can be applied only to expression of integer type";
        break;
    default: // string
        cop = t == tpReal ? dbvmRealToString : dbvmIntToString;
        msg = t == tpInteger || t == tpReal ? nullptr
                                            : "STRING function can be applied only to integer or real expression";
        break;
    }
    if (msg != nullptr)
        error(msg);
    return field(make(cop, std::move(operand)), nullptr, nullptr);
}

dbQueryCompiler::Node dbQueryCompiler::existsClause()
{
    if (scan() != tkn_ident)
        error("Free variable name expected");
    // Its slot is the number of enclosing free variables, so nested clauses use 0, 1, 2 and so on.
    ExistsBinding binding{m_bindings, m_name, false, m_nFreeVars};
    if (++m_nFreeVars > kMaxFreeVariables)
        error("Too many nested EXISTS clauses\n");
    m_bindings = &binding;
    // The destructor pops the binding and the count both on return and when an error unwinds, so
    // m_bindings never points at a dead frame.
    struct Close
    {
        dbQueryCompiler& c;
        ExistsBinding& b;
        ~Close()
        {
            c.m_bindings = b.next;
            c.m_nFreeVars -= 1;
        }
    } close{*this, binding};
    if (scan() != tkn_colon)
        error("':' expected");
    // The body is one term, so a comparison needs parentheses, as in "exists i: (a[i] = 1)".
    Node body = term();
    if (body->type != tpBoolean)
        error("Expresion in EXISTS clause should be of boolean type");
    // A body that never uses the variable needs no EXISTS node and is returned as it is.
    if (!binding.used)
        return body;
    Node node = make(dbvmExists, std::move(body));
    node->offs = static_cast<uint16_t>(binding.index);
    return node;
}

// Continues a path from a term: indexes, components of structures and dereferences, building a load after each
// step. refTable is the table a following "." looks in (null: the current field's referenced table).
dbQueryCompiler::Node dbQueryCompiler::field(Node expr, dbTableDescriptor* refTable, dbFieldDescriptor* fd)
{
    for (;;) {
        if (m_lex == tkn_dot) {
            if (scan() != tkn_ident)
                error("identifier expected");
            // Inside a structure, "." only names a component, and nothing is loaded until the path
            // ends.
            if (fd != nullptr && fd->type == dbStructureType) {
                fd = fd->findComponent(m_name);
                if (fd == nullptr)
                    error("Field not found");
            } else {
                if (expr == nullptr || expr->type != tpReference)
                    error("Left operand of '.' should be structure or reference");
                // Without an explicit table, the referenced table comes from the current field.
                if (refTable == nullptr && fd != nullptr)
                    refTable = fd->referencedTable;
                if (refTable == nullptr)
                    error("Left operand of '.' should be structure or reference");
                fd = refTable->findColumn(m_name);
                if (fd == nullptr)
                    error("Field not found");
                expr = make(dbvmDeref, std::move(expr));
                expr->refTable = refTable;
                // Cleared after each dereference, so a following "." uses the newly loaded field's
                // referenced table.
                refTable = nullptr;
            }
        } else if (m_lex == tkn_lbr) {
            if (expr == nullptr || (expr->type != tpArray && expr->type != tpString))
                error("Index can be applied only to arrays");
            Node index = disjunction();
            if (m_lex != tkn_rbr)
                error("']' expected");
            if (index->type != tpInteger) // an EXISTS variable has integer type
                error("Index should have integer type");
            // Indexing a string yields a character and ends the path, so no "." or "[" may follow
            // it.
            if (expr->type == tpString) {
                Node node = make(dbvmCharAt, std::move(expr), std::move(index));
                scan();
                return node;
            }
            uint16_t elementSize = sizeof(oid_t);
            if (fd != nullptr) {
                // For an array of references the target table is taken from the array field, or
                // else from its element descriptor.
                if (refTable == nullptr)
                    refTable = fd->referencedTable != nullptr ? fd->referencedTable : fd->components->referencedTable;
                fd = fd->components;
                elementSize = static_cast<uint16_t>(fd->storedSize);
            }
            expr = make(dbvmGetAt, std::move(expr), std::move(index));
            expr->offs = elementSize;
        } else {
            if (fd != nullptr && fd->type == dbStructureType)
                error("'.' expected");
            return expr;
        }
        // Without a descriptor the element is loaded as a reference at offset 0, as an array
        // parameter holds.
        if (fd == nullptr) { // an element of an array parameter: a reference at its start
            expr = make(dbvmLoadReference, std::move(expr));
            expr->offs = 0;
            expr->ref.field = nullptr;
        } else {
            expr = loadField(std::move(expr), fd);
        }
        // Steps past the component name or the closing bracket before the next step.
        scan();
    }
}

void dbQueryCompiler::compileStartFollow(dbCompiledQuery& query)
{
    if (m_lex != tkn_start)
        return;
    if (scan() != tkn_from)
        error("FROM expected after START");
    switch (scan()) {
    case tkn_first:
        query.startFrom = dbCompiledQuery::startFromFirst;
        break;
    case tkn_last:
        query.startFrom = dbCompiledQuery::startFromLast;
        break;
    case tkn_var:
        switch (m_varKind) {
        case dbQueryElement::qVarReference:
            // The variable must refer to records of the queried table.
            if (m_varRefTable != m_table)
                error("Incompatiable type of reference variable");
            query.startFrom = dbCompiledQuery::startFromRef;
            break;
        case dbQueryElement::qVarArrayOfRef:
        case dbQueryElement::qVarArrayOfRefPtr:
            if (m_varRefTable != m_table)
                error("Incompatiable type of array of reference variable");
            query.startFrom = m_varKind == dbQueryElement::qVarArrayOfRef ? dbCompiledQuery::startFromArray
                                                                          : dbCompiledQuery::startFromArrayPtr;
            break;
        default:
            error("Reference or array of reference variable expected");
        }
        query.root = m_varPtr;
        break;
    default:
        error("FIRST, LAST or reference varaible expected");
    }
    // This scan also moves past the START clause, leaving ORDER or the end current for
    // compileOrderBy.
    if (scan() != tkn_follow)
        return;
    if (scan() != tkn_by)
        error("BY expected after FOLLOW");
    do {
        dbFieldDescriptor* fd = followField();
        // A follow field must lead back into the same table, either as a reference or as an array
        // of references.
        const bool reference = fd->type == dbReferenceType && fd->referencedTable == m_table;
        const bool array = fd->type == dbArrayType && fd->components->type == dbReferenceType &&
                           (fd->components->referencedTable == m_table || fd->referencedTable == m_table);
        if (!reference && !array)
            error("Follow field should be of compatibale reference or array of reference type");
        // Each field is pushed onto the front of the list, so the list runs opposite to the
        // written order.
        query.follow = new dbFollowField{query.follow, fd}; // written order reversed
    } while (scan() == tkn_comma);
}

dbFieldDescriptor* dbQueryCompiler::followField()
{
    if (scan() != tkn_ident)
        error("Field name expected");
    dbFieldDescriptor* fd = m_table->findColumn(m_name);
    if (fd == nullptr)
        error("Field not found");
    // Descends through structures one "." at a time until it reaches a field that is not a
    // structure.
    while (fd->type == dbStructureType) {
        if (scan() != tkn_dot)
            error("'.' expected");
        if (scan() != tkn_ident)
            error("Field name expected");
        fd = fd->findComponent(m_name);
        if (fd == nullptr)
            error("Field not found");
    }
    return fd;
}

void dbQueryCompiler::compileOrderBy(dbCompiledQuery& query)
{
    if (m_lex != tkn_order)
        return;
    if (scan() != tkn_by)
        error("BY expected after ORDER");
    int parentheses = 0;
    dbOrderKey** tail = &query.order;
    do {
        // An opening parenthesis is counted and skipped; any other token is kept pending so
        // disjunction reads it again.
        if (scan() == tkn_lpar)
            parentheses += 1;
        else
            m_hasToken = true;
        Node expr = disjunction();
        // Keys start ascending, with neither a field nor an expression set.
        dbOrderKey* key = new dbOrderKey{nullptr, nullptr, m_table, nullptr, true};
        *tail = key; // linked at once, so that an error below frees it with the query
        tail = &key->next;
        // A plain field of the record orders by that field, and LENGTH of an array field orders by
        // the array field. Anything else is kept as an expression, which must be scalar.
        if (expr->cop >= dbvmLoadSelfBool && expr->cop <= dbvmLoadSelfRawBinary) {
            key->field = expr->ref.field;
        } else if (expr->cop == dbvmLength && expr->operand[0]->cop == dbvmLoadSelfArray) {
            key->field = expr->operand[0]->ref.field;
        } else {
            const uint8_t t = expr->type;
            if (t != tpInteger && t != tpBoolean && t != tpReal && t != tpString && t != tpReference)
                error("Expressions in ORDER BY part should have scalar type");
            key->expr = expr.release();
        }
        if (m_lex == tkn_desc) {
            key->ascent = false;
            scan();
        } else if (m_lex == tkn_asc) {
            scan();
        }
        // Only one ")" is taken per key, and one that was never opened is an error.
        if (m_lex == tkn_rpar) {
            if (parentheses == 0)
                error("Unbalanced parentheses ");
            parentheses -= 1;
            scan();
        }
    } while (m_lex == tkn_comma);
}
