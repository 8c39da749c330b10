/*
 * Checks dbSymbolTable::intern, which rewrites the pointer it is given to the one stored text
 * equal to it and returns that text's tag. Its third argument chooses whether the text is copied
 * into the table or the caller's buffer is stored itself. An existing entry keeps the tag it was
 * first given, and the table must hold one pointer per text under concurrent interns from several
 * threads.
 */
#include "engine/symbol_table.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

TEST(SymbolTableTest, EqualTextsInternToOnePointer)
{
    std::string a = "productName";
    std::string b = "productName";
    const char* pa = a.c_str();
    const char* pb = b.c_str();
    // Both calls get tag 0 back and leave pa and pb pointing at one stored text.
    EXPECT_EQ(dbSymbolTable::intern(pa, 0, true), 0);
    EXPECT_EQ(dbSymbolTable::intern(pb, 0, true), 0);
    EXPECT_EQ(pa, pb);
    EXPECT_NE(pa, a.c_str()); // a copy: the caller's buffer may be reused
    a[0] = 'X';
    EXPECT_STREQ(pa, "productName");
}

TEST(SymbolTableTest, UncopiedTextIsStoredItself)
{
    static const char kWord[] = "uncopiedWordForTest";
    const char* p = kWord;
    // With copying off, the table keeps kWord's own address, so a later copying intern of equal
    // text returns kWord itself.
    dbSymbolTable::intern(p, 0, false);
    EXPECT_EQ(p, kWord);
    std::string again = kWord;
    const char* q = again.c_str();
    dbSymbolTable::intern(q, 0, true);
    EXPECT_EQ(q, kWord);
}

TEST(SymbolTableTest, ExistingEntryKeepsItsTag)
{
    const char* kw = "tagKeptWord";
    EXPECT_EQ(dbSymbolTable::intern(kw, 17, false), 17);
    std::string same = "tagKeptWord";
    const char* p = same.c_str();
    EXPECT_EQ(dbSymbolTable::intern(p, 0, true), 17); // a keyword stays a keyword
    std::string otherCase = "TagKeptWord";
    const char* q = otherCase.c_str();
    EXPECT_EQ(dbSymbolTable::intern(q, 0, true), 0); // case matters: a new plain identifier
    EXPECT_NE(q, p);
}

TEST(SymbolTableTest, ManyNamesInManyBucketsAndThreads)
{
    // More names than buckets, interned from several threads at once: each text still has one pointer.
    constexpr int kNames = 5000;
    // One row per thread; each row keeps the pointer that thread got for each of the 5000 names.
    std::vector<std::vector<const char*>> seen(4, std::vector<const char*>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kNames; ++i) {
                std::string name = "name" + std::to_string(i);
                seen[t][i] = dbSymbolTable::intern(name.c_str());
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int i = 0; i < kNames; ++i) {
        for (int t = 1; t < 4; ++t)
            ASSERT_EQ(seen[t][i], seen[0][i]);
        ASSERT_EQ(std::string(seen[0][i]), "name" + std::to_string(i));
    }
}
