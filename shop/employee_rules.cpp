/*
 * Checks that employee edits must pass, run over the whole Employee table. Each check opens its
 * own dbCursor and queries it, and none of them writes. keepsAManager scans every record once,
 * counting managers before the change and after it; the delete check and the manager refusal both
 * rely on it, and both report lastManagerMessage. mayManageEmployee compares the permission words
 * of the logged-in employee with the target's, and employeeRightsRefusal turns its answer into
 * text.
 */
#include "shop/employee_rules.h"

#include "engine/db_cursor.h"
#include "engine/db_query.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"

#include <cstdint>

QString nextEmployeeNumber()
{
    dbCursor<Employee> employees;
    // Because of the descending order, the cursor stands on the highest id after select.
    if (employees.select("order by id desc") == 0)
        return QStringLiteral("1");
    // Widening to 64 bits lets an id of 2147483647 give "2147483648" rather than overflowing.
    return QString::number(int64_t(employees->id) + 1);
}

QString employeeUniquenessRefusal(std::optional<int4> number, const std::string& barcode)
{
    dbCursor<Employee> employees;
    if (number) {
        dbQuery byNumber;
        // The dbQuery comma operator binds the value as a parameter of the condition.
        byNumber = "id=", *number;
        if (employees.select(byNumber) > 0)
            return QStringLiteral("編號已存在");
    }
    if (!barcode.empty()) {
        dbQuery byBarcode;
        byBarcode = "barcode=", barcode.c_str();
        if (employees.select(byBarcode) > 0)
            return QStringLiteral("條碼已存在");
    }
    return {};
}

QString lastManagerMessage()
{
    return QStringLiteral("最少要有一位員工可以登入及管理員工.");
}

namespace {

bool isManager(const Employee& employee)
{
    return !employee.removed && managesEmployees(permissionWordsOf(employee));
}

// Whether the table, with self replaced by after (self null: after added; after null: self gone), still has an
// employee who manages employees, or has no employee at all; or already had employees without one.
bool keepsAManager(dbReference<Employee> self, const Employee* after)
{
    int before = 0, managersBefore = 0, remaining = 0, managersAfter = 0;
    dbCursor<Employee> employees;
    if (employees.select() > 0) {
        do {
            const bool manager = isManager(*employees.get());
            ++before;
            managersBefore += manager;
            // Self counts in the before totals but is left out of the after totals.
            if (employees.currentId() == self)
                continue;
            ++remaining;
            managersAfter += manager;
        } while (employees.next() != nullptr);
    }
    if (after != nullptr) {
        ++remaining;
        managersAfter += isManager(*after);
    }
    // Example: A manages and B does not. Deleting A gives remaining 1 and managersAfter 0, with
    // managersBefore 1, so the change is refused. If neither of them managed, managersBefore would
    // be 0 and the change would be allowed.
    return remaining == 0 || managersAfter > 0 || (before > 0 && managersBefore == 0);
}

} // namespace

QString employeeManagerRefusal(dbReference<Employee> self, const Employee& after)
{
    return keepsAManager(self, &after) ? QString() : lastManagerMessage();
}

namespace {

// Whether a record of Table names employee in its `employee` field.
template <class Table> bool namesEmployee(dbReference<Employee> employee)
{
    dbQuery query;
    query = "employee=";
    query.add(employee);
    dbCursor<Table> records;
    return records.select(query) > 0;
}

} // namespace

QString employeeDeleteRefusal(dbReference<Employee> employee)
{
    if (namesEmployee<SaleOrder>(employee))
        return QStringLiteral("員工有銷售記錄, 不能刪除.");
    if (namesEmployee<Cash>(employee))
        return QStringLiteral("員工有現金記錄, 不能刪除.");
    // The comparison is between references, so it matches only the record that is logged in.
    if (employee == currentEmployee)
        return QStringLiteral("不能刪除目前登入的員工.");
    if (!keepsAManager(employee, nullptr))
        return lastManagerMessage();
    return {};
}

bool mayManageEmployee(dbReference<Employee> employee)
{
    // With nobody logged in, a null target or one's own record, the answer is yes before any
    // record is read.
    if (currentEmployee.getOid() == 0 || employee.getOid() == 0 || employee == currentEmployee)
        return true;
    zorvoCursor<Employee> cursor;
    const Employee* target = cursor.at(employee);
    // A target that is gone is allowed here, so the caller's own lookup reports it.
    if (target == nullptr)
        return true;
    const PermissionWords theirs = permissionWordsOf(*target);
    const Employee* self = cursor.at(currentEmployee);
    // A logged-in record that has vanished manages no one else.
    return self != nullptr && wordsWithin(theirs, permissionWordsOf(*self));
}

QString employeeRightsRefusal(dbReference<Employee> employee, EmployeeChange change)
{
    if (mayManageEmployee(employee))
        return {};
    return change == EmployeeChange::update ? QStringLiteral("權限不足, 不能更改這員工.")
                                            : QStringLiteral("權限不足, 不能刪除這員工.");
}
