/*
 * Inserts test records into the database from plain specs. Each builder first converts its text
 * fields to Big5 bytes through big5Bytes, which throws std::invalid_argument for text with no Big5
 * form. It then fills the record, inserts it and returns its reference. Products and sales insert
 * their child records (discount tiers, sale items) before the parent, so that the parent can hold
 * their references. unitNamed finds a Unit by name or creates one.
 */
#include "support/record_builder.h"

#include "platform/big5.h"

#include <stdexcept>

std::string big5Bytes(const QString& text)
{
    Big5Result result = toBig5(text);
    // The message carries the text as UTF-8 through toStdString, so the failing string shows in
    // the test output.
    if (!result.ok)
        throw std::invalid_argument("no Big5 form: " + text.toStdString());
    return std::move(result.bytes);
}

dbReference<Product> insertProduct(const ProductSpec& spec)
{
    // All text is converted before any field is set, so a string with no Big5 form throws before
    // anything is inserted. The named strings must live until insert runs, because the fields are
    // given their c_str pointers.
    const std::string code = big5Bytes(spec.code), barcode = big5Bytes(spec.barcode), name = big5Bytes(spec.name),
                      description = big5Bytes(spec.description);
    Product product;
    product.id = code.c_str();
    product.barcode = barcode.c_str();
    product.name = name.c_str();
    product.description = description.c_str();
    product.salePrice = spec.salePrice;
    product.minPrice = spec.minPrice;
    product.totalQuantity = spec.stock;
    product.averagePrice = spec.averageCost;
    product.category = spec.category;
    product.canSale = spec.canSale;
    product.commission = spec.commission;
    // A unit record with a non-zero oid takes precedence over the unit name; with neither, the
    // product keeps its default unit.
    if (spec.unitRecord.getOid() != 0)
        product.unit = spec.unitRecord;
    else if (!spec.unit.isEmpty())
        product.unit = unitNamed(spec.unit);
    // Each tier is inserted as its own Discount record and its reference is appended, so discounts
    // keep the order of spec.tiers.
    for (const auto& [quantity, price] : spec.tiers) {
        Discount tier;
        tier.quantity = quantity;
        tier.price = price;
        product.discounts.append(insert(tier));
    }
    return insert(product);
}

dbReference<Customer> insertCustomer(const CustomerSpec& spec)
{
    const std::string code = big5Bytes(spec.code), name = big5Bytes(spec.name), phone = big5Bytes(spec.telephone);
    const std::string a1 = big5Bytes(spec.address1), a2 = big5Bytes(spec.address2), a3 = big5Bytes(spec.address3),
                      a4 = big5Bytes(spec.address4);
    Customer customer;
    customer.id = code.c_str();
    customer.name = name.c_str();
    customer.telephone = phone.c_str();
    customer.address1 = a1.c_str();
    customer.address2 = a2.c_str();
    customer.address3 = a3.c_str();
    customer.address4 = a4.c_str();
    customer.category = spec.category;
    customer.mark = spec.mark;
    customer.removed = spec.removed;
    customer.expireDate = spec.expireDate;
    return insert(customer);
}

dbReference<Employee> insertEmployee(const EmployeeSpec& spec)
{
    const std::string barcode = big5Bytes(spec.barcode), name = big5Bytes(spec.name);
    Employee employee;
    employee.id = spec.id;
    // The password goes in as its bytes, with no Big5 conversion.
    employee.password = spec.password.c_str();
    employee.barcode = barcode.c_str();
    employee.name = name.c_str();
    employee.permission = spec.permission;
    employee.addPermission = spec.addPermission;
    employee.updatePermission = spec.updatePermission;
    employee.deletePermission = spec.deletePermission;
    employee.removed = spec.removed;
    employee.commission = spec.commission;
    return insert(employee);
}

dbReference<CustomerCategory> insertCustomerCategory(const CustomerCategorySpec& spec)
{
    const std::string name = big5Bytes(spec.name), init = big5Bytes(spec.initString);
    CustomerCategory category;
    category.name = name.c_str();
    category.initString = init.c_str();
    category.count = spec.count;
    category.discount = spec.discount;
    category.expireDay = spec.expireDay;
    return insert(category);
}

dbReference<ProductCategory> insertProductCategory(const QString& name, const QString& initString, int4 count)
{
    const std::string n = big5Bytes(name), init = big5Bytes(initString);
    ProductCategory category;
    category.name = n.c_str();
    category.initString = init.c_str();
    category.count = count;
    return insert(category);
}

dbReference<Unit> insertUnit(const QString& name)
{
    const std::string n = big5Bytes(name);
    Unit unit;
    unit.name = n.c_str();
    return insert(unit);
}

dbReference<Unit> unitNamed(const QString& name)
{
    const std::string n = big5Bytes(name);
    dbCursor<Unit> units;
    // select() returns the number of units, so an empty table skips the loop; next() moves on
    // until it returns null.
    for (bool more = units.select() > 0; more; more = units.next() != nullptr)
        if (n == units->name)
            return units.currentId();
    return insertUnit(name);
}

dbReference<ExpenseCategory> insertExpenseCategory(const QString& name)
{
    const std::string n = big5Bytes(name);
    ExpenseCategory category;
    category.name = n.c_str();
    return insert(category);
}

dbReference<Expense> insertExpense(const ExpenseSpec& spec)
{
    const std::string remark = big5Bytes(spec.remark);
    Expense expense;
    expense.id = spec.number;
    expense.category = spec.category;
    expense.cost = spec.cost;
    expense.cash = spec.cash;
    expense.name = remark.c_str();
    // Only the stamp of the date is copied.
    expense.transDate.stamp = spec.date.stamp;
    return insert(expense);
}

dbReference<SaleOrderCategory> insertPaymentCategory(const QString& name, const QString& payMethod, bool cash)
{
    const std::string n = big5Bytes(name), p = big5Bytes(payMethod);
    SaleOrderCategory category;
    category.name = n.c_str();
    category.payMethod = p.c_str();
    category.cash = cash;
    return insert(category);
}

dbReference<SaleOrder> insertSale(const SaleSpec& spec)
{
    // Each line becomes a SaleItem record inserted before the order; the order's saleItems array
    // is then built from their references, in line order.
    std::vector<dbReference<SaleItem>> items;
    items.reserve(spec.lines.size());
    for (const SaleLineSpec& line : spec.lines) {
        SaleItem item;
        item.product = line.product;
        item.quantity = line.quantity;
        item.price = line.price;
        item.averagePrice = line.averagePrice;
        items.push_back(insert(item));
    }
    const std::string remark = big5Bytes(spec.remark);
    SaleOrder order;
    order.id = spec.number;
    order.transDate = spec.date;
    order.customer = spec.customer;
    order.category = spec.category;
    order.employee = spec.employee;
    order.saleItems = dbArray<dbReference<SaleItem>>(items.data(), items.size());
    order.remark = remark.c_str();
    order.discount = spec.discount;
    order.receive = spec.receive;
    order.cancel = spec.cancel;
    return insert(order);
}
