// Permission words: which menu actions and list rights each bit gives.
#include "shop/permissions.h"
#include "shop/records.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Collects every menu index from 0 to kMenuActionCount - 1 that the word permits, in rising order,
// so the result compares directly with a sorted list.
std::vector<int> permittedActions(int4 permission)
{
    std::vector<int> actions;
    for (int i = 0; i < kMenuActionCount; ++i)
        if (menuActionPermitted(permission, i))
            actions.push_back(i);
    return actions;
}

} // namespace

TEST(PermissionsTest, EachBitPermitsExactlyItsMenuAction)
{
    // Actions 0 and 10 are open to any word, even 0. Bits 1 to 9 each open the action of the same
    // index, and -1, with every bit set, opens all of them.
    const struct
    {
        int4 permission;
        std::vector<int> actions;
    } cases[] = {
        {0, {0, 10}},
        {0x1, {0, 10}}, // log-in right alone: help and exit
        {0x2, {0, 1, 10}},
        {0x4, {0, 2, 10}},
        {0x8, {0, 3, 10}},
        {0x10, {0, 4, 10}},
        {0x20, {0, 5, 10}},
        {0x40, {0, 6, 10}},
        {0x80, {0, 7, 10}},
        {0x100, {0, 8, 10}},
        {0x200, {0, 9, 10}},
        {0x400, {0, 10}}, // the sales brief bit opens no menu action
        {0x800, {0, 10}},
        {0x8000, {0, 10}},
        {0x0b, {0, 1, 3, 10}}, // bits 0, 1 and 3
        {kEveryPermission, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {-1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "permission 0x" << std::hex << c.permission);
        EXPECT_EQ(permittedActions(c.permission), c.actions);
    }
    // Indexes outside 0 to kMenuActionCount - 1 are refused even when every bit is set.
    EXPECT_FALSE(menuActionPermitted(kEveryPermission, -1));
    EXPECT_FALSE(menuActionPermitted(kEveryPermission, kMenuActionCount));
}

TEST(PermissionsTest, ListRightsFollowTheListsBitInEachWord)
{
    // The four words are permission, add, update and delete, in that order. RecordRights holds
    // add, update and delete, and 4 is bit 2, which gives the products list its add right here.
    const PermissionWords addProductsOnly{1, 4, 0, 0};
    const struct
    {
        int list;
        RecordRights rights;
    } cases[] = {
        {kListSales, {}},    {kListCustomers, {}}, {kListProducts, {true, false, false}},
        {kListExpenses, {}}, {kListCash, {}},      {kListEmployees, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(listRecordRights(addProductsOnly, c.list), c.rights);
    }
    const PermissionWords mixed{1, 0x01, 0x20, 0x21}; // sales: add and delete; employees: update and delete
    EXPECT_EQ(listRecordRights(mixed, kListSales), (RecordRights{true, false, true}));
    EXPECT_EQ(listRecordRights(mixed, kListEmployees), (RecordRights{false, true, true}));
    EXPECT_EQ(listRecordRights(kEveryPermissionWords, kListCash), (RecordRights{true, true, true}));
}

TEST(PermissionsTest, LogInAndSalesBriefBits)
{
    EXPECT_TRUE(mayLogIn(1));
    // 0x7ffe sets every low bit except bit 0, so no other right stands in for the log-in bit.
    EXPECT_FALSE(mayLogIn(0x7ffe));
    EXPECT_TRUE(showsSalesBrief(0x400));
    EXPECT_FALSE(showsSalesBrief(0x3ff));
    // permissionBits[n] must be the single mask 1 << n for each of the 16 bits.
    for (int bit = 0; bit < 16; ++bit)
        EXPECT_EQ(permissionBits[bit], 1u << bit);

    Employee employee;
    employee.permission = 3;
    employee.addPermission = 4;
    employee.updatePermission = 5;
    employee.deletePermission = 6;
    // The four words get distinct values, so a word copied from the wrong field would show.
    const PermissionWords words = permissionWordsOf(employee);
    EXPECT_EQ(words.permission, 3);
    EXPECT_EQ(words.addPermission, 4);
    EXPECT_EQ(words.updatePermission, 5);
    EXPECT_EQ(words.deletePermission, 6);
}

// Each word is compared with the same word: a bit held in another word does not count.
TEST(PermissionsTest, WordsWithinNeedEveryBitInTheSameWord)
{
    // mine holds bits 0 and 7 in the permission word and bit 5 in each of the other three.
    const PermissionWords mine{0x81, 0x20, 0x20, 0x20};
    const struct
    {
        const char* what;
        PermissionWords theirs;
        bool within;
    } cases[] = {
        {"equal", mine, true},
        {"fewer", {0x1, 0, 0x20, 0}, true},
        {"none", {0, 0, 0, 0}, true},
        {"one more permission bit", {0x83, 0x20, 0x20, 0x20}, false},
        {"an add bit held only in update", {0x81, 0x20, 0x20, 0x20 | 0x1}, false},
        {"a bit beyond the editor's items", {0x81 | 0x8000, 0x20, 0x20, 0x20}, false},
        {"every right", kEveryPermissionWords, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wordsWithin(c.theirs, mine), c.within);
    }
    // Every set of words fits within kEveryPermissionWords, the reverse of the last case.
    EXPECT_TRUE(wordsWithin(mine, kEveryPermissionWords));
}
