#pragma once

#include <cstddef>
#include <string>
#include <vector>

class dbDatabase;

// The problems one check has found: at most kMaxProblems texts, then one saying that more were left out.
class dbProblemList
{
public:
    static constexpr size_t kMaxProblems = 40;

    void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool full() const { return m_texts.size() > kMaxProblems; }
    std::vector<std::string> take() { return std::move(m_texts); }

private:
    std::vector<std::string> m_texts;
};

// Consistency checks of the data file, for tests and diagnosis. Each returns one text per problem found (at
// most a few dozen, the last saying that more were left out); empty means consistent. They only read.
//
// For each state checked (the committed root, and the working root when asked), the header and the root are
// sane; every live entry names an object inside the file, and no two objects overlap; the free list is a chain
// of free ids without a cycle that holds every free id; the bitmap pages are consecutive from id 2; and that
// state's bitmap marks exactly the header page, the root's two index copies and its objects: nothing unmarked,
// nothing leaked. The working bitmap also still marks the committed objects that the working state replaced
// or freed (held for commit). When record 1 is the Metatable's definition, every table's row list holds nRows live
// records linked both ways from firstRow to lastRow, and every live record but the Metatable lies on exactly
// one list: record 1 on none, a table record on the Metatable's alone. A record 1 that is neither the Metatable's
// definition nor the bare record a storage layout leaves is damage.

// Checks a file image of `size` bytes. REQUIRES: image readable for size bytes. A dirty file's working root
// is only meaningful while its database is open, so pass withWorkingState false for an image after a crash.
std::vector<std::string> dbCheckFileImage(const char* image, size_t size, bool withWorkingState);

// Checks an open database: both states, no allocation left pending, the database's view of the index
// agreeing with its header, what it knows of each row's table agreeing with the lists, and every index a
// table record names holding exactly the rows of that table's list in the working state (dbCheckHashIndex,
// dbCheckTreeIndex). Only reads. REQUIRES: db's file is open.
std::vector<std::string> dbCheckDatabase(dbDatabase& db);
