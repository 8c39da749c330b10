#pragma once

// The query language compiler: turns a chain of condition text pieces and bound parameters into the compiled form
// of dbCompiledQuery for one table. scanner.cpp makes the tokens, compiler.cpp applies the grammar and type rules.

#include "engine/query/expr_node.h"
#include "engine/query/query_element.h"

#include <cstdint>
#include <memory>
#include <string>

class dbQueryHost;

// Tokens. A plain identifier is 0, the tag every name gets when it is interned; a keyword is interned with its
// token as tag, so that looking a word up in the identifier table tells the keyword from the name.
enum dbToken : int32_t {
    tkn_ident = 0,
    tkn_lpar,
    tkn_rpar,
    tkn_lbr,
    tkn_rbr,
    tkn_dot,
    tkn_comma,
    tkn_colon,
    tkn_power,
    tkn_add, // "+" and "||"
    tkn_sub,
    tkn_mul,
    tkn_div,
    tkn_eq,
    tkn_ne, // "<>" and "!="
    tkn_gt,
    tkn_ge,
    tkn_lt,
    tkn_le,
    tkn_iconst,
    tkn_fconst,
    tkn_sconst,
    tkn_var,
    tkn_eof,
    // keywords
    tkn_and,
    tkn_or,
    tkn_not,
    tkn_like,
    tkn_escape,
    tkn_between,
    tkn_in,
    tkn_is,
    tkn_null,
    tkn_exists,
    tkn_true,
    tkn_false,
    tkn_abs,
    tkn_length,
    tkn_lower,
    tkn_upper,
    tkn_integer,
    tkn_real,
    tkn_string,
    tkn_current,
    tkn_first,
    tkn_last,
    tkn_where,
    tkn_start,
    tkn_from,
    tkn_follow,
    tkn_by,
    tkn_order,
    tkn_asc,
    tkn_desc,
    tkn_all,
    tkn_insert,
    tkn_into,
    tkn_select,
    tkn_table,
    tkn_lastKeyword = tkn_table
};

// Interns the keywords with their tokens as tags. Runs at static initialisation; safe to call again.
void dbRegisterQueryKeywords();

// The compiler of one thread. Not shared between threads: each thread's context holds its own.
class dbQueryCompiler
{
public:
    static constexpr int kMaxStringLength = 4096;
    static constexpr int kMaxFreeVariables = 3;

    // The message reported when the option below is on and a token is left over after the condition.
    static constexpr const char* kTrailingTokenMessage = "End of condition expected";
    // The message reported for a condition nested more than 1000 levels (about 250 parentheses) or of more than
    // 10,000 nodes, so that no text can exhaust the stack of the parser or of the interpreter.
    static constexpr const char* kTooComplexMessage = "Expression too complex";

    dbQueryCompiler();
    ~dbQueryCompiler();
    dbQueryCompiler(const dbQueryCompiler&) = delete;
    dbQueryCompiler& operator=(const dbQueryCompiler&) = delete;

    // Compiles the chain starting at elements for table into query (destroyed first). Returns false after
    // reporting an error through host.handleError with code 1; the query is then left not compiled.
    // The handler may also throw for code 1; the query is left not compiled then too. Throws dbException (code 0)
    // only when an internal check fails.
    bool compile(dbTableDescriptor* table, dbCompiledQuery& query, const dbQueryElement* elements, dbQueryHost& host,
                 int32_t startOffset = 0);

    // Parsing stops at the first token that cannot continue the condition; that token and the rest are ignored
    // unless this is set, when they are reported as an error instead. Process-wide; tests turn it on so that every
    // condition the program builds is proved to compile whole. Starts on when the environment variable
    // ZORVO_REPORT_TRAILING_TOKENS is "1".
    static void setReportTrailingTokens(bool on);
    static bool reportTrailingTokens();

private:
    struct Abort
    {};
    struct NodeDeleter
    {
        void operator()(dbExprNode* node) const { dbReleaseNode(node); }
    };
    using Node = std::unique_ptr<dbExprNode, NodeDeleter>;
    struct ExistsBinding;

    // scanner.cpp
    int scan();
    int scanString(const char* text);
    int scanNumber(const char* text);
    int scanName(const char* text);
    [[noreturn]] void error(const char* msg, int pos = -1);

    // compiler.cpp: the grammar, lowest binding level first
    Node disjunction();
    Node conjunction();
    Node comparison();
    Node addition();
    Node multiplication();
    Node power();
    Node term();
    // terms and paths
    Node identifier(int pos);
    Node parenthesised();
    Node unaryMinus();
    Node notOperator();
    Node parameter();
    Node function(int token);
    Node existsClause();
    Node field(Node expr, dbTableDescriptor* refTable, dbFieldDescriptor* fd);
    Node loadField(Node base, dbFieldDescriptor* fd);
    Node stringConstant();
    // operators and their type rules
    Node relation(int cop, Node left, Node right);
    Node likeOperator(Node left);
    Node betweenOperator(Node value, int valuePos);
    Node inOperator(Node left);
    Node inArray(Node left, Node array);
    Node inList(Node left, Node list);
    Node listEquality(Node a, Node e, int number);
    Node isNull(Node left);
    Node arithmetic(int cop, Node left, Node right);
    Node toReal(Node n);
    // START FROM / FOLLOW BY and ORDER BY
    void compileStartFollow(dbCompiledQuery& query);
    dbFieldDescriptor* followField();
    void compileOrderBy(dbCompiledQuery& query);
    // helpers
    Node make(uint8_t cop, Node a = nullptr, Node b = nullptr, Node c = nullptr);
    Node copy(const dbExprNode* n);
    int peekPos();
    struct DepthGuard
    {
        explicit DepthGuard(dbQueryCompiler& c);
        ~DepthGuard();
        dbQueryCompiler& m_compiler;
    };

    dbTableDescriptor* m_table = nullptr;
    dbQueryHost* m_host = nullptr;
    const dbQueryElement* m_element = nullptr;
    int m_currPos = 0;
    int m_firstPos = 0;
    int m_offsetWithinStatement = 0;
    int64_t m_ivalue = 0;
    double m_fvalue = 0;
    std::unique_ptr<char[]> m_svalue; // the last string constant, until a node takes it
    uint32_t m_svalueSize = 0;
    int m_lex = tkn_eof;
    int m_tokenPos = 0;           // where the current token starts in its piece
    const char* m_name = nullptr; // the last identifier, interned
    ExistsBinding* m_bindings = nullptr;
    int m_nFreeVars = 0;
    bool m_whereSeen = false;
    uint8_t m_varKind = 0;
    const void* m_varPtr = nullptr;
    dbTableDescriptor* m_varRefTable = nullptr;
    bool m_hasToken = false;
    int m_depth = 0;
    int m_nodes = 0;
};
