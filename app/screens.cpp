#include "app/screens.h"

#include "catalogue/product_list_form.h"
#include "reports/profit_form.h"
#include "reports/report_screen.h"
#include "sales/receipt_defaults.h"
#include "sales/sale_screen.h"

ScreenOpeners shopScreenOpeners()
{
    ScreenOpeners openers;
    openers.insertReceiptSetups = [](QWidget*) { insertFirstRunReceiptSetups(); };
    openers.saleScreen = openSaleScreen;
    openers.reports = openReportScreen;
    openers.salesBrief = openSalesBrief;
    openers.customerProductReport = openCustomerProductReport;
    openers.employeeSalesReport = openEmployeeSalesReport;
    openers.productSalesReport = openProductSalesReport;
    openers.productList = [](QWidget* owner, const RecordRights& rights) {
        TProductListForm list(owner);
        list.setRecordRights(rights);
        list.exec();
    };
    return openers;
}
