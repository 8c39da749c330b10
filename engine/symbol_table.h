#pragma once

#include <cstdint>

// The process-wide table of interned names: equal texts intern to one pointer, so names of tables, fields and
// query words compare by address. Entries live until exit. Thread-safe.
class dbSymbolTable
{
public:
    // Looks *name up. When present, *name becomes the stored pointer and the stored tag is returned (an existing
    // entry keeps its tag). Otherwise adds *name with this tag (a copy of the text when copy is set, else the
    // caller's text itself, which must then live until exit) and returns tag.
    static int32_t intern(const char*& name, int32_t tag, bool copy);

    // Interns a copied text with tag 0 and returns the stored pointer.
    static const char* intern(const char* name)
    {
        intern(name, 0, true);
        return name;
    }

    static constexpr unsigned kBuckets = 1009;
};
