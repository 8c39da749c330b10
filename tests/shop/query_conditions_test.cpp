// The conditions the screens build, compiled against the shop's record types with leftover tokens reported: each
// must compile whole, with every text from a person or a file quoted.

#include "engine/db_quote.h"
#include "engine/query/compiler.h"
#include "engine/query/query_host.h"
#include "shop/records.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A host that only compiles. It keeps the last error the compiler reports and hands back no row,
// so nothing is read from a database.
class CompileOnlyHost : public dbQueryHost
{
public:
    void handleError(int32_t, const char* msg, int32_t arg) override
    {
        // Message and position go into one string, so a failing case prints both.
        error = std::string(msg) + " at " + std::to_string(arg);
    }
    uint8_t* getRow(oid_t) override { return nullptr; }
    std::string error;
};

// One query: text pieces and parameters, in the order the screens append them.
struct Piece
{
    dbQueryElement::Kind kind;
    const void* value;
    dbTableDescriptor* table;
};

// Returns an empty string when the pieces compile whole against the table, otherwise the error the
// host kept.
std::string compileWhole(dbTableDescriptor& table, const std::vector<Piece>& pieces)
{
    std::vector<dbQueryElement> elements;
    for (const Piece& p : pieces)
        elements.push_back({nullptr, p.value, p.kind, p.table});
    // The test i + 1 < size keeps an empty list from wrapping the unsigned index.
    for (size_t i = 0; i + 1 < elements.size(); ++i)
        elements[i].next = &elements[i + 1];
    // Trailing-token reporting is a switch for the whole compiler. It is turned on so that text
    // left after a complete condition is reported as an error, and set back to false once
    // compiling is done.
    dbQueryCompiler::setReportTrailingTokens(true);
    CompileOnlyHost host;
    dbQueryCompiler compiler;
    dbCompiledQuery query;
    const bool ok = compiler.compile(&table, query, elements.data(), host);
    dbQueryCompiler::setReportTrailingTokens(false);
    return ok ? "" : host.error;
}

TEST(QueryConditionsTest, ScreenConditionsCompileWhole)
{
    // The typed value carries single quotes, so a condition built with it compiles whole only if
    // the quoting keeps it a single text literal.
    const std::string typed = "A1' or '1'='1"; // what a person might type or a scanner read
    std::deque<std::string> texts;             // the pieces live as long as the queries
    // Each text piece points into the deque. A push_back leaves earlier strings where they are, so
    // their c_str pointers stay valid for every case.
    auto text = [&](const std::string& s) {
        texts.push_back(s);
        return Piece{dbQueryElement::qText, texts.back().c_str(), nullptr};
    };
    int4 number = 0;
    int4 from = 0;
    int4 till = 0;
    dbReference<Product> product;
    dbReference<ProductCategory> productCategory;
    dbReference<CustomerCategory> customerCategory;
    dbReference<ExpenseCategory> expenseCategory;
    dbReference<Employee> employee;
    // A parameter piece points at its variable together with its kind. References also name the
    // referred table's descriptor in the third field.
    const Piece intParam{dbQueryElement::qVarInt4, &number, nullptr};
    const Piece fromParam{dbQueryElement::qVarInt4, &from, nullptr};
    const Piece tillParam{dbQueryElement::qVarInt4, &till, nullptr};
    auto dateRange = [&](const char* field) { // as dbDateTime::between builds it
        return std::vector<Piece>{text("("), text(field), text("."), text("stamp"), text("between"),
                                  fromParam, text("and"), tillParam, text(")")};
    };
    // Takes a copy of the range pieces and appends the rest of the condition to it.
    auto with = [](std::vector<Piece> pieces, const std::vector<Piece>& more) {
        pieces.insert(pieces.end(), more.begin(), more.end());
        return pieces;
    };

    struct Case
    {
        dbTableDescriptor& table;
        std::vector<Piece> pieces;
    };
    const Case kCases[] = {
        {Product::descriptor, {text("barcode=" + dbQuoteText(typed))}},
        {Product::descriptor, {text("id=" + dbQuoteText(typed))}},
        {Product::descriptor, {text("canSale=true order by name")}},
        {Product::descriptor, {text("totalQuantity>0")}},
        {Product::descriptor, {text("bound>totalQuantity")}},
        {Product::descriptor, {text("name like " + dbQuoteLikeText(typed, true, true) + " and canSale=true")}},
        {Product::descriptor, {text("category.name=" + dbQuoteText(typed))}},
        {Product::descriptor, {text("unit.name=" + dbQuoteText(typed))}},
        {Product::descriptor,
         {text("category="), {dbQueryElement::qVarReference, &productCategory, &ProductCategory::descriptor}}},
        {Product::descriptor, {text("order by id desc")}},
        {Customer::descriptor, {text("id=" + dbQuoteText(typed))}},
        {Customer::descriptor,
         {text("category="), {dbQueryElement::qVarReference, &customerCategory, &CustomerCategory::descriptor}}},
        {Customer::descriptor, {text("removed=true")}},
        {SaleOrder::descriptor, {text("id="), intParam}},
        {SaleOrder::descriptor, {text("cancel=false order by customer")}},
        {SaleOrder::descriptor, {text("order by transDate.stamp desc")}},
        {SaleOrder::descriptor,
         {text("exists i:(saleItems[i].product="),
          {dbQueryElement::qVarReference, &product, &Product::descriptor},
          text(")")}},
        {SaleOrder::descriptor, with(dateRange("transDate"), {text("and cancel=false")})},
        {SaleOrder::descriptor, with(dateRange("transDate"), {text("and customer.id=" + dbQuoteText(typed))})},
        {SaleOrder::descriptor,
         with(dateRange("transDate"), {text("and employee="),
                                       {dbQueryElement::qVarReference, &employee, &Employee::descriptor},
                                       text("order by transDate.stamp")})},
        {SaleOrder::descriptor, {text("transDate.stamp>"), fromParam}},
        {Employee::descriptor, {text("id="), intParam}},
        {Employee::descriptor, {text("barcode=" + dbQuoteText(typed) + " and removed=false")}},
        {ColWidth::descriptor, {text("type=7 order by col")}},
        {Cash::descriptor, with(dateRange("transDate"), {text("order by transDate.stamp")})},
        {Expense::descriptor, with(dateRange("transDate"),
                                   {text("and category="),
                                    {dbQueryElement::qVarReference, &expenseCategory, &ExpenseCategory::descriptor}})},
        {SaleItem::descriptor, {text("product="), {dbQueryElement::qVarReference, &product, &Product::descriptor}}},
    };
    for (const Case& c : kCases) {
        // The index into kCases tells which case failed, since the pieces themselves are not
        // printed.
        SCOPED_TRACE(testing::Message() << c.table.name << " case " << (&c - kCases));
        EXPECT_EQ(compileWhole(c.table, c.pieces), "");
    }
}

} // namespace
