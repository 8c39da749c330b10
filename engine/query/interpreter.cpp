// The interpreter: evaluates a compiled condition on the bytes of a stored record, in place. Only texts that an
// operation builds are copied, into the evaluation context's temporary area. Arithmetic has no undefined
// behaviour: integers wrap as two's complement, the smallest integer divided by -1 gives itself, a real out of the
// integer range converts to the nearest end of it, and division by zero is the language's own error.

#include "engine/query/interpreter.h"

#include "engine/db_exception.h"
#include "engine/db_field_descriptor.h"
#include "engine/db_table_descriptor.h"
#include "engine/query/expr_node.h"
#include "engine/query/query_host.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace {

// An array or string indexed by an EXISTS variable ran out: that EXISTS ends, false.
struct ExistsEnd
{
    // The slot of the EXISTS whose variable went past the end; evaluateExists catches only its own
    // slot and rethrows any other, so an outer EXISTS's end passes through inner ones.
    int slot;
};

// An error while probing an array's length only: the probe gives length 0.
struct ProbeFailed
{};

// Inside a length probe the error is not reported to the host and the texts are kept, so
// probeLength can turn the failure into length 0 and the evaluation goes on. Otherwise the chained
// text blocks are freed before the host hears of the error, because the throw below abandons the
// evaluation.
[[noreturn]] void fail(dbInheritedAttribute& attr, int32_t code, const char* msg, int32_t arg = 0)
{
    if (attr.probing)
        throw ProbeFailed{};
    attr.freeTexts();
    attr.host.handleError(code, msg, arg);
    throw dbException(code, msg, arg); // a handler that returned: the evaluation is abandoned all the same
}

// Record and parameter bytes carry no alignment guarantee, so every multi-byte value is read
// through memcpy rather than through a cast pointer.
template <class T> T readAt(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// With no parameter base, var is the parameter's own address. With one, var holds an offset that
// is added to the base: base 0x1000 and var 0x10 give 0x1010.
const uint8_t* parameterAddress(const dbInheritedAttribute& attr, const void* var)
{
    if (attr.paramBase == nullptr)
        return static_cast<const uint8_t*>(var);
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(attr.paramBase) +
                                            reinterpret_cast<uintptr_t>(var));
}

// Unsigned arithmetic wraps modulo 2^64 and the conversion back gives the two's complement value,
// so INT64_MAX + 1 yields INT64_MIN without undefined behaviour; the three helpers below work the
// same way.
int64_t wrapAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t wrapSub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int64_t wrapMul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// 0 - INT64_MIN as unsigned is 2^63, which converts back to INT64_MIN, so negating the smallest
// integer gives itself; integer division by -1 and abs rely on this.
int64_t wrapNeg(int64_t a)
{
    return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
}

// Converting a double beyond the float range to float is undefined, so such values become the
// signed infinity and NaN passes through; inArray uses this to compare real4 elements.
float realToFloat(double d)
{
    if (std::isnan(d) || std::fabs(d) <= FLT_MAX)
        return static_cast<float>(d);
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

// A base of 2 is a shift: 2^63 wraps to INT64_MIN, and exponents below 0 or above 63 give 0, as
// the wrapped or truncated result would.
int64_t powerInt(dbInheritedAttribute& attr, int64_t a, int64_t b)
{
    if (a == 2)
        return b >= 0 && b <= 63 ? static_cast<int64_t>(uint64_t{1} << b) : 0;
    // Only zero has no integer reciprocal here; every other base with a negative exponent falls
    // through.
    if (a == 0 && b < 0)
        fail(attr, dbQueryHost::arithmeticError, "Raise zero to negative power");
    // 0 - n turns a negative exponent into its magnitude even for INT64_MIN, whose magnitude 2^63
    // still fits in uint64_t.
    uint64_t n = static_cast<uint64_t>(b);
    if (b < 0) {
        // The integer value of 1/a is 1 or -1 for those bases and 0 for every other nonzero base,
        // so later powers keep the right sign; for example (-1)^-3 gives -1.
        a = (a == 1 || a == -1) ? a : 0; // 1 / a in integers
        n = 0 - n;
    }
    // Square-and-multiply over the exponent's bits, with wrapping products. For 3^5 the exponent
    // bits are 101: result becomes 3 and the base 9, then the base becomes 81, then result becomes
    // 3*81 = 243.
    int64_t result = 1;
    while (n != 0) {
        if (n & 1)
            result = wrapMul(result, a);
        a = wrapMul(a, a);
        n >>= 1;
    }
    return result;
}

// The same loop as powerInt, in doubles. A negative exponent squares the reciprocal: 2.0^-3 runs
// with base 0.5 and n = 3 and gives 0.125.
double powerRealInt(dbInheritedAttribute& attr, double a, int64_t b)
{
    if (a == 0 && b < 0)
        fail(attr, dbQueryHost::arithmeticError, "Raise zero to negative power");
    uint64_t n = static_cast<uint64_t>(b);
    if (b < 0) {
        a = 1.0 / a;
        n = 0 - n;
    }
    double result = 1.0;
    while (n != 0) {
        if (n & 1)
            result *= a;
        a *= a;
        n >>= 1;
    }
    return result;
}

// "%" matches any run of bytes, "_" any one byte. The steps below are the rule, quirks included: the escape
// character also matches itself in the text, and "%" is a wildcard even right after the escape character.
bool matchLike(const char* s, const char* p, int esc, int64_t& steps)
{
    // The position just past the most recent "%" and the text position it was reached at. Only
    // that one is kept: on a mismatch the "%" absorbs one more text byte and matching restarts
    // from the pattern after it. steps counts iterations into the caller's work.
    const char* wildPattern = nullptr;
    const char* wildText = nullptr;
    for (;; ++steps) {
        const char c = *p;
        // A run of "%" is collapsed here; the remembered text position restarts at the current
        // byte, so the "%" first matches nothing.
        if (c == '%') {
            wildPattern = ++p;
            wildText = s;
            continue;
        }
        // At the end of the text, only an ended pattern matches. A trailing "%" was already
        // consumed above: "ab" against "ab%" reaches c == '\0' with the text ended and matches.
        if (*s == '\0')
            return c == '\0';
        // The escape character and the byte after it in the pattern match that byte literally,
        // consuming two pattern bytes and one text byte. An escape at the very end of the pattern
        // never takes this branch, because p[1] is '\0' while the text byte is not.
        if (esc >= 0 && c == static_cast<char>(esc) && p[1] == *s) {
            s += 1;
            p += 2;
            continue;
        }
        // "_" matches any byte unless "_" is itself the escape character, in which case it only
        // matches "_".
        if (c == *s || (c == '_' && !(esc >= 0 && c == static_cast<char>(esc)))) {
            s += 1;
            p += 1;
            continue;
        }
        if (wildPattern == nullptr)
            return false;
        // Backtrack: the last "%" takes one more byte of text.
        s = ++wildText;
        p = wildPattern;
    }
}

// Every byte's shift starts at the pattern length m. Each pattern byte except the last gets its
// distance from the end, and later positions overwrite earlier ones. For "abc": 'a' shifts 2, 'b'
// shifts 1, and every other byte, including 'c', shifts 3. The caller ensures m >= 1.
bool horspoolContains(const uint8_t* text, size_t n, const uint8_t* pattern, size_t m, int64_t& steps)
{
    size_t shift[256];
    for (size_t& s : shift)
        s = m;
    for (size_t i = 0; i + 1 < m; ++i)
        shift[pattern[i]] = m - 1 - i;
    // i is the text index under the pattern's last byte. Each alignment is compared right to left,
    // and steps grows by the bytes compared plus one.
    size_t i = m - 1;
    while (i < n) {
        size_t j = m;
        size_t k = i + 1;
        while (j > 0 && text[k - 1] == pattern[j - 1]) {
            --j;
            --k;
        }
        steps += static_cast<int64_t>(m - j) + 1;
        if (j == 0)
            return true;
        // The shift is looked up by the text byte under the pattern's last position, whatever
        // mismatched.
        i += shift[text[i]];
    }
    return false;
}

// Both sizes include the terminating zero. A needle longer than the haystack is never found, and
// the empty needle (size 1) is found in every text.
bool stringIn(const dbEvalValue& a, const dbEvalValue& b, int64_t& steps)
{
    if (a.str.size > b.str.size)
        return false;
    if (a.str.size <= 1)
        return true;
    // Short haystacks go to strstr and are charged their whole size as work. Longer ones use
    // Horspool on the lengths without the terminator.
    if (b.str.size <= 512) {
        steps += b.str.size;
        return std::strstr(b.str.base, a.str.base) != nullptr;
    }
    return horspoolContains(reinterpret_cast<const uint8_t*>(b.str.base), b.str.size - 1,
                            reinterpret_cast<const uint8_t*>(a.str.base), a.str.size - 1, steps);
}

int compareStrings(const dbEvalValue& a, const dbEvalValue& b)
{
    return std::strcmp(a.str.base, b.str.base); // bytes as unsigned values
}

// The element kind is the opcode's offset from dbvmInArrayBool, so these opcodes must keep the
// field-kind order. node->offs is the element stride. An empty array matches nothing, and the scan
// stops at the first equal element.
bool inArray(const dbExprNode* node, const dbEvalValue& v, const dbEvalValue& arr)
{
    const int kind = node->cop - dbvmInArrayBool;
    const size_t stride = node->offs;
    for (uint32_t i = 0; i < arr.arr.size; ++i) {
        const uint8_t* e = arr.arr.base + i * stride;
        bool equal = false;
        switch (kind) {
        case dbBoolType:
            equal = *e == (v.bvalue ? 1 : 0);
            break;
        // Narrow integers compare on their stored width after truncating the value, so an int1
        // element 0xFF equals both -1 and 255.
        case dbInt1Type:
            equal = *e == static_cast<uint8_t>(v.ivalue);
            break;
        case dbInt2Type:
            equal = readAt<uint16_t>(e) == static_cast<uint16_t>(v.ivalue);
            break;
        case dbInt4Type:
            equal = readAt<uint32_t>(e) == static_cast<uint32_t>(v.ivalue);
            break;
        case dbInt8Type:
            equal = readAt<int64_t>(e) == v.ivalue;
            break;
        case dbReal4Type:
            equal = readAt<float>(e) == realToFloat(v.fvalue);
            break;
        case dbReal8Type:
            equal = readAt<double>(e) == v.fvalue;
            break;
        case dbStringType:
            // A string element is a varying descriptor resolved against the record end kept with
            // the array.
            equal = std::strcmp(
                        reinterpret_cast<const char*>(dbVaryingPart(e, arr.end, readAt<dbStoredVarying>(e), 1, true)),
                        v.str.base) == 0;
            break;
        default: // references
            equal = readAt<oid_t>(e) == v.oid;
            break;
        }
        if (equal)
            return true;
    }
    return false;
}

// Whether body indexes an array or a string with the variable of this EXISTS slot.
bool indexesWith(const dbExprNode* node, int slot)
{
    // A null operand ends the recursion.
    if (node == nullptr)
        return false;
    // Only an index that is the bare variable counts: a[i + 1] does not make an EXISTS bounded.
    if ((node->cop == dbvmGetAt || node->cop == dbvmCharAt) && node->operand[1]->cop == dbvmVariable &&
        node->operand[1]->offs == slot)
        return true;
    // dbOperandCount tells how many operands each opcode uses, so unused operand pointers are
    // never visited.
    const int n = dbOperandCount(node->cop);
    for (int i = 0; i < n; ++i)
        if (indexesWith(node->operand[i], slot))
            return true;
    return false;
}

// The shortest array or string that body indexes with the variable of slot, evaluated on its own; an array that
// cannot be evaluated (a null reference on the way) counts as empty.
int64_t probeLength(const dbExprNode* node, int slot, dbInheritedAttribute& attr, int64_t shortest)
{
    if (node == nullptr)
        return shortest;
    // Only the indexed operand is evaluated, never the index, so the variable's current value does
    // not affect the probe.
    if ((node->cop == dbvmGetAt || node->cop == dbvmCharAt) && node->operand[1]->cop == dbvmVariable &&
        node->operand[1]->offs == slot) {
        // The previous flag is put back even when the probe leaves by exception, and nested probes
        // keep the outer setting.
        struct Probing // restored however the probe ends
        {
            dbInheritedAttribute& attr;
            const bool was = attr.probing;
            ~Probing() { attr.probing = was; }
        } probing{attr};
        attr.probing = true;
        int64_t length = 0;
        try {
            dbEvalValue v;
            dbEvaluateNode(node->operand[0], attr, v);
            // A string's length excludes its terminating zero.
            length = node->cop == dbvmGetAt ? v.arr.size : static_cast<int64_t>(v.str.size) - 1;
        } catch (ProbeFailed&) {
            length = 0;
        } catch (ExistsEnd&) {
            length = 0;
        }
        // shortest < 0 means no access has been found yet; otherwise the minimum is kept. Accesses
        // a[i] and b[i] on lengths 5 and 3 give 3.
        if (shortest < 0 || length < shortest)
            shortest = length;
    }
    const int n = dbOperandCount(node->cop);
    for (int i = 0; i < n; ++i)
        shortest = probeLength(node->operand[i], slot, attr, shortest);
    return shortest;
}

// EXISTS always ends. When the body indexes an array with the variable, the variable runs while it is below that
// array's length, learnt from the accesses of each pass or, in a pass that stopped before reaching them, by
// evaluating the array on its own. Otherwise the passes of the whole evaluation are capped.
bool evaluateExists(const dbExprNode* node, dbInheritedAttribute& attr)
{
    // The node's offset is the slot index into attr.exists; nested EXISTS use distinct slots.
    const int slot = node->offs;
    dbAssert(slot < dbInheritedAttribute::kMaxExists);
    dbInheritedAttribute::ExistsSlot& s = attr.exists[slot];
    const dbExprNode* body = node->operand[0];
    // Whether the body indexes with this variable is decided once, from the tree, before any pass
    // runs.
    const bool bounded = indexesWith(body, slot);
    // The body's value is a boolean: the texts a pass makes are dead once the pass ends.
    const dbInheritedAttribute::TextMark mark = attr.markTexts();
    // dbvmVariable nodes read s.index, so the body sees 0, 1, 2 in turn.
    for (s.index = 0;; s.index += 1) {
        attr.releaseTexts(mark);
        // GetAt and CharAt lower seenLength to the shortest length they meet during this pass; -1
        // means no access ran.
        s.seenLength = -1;
        dbEvalValue v;
        try {
            dbEvaluateNode(body, attr, v);
        } catch (ExistsEnd& end) {
            if (end.slot != slot)
                throw;
            return false;
        }
        // The first true pass ends the EXISTS with true, so later indexes are never tried.
        if (v.bvalue)
            return true;
        // The work counter covers the whole evaluation, so nested EXISTS share one limit.
        if (attr.work > dbInheritedAttribute::kWorkLimit)
            return false;
        if (!bounded) {
            // The pass count is kept in the attribute and is not reset here, so all unbounded
            // EXISTS in the evaluation share it.
            if (++attr.unboundedPasses >= dbInheritedAttribute::kExistsPassLimit)
                return false;
            continue;
        }
        // When short-circuiting skipped every access in this pass, the length comes from a probe.
        // With length 3 the passes run for indexes 0, 1 and 2; after index 2, 2 + 1 >= 3 ends the
        // EXISTS with false. A length of 0 ends it after the first pass.
        const int64_t length = s.seenLength >= 0 ? s.seenLength : probeLength(body, slot, attr, -1);
        if (s.index + 1 >= length)
            return false;
    }
}

// Stored bytes of each field kind, up to references; arrays and raw binary come after.
constexpr uint8_t kFieldBytes[] = {1, 1, 2, 4, 8, 4, 8, 8, 4};

void loadField(int kind, const uint8_t* base, const uint8_t* end, const dbExprNode* node, dbEvalValue& v)
{
    // The node's offset is the field's byte offset from the start of the record or element.
    const uint8_t* p = base + node->offs;
    // Strings use this table like the fixed kinds; arrays check their varying descriptor, and raw
    // binary checks the field's stored size.
    const size_t bytes = kind > dbArrayType    ? size_t(node->ref.field->storedSize) // raw binary
                         : kind == dbArrayType ? sizeof(dbStoredVarying)
                                               : kFieldBytes[kind];
    dbAssert(base <= end && node->offs + bytes <= size_t(end - base)); // a damaged record shorter than its table's
    switch (kind) {
    case dbBoolType:
        v.bvalue = *p != 0;
        break;
    case dbInt1Type:
        // The int1 cast sign-extends the byte; the wider reads below keep their stored sign.
        v.ivalue = static_cast<int8_t>(*p);
        break;
    case dbInt2Type:
        v.ivalue = readAt<int16_t>(p);
        break;
    case dbInt4Type:
        v.ivalue = readAt<int32_t>(p);
        break;
    case dbInt8Type:
        v.ivalue = readAt<int64_t>(p);
        break;
    case dbReal4Type:
        v.fvalue = readAt<float>(p);
        break;
    case dbReal8Type:
        v.fvalue = readAt<double>(p);
        break;
    case dbStringType: { // size including the zero, then the offset from the base
        const auto word = readAt<dbStoredVarying>(p);
        v.str.size = word.size;
        v.str.base = const_cast<char*>(reinterpret_cast<const char*>(dbVaryingPart(base, end, word, 1, true)));
        break;
    }
    case dbReferenceType:
        v.oid = readAt<oid_t>(p);
        break;
    case dbArrayType: { // element count, then the offset of the first element from the base
        const auto word = readAt<dbStoredVarying>(p);
        v.arr.size = word.size;
        // The element stride comes from the field's component descriptor, and the varying part is
        // resolved against the record end.
        v.arr.base =
            const_cast<uint8_t*>(dbVaryingPart(base, end, word, node->ref.field->components->storedSize, false));
        // The record end travels with the array, so GetAt elements and inArray can resolve strings
        // stored in the same record.
        v.end = end;
        break;
    }
    default: // raw binary
        v.raw = const_cast<uint8_t*>(p);
        break;
    }
}

void invokeMethod(int kind, const uint8_t* base, const uint8_t* end, const dbExprNode* node, dbEvalValue& v,
                  dbInheritedAttribute& attr)
{
    // Zero-initialised, so a method writing a narrow member leaves no indeterminate bytes; the
    // trampoline writes the member that matches the method's kind.
    union {
        bool b;
        int8_t i1;
        int16_t i2;
        int32_t i4;
        int64_t i8;
        float r4;
        double r8;
        const char* s;
        oid_t oid;
    } result{};
    node->ref.field->trampoline->invoke(base, end, &result);
    switch (kind) {
    case dbBoolType:
        v.bvalue = result.b ? 1 : 0;
        break;
    case dbInt1Type:
        v.ivalue = result.i1;
        break;
    case dbInt2Type:
        v.ivalue = result.i2;
        break;
    case dbInt4Type:
        v.ivalue = result.i4;
        break;
    case dbInt8Type:
        v.ivalue = result.i8;
        break;
    case dbReal4Type:
        v.fvalue = result.r4;
        break;
    case dbReal8Type:
        v.fvalue = result.r8;
        break;
    case dbStringType: { // the method's text is copied; it stays the method's
        // A null text from the method becomes the empty text.
        const char* s = result.s != nullptr ? result.s : "";
        v.str.base = attr.copyText(s);
        v.str.size = static_cast<uint32_t>(std::strlen(s) + 1);
        break;
    }
    default:
        v.oid = result.oid;
        break;
    }
}

// The opcode, not a field kind, chooses how the parameter's bytes are read.
void loadParameter(const dbExprNode* node, dbInheritedAttribute& attr, dbEvalValue& v)
{
    const uint8_t* p = parameterAddress(attr, node->var);
    switch (node->cop) {
    case dbvmLoadVarBool:
        v.bvalue = *p != 0;
        break;
    case dbvmLoadVarInt1:
        v.ivalue = static_cast<int8_t>(*p);
        break;
    case dbvmLoadVarInt2:
        v.ivalue = readAt<int16_t>(p);
        break;
    case dbvmLoadVarInt4:
        v.ivalue = readAt<int32_t>(p);
        break;
    case dbvmLoadVarInt8:
        v.ivalue = readAt<int64_t>(p);
        break;
    case dbvmLoadVarReal4:
        v.fvalue = readAt<float>(p);
        break;
    case dbvmLoadVarReal8:
        v.fvalue = readAt<double>(p);
        break;
    case dbvmLoadVarString: // the element holds the text itself
        v.str.base = const_cast<char*>(reinterpret_cast<const char*>(p));
        v.str.size = static_cast<uint32_t>(std::strlen(v.str.base) + 1);
        break;
    case dbvmLoadVarStringPtr: // a variable holding a text pointer
        v.str.base = const_cast<char*>(readAt<const char*>(p));
        v.str.size = static_cast<uint32_t>(std::strlen(v.str.base) + 1);
        break;
    case dbvmLoadVarReference:
        v.oid = readAt<oid_t>(p);
        break;
    case dbvmLoadVarArrayOfRef:
    case dbvmLoadVarArrayOfRefPtr: {
        // The array object is either the parameter itself or reached through a pointer stored in
        // it.
        const dbAnyArray* a =
            node->cop == dbvmLoadVarArrayOfRef ? reinterpret_cast<const dbAnyArray*>(p) : readAt<const dbAnyArray*>(p);
        v.arr.base = const_cast<uint8_t*>(static_cast<const uint8_t*>(a->getData()));
        v.arr.size = static_cast<uint32_t>(a->length());
        // The end is set just past the last reference, since an array of references has no varying
        // parts beyond its elements.
        v.end = v.arr.base + v.arr.size * sizeof(oid_t);
        break;
    }
    default: // raw binary
        v.raw = const_cast<uint8_t*>(p);
        break;
    }
}

// Decimal text of an integer, or of a real in fixed notation with six decimals, whatever LC_NUMERIC the host
// has set: to_chars never consults the locale.
char* formatText(dbInheritedAttribute& attr, auto value, uint32_t& size)
{
    char buf[400]; // the largest real in fixed notation takes 316 bytes
    std::to_chars_result r;
    if constexpr (std::is_floating_point_v<decltype(value)>)
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    else
        r = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars fails only when the buffer is too small, which the size above rules out.
    dbAssert(r.ec == std::errc());
    const auto n = static_cast<size_t>(r.ptr - buf);
    attr.work += 4 * static_cast<int64_t>(n); // formatting costs more than copying
    char* text = attr.reserveText(n + 1);
    std::memcpy(text, buf, n);
    text[n] = '\0';
    // The size includes the terminator: -42 gives "-42", n = 3 and size 4, and charges 12 work
    // plus reserveText's share.
    size = static_cast<uint32_t>(n + 1);
    return text;
}

char* mapCase(dbInheritedAttribute& attr, const dbEvalValue& s, bool upper)
{
    // The loop runs over size bytes, so the terminator is copied too; only ASCII letters change
    // case and bytes of 0x80 and above stay as they are.
    char* text = attr.reserveText(s.str.size);
    for (uint32_t i = 0; i < s.str.size; ++i) {
        char c = s.str.base[i];
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        text[i] = c;
    }
    return text;
}

// The order matches the opcodes' offset within each group of seven; the seventh, between, is
// handled by the caller.
bool relationHolds(int rel, int cmp) // rel: = <> > >= < <= as 0 to 5
{
    switch (rel) {
    case 0:
        return cmp == 0;
    case 1:
        return cmp != 0;
    case 2:
        return cmp > 0;
    case 3:
        return cmp >= 0;
    case 4:
        return cmp < 0;
    default:
        return cmp <= 0;
    }
}

// Only operator < is needed, so any ordered type works.
template <class T> int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool realRelation(int rel, double a, double b) // ordinary IEEE comparisons: NaN compares unequal to all
{
    switch (rel) {
    case 0:
        return a == b;
    case 1:
        return a != b;
    case 2:
        return a > b;
    case 3:
        return a >= b;
    case 4:
        return a < b;
    default:
        return a <= b;
    }
}

// The record header's size counts the whole record from its first byte.
const uint8_t* recordEnd(const uint8_t* record)
{
    return record + reinterpret_cast<const dbRecord*>(record)->size;
}

} // namespace

// Opcodes are dispatched by ranges, so the enum order of loads, invokes and loads through
// references must hold. Each node adds one to work; a, b and c are per-call scratch values.
void dbEvaluateNode(const dbExprNode* node, dbInheritedAttribute& attr, dbEvalValue& v)
{
    attr.work += 1;
    const uint8_t cop = node->cop;
    dbEvalValue a, b, c;
    if (cop <= dbvmLoadSelfRawBinary) {
        // Fields of the current row come from attr.record.
        loadField(cop - dbvmLoadSelfBool, attr.record, recordEnd(attr.record), node, v);
        return;
    }
    if (cop <= dbvmInvokeSelfReference) {
        invokeMethod(cop - dbvmInvokeSelfBool, attr.record, recordEnd(attr.record), node, v, attr);
        return;
    }
    if (cop <= dbvmLoadRawBinary) {
        // The base node yields a referenced record's start and end, which the field read uses
        // instead of the current row.
        dbEvaluateNode(node->ref.base, attr, a);
        loadField(cop - dbvmLoadBool, a.base, a.end, node, v);
        return;
    }
    if (cop <= dbvmInvokeReference) {
        dbEvaluateNode(node->ref.base, attr, a);
        invokeMethod(cop - dbvmInvokeBool, a.base, a.end, node, v, attr);
        return;
    }
    if (cop >= dbvmLoadVarBool && cop <= dbvmLoadVarRawBinary) {
        loadParameter(node, attr, v);
        return;
    }
    // Comparison opcodes come in groups of seven relations (= <> > >= < <= between). Group 0 is
    // integers, 1 reals, 2 strings, and later groups raw binary through the node's comparator with
    // node->offs as its size. dbvmEqInt + 15 is group 2, relation 1: strings, <>.
    if (cop >= dbvmEqInt && cop <= dbvmBetweenBinary) {
        const int group = (cop - dbvmEqInt) / 7;
        const int rel = (cop - dbvmEqInt) % 7;
        dbEvaluateNode(node->operand[0], attr, a);
        dbEvaluateNode(node->operand[1], attr, b);
        auto cmp = [&](const dbEvalValue& x, const dbEvalValue& y) {
            switch (group) {
            case 0:
                return threeWay(x.ivalue, y.ivalue);
            case 2:
                return compareStrings(x, y);
            default:
                return node->comparator(x.raw, y.raw, node->offs);
            }
        };
        if (rel == 6) { // between, both bounds inclusive; the upper one is not evaluated below the lower
            if (group == 1) {
                // Written as !(a >= b) so that a NaN on either side makes between false.
                if (!(a.fvalue >= b.fvalue)) {
                    v.bvalue = 0;
                    return;
                }
                dbEvaluateNode(node->operand[2], attr, c);
                v.bvalue = a.fvalue <= c.fvalue;
                return;
            }
            // A value below the lower bound gives false without evaluating the upper bound.
            if (cmp(a, b) < 0) {
                v.bvalue = 0;
                return;
            }
            dbEvaluateNode(node->operand[2], attr, c);
            v.bvalue = cmp(a, c) <= 0;
            return;
        }
        if (group == 1)
            v.bvalue = realRelation(rel, a.fvalue, b.fvalue);
        else
            v.bvalue = relationHolds(rel, cmp(a, b));
        return;
    }
    if (cop >= dbvmInArrayBool && cop <= dbvmInArrayReference) {
        dbEvaluateNode(node->operand[0], attr, a);
        dbEvaluateNode(node->operand[1], attr, b);
        v.bvalue = inArray(node, a, b);
        return;
    }
    switch (cop) {
    case dbvmDeref:
        dbEvaluateNode(node->operand[0], attr, a);
        // Dereferencing the null reference is an error; otherwise the host yields the row's bytes
        // in the referenced table.
        if (a.oid == 0)
            fail(attr, dbQueryHost::nullReference, nullptr);
        v.base = attr.host.getRowOf(a.oid, node->refTable);
        v.end = recordEnd(v.base);
        return;
    case dbvmGetAt:
    case dbvmCharAt: {
        dbEvaluateNode(node->operand[0], attr, a);
        dbEvaluateNode(node->operand[1], attr, b);
        // A string's length excludes its terminator.
        const uint64_t length = cop == dbvmGetAt ? a.arr.size : a.str.size - 1;
        const dbExprNode* index = node->operand[1];
        // An index that is a bare EXISTS variable records the shortest length seen, which
        // evaluateExists uses as its bound.
        if (index->cop == dbvmVariable) {
            int64_t& seen = attr.exists[index->offs].seenLength;
            if (seen < 0 || static_cast<int64_t>(length) < seen)
                seen = static_cast<int64_t>(length);
        }
        // The unsigned comparison also rejects negative indexes, since -1 becomes the largest
        // value. Past the end with an EXISTS variable, that EXISTS ends false; any other index is
        // an error whose argument is the index truncated to 32 bits.
        if (static_cast<uint64_t>(b.ivalue) >= length) {
            if (index->cop == dbvmVariable)
                throw ExistsEnd{index->offs};
            fail(attr, dbQueryHost::indexOutOfRange, nullptr, static_cast<int32_t>(b.ivalue));
        }
        if (cop == dbvmGetAt) {
            // Elements are node->offs bytes apart.
            v.base = a.arr.base + static_cast<size_t>(b.ivalue) * node->offs;
            v.end = a.end;
        } else
            v.ivalue = static_cast<uint8_t>(a.str.base[b.ivalue]);
        return;
    }
    case dbvmLength:
        dbEvaluateNode(node->operand[0], attr, a);
        v.ivalue = a.arr.size;
        return;
    case dbvmStringLength:
        dbEvaluateNode(node->operand[0], attr, a);
        v.ivalue = static_cast<int64_t>(a.str.size) - 1;
        return;

    case dbvmLoadTrue:
        v.bvalue = 1;
        return;
    case dbvmLoadFalse:
        v.bvalue = 0;
        return;
    case dbvmLoadNull:
        v.oid = 0;
        return;
    case dbvmLoadIntConstant:
        v.ivalue = node->ivalue;
        return;
    case dbvmLoadRealConstant:
        v.fvalue = node->fvalue;
        return;
    case dbvmLoadStringConstant:
        v.str.base = node->svalue.str;
        v.str.size = node->svalue.size;
        return;
    case dbvmCurrent:
        v.oid = attr.oid;
        return;
    case dbvmFirst:
        v.oid = attr.firstRow;
        return;
    case dbvmLast:
        v.oid = attr.lastRow;
        return;

    case dbvmOrBool:
        // Short-circuit: the second operand is evaluated only when needed, straight into the
        // result.
        dbEvaluateNode(node->operand[0], attr, a);
        if (a.bvalue) {
            v.bvalue = 1;
            return;
        }
        dbEvaluateNode(node->operand[1], attr, v);
        return;
    case dbvmAndBool:
        dbEvaluateNode(node->operand[0], attr, a);
        if (!a.bvalue) {
            v.bvalue = 0;
            return;
        }
        dbEvaluateNode(node->operand[1], attr, v);
        return;
    case dbvmNotBool:
        dbEvaluateNode(node->operand[0], attr, a);
        v.bvalue = !a.bvalue;
        return;
    case dbvmIsNull:
        dbEvaluateNode(node->operand[0], attr, a);
        v.bvalue = a.oid == 0;
        return;
    case dbvmNotInt:
    case dbvmNegInt:
    case dbvmAbsInt:
        dbEvaluateNode(node->operand[0], attr, a);
        // abs uses wrapNeg too, so abs(INT64_MIN) stays INT64_MIN.
        v.ivalue = cop == dbvmNotInt ? ~a.ivalue : (cop == dbvmNegInt || a.ivalue < 0) ? wrapNeg(a.ivalue) : a.ivalue;
        return;
    case dbvmOrInt:
    case dbvmAndInt:
    case dbvmAddInt:
    case dbvmSubInt:
    case dbvmMulInt:
    case dbvmDivInt:
    case dbvmPowerInt:
        dbEvaluateNode(node->operand[0], attr, a);
        dbEvaluateNode(node->operand[1], attr, b);
        switch (cop) {
        case dbvmOrInt:
            v.ivalue = a.ivalue | b.ivalue;
            return;
        case dbvmAndInt:
            v.ivalue = a.ivalue & b.ivalue;
            return;
        case dbvmAddInt:
            v.ivalue = wrapAdd(a.ivalue, b.ivalue);
            return;
        case dbvmSubInt:
            v.ivalue = wrapSub(a.ivalue, b.ivalue);
            return;
        case dbvmMulInt:
            v.ivalue = wrapMul(a.ivalue, b.ivalue);
            return;
        case dbvmDivInt:
            if (b.ivalue == 0)
                fail(attr, dbQueryHost::arithmeticError, "Division by zero");
            // INT64_MIN / -1 overflows in C++, so division by -1 is negation, which wraps to
            // INT64_MIN; other quotients truncate toward zero.
            v.ivalue = b.ivalue == -1 ? wrapNeg(a.ivalue) : a.ivalue / b.ivalue;
            return;
        default:
            v.ivalue = powerInt(attr, a.ivalue, b.ivalue);
            return;
        }

    case dbvmNegReal:
    case dbvmAbsReal:
        dbEvaluateNode(node->operand[0], attr, a);
        v.fvalue = cop == dbvmNegReal ? -a.fvalue : std::fabs(a.fvalue);
        return;
    case dbvmAddReal:
    case dbvmSubReal:
    case dbvmMulReal:
    case dbvmDivReal:
    case dbvmPowerReal:
        dbEvaluateNode(node->operand[0], attr, a);
        dbEvaluateNode(node->operand[1], attr, b);
        switch (cop) {
        case dbvmAddReal:
            v.fvalue = a.fvalue + b.fvalue;
            return;
        case dbvmSubReal:
            v.fvalue = a.fvalue - b.fvalue;
            return;
        case dbvmMulReal:
            v.fvalue = a.fvalue * b.fvalue;
            return;
        case dbvmDivReal:
            // -0.0 also compares equal to zero and is rejected.
            if (b.fvalue == 0)
                fail(attr, dbQueryHost::arithmeticError, "Division by zero");
            v.fvalue = a.fvalue / b.fvalue;
            return;
        default:
            // A negative base fails whatever the exponent; integer exponents of negative bases go
            // through dbvmPowerRealInt instead.
            if (a.fvalue < 0)
                fail(attr, dbQueryHost::arithmeticError, "Power operator returns complex result");
            if (a.fvalue == 0 && b.fvalue < 0)
                fail(attr, dbQueryHost::arithmeticError, "Raise zero to negative power");
            v.fvalue = std::pow(a.fvalue, b.fvalue);
            return;
        }
    case dbvmPowerRealInt:
        dbEvaluateNode(node->operand[0], attr, a);
        dbEvaluateNode(node->operand[1], attr, b);
        v.fvalue = powerRealInt(attr, a.fvalue, b.ivalue);
        return;

    case dbvmEqBool:
    case dbvmNeBool:
        dbEvaluateNode(node->operand[0], attr, a);
        dbEvaluateNode(node->operand[1], attr, b);
        // Truth values are compared after normalising them to 0 or 1, so any two nonzero values
        // are equal.
        v.bvalue = ((a.bvalue != 0) == (b.bvalue != 0)) == (cop == dbvmEqBool);
        return;
    case dbvmEqReference:
    case dbvmNeReference:
        dbEvaluateNode(node->operand[0], attr, a);
        dbEvaluateNode(node->operand[1], attr, b);
        v.bvalue = (a.oid == b.oid) == (cop == dbvmEqReference);
        return;

    case dbvmLike:
    case dbvmLikeEscape: {
        dbEvaluateNode(node->operand[0], attr, a);
        dbEvaluateNode(node->operand[1], attr, b);
        int esc = -1;
        if (cop == dbvmLikeEscape) {
            dbEvaluateNode(node->operand[2], attr, c);
            // An empty escape text means no escape character; only the first byte of a longer one
            // is used.
            if (c.str.base[0] != '\0')
                esc = static_cast<unsigned char>(c.str.base[0]);
        }
        v.bvalue = matchLike(a.str.base, b.str.base, esc, attr.work);
        return;
    }
    case dbvmInString:
        dbEvaluateNode(node->operand[0], attr, a);
        dbEvaluateNode(node->operand[1], attr, b);
        v.bvalue = stringIn(a, b, attr.work);
        return;

    case dbvmIntToReal:
        dbEvaluateNode(node->operand[0], attr, a);
        v.fvalue = static_cast<double>(a.ivalue);
        return;
    case dbvmRealToInt:
        dbEvaluateNode(node->operand[0], attr, a);
        v.ivalue = realToInt8(a.fvalue);
        return;
    case dbvmIntToString:
        dbEvaluateNode(node->operand[0], attr, a);
        v.str.base = formatText(attr, a.ivalue, v.str.size);
        return;
    case dbvmRealToString:
        dbEvaluateNode(node->operand[0], attr, a);
        v.str.base = formatText(attr, a.fvalue, v.str.size);
        return;
    case dbvmIntToReference:
        dbEvaluateNode(node->operand[0], attr, a);
        // The integer's bits are taken as they are, so negative integers become large references.
        v.oid = static_cast<oid_t>(static_cast<uint64_t>(a.ivalue));
        return;
    case dbvmUpper:
    case dbvmLower:
        dbEvaluateNode(node->operand[0], attr, a);
        v.str.base = mapCase(attr, a, cop == dbvmUpper);
        v.str.size = a.str.size;
        return;
    case dbvmConcat: {
        dbEvaluateNode(node->operand[0], attr, a);
        dbEvaluateNode(node->operand[1], attr, b);
        // The result is one terminator shorter than the two sizes together: "ab" (3) and "cd" (3)
        // give 5.
        const size_t size = static_cast<size_t>(a.str.size) + b.str.size - 1;
        dbAssert(size <= UINT32_MAX);
        char* text = attr.reserveText(size);
        std::memcpy(text, a.str.base, a.str.size - 1);
        // The second text is copied with its terminator, which ends the result.
        std::memcpy(text + a.str.size - 1, b.str.base, b.str.size);
        v.str.base = text;
        v.str.size = static_cast<uint32_t>(size);
        return;
    }

    case dbvmExists:
        v.bvalue = evaluateExists(node, attr);
        return;
    case dbvmVariable:
        // The current pass index of that EXISTS slot.
        v.ivalue = attr.exists[node->offs].index;
        return;
    case dbvmVoid:
        v.bvalue = 1;
        return;
    default: // a list never outlives its compilation
        dbAssertFailed();
    }
}

bool dbEvaluateCondition(const dbExprNode* tree, dbInheritedAttribute& attr)
{
    // A null tree means no condition, so every row matches.
    if (tree == nullptr)
        return true;
    dbEvalValue v;
    dbEvaluateNode(tree, attr, v);
    return v.bvalue != 0;
}

bool dbCheckCondition(dbQueryHost& host, const dbExprNode* tree, oid_t id, oid_t firstRow, oid_t lastRow,
                      const void* paramBase)
{
    // The record of the checked row is fetched once; firstRow and lastRow feed dbvmFirst and
    // dbvmLast.
    dbInheritedAttribute attr(host, host.getRow(id), id, firstRow, lastRow);
    // A null parameter base means the parameter addresses in the tree are absolute.
    attr.paramBase = static_cast<const uint8_t*>(paramBase);
    return dbEvaluateCondition(tree, attr);
}

// Work grows by one per 16 bytes reserved. Texts that fit go into the fixed area; larger requests
// get their own block, whose text follows its header and which joins the chain without advancing
// m_used. Allocation failure throws std::bad_alloc.
char* dbInheritedAttribute::reserveText(size_t n)
{
    work += static_cast<int64_t>(n / 16);
    if (m_used + n > kTextArea) {
        void* block = std::malloc(sizeof(TextBlock) + n);
        if (block == nullptr)
            throw std::bad_alloc();
        TextBlock* head = static_cast<TextBlock*>(block);
        head->next = m_chain;
        m_chain = head;
        return reinterpret_cast<char*>(head + 1);
    }
    char* text = m_area + m_used;
    m_used += n;
    return text;
}

char* dbInheritedAttribute::copyText(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = reserveText(n);
    std::memcpy(copy, text, n);
    return copy;
}

// The newest blocks are at the head of the chain, so freeing stops at the chain head recorded in
// the mark. Resetting m_used makes the area bytes after the mark reusable, which means marks must
// be released in the reverse order of taking them.
void dbInheritedAttribute::releaseTexts(TextMark mark)
{
    while (m_chain != nullptr && m_chain != mark.chain) {
        TextBlock* block = m_chain;
        m_chain = block->next;
        std::free(block);
    }
    m_used = mark.used;
}

// Every chained block is freed; the bytes of the fixed area belong to the attribute and are not
// freed.
void dbInheritedAttribute::freeTexts()
{
    while (TextBlock* block = m_chain) {
        m_chain = block->next;
        std::free(block);
    }
}
