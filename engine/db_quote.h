#pragma once

// The one way to put a text from a person or a file into a condition. Never paste such a text raw: a quote in it
// would end the literal and let the rest change what the condition selects.

#include <string>
#include <string_view>

// The escape character of literal LIKE searches: a byte no stored text holds (the Big5 boundary refuses it in
// what a person types or a file brings), so that it can never stand for itself in a text being matched.
inline constexpr char kLikeEscape = '\x01';

// text as a string literal of the query language: in single quotes, each quote doubled ("it's" gives 'it''s').
std::string dbQuoteText(std::string_view text);

// A LIKE pattern that finds text literally, followed by its ESCAPE clause: "%", "_" and the escape character in
// text are escaped, quotes doubled, and "%" put before and after as asked. Use as: "name like " + the result.
std::string dbQuoteLikeText(std::string_view text, bool anyBefore, bool anyAfter);
