// Query objects: the element chain, parameters bound by address, texts kept by the query.

#include "cursor_test_support.h"
#include "engine/db_query.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// One link of a query chain reduced to its kind and, for texts, a copy of the characters, so a
// whole chain can be checked with one == against a list.
struct Element
{
    int kind;
    std::string text; // texts; empty for other parameters
    bool operator==(const Element&) const = default;
};

// Walks the next pointers from the head until null. Only qText and qVarString elements have their
// value read as characters; every other kind gets an empty text, because its value is an address
// that a list could not spell out.
std::vector<Element> chainOf(const dbQueryElement* e)
{
    std::vector<Element> v;
    for (; e != nullptr; e = e->next) {
        const bool text = e->kind == dbQueryElement::qText || e->kind == dbQueryElement::qVarString;
        v.push_back({e->kind, text ? static_cast<const char*>(e->value) : ""});
    }
    return v;
}

TEST(QueryObjectTest, PiecesFormTheChainInOrder)
{
    int4 type = 3;
    dbReference<CItem> parent(9);
    dbQuery q;
    // In the comma chain a string that follows condition text is taken as a string parameter, and
    // the string after that parameter is text again: "it's" becomes qVarString while "order by
    // code" stays qText.
    q = "type=", type, "and name=", "it's", "order by code";
    q.add(parent);
    using K = dbQueryElement::Kind;
    const std::vector<Element> expected{
        {K::qText, "type="},     {K::qVarInt4, ""},           {K::qText, "and name="},
        {K::qVarString, "it's"}, {K::qText, "order by code"}, {K::qVarReference, ""},
    };
    EXPECT_EQ(chainOf(q.getElements()), expected);
    EXPECT_EQ(q.getElements()->next->value, &type); // bound by address
    // The sixth element, added with add, carries the descriptor of the referenced class.
    EXPECT_EQ(q.getElements()->next->next->next->next->next->table, &CItem::descriptor);

    q.append("and flag=true"); // a text after a text stays condition text
    EXPECT_EQ(chainOf(q.getElements()).back(), (Element{K::qText, "and flag=true"}));

    q = "code>0"; // assignment starts over
    EXPECT_EQ(chainOf(q.getElements()), (std::vector<Element>{{K::qText, "code>0"}}));
    // After reset the head is null, the same state a query that was never assigned is in.
    q.reset();
    EXPECT_EQ(q.getElements(), nullptr);
}

TEST(QueryObjectTest, ExpressionsArePutInParentheses)
{
    int4 from = 1, till = 2;
    dbQuery q;
    // Wrapping in dbQueryExpression puts the whole piece inside "(" and ")"; dbComponent with two
    // names yields three texts joined by ".".
    q = (dbQueryExpression(dbComponent("transDate", "stamp")), "between", from, "and", till);
    // A string after a finished expression is text, not a parameter.
    q, "and cancel=false";
    using K = dbQueryElement::Kind;
    const std::vector<Element> expected{
        {K::qText, "("},       {K::qText, "transDate"},
        {K::qText, "."},       {K::qText, "stamp"},
        {K::qText, "between"}, {K::qVarInt4, ""},
        {K::qText, "and"},     {K::qVarInt4, ""},
        {K::qText, ")"},       {K::qText, "and cancel=false"},
    };
    EXPECT_EQ(chainOf(q.getElements()), expected);
}

// Ten records, one per i from 0 to 9, named "n" plus i, with small set to i mod 3 so several codes
// share each small value.
class QuerySelectTest : public CursorTest
{
protected:
    void SetUp() override
    {
        CursorTest::SetUp();
        for (int i = 0; i < 10; ++i)
            db.insert(item(i).withName("n" + std::to_string(i)).withSmall(int2(i % 3)));
    }
    // Selects into a local buffer through a view-only cursor; walkCodes then reads the code of
    // each selected record in cursor order.
    std::vector<int> codesOf(dbQuery& q)
    {
        CItem buffer{};
        dbAnyCursor cursor(CItem::descriptor, dbCursorViewOnly, &buffer);
        cursor.select(q);
        return walkCodes(cursor, buffer);
    }
};

TEST_F(QuerySelectTest, AnInt4ParameterIsReadWhenTheQueryRuns)
{
    int4 limit = 2;
    dbQuery q;
    q = "code <", limit, "order by code";
    EXPECT_EQ(codesOf(q), (std::vector<int>{0, 1}));
    // The query holds the address of limit, so raising it to 4 widens the result with no change to
    // q.
    limit = 4;
    EXPECT_EQ(codesOf(q), (std::vector<int>{0, 1, 2, 3}));
    dbQuery r;
    r = "small=";
    // add returns the query, so append can follow it; with limit set to 1 before the select,
    // small=1 holds for codes 1, 4 and 7, listed in descending order.
    r.add(limit).append("order by code desc");
    limit = 1;
    EXPECT_EQ(codesOf(r), (std::vector<int>{7, 4, 1}));
}

TEST_F(QuerySelectTest, TemporariesAreKeptByValue)
{
    dbQuery q;
    q = "code >", int4(7); // a temporary: nothing to point at after this line
    // 1 + 1 is another temporary; its value 2 is kept, so the condition selects 2 plus the codes
    // above 7, which are 8 and 9.
    q, "or code =", 1 + 1;
    q.append("order by code");
    EXPECT_EQ(codesOf(q), (std::vector<int>{2, 8, 9}));

    dbQuery r;
    {
        dbQueryExpression e(dbComponent("code"));
        e, "=", 5;
        // r keeps its own copy of the value 5, so it still selects after e and its storage are
        // gone.
        r = e;
    } // the expression and its kept value are gone
    EXPECT_EQ(codesOf(r), std::vector<int>{5});
}

TEST_F(QuerySelectTest, ATextParameterWhoseSourceIsGoneStillSelectsRight)
{
    dbQuery q;
    {
        auto name = std::make_unique<std::string>("n7");
        q = "name=", name->c_str(), "or name like";
        std::string pattern = "n" + std::string("3%");
        q, pattern.c_str(), "order by code";
        // Both source buffers are overwritten or freed before the first select, so the texts must
        // have been copied when added; "n3%" matches only n3, giving codes 3 and 7.
        name->assign("garbage that would change the condition");
        name.reset();
        pattern.assign("zzzzzzzz");
    }
    EXPECT_EQ(codesOf(q), (std::vector<int>{3, 7}));
    EXPECT_EQ(codesOf(q), (std::vector<int>{3, 7})); // compiled once, selected again
}

TEST_F(QuerySelectTest, AConditionThatDoesNotCompileSelectsNothingAndIsReportedEachTime)
{
    dbQuery q;
    // code holds an integer, so comparing it with a quoted text does not compile.
    q = "code = 'x'";
    CItem buffer{};
    dbAnyCursor cursor(CItem::descriptor, dbCursorViewOnly, &buffer);
    EXPECT_EQ(cursor.select(q), 0u);
    EXPECT_EQ(cursor.recordCount(), 0u);
    EXPECT_EQ(cursor.getOid(), 0u);
    // One error per failed select: a failed compile is not remembered, so each later select
    // compiles and reports again.
    ASSERT_EQ(db.errors.size(), 1u);
    EXPECT_EQ(db.errors[0].code, 1);
    EXPECT_EQ(cursor.select(q), 0u);
    EXPECT_EQ(db.errors.size(), 2u);
    // A condition passed as plain text goes through the same compile and report.
    EXPECT_EQ(cursor.select("code = = 1"), 0u);
    EXPECT_EQ(db.errors.size(), 3u);
}

TEST_F(QuerySelectTest, AnEmptyConditionSelectsEveryRecordInTableOrder)
{
    CItem buffer{};
    dbAnyCursor cursor(CItem::descriptor, dbCursorViewOnly, &buffer);
    EXPECT_EQ(cursor.select(""), 10u);
    // An empty condition puts the cursor in its all-rows mode instead of testing a condition on
    // each record.
    EXPECT_TRUE(cursor.isInAllRowsMode());
    dbQuery q;
    EXPECT_EQ(cursor.select(q), 10u);
    EXPECT_EQ(cursor.select(static_cast<const char*>(nullptr)), 10u); // a null text is an empty one
    EXPECT_EQ(walkCodes(cursor, buffer), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

} // namespace
