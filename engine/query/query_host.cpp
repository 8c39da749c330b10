#include "engine/query/query_host.h"

#include "engine/db_exception.h"

#include <cstdio>

void dbStandardQueryError(int32_t code, const char* msg, int32_t arg)
{
    switch (code) {
    case dbQueryHost::queryError: // the select that asked finds nothing
        std::fprintf(stderr, "%s in position %d\n", msg, arg);
        return;
    case dbQueryHost::arithmeticError:
        std::fprintf(stderr, "%s\n", msg);
        break;
    case dbQueryHost::indexOutOfRange:
        std::fprintf(stderr, "Index %d is out of range\n", arg);
        break;
    case dbQueryHost::nullReference:
        std::fprintf(stderr, "Null object reference is accessed\n");
        break;
    default:
        return;
    }
    throw dbException(code, msg, arg);
}
