// The scanner of the query language: one token per call, from the query's chain of text pieces and parameters.
// The end of a text piece always ends a token: no token, literal or comment continues into the next piece, so a
// text pasted between two pieces can never change what the pieces around it mean.

#include "engine/query/compiler.h"
#include "engine/query/query_host.h"
#include "engine/symbol_table.h"

#include <charconv>
#include <cstring>

namespace {

struct Keyword
{
    const char* text;
    dbToken token;
};

constexpr Keyword kKeywords[] = {
    {"and", tkn_and},         {"or", tkn_or},           {"not", tkn_not},       {"like", tkn_like},
    {"escape", tkn_escape},   {"between", tkn_between}, {"in", tkn_in},         {"is", tkn_is},
    {"null", tkn_null},       {"exists", tkn_exists},   {"true", tkn_true},     {"false", tkn_false},
    {"abs", tkn_abs},         {"length", tkn_length},   {"lower", tkn_lower},   {"upper", tkn_upper},
    {"integer", tkn_integer}, {"real", tkn_real},       {"string", tkn_string}, {"current", tkn_current},
    {"first", tkn_first},     {"last", tkn_last},       {"where", tkn_where},   {"start", tkn_start},
    {"from", tkn_from},       {"follow", tkn_follow},   {"by", tkn_by},         {"order", tkn_order},
    {"asc", tkn_asc},         {"desc", tkn_desc},       {"all", tkn_all},       {"insert", tkn_insert},
    {"into", tkn_into},       {"select", tkn_select},   {"table", tkn_table},
};
static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 35);

[[maybe_unused]] const bool kKeywordsRegistered = (dbRegisterQueryKeywords(), true);

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNameStart(char c)
{
    return isLetter(c) || c == '$' || c == '_';
}

bool isNamePart(char c)
{
    return isNameStart(c) || isDigit(c);
}

} // namespace

void dbRegisterQueryKeywords()
{
    static const bool done = [] {
        for (const Keyword& k : kKeywords) {
            const char* text = k.text;
            dbSymbolTable::intern(text, k.token, false);
        }
        return true;
    }();
    (void)done;
}

// Reports at msg's own position, or at the current position minus one when it has none; never before the first
// position. Positions count from the start of the current piece, or from the last line feed within it.
void dbQueryCompiler::error(const char* msg, int pos)
{
    if (pos < 0) {
        pos = m_currPos - 1;
        if (pos < 0)
            pos = 0;
    } else if (pos < m_firstPos) {
        pos = m_firstPos;
    }
    if (pos + m_offsetWithinStatement >= 0)
        pos += m_offsetWithinStatement;
    m_host->handleError(dbQueryHost::queryError, msg, pos);
    throw Abort{};
}

int dbQueryCompiler::scan()
{
    if (m_hasToken) {
        m_hasToken = false;
        return m_lex;
    }
    for (;;) {
        if (m_element == nullptr)
            return m_lex = tkn_eof;
        if (m_element->kind != dbQueryElement::qText) {
            m_varKind = m_element->kind;
            m_varPtr = m_element->value;
            m_varRefTable = m_element->table;
            m_element = m_element->next;
            m_tokenPos = m_currPos;
            return m_lex = tkn_var;
        }
        const char* text = static_cast<const char*>(m_element->value);
        const char* p = text + m_currPos;
        char ch;
        do {
            ch = *p++;
            if (ch == '\n') {
                m_offsetWithinStatement = -static_cast<int>(p - text);
                m_firstPos = 0;
            }
        } while (isSpace(ch));
        m_currPos = static_cast<int>(p - text);
        m_tokenPos = m_currPos - 1;

        // A dense switch on the first byte; m_currPos is just past it.
        switch (ch) {
        case '\0': // end of the piece: go on with the next element
            m_element = m_element->next;
            m_currPos = 0;
            continue;
        case '(':
            return m_lex = tkn_lpar;
        case ')':
            return m_lex = tkn_rpar;
        case '[':
            return m_lex = tkn_lbr;
        case ']':
            return m_lex = tkn_rbr;
        case '.':
            return m_lex = tkn_dot;
        case ',':
            return m_lex = tkn_comma;
        case ':':
            return m_lex = tkn_colon;
        case '^':
            return m_lex = tkn_power;
        case '*':
            return m_lex = tkn_mul;
        case '/':
            return m_lex = tkn_div;
        case '+':
            return m_lex = tkn_add;
        case '=':
            return m_lex = tkn_eq;
        case '-':
            if (*p == '-') { // a comment runs to the line feed (skipped next as white space) or the piece's end
                while (*p != '\n' && *p != '\0')
                    ++p;
                m_currPos = static_cast<int>(p - text);
                continue;
            }
            return m_lex = tkn_sub;
        case '<':
            if (*p == '=') {
                m_currPos += 1;
                return m_lex = tkn_le;
            }
            if (*p == '>') {
                m_currPos += 1;
                return m_lex = tkn_ne;
            }
            return m_lex = tkn_lt;
        case '>':
            if (*p == '=') {
                m_currPos += 1;
                return m_lex = tkn_ge;
            }
            return m_lex = tkn_gt;
        case '!': // only ever half of "!="
            if (*p != '=')
                error("Invalid token '!'");
            m_currPos += 1;
            return m_lex = tkn_ne;
        case '|': // only ever half of "||", which is "+"
            if (*p != '|')
                error("Invalid token '|'");
            m_currPos += 1;
            return m_lex = tkn_add;
        case '\'':
            return m_lex = scanString(text);
        default:
            if (isDigit(ch))
                return m_lex = scanNumber(text);
            if (isNameStart(ch))
                return m_lex = scanName(text);
            error("Invalid symbol");
        }
    }
}

// A literal up to the next single quote; two quotes in a row stand for one. The text goes into a new buffer that
// the string-constant node will own.
int dbQueryCompiler::scanString(const char* text)
{
    const char* q = text + m_currPos;
    std::unique_ptr<char[]> buf(new char[kMaxStringLength + 1]);
    int i = 0;
    for (;;) {
        if (*q == '\'') {
            if (*++q != '\'')
                break;
        } else if (*q == '\0') {
            m_currPos = static_cast<int>(q - text) + 1; // errors stand where reading stopped
            error("Unterminated character constant");
        }
        if (i == kMaxStringLength) {
            m_currPos = static_cast<int>(q - text) + 1;
            error("String constant too long");
        }
        buf[i++] = *q++;
    }
    buf[i++] = '\0';
    m_currPos = static_cast<int>(q - text);
    m_svalue.reset(new char[i]);
    std::memcpy(m_svalue.get(), buf.get(), i);
    m_svalueSize = static_cast<uint32_t>(i);
    return tkn_sconst;
}

// Digits make an integer; digits followed by ".", "e" or "E" make a real read from the first digit. Up to nine
// digits need no conversion routine. from_chars reads the same whatever LC_NUMERIC the host has set.
int dbQueryCompiler::scanNumber(const char* text)
{
    const char* start = text + m_tokenPos;
    const char* q = start;
    while (isDigit(*q))
        ++q;
    if (*q == '.' || *q == 'e' || *q == 'E') {
        const char* end = q;
        while (isDigit(*end) || *end == '.' || *end == 'e' || *end == 'E' || *end == '+' || *end == '-')
            ++end;
        const auto [stop, ec] = std::from_chars(start, end, m_fvalue, std::chars_format::general);
        if (*stop == 'e' || *stop == 'E') { // an exponent without digits: "1e", "2.5e+" do not read as numbers
            m_currPos = static_cast<int>(stop - text) + ((stop[1] == '+' || stop[1] == '-') ? 2 : 1);
            error("Bad floating point constant");
        }
        m_currPos = static_cast<int>(stop - text);
        if (ec != std::errc()) // beyond the range of a double
            error("Bad floating point constant");
        return tkn_fconst;
    }
    m_currPos = static_cast<int>(q - text);
    if (q - start <= 9) {
        int64_t value = 0;
        for (const char* d = start; d < q; ++d)
            value = value * 10 + (*d - '0');
        m_ivalue = value;
    } else if (std::from_chars(start, q, m_ivalue).ec != std::errc()) { // more than 64 bits hold: refuse
        error("Bad integer constant");
    }
    return tkn_iconst;
}

// A name of ASCII letters, digits, "$" and "_", interned with copying; the tag it comes back with is the token.
int dbQueryCompiler::scanName(const char* text)
{
    const char* start = text + m_tokenPos;
    const char* q = start;
    while (isNamePart(*q)) {
        if (q - start == kMaxStringLength) {
            m_currPos = static_cast<int>(q - text) + 1;
            error("Name too long");
        }
        ++q;
    }
    std::string name(start, q);
    m_currPos = static_cast<int>(q - text);
    const char* interned = name.c_str();
    const int32_t tag = dbSymbolTable::intern(interned, 0, true);
    m_name = interned;
    return tag >= tkn_and && tag <= tkn_lastKeyword ? tag : tkn_ident; // a tag of another table's use is a name
}
