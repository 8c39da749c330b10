/*
 * Checks zorvoBuffer, an arena that copies C strings into blocks it owns and hands back pointers
 * to the copies. Texts are packed one after another, each with its zero byte, into a 512-byte
 * first block. A text that does not fit gets a further block of its own, linked through next.
 * reset starts again from the first block and keeps the later blocks for reuse, so copies made
 * before a reset can be overwritten.
 */
#include "shop/zorvo_buffer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(ZorvoBufferTest, EmptyAndNullTextsShareOneEmptyString)
{
    zorvoBuffer arena;
    const char* a = arena.put("");
    EXPECT_STREQ(a, "");
    EXPECT_EQ(arena.put(nullptr), a);
    EXPECT_EQ(arena.used, 0u); // nothing copied
}

TEST(ZorvoBufferTest, CopiesLiveUntilResetAndResetReusesTheFirstBlock)
{
    zorvoBuffer arena;
    std::string name = "\xB3\x5C\xA5\x5C\xBB\x5C"; // Big5 bytes, each second byte a backslash
    const char* copy = arena.put(name.c_str());
    EXPECT_EQ(copy, arena.first->data.get());
    name.assign("changed");
    EXPECT_STREQ(copy, "\xB3\x5C\xA5\x5C\xBB\x5C");
    const char* second = arena.put("A001");
    // The six-byte text and its zero take 7 bytes, so the next copy starts right after them;
    // adding "A001" and its zero makes 12 bytes used.
    EXPECT_EQ(second, copy + 7);
    EXPECT_EQ(arena.used, 12u);

    arena.reset();
    // After the reset the next copy lands where the very first one did.
    EXPECT_EQ(arena.put("B"), arena.first->data.get());
    EXPECT_EQ(arena.current, arena.first);
}

TEST(ZorvoBufferTest, ALongTextGetsABlockOfItsOwnThatResetKeeps)
{
    zorvoBuffer arena;
    const std::string longText(600, 'x');
    const char* copy = arena.put(longText.c_str());
    ASSERT_NE(arena.first->next, nullptr);
    EXPECT_EQ(arena.first->size, 512u);
    // The 600-character text cannot fit in the 512-byte first block, so it goes to a second block,
    // which the test pins at 602 bytes.
    EXPECT_EQ(arena.first->next->size, 602u);
    EXPECT_EQ(copy, arena.first->next->data.get());
    EXPECT_EQ(std::string(copy), longText);

    // After a reset, a text too long for the first block goes into the kept second one: nothing new.
    arena.reset();
    // 550 characters still exceed the first block but fit in the kept 602-byte block.
    EXPECT_EQ(arena.put(std::string(550, 'y').c_str()), arena.first->next->data.get());
    EXPECT_EQ(arena.first->next->next, nullptr);
}

TEST(ZorvoBufferTest, TextsNeverSplitAcrossBlocksAndAllStayIntact)
{
    zorvoBuffer arena;
    std::vector<std::pair<const char*, std::string>> copies;
    // Lengths cycle from 1 to 37, so blocks fill unevenly and some texts reach a block's end.
    for (int i = 0; i < 300; ++i) {
        const std::string text(size_t(i % 37 + 1), char('a' + i % 26));
        copies.emplace_back(arena.put(text.c_str()), text);
    }
    for (const auto& [copy, text] : copies)
        EXPECT_EQ(std::string(copy), text);
    for (ZorBlock* b = arena.first; b != nullptr; b = b->next) {
        for (const auto& [copy, text] : copies) {
            const char* start = b->data.get();
            if (copy >= start && copy < start + b->size) {
                // A copy plus its zero byte must lie wholly inside the block where it starts.
                EXPECT_LE(copy + text.size() + 1, start + b->size);
            }
        }
    }
}

} // namespace
