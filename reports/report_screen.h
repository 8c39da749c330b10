#pragma once

// How the other screens open the report screen (through ScreenOpeners, filled by app/).

#include "shop/records.h"

class QWidget;
struct Customer;
struct Employee;
struct Product;

// The main menu's "報表 F10": the report screen with its defaults and an empty grid, shown modally.
void openReportScreen(QWidget* owner);

// The customer editor's product report: the products `customer` bought between its first and last sale (voided
// ones included in finding those dates), shown modally; nothing when it has no sale. Reads in the editor's open
// transaction and never ends it.
void openCustomerProductReport(QWidget* owner, dbReference<Customer> customer);

// The employee editor's report: the employee's sales from today 00:00 to now, run at once, shown modally.
void openEmployeeSalesReport(QWidget* owner, dbReference<Employee> employee);
// The product editor's report: the product's window, shown modally; it runs on "查詢 F4".
void openProductSalesReport(QWidget* owner, dbReference<Product> product);
