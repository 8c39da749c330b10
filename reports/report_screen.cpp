/*
 * Opens the report screen and the report windows from other screens, each shown modally. The
 * customer entry fills a report form's period from that customer's first and last sale and runs
 * its report before showing it. The employee entry sets the window's employee and runs its query
 * at once. The product entry only sets the product. The windows opened here are built with
 * endsReads false.
 */
#include "reports/report_screen.h"

#include "reports/report_form.h"
#include "reports/report_windows.h"
#include "shop/records.h"
#include "shop/referenced_name.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_query.h"

void openReportScreen(QWidget* owner)
{
    TReportForm form(owner);
    form.exec();
}

void openCustomerProductReport(QWidget* owner, dbReference<Customer> customer)
{
    if (customer.getOid() == 0)
        return;
    dbQuery query;
    query = "customer=";
    query.add(customer);
    // Sales are ordered by ascending transDate, so first() and last() give the earliest and latest
    // sale; the condition has no voided test, so voided sales count too.
    query, "order by", dbDateTime::ascending("transDate");
    zorvoCursor<SaleOrder> sales;
    if (sales.select(query) == 0)
        return;
    const QDateTime first = QDateTime::fromSecsSinceEpoch(sales.first()->transDate.getTime());
    const QDateTime last = QDateTime::fromSecsSinceEpoch(sales.last()->transDate.getTime());
    TReportForm form(owner, false);
    form.fromDate->setMoment(first);
    form.toDate->setMoment(last);
    form.reportCustomer = customer;
    form.soButtonClick();
    form.setWindowTitle(QStringLiteral("客戶 '") + referencedName(customer) + QStringLiteral("' 貨品銷售報表"));
    form.exec();
}

void openEmployeeSalesReport(QWidget* owner, dbReference<Employee> employee)
{
    if (employee.getOid() == 0)
        return;
    TEmployeeReportForm window(owner, false);
    window.setEmployee(employee);
    window.queryButtonClick();
    window.exec();
}

void openProductSalesReport(QWidget* owner, dbReference<Product> product)
{
    if (product.getOid() == 0)
        return;
    TProductReportForm window(owner, false);
    window.setProduct(product);
    window.exec();
}
