/*
 * Builds the table of screen openers that main installs through ScreenOpenersScope before
 * runProgram. Each member gets either a function from the sales, catalogue, reports or ui folders,
 * or a small lambda that builds a modal form on the stack, owned by the given widget, and runs it.
 * The form is destroyed when its lambda returns.
 */
#include "app/screens.h"

#include "catalogue/customer_list_form.h"
#include "catalogue/employee_list_form.h"
#include "catalogue/expense_list_form.h"
#include "catalogue/price_list_form.h"
#include "catalogue/product_list_form.h"
#include "reports/profit_form.h"
#include "reports/report_screen.h"
#include "sales/cash_list_form.h"
#include "sales/pos_receipt_form.h"
#include "sales/receipt_defaults.h"
#include "sales/receipt_form.h"
#include "sales/receipt_fr_form.h"
#include "sales/sale_screen.h"
#include "sales/so_display_form.h"
#include "sales/so_list_form.h"
#include "shop/permissions.h"
#include "shop/records.h"
#include "ui/backup_service.h"
#include "ui/settings_exchange.h"

ScreenOpeners shopScreenOpeners()
{
    ScreenOpeners openers;
    // The setup routine takes no owner, so the widget argument is dropped.
    openers.insertReceiptSetups = [](QWidget*) { insertFirstRunReceiptSetups(); };
    openers.saleScreen = openSaleScreen;
    openers.saleList = openSaleList;
    openers.newSaleFromList = openNewSaleFromList;
    openers.storedSale = openStoredSale;
    openers.cashList = openCashList;
    openers.createSaleDisplay = createSaleDisplay;
    openers.dailyBackup = dailyBackup;
    openers.settings = runSettingsExchange;
    // refreshClick runs before exec, so the receipt form is already filled when it shows.
    openers.posReceiptSetup = [](QWidget* owner) {
        TPOSReceiptForm form(owner);
        form.refreshClick();
        form.exec();
    };
    openers.a4ReceiptSetup = [](QWidget* owner) {
        TReceiptForm form(owner);
        form.exec();
    };
    // The invoice form is never shown with exec: only its design action runs, and the form lives
    // just for that call.
    openers.invoiceDesigner = [](QWidget* owner) {
        TReceiptFRForm form(owner);
        form.designButtonClick();
    };
    openers.priceList = openPriceList;
    openers.reports = openReportScreen;
    openers.salesBrief = openSalesBrief;
    openers.customerProductReport = openCustomerProductReport;
    openers.employeeSalesReport = openEmployeeSalesReport;
    openers.productSalesReport = openProductSalesReport;
    // The same pattern serves all four lists: the caller's rights are set before exec, so the
    // modal list opens with them already in force.
    openers.customerList = [](QWidget* owner, const RecordRights& rights) {
        TCustomerListForm list(owner);
        list.setRecordRights(rights);
        list.exec();
    };
    openers.productList = [](QWidget* owner, const RecordRights& rights) {
        TProductListForm list(owner);
        list.setRecordRights(rights);
        list.exec();
    };
    openers.employeeList = [](QWidget* owner, const RecordRights& rights) {
        TEmployeeListForm list(owner);
        list.setRecordRights(rights);
        list.exec();
    };
    openers.expenseList = [](QWidget* owner, const RecordRights& rights) {
        TExpenseListForm list(owner);
        list.setRecordRights(rights);
        list.exec();
    };
    return openers;
}
