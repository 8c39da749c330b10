#pragma once

// The rules the employee list applies to a whole Employee table, without widgets: the number a new employee is
// offered, the number and login barcode kept unique, what keeps an employee from being deleted, and that while
// employees remain one of them can still log in and manage employees. Each reads inside the calling thread's
// open transaction and writes nothing. User-interface thread; the database is open.

#include "engine/db_reference.h"
#include "shop/permissions.h"
#include "shop/records.h"

#include <QString>

#include <optional>
#include <string>

// The highest stored number plus 1 as text, "1" with no employee. Past the largest 32-bit number the text is
// that number plus 1 all the same, which the editor then refuses.
QString nextEmployeeNumber();

// "編號已存在" when an employee has number, else "條碼已存在" when one has barcode (Big5); empty when neither. A
// number or barcode not given is not looked up: the list checks only what is new or changed, and no empty
// barcode.
QString employeeUniquenessRefusal(std::optional<int4> number, const std::string& barcode);

// Why employee may not be deleted, in this order: sales name it ("員工有銷售記錄, 不能刪除."), cash movements
// name it ("員工有現金記錄, 不能刪除."), it is the one logged in ("不能刪除目前登入的員工."), or it is the last one
// who can log in and manage employees ("最少要有一位員工可以登入及管理員工."). Empty when it may go.
QString employeeDeleteRefusal(dbReference<Employee> employee);

// The message when storing `after` for self (null: a new employee) would leave employees on file of whom none
// can log in and manage employees (not removed, managesEmployees); empty otherwise. A file that already had
// employees and no such manager is not held to it: only a change that loses the last manager, or a first
// employee without those rights, is refused.
QString employeeManagerRefusal(dbReference<Employee> self, const Employee& after);

// The refusal text shared by the two checks above.
QString lastManagerMessage();

// Whether the logged-in employee may change or delete employee: its own record, or one whose four words all lie
// within the logged-in employee's (so that no one takes over the password, login barcode or record of someone
// holding more rights). With nobody logged in (the first run) every employee may be managed; a logged-in record
// gone since manages no one but itself.
bool mayManageEmployee(dbReference<Employee> employee);

enum class EmployeeChange { update, remove };
// "權限不足, 不能更改這員工." or "權限不足, 不能刪除這員工." when the logged-in employee may not manage employee;
// empty when it may (or the record is gone: the caller's own check then reports it).
QString employeeRightsRefusal(dbReference<Employee> employee, EmployeeChange change);
