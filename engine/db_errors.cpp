// What handleError prints for each code, and whether it then throws. Every engine message is formatted from
// here; call sites pass a code, a text and a number.
#include "engine/db_database.h"
#include "engine/db_exception.h"

#include <cstdio>
#include <string>

namespace {

enum class dbErrorArgs {
    none,         // the format takes nothing
    message,      // the message
    messagePos,   // the message, then the argument as a position
    argument,     // the argument
    messageErrno, // the message, then the system's text for the errno in the argument
};

struct dbErrorRow
{
    int code;
    const char* format;
    dbErrorArgs args;
    bool throws;
};

constexpr dbErrorRow kErrorTable[] = {
    {1, "%s in position %d\n", dbErrorArgs::messagePos, false}, // query error
    {2, "%s\n", dbErrorArgs::message, true},                    // arithmetic error
    {3, "Index %d is out of range\n", dbErrorArgs::argument, true},
    {4, "%s\n", dbErrorArgs::message, false},         // open and schema error
    {5, "%s: %s\n", dbErrorArgs::messageErrno, true}, // file error
    {6, "Not enough memory: failed to allocate %d bytes\n", dbErrorArgs::argument, true},
    {7, "Deadlock is caused by upgrading shared locks to exclusive", dbErrorArgs::none, true},
    {8, "Null object reference is accessed\n", dbErrorArgs::none, true},
    {9, "Lock is revoked by some other client", dbErrorArgs::none, true},
    {10, nullptr, dbErrorArgs::none, false},   // file size limit: silent
    {11, "%s\n", dbErrorArgs::message, false}, // inverse reference error
    {12, "Attempt to modify readonly database", dbErrorArgs::none, true},
};

const dbErrorRow* findRow(int code)
{
    for (const dbErrorRow& row : kErrorTable) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

} // namespace

std::string dbDatabase::errorText(int code, const char* msg, int arg)
{
    const dbErrorRow* row = findRow(code);
    if (row == nullptr || row->format == nullptr)
        return {};
    const char* text = msg ? msg : "";
    char buffer[1024];
    switch (row->args) {
    case dbErrorArgs::none:
        return row->format;
    case dbErrorArgs::message:
        std::snprintf(buffer, sizeof buffer, row->format, text);
        break;
    case dbErrorArgs::messagePos:
        std::snprintf(buffer, sizeof buffer, row->format, text, arg);
        break;
    case dbErrorArgs::argument:
        std::snprintf(buffer, sizeof buffer, row->format, arg);
        break;
    case dbErrorArgs::messageErrno: {
        char system[256];
        std::snprintf(buffer, sizeof buffer, row->format, text, dbMappedFile::errorText(arg, system, sizeof system));
        break;
    }
    }
    return buffer;
}

bool dbDatabase::errorThrows(int code)
{
    const dbErrorRow* row = findRow(code);
    return row != nullptr && row->throws;
}

void dbDatabase::handleError(int code, const char* msg, int arg)
{
    if (findRow(code) == nullptr)
        return; // unknown codes print nothing and return
    std::fputs(errorText(code, msg, arg).c_str(), stderr);
    if (errorThrows(code))
        throw dbException(code, msg, arg);
}
