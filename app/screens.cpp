#include "app/screens.h"

#include "catalogue/employee_list_form.h"
#include "catalogue/product_list_form.h"
#include "sales/receipt_defaults.h"
#include "sales/sale_screen.h"

ScreenOpeners shopScreenOpeners()
{
    ScreenOpeners openers;
    openers.insertReceiptSetups = [](QWidget*) { insertFirstRunReceiptSetups(); };
    openers.saleScreen = openSaleScreen;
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
    return openers;
}
