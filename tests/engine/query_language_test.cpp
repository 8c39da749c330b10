// Conformance of the query language: what conditions select, what expressions compute, the shape of the compiled
// trees, and every error with its position.

#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_field_descriptor.h"
#include "engine/symbol_table.h"
#include "query_fixture.h"

#include <clocale>
#include <cstddef>
#include <gtest/gtest.h>
#include <string>

namespace {

// Every condition of the tests compiles whole: a leftover token is an error, as it is in the whole suite.
class StrictQueries : public testing::Environment
{
public:
    // A global environment's SetUp runs once before any test, so strict mode is the default for
    // the whole run. LenientQueries lifts it only inside a scope.
    void SetUp() override { dbQueryCompiler::setReportTrailingTokens(true); }
};
// Registration happens during static initialisation, and gtest takes ownership of the environment.
// The constant exists only so the call runs.
[[maybe_unused]] testing::Environment* const kStrict = testing::AddGlobalTestEnvironment(new StrictQueries);

// A scope guard for lenient compilation, in which leftover tokens after a complete condition are
// ignored rather than reported.
class LenientQueries
{
public:
    LenientQueries() { dbQueryCompiler::setReportTrailingTokens(false); }
    // Sets strict mode back, matching the global default rather than restoring whatever setting
    // was in force before.
    ~LenientQueries() { dbQueryCompiler::setReportTrailingTokens(true); }
};

// Compiles the chain for QItem and runs it on A, B and C in that order, returning the letters of
// those that hold; for example "id>1" gives "BC". A failed compile returns the last report's
// message instead, so tables can expect errors as plain strings.
std::string selected(QueryData& d, const QueryChain& chain)
{
    dbCompiledQuery q;
    // The test host's handler returns for compile errors, so the message is read back from the
    // last report rather than caught.
    if (!d.compile(q, chain))
        return "compile error: " + d.host.reports.back().msg;
    std::string s;
    if (d.holds(q, d.a))
        s += 'A';
    if (d.holds(q, d.b))
        s += 'B';
    if (d.holds(q, d.c))
        s += 'C';
    return s;
}

struct SelectCase
{
    const char* condition;
    // An empty string means the condition holds for none of the three items.
    const char* items; // which of A, B and C hold
};

// A: id 1 "apple" price 10 cost 7.5, food, two lines (qty 2 and 5), nums 5 -7 100000, 2016-01-02 10:20:30.
// B: id 2 "it's" price 20 cost 25, cancelled, drink, no lines, parent A, 2016-03-04.
// C: id 3 "Ba%na_na" price 0.1 cost -1, no category, one line (qty 1, no product), no date.
const SelectCase kSelectCases[] = {
    {"", "ABC"},
    {"where id=1", "A"},
    {"cancel=false", "AC"},
    {"cancel=true", "B"},
    {"cancel<>false", "B"},
    {"not cancel", "AC"},
    {"id=1", "A"},
    {"id<>1", "BC"},
    {"id!=1", "BC"},
    {"id>1", "BC"},
    {"id>=2", "BC"},
    {"id<2", "A"},
    {"id<=2", "AB"},
    {"1<id", "BC"},
    {"price>=10", "AB"},
    {"price-cost>2", "A"},
    {"price-cost>=10", ""},
    {"price<0.2", "C"},
    {"small=-3 and mid=300 and big=5000000000", "A"},
    {"name='it''s'", "B"},
    {"name='apple'", "A"},
    {"name>'b'", "B"},
    {"name<'a'", "C"},
    {"name like 'a%'", "A"},
    {"name like '%a%'", "AC"},
    {"name like '%'", "ABC"},
    {"name like '_____'", "A"},
    {"name not like 'a%'", "BC"},
    {"name like 'Ba\\%na\\_na' escape '\\'", "C"},
    {"name like '%\\%%' escape '\\'", "C"},
    {"name like '%\\_%' escape '\\'", "C"},
    {"name like 'B%' escape ''", "C"},
    {"id between 1 and 2", "AB"},
    {"id not between 1 and 2", "C"},
    {"price between 0 and 10", "AC"},
    {"name between 'a' and 'b'", "A"},
    {"id in (1,3)", "AC"},
    {"id not in (1,3)", "B"},
    {"'pp' in name", "A"},
    {"name in ('xx apple yy')", "A"},
    {"name in ('apple','it''s')", "AB"},
    {"5 in nums", "A"},
    {"-7 in nums", "A"},
    {"100000 in nums", "A"},
    {"6 in nums", ""},
    {"2 in bytes", "A"},
    {"0.5 in reals", "A"},
    {"2.25 in reals", "A"},
    {"'fresh' in tags", "A"},
    {"'fres' in tags", ""},
    {"category=null", "C"},
    {"category!=null", "AB"},
    {"null=category", "C"},
    {"category is null", "C"},
    {"category is not null", "AB"},
    {"category!=null and category.name='Food'", "A"},
    {"category!=null and category.code=2", "B"},
    {"parent!=null and parent.name='apple'", "B"},
    {"parent!=null and parent.category.name='Food'", "B"},
    {"exists i:(lines[i].qty=5)", "A"},
    {"exists i:(lines[i].qty=1)", "C"},
    {"exists i:(lines[i].note='yy')", "A"},
    {"exists i:(cancel=false and lines[i].qty>0)", "AC"},
    {"exists i:(nums[i]<0)", "A"},
    {"exists i:(exists j:(nums[i]+nums[j]=10))", "A"},
    {"exists i:(exists j:(nums[i]+nums[j]=-2))", "A"},
    {"exists i:(bytes[i]=3)", "A"},
    {"exists i:(name[i]=37)", "C"}, // a "%"
    {"exists i:(i=1)", "ABC"},
    {"exists i:(i*2=4)", "ABC"},
    {"exists i:(real(i)=3.0)", "ABC"},
    {"exists i:(i=70000)", ""},        // past the cap of passes
    {"exists i:(cancel=false)", "AC"}, // the variable unused: the body alone
    {"transDate.year=2016", "AB"},
    {"transDate.month=3", "B"},
    {"transDate.day=2 and transDate.hour=10 and transDate.minute=20 and transDate.second=30", "A"},
    {"transDate.dayOfWeek=7", "A"}, // a Saturday
    {"transDate.dayOfYear=64", "B"},
    {"transDate.stamp=-1", "C"},
    {"parent!=null and parent.transDate.year=2016", "B"},
    {"current=first", "A"},
    {"current=last", "C"},
    {"first.name='apple'", "ABC"},
    {"last.id=3", "ABC"},
    {"length(lines)=2", "A"},
    {"length(nums)=0", "BC"},
    {"length(name)=4", "B"},
    {"name[0]=97", "A"},
    {"lower(name)='ba%na_na'", "C"},
    {"upper(name)='APPLE'", "A"},
    {"upper(name)[1]=80", "A"},
    {"abs(small)=3", "A"},
    {"abs(cost)=1", "C"},
    {"string(id)='1'", "A"},
    {"string(id)||'x'='1x'", "A"},
    {"string(id)+'x'='2x'", "B"},
    {"integer(price)=10", "A"},
    {"integer(cost)=-1", "C"},
    {"real(id)=1.0", "A"},
    {"(id and 1)=1", "AC"},
    {"(id or 4)=6", "B"},
    {"not id=1", "BC"},
    {"cancel=false or id=2", "ABC"},
    {"id=1 or id=2 and cancel=false", "A"}, // or binds weaker than and
    {"(id=1 or id=2) and cancel=false", "A"},
    {"id=2 or id=3 and cancel=false", "BC"},
    {"not cancel and id>1", "C"}, // not binds to the comparison only
    {"code=code", "ABC"},
    {"code between code and code", "ABC"},
    {"id=1 order by name", "A"},
    {"order by name", "ABC"},
    {"start from first", "ABC"},
    {"id=5 -- a comment\n or id=2", "B"},
    {"id=1\n-- comment at the end", "A"},
};

// Kept as a function so the locale test can run the same table again under another numeric locale.
void checkSelections()
{
    // One fixture serves every case. Reports pile up across cases, but selected reads only the
    // last one, so earlier cases cannot mask a later failure.
    QueryData d;
    for (const SelectCase& c : kSelectCases) {
        SCOPED_TRACE(c.condition);
        // Each condition is passed as a single text piece.
        EXPECT_EQ(selected(d, QueryChain(c.condition)), c.items);
    }
}

TEST(QueryLanguageTest, ConditionsSelectTheRightRecords)
{
    checkSelections();
}

// Expressions over constants: each must hold on any record.
const char* const kTrueExpressions[] = {
    // precedence and grouping
    "-2^2=4",
    "2^3^2=512",
    "1+2*3=7",
    "(1+2)*3=9",
    "10-2-3=5",
    "100/10/5=2",
    "2*3^2=18",
    "-2*-3=6",
    "(1||2)=3",
    "('a'||'b')='ab'",
    "'x'||'y'+'z'='xyz'",
    "not 0=-1",
    "not not true",
    "(6 and 3)=2",
    "(6 or 3)=7",
    "(1 or 2 and 4)=1", // bitwise too: and first
    // integer arithmetic
    "7/2=3",
    "-7/2=-3",
    "7/-2=-3",
    "2^10=1024",
    "2^0=1",
    "2^63=-9223372036854775807-1",
    "2^64=0",
    "2^-1=0",
    "3^-1=0",
    "1^-5=1",
    "(-1)^-3=-1",
    "(-1)^4=1",
    "3^3=27",
    "0^0=1",
    "10^20=7766279631452241920", // wraps
    "9223372036854775807+1=-9223372036854775807-1",
    "-9223372036854775807-2=9223372036854775807",
    "9223372036854775807*2=-2",
    "(-9223372036854775807-1)/-1=-9223372036854775807-1",
    "abs(-9223372036854775807-1)=-9223372036854775807-1",
    "-(-9223372036854775807-1)=-9223372036854775807-1",
    "abs(-5)=5",
    "1234567890=1234567890",
    "9223372036854775807>0",
    // reals
    "1.5+1=2.5",
    "1+1.5=2.5",
    "3.0/2=1.5",
    "2.0^-2=0.25",
    "2.0^3=8.0",
    "abs(2.0^0.5*2.0^0.5-2.0)<0.000001",
    "4^0.5=2.0",
    "abs(-2.5)=2.5",
    "-1.5<-1",
    "1=1.0",
    "1<1.5",
    "1e3=1000",
    "2.5e-1=0.25",
    "1.=1",
    "1.e1=10",
    "12345678901.5E+0=12345678901.5",
    "integer(-2.7)=-2",
    "integer(2.7)=2",
    "integer(1e300)=9223372036854775807",
    "integer(-1e300)=-9223372036854775807-1",
    "real(3)/2=1.5",
    // texts
    "string(5)='5'",
    "string(-12)='-12'",
    "string(0.5)='0.500000'",
    "string(-1234.5)='-1234.500000'",
    "string(2.0/3)='0.666667'",
    "length(string(1e20))=28",
    "'abc'[1]=98",
    "'it''s'='it''s'",
    "length('it''s')=4",
    "length('')=0",
    "upper('aBc1')='ABC1'",
    "lower('AbC1')='abc1'",
    "'a'<'b'",
    "'ab'>'a'",
    "'a'<'ab'",
    "'\xa4\x40'>'z'",               // bytes compare unsigned: Big5 after ASCII
    "upper('\xa4\x61')='\xa4\x41'", // byte by byte, like any other bytes
    // LIKE
    "'' like '%'",
    "'' like ''",
    "not 'a' like ''",
    "'abc' like 'a_c'",
    "'abc' like 'a%'",
    "not 'ab' like 'a_c'",
    "'ab' like '%b'",
    "'aXbXc' like '%X%X%'",
    "not 'aXb' like '%X%X%'",
    "'abc' like '%%c'",
    "'\xa4\x40' like '__'", // a Big5 character is two bytes
    "not '\xa4\x40' like '_'",
    "'a%' like 'a!%' escape '!'",
    "not 'ab' like 'a!%' escape '!'",
    "'a_' like 'a!_' escape '!'",
    "not 'ab' like 'a!_' escape '!'",
    "'a!' like 'a!!' escape '!'",
    "'a!b' like 'a!%' escape '!'", // the escape character also matches itself, then % is a wildcard
    "'a!' like 'a!' escape '!'",
    "'a_' like 'a_' escape '_'",
    "'ab' like 'a_' escape ''",
    // BETWEEN and IN
    "3 between 1 and 3",
    "1 between 1 and 3",
    "not 4 between 1 and 3",
    "2.5 between 1 and 3",
    "2 between 1.5 and 2.5",
    "'b' between 'a' and 'c'",
    "not 5 between 3 and 1",
    "1 in (3,2,1)",
    "not 4 in (3,2,1)",
    "1.0 in (2,1)",
    "1 in (2.0,1.0)",
    "'b' in ('a','b')",
    "true in (false,true)",
    "'b' in ('abc')",
    "'ab' in 'xaby'",
    "not 'x' in ''",
    "'' in ''",
    "not 'abc' in 'ab'",
    // booleans and references
    "true=true",
    "true<>false",
    "null=null",
    "null=0",
    "0=null",
    "exists i:(i=1)",
};

// Each expression uses only constants, so whatever it computes is the same for every record and
// must select all three.
void checkExpressions()
{
    QueryData d;
    for (const char* e : kTrueExpressions) {
        SCOPED_TRACE(e);
        EXPECT_EQ(selected(d, QueryChain(e)), "ABC");
    }
}

TEST(QueryLanguageTest, ExpressionsComputeTheirValues)
{
    checkExpressions();
}

TEST(QueryLanguageTest, LongTextsUseTheSameSubstringRule)
{
    // The search switches method for texts of more than 511 bytes; the answers must not change.
    QueryData d;
    // Lengths on both sides of the 511-byte switch: 10 and 511 stay with the short method, 512,
    // 513 and 2000 take the long one.
    for (size_t length : {10, 511, 512, 513, 2000}) {
        // The single 'y' sits at the start, in the middle and one before the end; for length 10
        // that is positions 0, 5 and 8.
        for (size_t at : {size_t(0), length / 2, length - 2}) {
            std::string hay(length, 'x');
            hay[at] = 'y';
            // The patterns include the whole hay (found), the hay plus one more byte (longer than
            // the text, so never found) and the suffix from the 'y' on (found), besides short
            // probes.
            const std::string patterns[] = {"y", "xy", "yx", "xyx", "yy", "z", hay, hay + "x", hay.substr(at)};
            for (const std::string& pattern : patterns) {
                SCOPED_TRACE(testing::Message() << length << " at " << at << ": " << pattern.substr(0, 8));
                // std::string::find is the reference answer the engine must agree with.
                const bool expected = hay.find(pattern) != std::string::npos;
                // The texts hold only x, y and z, so they need no quote doubling inside the
                // literal.
                EXPECT_EQ(selected(d, QueryChain("'" + pattern + "' in '" + hay + "'")), expected ? "ABC" : "");
            }
        }
    }
}

struct RuntimeErrorCase
{
    const char* condition;
    // Selects the record the condition runs on: 'A', 'B' or 'C'.
    char item; // the record it runs on
    // In the table, code 2 goes with arithmetic faults and their messages, code 3 with
    // out-of-range indexes (the index is the argument), and code 8 with paths through a null
    // reference.
    int32_t code;
    const char* message;
    int32_t arg;
};

const RuntimeErrorCase kRuntimeErrors[] = {
    {"id/0=1", 'A', 2, "Division by zero", 0},
    {"id/(id-1)=1", 'A', 2, "Division by zero", 0},
    {"price/0=1", 'A', 2, "Division by zero", 0},
    {"1.0/0.0=1", 'A', 2, "Division by zero", 0},
    {"0^-1=0", 'A', 2, "Raise zero to negative power", 0},
    {"0.0^-1=1", 'A', 2, "Raise zero to negative power", 0},
    {"0.0^-1.0=1", 'A', 2, "Raise zero to negative power", 0},
    {"(-8.0)^(1.0/3.0)=1", 'A', 2, "Power operator returns complex result", 0},
    {"nums[3]=1", 'A', 3, "", 3},
    {"nums[-1]=1", 'A', 3, "", -1},
    {"name[5]=1", 'A', 3, "", 5},
    {"''[0]=1", 'A', 3, "", 0},
    {"lines[0].qty=1", 'B', 3, "", 0},
    {"exists i:(nums[i+1]=0)", 'A', 3, "", 3}, // not the variable itself: the end is an error
    {"category.name='x'", 'C', 8, "", 0},
    {"parent.id=1", 'A', 8, "", 0},
    {"exists i:(lines[i].product.id=2)", 'C', 8, "", 0},
};

TEST(QueryLanguageTest, RuntimeErrorsGoToTheHandlerAndThrow)
{
    QueryData d;
    for (const RuntimeErrorCase& c : kRuntimeErrors) {
        SCOPED_TRACE(c.condition);
        dbCompiledQuery q;
        ASSERT_TRUE(d.compile(q, QueryChain(c.condition)));
        // Any letter other than A or B maps to C.
        const oid_t id = c.item == 'A' ? d.a : c.item == 'B' ? d.b : d.c;
        // Cleared so that exactly the one report of this case is counted.
        d.host.reports.clear();
        try {
            // Evaluation must throw; reaching the next line is itself a failure.
            d.holds(q, id);
            ADD_FAILURE() << "no error";
        } catch (const dbException& e) {
            EXPECT_EQ(e.getErrCode(), c.code);
            // A wrong report count ends the whole test at this case, because ASSERT returns from
            // the test body.
            ASSERT_EQ(d.host.reports.size(), 1u);
            EXPECT_EQ(d.host.reports[0].code, c.code);
            EXPECT_EQ(d.host.reports[0].msg, c.message);
            EXPECT_EQ(d.host.reports[0].arg, c.arg);
        }
    }
}

TEST(QueryLanguageTest, ExistsEndsWhereTheBodyNeverReachesTheArray)
{
    QueryData d;
    const char* const kConditions[] = {
        "exists i:(cancel=true and lines[i].qty=99)", // A: body false before the index, every pass
        "exists i:(category=null and nums[i]>0)",
        "exists i:(parent!=null and parent.lines[i].qty=1)", // the array is out of reach: empty, no error
        "exists i:(exists j:(cancel=true and nums[i]=nums[j]))",
        "exists i:(cancel=true and name[i]=0)",
    };
    // Each condition is false for all three items. Where the body never reaches the array, the
    // loop must end on its own without reporting an index error.
    for (const char* condition : kConditions) {
        SCOPED_TRACE(condition);
        d.host.reports.clear();
        EXPECT_EQ(selected(d, QueryChain(condition)), "");
        EXPECT_TRUE(d.host.reports.empty());
    }
    // The same shape with a guard that is true does reach the array, so EXISTS still finds A's
    // line with qty 5.
    EXPECT_EQ(selected(d, QueryChain("exists i:(cancel=false and lines[i].qty=5)")), "A");
}

TEST(QueryLanguageTest, NestedExistsStopsAfterItsShareOfWork)
{
    // Three nested loops over long texts, or over no array at all, would run for minutes: they stop, false.
    QueryData d;
    // string(1e300) prints a text of a few hundred bytes, so three nested loops over it run far
    // longer than the cap on passes allows.
    const char* const kConditions[] = {
        "exists i:(exists j:(exists k:(string(1e300)[i]+string(1e300)[j]+string(1e300)[k]=0)))",
        "exists i:(exists j:(exists k:(i+j+k<0)))",
        "exists i:(exists j:(exists k:(upper(string(1e300)) like '%x%')))",
    };
    for (const char* condition : kConditions) {
        SCOPED_TRACE(condition);
        // Running past the cap yields false, not an error.
        EXPECT_EQ(selected(d, QueryChain(condition)), "");
    }
    // Within the limits the loops run to the end.
    EXPECT_EQ(
        selected(d, QueryChain("exists i:(exists j:(string(123456.5)[i]=string(123456.5)[j] and i=12 and j=12))")),
        "ABC");
}

TEST(QueryLanguageTest, ExistsVariableIsAnInteger)
{
    QueryData d;
    // i=2 gives 2+1=3 and lies in (2,5), so the variable takes part in arithmetic and IN like any
    // integer.
    EXPECT_EQ(selected(d, QueryChain("exists i:(i+1=3 and i in (2,5))")), "ABC");
    // The loop reaches i=4, and string(4) is '4'.
    EXPECT_EQ(selected(d, QueryChain("exists i:(string(i)='4')")), "ABC");
    // The first element of A's nums is 5, at index 0.
    EXPECT_EQ(selected(d, QueryChain("exists i:(nums[i]=5 and i=0)")), "A");
    // Index 1 of A's nums holds -7, so no item matches.
    EXPECT_EQ(selected(d, QueryChain("exists i:(nums[i]=5 and i=1)")), "");
}

TEST(QueryLanguageTest, ParametersAreReadWhenTheConditionRuns)
{
    QueryData d;
    int4 id = 1;
    int8 big = 5000000000;
    int1 small = -3;
    int2 mid = 300;
    real4 price = 20;
    real8 cost = -1;
    bool cancel = true;
    const char* text = "apple";
    // Points at the drink category, which only B has.
    dbReference<QCategory> category(d.drink);
    dbReference<QItem> item(d.a);
    dbArray<dbReference<QItem>> items;
    // C is inserted first and A second, so index 1 of the array is A; "[1].name=name" therefore
    // selects A alone.
    items.append(d.c);
    items.append(d.a);
    // The Ptr kinds take the address of a pointer to the array, not the array's address.
    const dbAnyArray* itemsPtr = &items;
    // The same four bytes B's code holds, "AB2" and its terminator.
    const char code[4] = {'A', 'B', '2', 0};

    struct ParamCase
    {
        QueryChain chain;
        const char* items;
    };
    // In this table, "code>" finds nothing because no stored code sorts after AB2, and "code in
    // (p, code)" holds everywhere because each record's code is in its own list.
    const ParamCase kCases[] = {
        {QueryChain("id=").param(dbQueryElement::qVarInt4, &id), "A"},
        {QueryChain().param(dbQueryElement::qVarInt4, &id).text("<id"), "BC"},
        {QueryChain("big=").param(dbQueryElement::qVarInt8, &big), "A"},
        {QueryChain("small=").param(dbQueryElement::qVarInt1, &small), "A"},
        {QueryChain("mid=").param(dbQueryElement::qVarInt2, &mid), "A"},
        {QueryChain("price=").param(dbQueryElement::qVarReal4, &price), "B"},
        {QueryChain().param(dbQueryElement::qVarReal8, &cost).text("=cost"), "C"},
        {QueryChain("cancel=").param(dbQueryElement::qVarBool, &cancel), "B"},
        {QueryChain("name=").param(dbQueryElement::qVarString, text), "A"},
        {QueryChain("name=").param(dbQueryElement::qVarStringPtr, &text), "A"},
        {QueryChain("category=").param(dbQueryElement::qVarReference, &category, &QCategory::descriptor), "B"},
        {QueryChain().param(dbQueryElement::qVarReference, &category, &QCategory::descriptor).text("=category"), "B"},
        {QueryChain().param(dbQueryElement::qVarReference, &item, &QItem::descriptor).text(".name='apple'"), "ABC"},
        {QueryChain("current in ").param(dbQueryElement::qVarArrayOfRef, &items, &QItem::descriptor), "AC"},
        {QueryChain("current in ").param(dbQueryElement::qVarArrayOfRefPtr, &itemsPtr, &QItem::descriptor), "AC"},
        {QueryChain().param(dbQueryElement::qVarArrayOfRef, &items, &QItem::descriptor).text("[1].name=name"), "A"},
        {QueryChain("exists i:(")
             .param(dbQueryElement::qVarArrayOfRef, &items, &QItem::descriptor)
             .text("[i]=current)"),
         "AC"},
        {QueryChain("code=").param(dbQueryElement::qVarRawBinary, code), "B"},
        {QueryChain("code>").param(dbQueryElement::qVarRawBinary, code), ""},
        {QueryChain("code between ").param(dbQueryElement::qVarRawBinary, code).text(" and code"), "B"},
        {QueryChain("code in (").param(dbQueryElement::qVarRawBinary, code).text(",code)"), "ABC"},
    };
    for (const ParamCase& c : kCases) {
        // Chains carry no single text, so the case's index in the table identifies it in failure
        // output.
        SCOPED_TRACE(&c - kCases);
        EXPECT_EQ(selected(d, c.chain), c.items);
    }

    // Bound by address: one compiled query serves every later value.
    dbCompiledQuery q;
    ASSERT_TRUE(d.compile(q, QueryChain("id=").param(dbQueryElement::qVarInt4, &id)));
    EXPECT_TRUE(d.holds(q, d.a));
    // Changing the variable after compiling changes the result: with id 3 the same tree now
    // selects C and no longer A.
    id = 3;
    EXPECT_FALSE(d.holds(q, d.a));
    EXPECT_TRUE(d.holds(q, d.c));
}

TEST(QueryLanguageTest, ParameterBaseOffsetsEveryParameter)
{
    // With a parameter base, a parameter's address is an offset into the caller's block.
    struct Block
    {
        int4 pad;
        int4 id;
    };
    QueryData d;
    dbCompiledQuery q;
    // With a base block, the "address" is the offset of id inside Block, which is 4 after the int4
    // pad.
    const void* offset = reinterpret_cast<const void*>(offsetof(Block, id));
    ASSERT_TRUE(d.compile(q, QueryChain("id=").param(dbQueryElement::qVarInt4, offset)));
    Block block{0, 2};
    // The parameter is read from block at that offset, and block holds 2, so B matches and A does
    // not. The first and last ids are 0 because this condition does not use them.
    EXPECT_FALSE(dbCheckCondition(d.host, q.tree, d.a, 0, 0, &block));
    EXPECT_TRUE(dbCheckCondition(d.host, q.tree, d.b, 0, 0, &block));
}

TEST(QueryLanguageTest, PiecesEndTokens)
{
    QueryData d;
    // A text between two pieces stays one literal, and a quote left open in a piece never closes in the next.
    EXPECT_EQ(selected(d, QueryChain("name='").text("apple").text("'")),
              "compile error: Unterminated character constant");
    EXPECT_EQ(selected(d, QueryChain("name='apple'")), "A");
    // "1" and "0" sit in separate pieces and stay separate tokens. The "0" is left over, which
    // strict mode reports.
    EXPECT_EQ(selected(d, QueryChain("id=1").text("0")), "compile error: End of condition expected");
    // A comment also ends with its piece, so " or id=1" in the next piece is read and A is
    // selected.
    EXPECT_EQ(selected(d, QueryChain("id=5 -- a comment ends with its piece").text(" or id=1")), "A");
    // A name split across pieces becomes two names, and "i" is no field.
    EXPECT_EQ(selected(d, QueryChain("i").text("d=1")), "compile error: Field not found");
}

TEST(QueryLanguageTest, KeywordsAreLowerCaseOnly)
{
    QueryData d;
    // Upper-case AND is not a keyword, so it is left over after "id=1" and strict mode reports it.
    EXPECT_EQ(selected(d, QueryChain("id=1 AND id=2")), "compile error: End of condition expected");
    // Lenient from here to the end of the test. The upper-case words end the condition and the
    // rest is dropped, so only "id=1" applies.
    LenientQueries lenient; // the rest is ignored: AND is a name
    EXPECT_EQ(selected(d, QueryChain("id=1 AND id=2")), "A");
    EXPECT_EQ(selected(d, QueryChain("id=1 Or id=2")), "A");
    EXPECT_EQ(selected(d, QueryChain("id=1 ORDER by name")), "A");
    // Upper-case Not is read as a field name, which QItem lacks.
    EXPECT_EQ(selected(d, QueryChain("Not cancel")), "compile error: Field not found");
}

TEST(QueryLanguageTest, TrailingTokensAreIgnoredUnlessReported)
{
    QueryData d;
    {
        LenientQueries lenient;
        // Each condition here is complete before its leftover tokens, so it selects as if those
        // tokens were absent.
        EXPECT_EQ(selected(d, QueryChain("id=1)")), "A");
        EXPECT_EQ(selected(d, QueryChain("name='apple' cost")), "A");
        EXPECT_EQ(selected(d, QueryChain("id=1=2")), "A");
        EXPECT_EQ(selected(d, QueryChain("order by name name")), "ABC");
    }
    d.host.reports.clear();
    dbCompiledQuery q;
    // In strict mode the same kind of leftover is an error. The ")" sits at index 5; after reading
    // it the scanner stands at 6, and the reported place is 6 minus 1, or 5.
    EXPECT_FALSE(d.compile(q, QueryChain("id=1 )")));
    ASSERT_EQ(d.host.reports.size(), 1u);
    EXPECT_EQ(d.host.reports[0].msg, "End of condition expected");
    EXPECT_EQ(d.host.reports[0].arg, 5);
    // The failed compile leaves q without a usable tree.
    EXPECT_FALSE(q.compiled());
}

// Compiled trees: conversions in place, parameters moved right, EXISTS without its variable, ORDER BY keys.
TEST(QueryLanguageTest, CompiledTreesHaveTheirShape)
{
    QueryData d;
    dbCompiledQuery q;

    // The integer literal 10 is turned into a real constant at compile time, so the comparison
    // runs on reals without a conversion node.
    ASSERT_TRUE(d.compile(q, QueryChain("price>=10")));
    EXPECT_EQ(q.tree->cop, dbvmGeReal);
    EXPECT_EQ(q.tree->operand[1]->cop, dbvmLoadRealConstant);
    EXPECT_EQ(q.tree->operand[1]->fvalue, 10.0);

    ASSERT_TRUE(d.compile(q, QueryChain("price-cost>=10")));
    EXPECT_EQ(q.tree->operand[0]->cop, dbvmSubReal);

    int4 v = 0;
    // "v<id" is rewritten with the parameter moved right and the operator flipped, giving id>v, so
    // the tree is a greater-than with the field's load on the left.
    ASSERT_TRUE(d.compile(q, QueryChain().param(dbQueryElement::qVarInt4, &v).text("<id")));
    EXPECT_EQ(q.tree->cop, dbvmGtInt);
    EXPECT_EQ(q.tree->operand[0]->cop, dbvmLoadSelfInt4);
    EXPECT_EQ(q.tree->operand[1]->cop, dbvmLoadVarInt4);

    ASSERT_TRUE(d.compile(q, QueryChain().param(dbQueryElement::qVarInt4, &v).text("<price")));
    // Against a real field the parameter is wrapped in an int-to-real conversion. That node is no
    // longer a plain parameter load, so nothing is swapped and less-than stays as written.
    EXPECT_EQ(q.tree->cop, dbvmLtReal); // converted: no longer a parameter load, so it stays on the left
    EXPECT_EQ(q.tree->operand[0]->cop, dbvmIntToReal);

    dbReference<QCategory> cat;
    ASSERT_TRUE(d.compile(
        q, QueryChain().param(dbQueryElement::qVarReference, &cat, &QCategory::descriptor).text("=category")));
    EXPECT_EQ(q.tree->cop, dbvmEqReference);
    // References follow the same rule: the field's load ends up on the left.
    EXPECT_EQ(q.tree->operand[0]->cop, dbvmLoadSelfReference);

    ASSERT_TRUE(d.compile(q, QueryChain("category=null")));
    EXPECT_EQ(q.tree->cop, dbvmEqReference);
    EXPECT_EQ(q.tree->operand[1]->cop, dbvmLoadNull);
    ASSERT_TRUE(d.compile(q, QueryChain("category is not null")));
    // "is not null" compiles as NOT applied to an is-null test.
    EXPECT_EQ(q.tree->cop, dbvmNotBool);
    EXPECT_EQ(q.tree->operand[0]->cop, dbvmIsNull);

    ASSERT_TRUE(d.compile(q, QueryChain("exists i:(cancel=false)")));
    // The variable is unused, so EXISTS disappears and the body alone remains.
    EXPECT_EQ(q.tree->cop, dbvmEqBool);
    ASSERT_TRUE(d.compile(q, QueryChain("exists i:(lines[i].product=")
                                 .param(dbQueryElement::qVarReference, &cat, &QItem::descriptor)
                                 .text(")")));
    EXPECT_EQ(q.tree->cop, dbvmExists);
    EXPECT_EQ(q.tree->offs, 0);
    // Read from the inside out, the path is lines[i] (GetAt), the element's reference, its
    // dereference to a QLine, and finally that line's product reference.
    const dbExprNode* eq = q.tree->operand[0];
    EXPECT_EQ(eq->cop, dbvmEqReference);
    EXPECT_EQ(eq->operand[0]->cop, dbvmLoadReference);
    EXPECT_EQ(eq->operand[0]->ref.base->cop, dbvmDeref);
    EXPECT_EQ(eq->operand[0]->ref.base->operand[0]->cop, dbvmLoadReference);
    EXPECT_EQ(eq->operand[0]->ref.base->operand[0]->ref.base->cop, dbvmGetAt);
    EXPECT_EQ(eq->operand[0]->ref.base->operand[0]->ref.base->offs, sizeof(oid_t));

    ASSERT_TRUE(d.compile(q, QueryChain("transDate.stamp=5")));
    // stamp is a stored int4 and loads directly. year is computed by a method call, whose opcode
    // is the invoke base plus the result type.
    EXPECT_EQ(q.tree->operand[0]->cop, dbvmLoadSelfInt4);
    ASSERT_TRUE(d.compile(q, QueryChain("transDate.year=5")));
    EXPECT_EQ(q.tree->operand[0]->cop, int(dbvmInvokeSelfBool) + int(dbInt4Type));
    ASSERT_TRUE(d.compile(q, QueryChain("category.name='x'")));
    EXPECT_EQ(q.tree->operand[0]->cop, dbvmLoadString);
    EXPECT_EQ(q.tree->operand[0]->ref.base->cop, dbvmDeref);

    // The list expands into equality tests joined by left-nested ORs, so the last value sits in
    // the outer right operand and the first sits deepest on the left.
    ASSERT_TRUE(d.compile(q, QueryChain("id in (1,2,3)"))); // ((id=1) or (id=2)) or (id=3)
    EXPECT_EQ(q.tree->cop, dbvmOrBool);
    EXPECT_EQ(q.tree->operand[0]->cop, dbvmOrBool);
    EXPECT_EQ(q.tree->operand[1]->operand[1]->ivalue, 3);
    EXPECT_EQ(q.tree->operand[0]->operand[0]->operand[1]->ivalue, 1);
    ASSERT_TRUE(d.compile(q, QueryChain("name in ('abc')")));
    // A single text in the list becomes a substring test, not an equality.
    EXPECT_EQ(q.tree->cop, dbvmInString);

    // A chain of ANDs nests to the right: the second AND is the top node's right operand.
    ASSERT_TRUE(d.compile(q, QueryChain("id=1 and id=2 and id=3"))); // nests to the right
    EXPECT_EQ(q.tree->operand[1]->cop, dbvmAndBool);
    // OR binds weaker, so it is the root, with the AND below it on the right.
    ASSERT_TRUE(d.compile(q, QueryChain("id=1 or id=2 and id=3")));
    EXPECT_EQ(q.tree->cop, dbvmOrBool);
    EXPECT_EQ(q.tree->operand[1]->cop, dbvmAndBool);
    // The AND inside BETWEEN belongs to BETWEEN, so the logical AND joins the whole BETWEEN with
    // the cost test.
    ASSERT_TRUE(d.compile(q, QueryChain("id between 1 and 2 and cost=3")));
    EXPECT_EQ(q.tree->cop, dbvmAndBool);
    EXPECT_EQ(q.tree->operand[0]->cop, dbvmBetweenInt);
}

TEST(QueryLanguageTest, OrderByAndStartFrom)
{
    QueryData d;
    dbCompiledQuery q;
    // An empty condition compiles to a void tree with no ordering.
    ASSERT_TRUE(d.compile(q, QueryChain("")));
    EXPECT_EQ(q.tree->cop, dbvmVoid);
    EXPECT_EQ(q.order, nullptr);

    ASSERT_TRUE(d.compile(q, QueryChain("order by name")));
    EXPECT_EQ(q.tree->cop, dbvmVoid);
    ASSERT_NE(q.order, nullptr);
    // A plain column key points at the column descriptor, looked up here by its interned name.
    EXPECT_EQ(q.order->field, QItem::descriptor.findColumn(dbSymbolTable::intern("name")));
    EXPECT_TRUE(q.order->ascent);
    EXPECT_EQ(q.order->next, nullptr);

    ASSERT_TRUE(d.compile(q, QueryChain("cancel=false order by category")));
    EXPECT_EQ(q.tree->cop, dbvmEqBool);
    EXPECT_EQ(q.order->field->type, dbReferenceType);

    // Parentheses around a key and its direction are accepted. Expression keys such as
    // transDate.year and price*2 carry no field but do carry the table, while length(lines) keeps
    // lines as its field.
    ASSERT_TRUE(
        d.compile(q, QueryChain("order by (name desc), id asc, transDate.year desc, length(lines), (price*2)")));
    const dbOrderKey* k = q.order;
    ASSERT_NE(k, nullptr);
    EXPECT_FALSE(k->ascent);
    EXPECT_STREQ(k->field->name, "name");
    k = k->next;
    EXPECT_TRUE(k->ascent);
    EXPECT_STREQ(k->field->name, "id");
    k = k->next;
    EXPECT_FALSE(k->ascent);
    EXPECT_EQ(k->field, nullptr);
    EXPECT_EQ(k->expr->cop, int(dbvmInvokeSelfBool) + int(dbInt4Type));
    k = k->next;
    EXPECT_STREQ(k->field->name, "lines");
    k = k->next;
    EXPECT_EQ(k->expr->cop, dbvmMulReal);
    EXPECT_EQ(k->table, &QItem::descriptor);
    EXPECT_EQ(k->next, nullptr);

    ASSERT_TRUE(d.compile(q, QueryChain("start from first")));
    EXPECT_EQ(q.startFrom, dbCompiledQuery::startFromFirst);
    ASSERT_TRUE(d.compile(q, QueryChain("cancel=false start from last order by id")));
    EXPECT_EQ(q.startFrom, dbCompiledQuery::startFromLast);
    EXPECT_NE(q.order, nullptr);
    dbReference<QItem> ref;
    dbArray<dbReference<QItem>> arr;
    const dbAnyArray* arrPtr = &arr;
    // "follow by parent, parent" lists the same field twice and yields two follow entries. The
    // root is the address of the bound variable.
    ASSERT_TRUE(d.compile(q, QueryChain("start from ")
                                 .param(dbQueryElement::qVarReference, &ref, &QItem::descriptor)
                                 .text(" follow by parent, parent")));
    EXPECT_EQ(q.startFrom, dbCompiledQuery::startFromRef);
    EXPECT_EQ(q.root, &ref);
    ASSERT_NE(q.follow, nullptr);
    ASSERT_NE(q.follow->next, nullptr);
    EXPECT_EQ(q.follow->next->next, nullptr);
    ASSERT_TRUE(
        d.compile(q, QueryChain("start from ").param(dbQueryElement::qVarArrayOfRef, &arr, &QItem::descriptor)));
    EXPECT_EQ(q.startFrom, dbCompiledQuery::startFromArray);
    ASSERT_TRUE(
        d.compile(q, QueryChain("start from ").param(dbQueryElement::qVarArrayOfRefPtr, &arrPtr, &QItem::descriptor)));
    EXPECT_EQ(q.startFrom, dbCompiledQuery::startFromArrayPtr);
    EXPECT_EQ(q.root, &arrPtr);

    // A failed compilation leaves the query not compiled, whatever it held.
    EXPECT_FALSE(d.compile(q, QueryChain("order by id, nosuch")));
    EXPECT_FALSE(q.compiled());
    EXPECT_EQ(q.order, nullptr);
    EXPECT_EQ(q.startFrom, dbCompiledQuery::startFromNone);
}

struct CompileErrorCase
{
    QueryChain chain;
    const char* message;
    int32_t position;
};

// Kept as a function so the locale test can rerun it. Each case must give exactly one code-1
// report with its message and place; for example, in "id ! 1" the scanner stands at 4 after the
// '!', so the reported place is 3.
void checkCompileErrors()
{
    QueryData d;
    int4 number = 0;
    const char code[4] = {};
    dbReference<QCategory> category;
    dbReference<QItem> item;
    dbArray<dbReference<QCategory>> categories;
    const dbAnyArray* categoriesPtr = &categories;
    // One byte past the 4096-byte limit for names, and for text constants in longText; okText is
    // exactly at the limit.
    const std::string longName(4097, 'n');
    const std::string longText = "name='" + std::string(4097, 't') + "'";
    const std::string okText = "name='" + std::string(4096, 't') + "'";

    // An error without a place of its own stands at the current position minus one (at least 0): the last byte
    // the scanner has read, which after a complete operand is the end of the token that follows it (0 once the
    // text has ended). Only "Field not found" (the start of its term), the BETWEEN operand that is no number (that
    // operand's start) and the non-boolean condition (0) have places of their own.
    const CompileErrorCase kCases[] = {
        // scanner
        {QueryChain("id ! 1"), "Invalid token '!'", 3},
        {QueryChain("id | 1"), "Invalid token '|'", 3},
        {QueryChain("name = 'abc"), "Unterminated character constant", 11},
        {QueryChain(longText), "String constant too long", 4102},
        {QueryChain("12345678901234567890=1"), "Bad integer constant", 19},
        {QueryChain(longName + "=1"), "Name too long", 4096},
        {QueryChain("id = #"), "Invalid symbol", 5},
        // a number that stops inside its exponent does not read, as with formatted scanning
        {QueryChain("price=1e"), "Bad floating point constant", 7},
        {QueryChain("price=1ex"), "Bad floating point constant", 7},
        {QueryChain("price=2.5e+"), "Bad floating point constant", 10},
        {QueryChain("price=2.5E-x"), "Bad floating point constant", 10},
        {QueryChain("price=1e999"), "Bad floating point constant", 10},
        {QueryChain("id = .5"), "operand expected", 5},
        {QueryChain("name = \xa4\x40"), "Invalid symbol", 7},
        // logic and arithmetic
        {QueryChain("id=5 or name"), "Bad operands for OR operator", 0},
        {QueryChain("id or cancel"), "Bad operands for OR operator", 0},
        {QueryChain("id=5 and name"), "Bad operands for AND operator", 0},
        {QueryChain("name+1.5=1"), "operands of arithmetic operators should be of integer or real type", 8},
        {QueryChain("1.5+name=1"), "operands of arithmetic operator should be of integer or real type", 8},
        {QueryChain("name*1.5=1"), "operands of arithmetic operators should be of integer or real type", 8},
        {QueryChain("name+1=1"), "operands of arithmentic operator should be of integer or real type", 6},
        {QueryChain("name + 1 = 1"), "operands of arithmentic operator should be of integer or real type", 9},
        {QueryChain("name*2=1"), "operands of arithmentic operator should be of integer or real type", 6},
        {QueryChain("cancel/cancel"), "operands of arithmentic operator should be of integer or real type", 0},
        {QueryChain("name-name=''"), "Operation - is not defined for strings", 9},
        {QueryChain("name^2.0=1"), "operands of arithmetic operators should be of integer or real type", 8},
        {QueryChain("2.0^name=1"), "operands of arithmetic operator should be of integer or real type", 8},
        {QueryChain("name^2=1"), "operands of arithmentic operator should be of integer or real type", 6},
        // relations
        {QueryChain("price=name"), "operands of relation operator should be of intger, real or string type", 0},
        {QueryChain("name<price"), "operands of relation operator should be of intger, real or string type", 0},
        {QueryChain("id='5'"), "operands of relation operator should be of integer, real or string type", 0},
        {QueryChain("id='5' or id=1"), "operands of relation operator should be of integer, real or string type", 8},
        {QueryChain("cancel=1"), "operands of relation operator should be of integer, real or string type", 0},
        {QueryChain("cancel<true"), "Boolean variables can be checked only for equality", 0},
        {QueryChain("category>null"), "References can be checked only for equality", 0},
        {QueryChain("category<1"), "References can be checked only for equality", 0},
        {QueryChain("code=")
             .param(dbQueryElement::qVarRawBinary, code)
             .text(" and id=1 or ")
             .param(dbQueryElement::qVarRawBinary, code)
             .text("=")
             .param(dbQueryElement::qVarRawBinary, code),
         "Operations with raw binary types should include at least one record field", 0},
        // not, like, between, in, is
        {QueryChain("id not 5"), "LIKE, BETWEEN or IN expected", 7},
        {QueryChain("id like 'a'"), "operands of LIKE operator should be of string type", 0},
        {QueryChain("id like 'a' and true"), "operands of LIKE operator should be of string type", 14},
        {QueryChain("name like 5"), "operands of LIKE operator should be of string type", 0},
        {QueryChain("name like 'a' escape 5"), "String literal espected after ESCAPE", 21},
        {QueryChain("id between 1 or 2"), "AND expected", 14},
        {QueryChain("id between 'a' and 2"), "operands of BETWEEN operator should be of integer, real or string type",
         0},
        {QueryChain("cancel between true and false"),
         "operands of BETWEEN operator should be of integer, real or string type", 0},
        {QueryChain("price between 'a' and 2"), "operand of BETWEEN operator should be of integer, real or string type",
         14},
        {QueryChain("name between 1.0 and 2"), "operand of BETWEEN operator should be of integer, real or string type",
         0},
        {QueryChain("1 between 2 and name||1.5"), "operands of arithmetic operators should be of integer or real type",
         0},
        {QueryChain().param(dbQueryElement::qVarRawBinary, code).text(" between code and code"),
         "Operations with raw binary types should include at least one record field", 0},
        {QueryChain("id in name"), "Left operand of IN expression hasn't string type", 0},
        {QueryChain("name in nums"), "Type of selective expression of IN operator doesn't match type of the array", 0},
        {QueryChain("1.5 in nums"), "Type of selective expression of IN operator doesn't match type of the array", 0},
        {QueryChain("1 in reals"), "Type of selective expression of IN operator doesn't match type of the array", 0},
        {QueryChain("id in 5"), "List of expressions or array expected", 0},
        {QueryChain("id in (1, 'a')"), "Expression 2 in right part of IN operator have incompatible type", 0},
        {QueryChain("id in (1, 2, 3, cancel) or id=1"),
         "Expression 4 in right part of IN operator have incompatible type", 25},
        {QueryChain("code in (")
             .param(dbQueryElement::qVarRawBinary, code)
             .text(",")
             .param(dbQueryElement::qVarRawBinary, code)
             .text(") and ")
             .param(dbQueryElement::qVarRawBinary, code)
             .text(" in (")
             .param(dbQueryElement::qVarRawBinary, code)
             .text(",")
             .param(dbQueryElement::qVarRawBinary, code)
             .text(")"),
         "Operations with raw binary types should include at least one record field", 0},
        {QueryChain("id is 5"), "[NOT] NULL expected", 6},
        {QueryChain("category is not 5"), "NULL expected", 16},
        {QueryChain("id is null"), "IS [NOT] NULL predicate can be applied only to references", 9},
        // terms and paths
        {QueryChain("nosuch=1"), "Field not found", 0},
        {QueryChain("id=1 and  nosuch=1"), "Field not found", 10},
        {QueryChain("purchaseItems=1"), "Field not found", 0},
        {QueryChain("category.nosuch=1"), "Field not found", 14},
        {QueryChain("transDate.nosuch=1"), "Field not found", 15},
        {QueryChain("category.=1"), "identifier expected", 9},
        {QueryChain("id.x=1"), "Left operand of '.' should be structure or reference", 3},
        {QueryChain("name.x=1"), "Left operand of '.' should be structure or reference", 5},
        {QueryChain("id[0]=1"), "Index can be applied only to arrays", 2},
        {QueryChain("nums[0=1"), "']' expected", 0},
        {QueryChain("nums[0 id"), "']' expected", 8},
        {QueryChain("nums[name]=1"), "Index should have integer type", 9},
        {QueryChain("transDate=5"), "'.' expected", 9},
        {QueryChain("exists 5:(true)"), "Free variable name expected", 7},
        {QueryChain("exists i (true)"), "':' expected", 9},
        {QueryChain("exists i:(id) or true"), "Expresion in EXISTS clause should be of boolean type", 15},
        {QueryChain("exists i:(exists j:(exists k:(exists l:(true))))"), "Too many nested EXISTS clauses\n", 37},
        {QueryChain("length(id)=1"), "LENGTH function is defined only for arrays and strings", 10},
        {QueryChain("length(5) = 1"), "LENGTH function is defined only for arrays and strings", 10},
        {QueryChain("lower(id)='a'"), "LOWER function can be applied only to string argument", 9},
        {QueryChain("upper(id)='a'"), "UPPER function can be applied only to string argument", 9},
        {QueryChain("abs(name)=1"), "ABS function can be applied only to integer or real expression", 9},
        {QueryChain("integer(id)=1"), "INTEGER function can be applied only to expression of real type", 11},
        {QueryChain("real(price)=1"), "REAL function can be applied only to expression of integer type", 11},
        {QueryChain("string(name)='1'"), "STRING function can be applied only to integer or real expression", 12},
        {QueryChain("(id=1"), "')' expected", 0},
        {QueryChain("(id=1 name"), "')' expected", 9},
        {QueryChain("+1=1"), "Using of unary plus operator has no sence", 0},
        {QueryChain("-name=1"), "Unary minus can be applied only to integer or real expressions", 5},
        {QueryChain("not name"), "NOT operator can be applied only to integer or boolean expressions", 0},
        {QueryChain("(not name) or true"), "NOT operator can be applied only to integer or boolean expressions", 9},
        {QueryChain("=1"), "operand expected", 0},
        {QueryChain("select=1"), "operand expected", 5},
        {QueryChain("id=1 and table"), "operand expected", 13},
        {QueryChain("5"), "Conditional expression should have boolean type\n", 0},
        {QueryChain("name order by id"), "Conditional expression should have boolean type\n", 0},
        // START FROM / FOLLOW BY
        {QueryChain("id=1 start by"), "FROM expected after START", 12},
        {QueryChain("id=1 start from 5"), "FIRST, LAST or reference varaible expected", 16},
        {QueryChain("start from ").param(dbQueryElement::qVarInt4, &number),
         "Reference or array of reference variable expected", 0},
        {QueryChain("start from ").param(dbQueryElement::qVarReference, &category, &QCategory::descriptor),
         "Incompatiable type of reference variable", 0},
        {QueryChain("start from ").param(dbQueryElement::qVarArrayOfRef, &categories, &QCategory::descriptor),
         "Incompatiable type of array of reference variable", 0},
        {QueryChain("start from ").param(dbQueryElement::qVarArrayOfRefPtr, &categoriesPtr, &QCategory::descriptor),
         "Incompatiable type of array of reference variable", 0},
        {QueryChain("start from first follow parent"), "BY expected after FOLLOW", 29},
        {QueryChain("start from first follow by 5"), "Field name expected", 27},
        {QueryChain("start from first follow by nosuch"), "Field not found", 32},
        {QueryChain("start from first follow by transDate x"), "'.' expected", 37},
        {QueryChain("start from first follow by transDate.x"), "Field not found", 37},
        {QueryChain("start from first follow by transDate.5"), "Field name expected", 37},
        {QueryChain("start from first follow by category"),
         "Follow field should be of compatibale reference or array of reference type", 34},
        {QueryChain("start from first follow by parent, lines"),
         "Follow field should be of compatibale reference or array of reference type", 39},
        // ORDER BY
        {QueryChain("order name"), "BY expected after ORDER", 9},
        {QueryChain("order by transDate"), "'.' expected", 0},
        {QueryChain("order by lines[0].product.lines"), "Expressions in ORDER BY part should have scalar type", 0},
        {QueryChain("order by ").param(dbQueryElement::qVarRawBinary, code),
         "Expressions in ORDER BY part should have scalar type", 0},
        {QueryChain("order by id)"), "Unbalanced parentheses ", 11},
        {QueryChain("order by id desc)"), "Unbalanced parentheses ", 16},
        // positions count from the last line feed of the piece, and from the piece
        {QueryChain("id=1 and\n  nosuch=1"), "Field not found", 2},
        {QueryChain("id=1 and\r\n\tnosuch=1"), "Field not found", 1},
        {QueryChain("id=1 and ").text("nosuch=1"), "Field not found", 0},
        {QueryChain("id=1 and ").text("  nosuch=1"), "Field not found", 2},
        {QueryChain("where nosuch=1"), "Field not found", 6},
        // nesting is bounded
        {QueryChain(std::string(600, '(') + "id=1" + std::string(600, ')')), "Expression too complex", 249},
    };
    for (const CompileErrorCase& c : kCases) {
        // Cases are mostly chains without one readable text, so the index and the expected message
        // identify the case.
        SCOPED_TRACE(testing::Message() << "case " << (&c - kCases) << ": " << c.message);
        d.host.reports.clear();
        dbCompiledQuery q;
        // Each case gets a fresh query, so no earlier compile can leave it marked as compiled.
        EXPECT_FALSE(d.compile(q, c.chain));
        EXPECT_FALSE(q.compiled());
        ASSERT_EQ(d.host.reports.size(), 1u);
        EXPECT_EQ(d.host.reports[0].code, 1);
        EXPECT_EQ(d.host.reports[0].msg, c.message);
        EXPECT_EQ(d.host.reports[0].arg, c.position);
    }
    dbCompiledQuery q;
    // A text constant of exactly 4096 bytes compiles.
    EXPECT_TRUE(d.compile(q, QueryChain(okText)));                         // 4096 bytes is still a text
    // A name of 4096 bytes passes the scanner and fails only at the lookup, which shows the limit
    // is on length alone.
    EXPECT_FALSE(d.compile(q, QueryChain(std::string(4096, 'n') + "=1"))); // a name of 4096 bytes is still a name
    EXPECT_EQ(d.host.reports.back().msg, "Field not found");
}

TEST(QueryLanguageTest, EveryCompileErrorHasItsMessageAndPosition)
{
    checkCompileErrors();
}

// The host may run with any numeric locale (a "," before the decimals here): numbers read and print the same.
TEST(QueryLanguageTest, NumbersIgnoreTheHostsLocale)
{
    // The test needs that locale to be installed and fails when it is missing.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is not generated";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    struct Restore
    {
        // Sets the "C" locale back when the test returns, including after a later ASSERT failure,
        // so other tests keep a "." decimal point.
        ~Restore() { std::setlocale(LC_ALL, "C"); }
    } restore;
    // The three tables rerun under a "," decimal point and must give the same answers, including
    // the printed form of string(0.5).
    checkSelections();
    checkExpressions();
    checkCompileErrors();
}

TEST(QueryLanguageTest, DatabaseHostReportsThroughTheDatabaseHandler)
{
    // The database's own handler prints code 1 and returns, so a select that fails to compile finds nothing.
    dbDatabase db;
    // The database host wraps a database that was never opened; only its error handler is
    // exercised here.
    dbDatabaseQueryHost host(db);
    dbCompiledQuery q;
    dbQueryCompiler compiler;
    const QueryChain chain("nosuch=1");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(compiler.compile(&QItem::descriptor, q, chain.first(), host));
    // The database handler prints the message followed by " in position" and the place, then
    // returns, so compile still returns false.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Field not found in position 0\n");

    // Run-time errors print and throw with their code.
    QueryData d;
    ASSERT_TRUE(d.compile(q, QueryChain("nums[7]=1")));
    // The row comes from the test host's storage, while errors go through the database host. The
    // first and last ids are 0 because the condition does not use them.
    dbInheritedAttribute attr(host, d.host.getRow(d.a), d.a, 0, 0);
    testing::internal::CaptureStderr();
    try {
        dbEvaluateCondition(q.tree, attr);
        ADD_FAILURE() << "no error";
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 3);
        // The exception carries the bad index as its argument.
        EXPECT_EQ(e.getArg(), 7);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Index 7 is out of range\n");
}

TEST(QueryLanguageTest, RuntimeErrorsThrowEvenWhenTheHandlerReturns)
{
    class ReturningHost : public TestQueryHost
    {
    public:
        // Records and returns for every code, run-time codes included.
        void handleError(int32_t code, const char* msg, int32_t arg) override
        {
            reports.push_back({code, msg ? msg : "", arg});
        }
    };
    QueryData d;
    ReturningHost host;
    dbCompiledQuery q;
    ASSERT_TRUE(d.compile(q, QueryChain("id/0=1")));
    dbInheritedAttribute attr(host, d.host.getRow(d.a), d.a, 0, 0);
    try {
        // The division still throws even though the handler returned, so evaluation never goes on
        // past the fault.
        dbEvaluateCondition(q.tree, attr);
        ADD_FAILURE() << "no error";
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 2);
        EXPECT_STREQ(e.getMsg(), "Division by zero");
    }
    // The handler was called exactly once, before the throw.
    EXPECT_EQ(host.reports.size(), 1u);
}

TEST(QueryLanguageTest, CopiedTreesAreIndependent)
{
    QueryData d;
    dbCompiledQuery q;
    ASSERT_TRUE(d.compile(q, QueryChain("name in ('apple','pear') and exists i:(nums[i]=5)")));
    // The copy must own its own nodes: once the original is destroyed, it still evaluates true on
    // A, whose name is apple and whose nums start with 5.
    dbExprNode* copy = dbCopyNode(q.tree);
    q.destroy();
    dbInheritedAttribute attr(d.host, d.host.getRow(d.a), d.a, 0, 0);
    EXPECT_TRUE(dbEvaluateCondition(copy, attr));
    // The copy is released separately, because destroying q did not touch it.
    dbReleaseNode(copy);
}

} // namespace
