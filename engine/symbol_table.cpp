/*
 * Keeps interned names in fixed hash buckets of singly linked chains under one mutex: intern
 * searches a chain, else pushes a new entry at its head; the store's destructor frees every entry
 * and each text it copied.
 */
#include "engine/symbol_table.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct dbSymbol
{
    dbSymbol* next;
    const char* name;
    uint32_t hash;
    int32_t tag;
    bool ownsName;
};

// Built on first use, so that interning from other static initialisers is safe whatever the order.
struct dbSymbolStore
{
    std::mutex mutex;
    dbSymbol* buckets[dbSymbolTable::kBuckets] = {};

    ~dbSymbolStore()
    {
        for (dbSymbol*& head : buckets) {
            while (dbSymbol* s = head) {
                head = s->next;
                if (s->ownsName)
                    std::free(const_cast<char*>(s->name));
                delete s;
            }
        }
    }
};

dbSymbolStore& store()
{
    static dbSymbolStore instance;
    return instance;
}

// A base-31 polynomial hash over the bytes: "ab" gives 97*31+98 = 3105, which falls in bucket 3105
// % 1009 = 78.
uint32_t hashOf(const char* text)
{
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        h = h * 31 + *p;
    return h;
}

} // namespace

int32_t dbSymbolTable::intern(const char*& name, int32_t tag, bool copy)
{
    dbSymbolStore& s = store();
    const uint32_t hash = hashOf(name);
    dbSymbol*& head = s.buckets[hash % kBuckets];
    std::lock_guard<std::mutex> guard(s.mutex);
    for (dbSymbol* e = head; e != nullptr; e = e->next) {
        // Comparing the stored hash first skips most strcmp calls within a chain.
        if (e->hash == hash && std::strcmp(e->name, name) == 0) {
            name = e->name;
            return e->tag;
        }
    }
    const char* text = copy ? strdup(name) : name;
    head = new dbSymbol{head, text, hash, tag, copy};
    name = text;
    return tag;
}
