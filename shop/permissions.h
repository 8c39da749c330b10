#pragma once

// The rights of an employee's four permission words, as the login, the main menu and the screens it opens read
// them. Bits of `permission`: 0 may log in, 1 to 9 the main menu's functions in menu order, 10 the sale screen's
// sales brief. Bits of the add, update and delete words: one per list screen (kList... in shop/records.h).
// Pure functions; safe on any thread.

#include "engine/db_types.h"

#include <array>
#include <cstdint>
#include <vector>

struct Employee;

// Entry i tests bit i of a permission word.
inline constexpr std::array<uint32_t, 16> permissionBits = {
    0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000,
};

// Every right, bits 0 to 14: the words of the main menu opened while no employee is on file.
inline constexpr int4 kEveryPermission = 0x7fff;

// The main menu's actions in menu order; action i of 1 to 9 is enabled by bit i of `permission`.
inline constexpr int kMenuActionCount = 11;
inline constexpr int kMenuHelpAction = 0;
inline constexpr int kMenuExitAction = kMenuActionCount - 1;

// The four words of one employee, copied by the login into the main menu.
struct PermissionWords
{
    int4 permission = 0;
    int4 addPermission = 0;
    int4 updatePermission = 0;
    int4 deletePermission = 0;

    friend bool operator==(const PermissionWords&, const PermissionWords&) = default;
};

inline constexpr PermissionWords kEveryPermissionWords{kEveryPermission, kEveryPermission, kEveryPermission,
                                                       kEveryPermission};

// The employee's four words.
PermissionWords permissionWordsOf(const Employee& employee);

// True when word has bit bit. REQUIRES: 0 <= bit < 16.
bool hasPermission(int4 word, int bit);

// True when the permission word may log in (bit 0).
bool mayLogIn(int4 permission);

// Whether the main menu's action at index may run under permission: help and exit always, 1 to 9 by their bit,
// any other index never.
bool menuActionPermitted(int4 permission, int index);

// What a list screen's "加入 F2", "更改 F3" and "刪除 F4" (the sale list's "注銷 F4") may do.
struct RecordRights
{
    bool insert = false;
    bool update = false;
    bool remove = false;

    friend bool operator==(const RecordRights&, const RecordRights&) = default;
};

// The rights on the list whose bit is listBit (kListSales to kListEmployees): bit listBit of the add, update
// and delete words. REQUIRES: 0 <= listBit < 16.
RecordRights listRecordRights(const PermissionWords& words, int listBit);

// Whether the sale screen shows its sales-brief button (bit 10 of `permission`).
bool showsSalesBrief(int4 permission);

// The four words in the order the employee editor shows them.
enum class PermissionWord { permission, add, update, remove };
inline constexpr std::array<PermissionWord, 4> kPermissionWordsInOrder = {
    PermissionWord::permission, PermissionWord::add, PermissionWord::update, PermissionWord::remove};
int4& wordOf(PermissionWords& words, PermissionWord word);
int4 wordOf(const PermissionWords& words, PermissionWord word);

// How many rights (bits 0 up) each word offers: `permission` 11, add 6, update 7, delete 6.
int permissionItemCount(PermissionWord word);

// The words of a new employee: logging in and selling only.
inline constexpr PermissionWords kNewEmployeeWords{0x3, 0, 0, 0};

// A word rebuilt from its ticks alone: bit i set exactly when ticks[i]; no other bit survives.
int4 wordFromTicks(const std::vector<bool>& ticks);

// Whether someone holding grantor's words may tick or untick bit of word on another employee: only a right they
// hold themselves. With nobody logged in (grantor null) every right may be given.
bool mayGrant(const PermissionWords* grantor, PermissionWord word, int bit);

// Whether every bit set in each of theirs's four words is also set in the same word of mine: someone holding mine
// has every right theirs gives.
bool wordsWithin(const PermissionWords& theirs, const PermissionWords& mine);

// Whether words let an employee log in and manage employees: `permission` bits 0 and 7 and update bit 5.
bool managesEmployees(const PermissionWords& words);
