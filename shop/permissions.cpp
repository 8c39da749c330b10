/*
 * Reads an employee's four permission words as the rights the login, the main menu, the list
 * screens and the employee editor check. Every test ends in hasPermission, which masks one word
 * with permissionBits. wordOf maps a PermissionWord to the matching field, and the editor's
 * functions go through it to work on any of the four words alike.
 */
#include "shop/permissions.h"

#include "shop/records.h"

PermissionWords permissionWordsOf(const Employee& employee)
{
    return {employee.permission, employee.addPermission, employee.updatePermission, employee.deletePermission};
}

bool hasPermission(int4 word, int bit)
{
    // The cast makes the top bit of a negative int4 test like any other. at() throws
    // std::out_of_range for a bit outside 0 to 15.
    return (static_cast<uint32_t>(word) & permissionBits.at(static_cast<std::size_t>(bit))) != 0;
}

bool mayLogIn(int4 permission)
{
    return hasPermission(permission, kPermissionLogin);
}

bool menuActionPermitted(int4 permission, int index)
{
    if (index == kMenuHelpAction || index == kMenuExitAction)
        return true;
    // Index 3 needs bit 3 (0x8); indexes below 0 or above kMenuExitAction never run.
    return index > kMenuHelpAction && index < kMenuExitAction && hasPermission(permission, index);
}

RecordRights listRecordRights(const PermissionWords& words, int listBit)
{
    return {hasPermission(words.addPermission, listBit), hasPermission(words.updatePermission, listBit),
            hasPermission(words.deletePermission, listBit)};
}

bool showsSalesBrief(int4 permission)
{
    return hasPermission(permission, kPermissionSalesBrief);
}

int4& wordOf(PermissionWords& words, PermissionWord word)
{
    switch (word) {
    case PermissionWord::permission:
        return words.permission;
    case PermissionWord::add:
        return words.addPermission;
    case PermissionWord::update:
        return words.updatePermission;
    case PermissionWord::remove:
        return words.deletePermission;
    }
    // Reached only for a value outside the enum.
    return words.permission;
}

int4 wordOf(const PermissionWords& words, PermissionWord word)
{
    // The const_cast only reuses the switch; the word is returned by value and nothing is written.
    return wordOf(const_cast<PermissionWords&>(words), word);
}

int permissionItemCount(PermissionWord word)
{
    switch (word) {
    case PermissionWord::permission:
        return kPermissionSalesBrief + 1;
    case PermissionWord::update:
        return kUpdateSalesperson + 1;
    case PermissionWord::add:
    case PermissionWord::remove:
        break;
    }
    // Add and delete offer the same rights, one per list screen up to kListEmployees.
    return kListEmployees + 1;
}

int4 wordFromTicks(const std::vector<bool>& ticks)
{
    uint32_t word = 0;
    // Ticks past bit 15 are ignored.
    for (std::size_t i = 0; i < ticks.size() && i < permissionBits.size(); ++i)
        if (ticks[i])
            word |= permissionBits[i];
    return static_cast<int4>(word);
}

bool mayGrant(const PermissionWords* grantor, PermissionWord word, int bit)
{
    return grantor == nullptr || hasPermission(wordOf(*grantor, word), bit);
}

bool wordsWithin(const PermissionWords& theirs, const PermissionWords& mine)
{
    for (const PermissionWord word : kPermissionWordsInOrder)
        if ((wordOf(theirs, word) & ~wordOf(mine, word)) != 0)
            return false;
    return true;
}

bool managesEmployees(const PermissionWords& words)
{
    return mayLogIn(words.permission) && hasPermission(words.permission, kPermissionEmployees) &&
           hasPermission(words.updatePermission, kListEmployees);
}
