/*
 * Builds query-language literals: text in single quotes with each quote doubled, and LIKE patterns
 * whose "%", "_" and kLikeEscape bytes are escaped before quoting.
 */
#include "engine/db_quote.h"

namespace {

void appendQuoted(std::string& out, char c)
{
    out += c;
    if (c == '\'')
        out += '\'';
}

} // namespace

std::string dbQuoteText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text)
        appendQuoted(out, c);
    out += '\'';
    return out;
}

std::string dbQuoteLikeText(std::string_view text, bool anyBefore, bool anyAfter)
{
    std::string out;
    // At most two bytes per input byte, plus 16 for the quotes, the two "%" and the escape clause.
    out.reserve(text.size() * 2 + 16);
    out += '\'';
    if (anyBefore)
        out += '%';
    for (char c : text) {
        // The escape goes before the byte itself: "a_b" gives a, kLikeEscape, _, b.
        if (c == '%' || c == '_' || c == kLikeEscape)
            out += kLikeEscape;
        appendQuoted(out, c);
    }
    if (anyAfter)
        out += '%';
    out += "' escape '";
    out += kLikeEscape;
    out += '\'';
    return out;
}
