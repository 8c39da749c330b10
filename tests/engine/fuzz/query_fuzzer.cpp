// Fuzzes the query compiler and interpreter: each input is a condition, split into text pieces at the byte 0x1e;
// a piece "%i", "%f", "%s", "%p", "%r", "%a", "%A" or "%b" is a bound parameter instead (int4, real8, text, text
// pointer, reference, array of references, pointer to one, raw bytes). A leading "!" reports trailing tokens.
// The condition is compiled for the item table of the query tests and run on each of its records; the ORDER BY
// keys are evaluated too. Compile errors and the language's run-time errors are expected; a failed internal
// check (code 0), a crash, a hang or a sanitizer report is a finding.

#include "engine/db_exception.h"
#include "engine/query/compiler.h"
#include "engine/query/expr_node.h"
#include "engine/query/interpreter.h"
#include "query_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Parameters
{
    int4 number = 2;
    real8 real = 2.5;
    const char* text = "apple";
    dbReference<QItem> item;
    dbArray<dbReference<QItem>> items;
    const dbAnyArray* itemsPtr = &items;
    char code[4] = {'A', 'B', '1', 0};
};

void addPiece(QueryChain& chain, const std::string& piece, Parameters& p)
{
    if (piece == "%i")
        chain.param(dbQueryElement::qVarInt4, &p.number);
    else if (piece == "%f")
        chain.param(dbQueryElement::qVarReal8, &p.real);
    else if (piece == "%s")
        chain.param(dbQueryElement::qVarString, p.text);
    else if (piece == "%p")
        chain.param(dbQueryElement::qVarStringPtr, &p.text);
    else if (piece == "%r")
        chain.param(dbQueryElement::qVarReference, &p.item, &QItem::descriptor);
    else if (piece == "%a")
        chain.param(dbQueryElement::qVarArrayOfRef, &p.items, &QItem::descriptor);
    else if (piece == "%A")
        chain.param(dbQueryElement::qVarArrayOfRefPtr, &p.itemsPtr, &QItem::descriptor);
    else if (piece == "%b")
        chain.param(dbQueryElement::qVarRawBinary, p.code);
    else
        chain.text(piece);
}

void evaluate(QueryData& d, const dbExprNode* node, oid_t id, bool condition)
{
    try {
        dbInheritedAttribute attr(d.host, d.host.getRow(id), id, d.host.firstRow(QItem::descriptor),
                                  d.host.lastRow(QItem::descriptor));
        if (condition) {
            dbEvaluateCondition(node, attr);
        } else {
            dbEvalValue v;
            dbEvaluateNode(node, attr, v);
        }
    } catch (const dbException& e) {
        if (e.getErrCode() == 0)
            std::abort(); // an internal check failed: a bug
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QueryData* d = new QueryData(); // lives to the end of the run
    static Parameters* p = [] {
        auto* params = new Parameters();
        params->item = d->a;
        params->items.append(d->c);
        params->items.append(d->a);
        return params;
    }();

    std::string input(reinterpret_cast<const char*>(data), size);
    const bool strict = !input.empty() && input[0] == '!';
    if (strict)
        input.erase(0, 1);
    if (input.find('\0') != std::string::npos)
        return 0; // a text piece ends at its first zero byte: such inputs say nothing new
    QueryChain chain;
    size_t start = 0;
    for (;;) {
        const size_t end = input.find('\x1e', start);
        addPiece(chain, input.substr(start, end - start), *p);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    dbQueryCompiler::setReportTrailingTokens(strict);
    dbQueryCompiler compiler;
    dbCompiledQuery query;
    d->host.reports.clear();
    if (!compiler.compile(&QItem::descriptor, query, chain.first(), d->host)) {
        if (d->host.reports.size() != 1 || d->host.reports[0].code != 1 || query.compiled())
            std::abort(); // exactly one query error, and nothing compiled
        return 0;
    }
    if (!d->host.reports.empty())
        std::abort();
    for (oid_t id : {d->a, d->b, d->c}) {
        evaluate(*d, query.tree, id, true);
        for (const dbOrderKey* key = query.order; key != nullptr; key = key->next)
            if (key->expr != nullptr)
                evaluate(*d, key->expr, id, false);
    }
    dbReleaseNode(dbCopyNode(query.tree));
    return 0;
}
