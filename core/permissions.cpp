/*
 * Answers permission questions from an employee's four 32-bit words. hasPermission masks a word
 * with the permissionBits entry for a bit index, and the login, menu, list and sales-brief checks
 * apply that test to the right word and index.
 */
#include "core/permissions.h"

#include "core/records.h"

PermissionWords permissionWordsOf(const Employee& employee)
{
    return {employee.permission, employee.addPermission, employee.updatePermission, employee.deletePermission};
}

bool hasPermission(int4 word, int bit)
{
    // at() checks the index, so a bit index past the table throws instead of reading outside it.
    return (static_cast<uint32_t>(word) & permissionBits.at(static_cast<std::size_t>(bit))) != 0;
}

bool mayLogIn(int4 permission)
{
    return hasPermission(permission, kPermissionLogin);
}

bool menuActionPermitted(int4 permission, int index)
{
    // Help and exit are allowed for everyone. Only indexes strictly between them are looked up as
    // bits, and any other index is refused.
    if (index == kMenuHelpAction || index == kMenuExitAction)
        return true;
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
