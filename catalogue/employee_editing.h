#pragma once

// What the employee list's "加入 F2" and "更改 F3" do with the editor and the Employee table. User-interface thread
// only; the database is open.

#include "shop/records.h"

class QWidget;
class TEmployeeForm;

// One save of an editor that closed with OK: the number and a non-empty barcode kept unique (only when new or
// changed: "編號已存在", "條碼已存在"), formToEmployee, one employee left who can log in and manage employees, then
// the insert (form.employee null) or the update of form.employee. Returns the stored employee; null after a
// refusal (shown), nothing written. Does not commit.
dbReference<Employee> storeEmployee(TEmployeeForm& form, QWidget* owner);

// The employee list's editor flow for a new employee (employee null: the next number and the new-employee words)
// or a stored one, which the logged-in employee must be allowed to manage (mayManageEmployee; otherwise refused
// before the editor opens): shown until stored or cancelled, each save one commit, the input kept after any refusal
// (another program's lock included). Returns the stored employee, null when cancelled. No lock is held while the
// editor is open.
dbReference<Employee> editEmployee(QWidget* owner, dbReference<Employee> employee);
