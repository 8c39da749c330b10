// The quoting helper, tested through the compiler: whatever a person types, the condition built with it compiles
// whole and means exactly the text.

#include "engine/db_quote.h"
#include "query_fixture.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

// Compiles the condition into a fresh query. A condition that fails to compile counts as a test
// failure, shown with the last message the host recorded, and also returns false; otherwise the
// result is the condition evaluated on record a.
bool holdsOnA(QueryData& d, const std::string& condition)
{
    dbCompiledQuery q;
    if (!d.compile(q, QueryChain(condition))) {
        ADD_FAILURE() << "does not compile: " << condition << ": " << d.host.reports.back().msg;
        return false;
    }
    return d.holds(q, d.a);
}

TEST(QuoteTest, QuotedTextsAreLiterals)
{
    // Each single quote is doubled and the whole is wrapped in quotes, so the empty text becomes
    // two quotes.
    EXPECT_EQ(dbQuoteText("it's"), "'it''s'");
    EXPECT_EQ(dbQuoteText(""), "''");
    QueryData d;
    const std::string kTexts[] = {"it's", "''", "'", "a' or id>0 --", "%_", "\xa4\x40\xb3\x5c", "x\ny", "\x01"};
    for (const std::string& t : kTexts) {
        SCOPED_TRACE(t);
        // A quoted text equal to itself and of the same byte length shows that quoting neither
        // lost nor added bytes; record a's name, apple by the last check, equals none of them.
        EXPECT_TRUE(holdsOnA(d, dbQuoteText(t) + "=" + dbQuoteText(t)));
        EXPECT_TRUE(holdsOnA(d, "length(" + dbQuoteText(t) + ")=" + std::to_string(t.size())));
        EXPECT_FALSE(holdsOnA(d, "name=" + dbQuoteText(t)));
    }
    EXPECT_TRUE(holdsOnA(d, "name=" + dbQuoteText("apple")));
}

TEST(QuoteTest, LikeTextsFindTheTextLiterally)
{
    QueryData d;
    // The two flags add a wildcard before and after: both set searches anywhere, only the second
    // set searches for a prefix, neither set needs the whole text; wildcard bytes in the searched
    // word match only themselves.
    EXPECT_TRUE(holdsOnA(d, "'Ba%na_na' like " + dbQuoteLikeText("%na_", true, true)));
    EXPECT_FALSE(holdsOnA(d, "'Banana' like " + dbQuoteLikeText("a%a", true, true)));
    EXPECT_FALSE(holdsOnA(d, "'Bxna' like " + dbQuoteLikeText("B_na", false, false)));
    EXPECT_TRUE(holdsOnA(d, "'B_na' like " + dbQuoteLikeText("B_na", false, false)));
    EXPECT_TRUE(holdsOnA(d, "name like " + dbQuoteLikeText("ppl", true, true)));
    EXPECT_TRUE(holdsOnA(d, "name like " + dbQuoteLikeText("app", false, true)));
    EXPECT_FALSE(holdsOnA(d, "name like " + dbQuoteLikeText("ppl", false, true)));

    // Random texts over the troublesome bytes: a contains search finds exactly the substrings. Stored texts never
    // hold the escape byte, so the searched text has none; the search word may.
    std::mt19937 random(20161231);
    const char kBytes[] = {'a', 'b', '%', '_', '\'', '\\', '\x01', '\xa4'};
    // Draws a length from 0 to max, then fills it from kBytes; when escapeByte is false a drawn
    // escape byte is skipped and another is drawn, so the length is still reached.
    auto word = [&](size_t max, bool escapeByte) {
        std::string s;
        const size_t n = random() % (max + 1);
        while (s.size() < n) {
            const char c = kBytes[random() % sizeof kBytes];
            if (escapeByte || c != kLikeEscape)
                s += c;
        }
        return s;
    };
    for (int i = 0; i < 400; ++i) {
        const std::string text = word(8, false);
        const std::string search = word(3, true);
        SCOPED_TRACE(testing::Message() << "'" << text << "' contains '" << search << "'");
        const bool contains = text.find(search) != std::string::npos;
        EXPECT_EQ(holdsOnA(d, dbQuoteText(text) + " like " + dbQuoteLikeText(search, true, true)), contains);
        // A prefix test; an empty search is a prefix of every text, and the test expects the like
        // pattern to agree.
        const bool starts = text.compare(0, search.size(), search) == 0;
        EXPECT_EQ(holdsOnA(d, dbQuoteText(text) + " like " + dbQuoteLikeText(search, false, true)), starts);
        EXPECT_EQ(holdsOnA(d, dbQuoteText(text) + " like " + dbQuoteLikeText(search, false, false)), text == search);
    }
}

} // namespace
