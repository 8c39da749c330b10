#pragma once

// What the employee list's "加入 F2", "更改 F3" and "刪除 F4" do with the editor and the Employee table. Each
// commits what it stored; an engine error half way rolls the whole step back. User-interface thread only.

#include "core/records.h"
#include "engine/db_reference.h"

class QWidget;
class TEmployeeForm;

// One save of an editor that closed with OK: the number and a non-empty barcode kept unique (only when new or
// changed: "編號已存在", "條碼已存在"), formToEmployee, one employee left who can log in and manage employees, then
// the insert (form.employee null) or the update of form.employee. False after a refusal, nothing written. Does
// not commit.
bool storeEmployee(TEmployeeForm& form, QWidget* owner);

// "加入 F2": the editor with the next number and the new-employee words, shown until stored (true, committed) or
// cancelled (false).
bool addEmployeeFromList(QWidget* owner);
// "更改 F3": the editor showing employee, shown until stored (true, committed) or cancelled (false).
bool changeEmployeeFromList(QWidget* owner, dbReference<Employee> employee);
// "刪除 F4": asks, then removes employee and commits unless employeeDeleteRefusal names a reason (shown). True
// when removed.
bool deleteEmployeeFromList(QWidget* owner, dbReference<Employee> employee);
