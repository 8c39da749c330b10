#pragma once

// The records tests and benchmarks start from, stored in the thread's open transaction of the global `database`:
// texts are given in Unicode and stored in Big5 (a text Big5 cannot hold throws std::invalid_argument, so a
// fixture never stores a silently mangled name). Each spec is a plain aggregate; a field left alone keeps the
// record's own default unless its comment says otherwise. Nothing here commits.

#include "engine/db_cursor.h"
#include "shop/records.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

// Big5 bytes of text; throws std::invalid_argument when a character has no Big5 form.
std::string big5Bytes(const QString& text);

struct ProductSpec
{
    QString code{};
    QString barcode{};
    QString name{};
    QString unit = QStringLiteral("個"); // found by name or created; empty: no unit (unless unitRecord is set)
    real4 salePrice = 0;
    real4 minPrice = 0;
    real8 stock = 0;
    real8 averageCost = 0;
    std::vector<std::pair<real4, real4>> tiers{}; // (quantity, price), each stored as a Discount
    dbReference<ProductCategory> category{};
    bool canSale = true;
    dbReference<Unit> unitRecord{}; // wins over unit when set
    QString description{};
    real4 commission = 0; // 1 or more: an amount per line; below 1: a rate of the line
};
dbReference<Product> insertProduct(const ProductSpec& spec);

struct CustomerSpec
{
    QString code{};
    QString name{};
    dbReference<CustomerCategory> category{}; // null: none
    QString telephone{};
    QString address1{}, address2{}, address3{}, address4{};
    real8 mark = 0;
    bool removed = false;
    dbDateTime expireDate = dbDateTime(2037, 12, 31, 0, 0, 0); // a stamp holds dates up to January 2038
};
dbReference<Customer> insertCustomer(const CustomerSpec& spec);

struct EmployeeSpec
{
    int4 id = 1;
    std::string password{}; // stored as it stands: a hash, or a password from before hashing
    QString barcode{};
    QString name = QStringLiteral("陳大文");
    int4 permission = 1;
    bool removed = false;
    int4 addPermission = 0;
    int4 updatePermission = 0;
    int4 deletePermission = 0;
    int1 commission = 0; // percentage of the amounts sold
};
dbReference<Employee> insertEmployee(const EmployeeSpec& spec);

struct CustomerCategorySpec
{
    QString name{};
    QString initString{};
    int4 count = 0;
    int1 discount = 0;
    int2 expireDay = 0;
};
dbReference<CustomerCategory> insertCustomerCategory(const CustomerCategorySpec& spec);

dbReference<ProductCategory> insertProductCategory(const QString& name, const QString& initString = {}, int4 count = 0);
dbReference<Unit> insertUnit(const QString& name);
// The unit of that name, created on first use.
dbReference<Unit> unitNamed(const QString& name);
dbReference<ExpenseCategory> insertExpenseCategory(const QString& name);

struct ExpenseSpec
{
    int4 number = 0;
    dbReference<ExpenseCategory> category{};
    real4 cost = 0;
    bool cash = false; // paid from the till; the till itself is left alone
    QString remark{};
    dbDateTime date{}; // unset: the record's default
};
dbReference<Expense> insertExpense(const ExpenseSpec& spec);

dbReference<SaleOrderCategory> insertPaymentCategory(const QString& name, const QString& payMethod, bool cash);

// A stored sale: its lines are inserted as SaleItems in the given order. Stock and till are left alone.
struct SaleLineSpec
{
    dbReference<Product> product{};
    real4 quantity = 1;
    real4 price = 0;
    real4 averagePrice = 0;
};
struct SaleSpec
{
    int4 number = 0;
    dbReference<SaleOrderCategory> category{};
    dbReference<Employee> employee{};
    dbReference<Customer> customer{};
    std::vector<SaleLineSpec> lines{};
    dbDateTime date{}; // unset: the record's default
    int1 discount = 0;
    real4 receive = 0;
    QString remark{};
    bool cancel = false;
};
dbReference<SaleOrder> insertSale(const SaleSpec& spec);
