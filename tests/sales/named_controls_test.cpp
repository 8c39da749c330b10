// Every form carries its controls under their given names and its actions with their texts and keys: the names
// are how the key bindings, the binding tables and the tests find them. One table of forms, one check.

#include "catalogue/category_form.h"
#include "catalogue/customer_form.h"
#include "catalogue/customer_list_form.h"
#include "catalogue/employee_list_form.h"
#include "catalogue/expense_form.h"
#include "catalogue/expense_list_form.h"
#include "catalogue/product_form.h"
#include "catalogue/product_list_form.h"
#include "reports/no_sale_form.h"
#include "reports/profit_form.h"
#include "reports/report_form.h"
#include "reports/report_windows.h"
#include "reports/sale_report_form.h"
#include "sale_screen_fixture.h"
#include "sales/cash_form.h"
#include "sales/cash_list_form.h"
#include "sales/package_list_form.h"
#include "sales/payment_category_form.h"
#include "sales/pos_receipt_form.h"
#include "sales/so_display_form.h"
#include "sales/so_list_form.h"
#include "support/scripted_dialogs.h"

#include <QAction>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct NamedAction
{
    const char* name;
    const char16_t* text;
    Qt::Key key;
};

struct FormNames
{
    const char* form;
    std::function<std::unique_ptr<QWidget>()> make;
    std::vector<const char*> controls;
    std::vector<NamedAction> actions;
};

const std::vector<NamedAction> kListActions = {
    {"insertAction", u"加入 F2", Qt::Key_F2},  {"updateAction", u"更改 F3", Qt::Key_F3},
    {"deleteAction", u"刪除 F4", Qt::Key_F4},  {"exportAction", u"輸出 F5", Qt::Key_F5},
    {"printAction", u"列印 F11", Qt::Key_F11}, {"closeAction", u"關閉 F12", Qt::Key_F12},
    {"helpAction", u"說明 F1", Qt::Key_F1},
};

std::vector<NamedAction> withImport(std::vector<NamedAction> actions)
{
    actions.push_back({"importAction", u"輸入 F6", Qt::Key_F6});
    return actions;
}

std::vector<NamedAction> saleListActions()
{
    std::vector<NamedAction> actions = kListActions;
    actions[2] = {"deleteAction", u"注銷 F4", Qt::Key_F4};
    return actions;
}

constexpr Qt::Key kNoKey = Qt::Key(0);

template <class Form> std::unique_ptr<QWidget> plain()
{
    return std::make_unique<Form>(nullptr);
}

// Answers every message with OK: the windows that query while they are built may find nothing to show.
class AnyMessage : public DialogHost
{
public:
    DialogAnswer ask(const DialogQuestion&, QWidget*) override { return DialogAnswer::ok; }
};

template <class Form> std::unique_ptr<QWidget> queried()
{
    AnyMessage answers;
    DialogHostScope scope(answers);
    return std::make_unique<Form>(nullptr);
}

const std::vector<NamedAction> kReportWindowActions = {
    {"helpAction", u"說明 F1", Qt::Key_F1},
    {"exportAction", u"輸出", kNoKey},
    {"printAction", u"列印", kNoKey},
    {"closeAction", u"關閉 F12", Qt::Key_F12},
};

class NamedControlsTest : public SaleScreenTest
{
protected:
    std::vector<FormNames> everyForm();
};

std::vector<FormNames> NamedControlsTest::everyForm()
{
    return {
        {"TSOForm",
         [this]() -> std::unique_ptr<QWidget> { return openSaleScreenForTest(); },
         {"itemList",
          "orgAmount",
          "totalAmount",
          "receive",
          "change",
          "totalCount",
          "actionPanel",
          "barcode",
          "quantity",
          "remain",
          "deleteItemButton",
          "updateItemButton",
          "savePackage",
          "loadPackage",
          "PageControl1",
          "category",
          "addCat",
          "editCat",
          "deleteCat",
          "id",
          "transDate",
          "timeEdit",
          "payMethod",
          "customerId",
          "addCustomerButton",
          "customer",
          "address",
          "mark",
          "telephone",
          "employeeId",
          "employee",
          "selectEmployeeButton",
          "receiptType",
          "printReceipt",
          "discountPrice",
          "discount",
          "remark",
          "Label16",
          "Label7",
          "Label5"},
         {{"helpAction", u"說明 F1", Qt::Key_F1},
          {"insertItemAction", u"加", Qt::Key_F2},
          {"selectCustomerAction", u"選擇", Qt::Key_F3},
          {"historyAction", u"以往銷售記錄 F4", Qt::Key_F4},
          {"reportAction", u"銷售簡報 F5", Qt::Key_F5},
          {"drawerAction", u"開啟收銀機 F6", Qt::Key_F6},
          {"saveAction", u"儲存 F8", Qt::Key_F8},
          {"printAction", u"列印收據 F11", Qt::Key_F11},
          {"cancelAction", u"取消 F12", Qt::Key_F12}}},
        {"TProductForm",
         &plain<TProductForm>,
         {"category",
          "unit",
          "barcode",
          "id",
          "name",
          "averagePrice",
          "salePrice",
          "commission",
          "initStock",
          "bound",
          "totalQuantity",
          "description",
          "grid",
          "quantity",
          "price",
          "minPrice",
          "canSale",
          "addCat",
          "editCat",
          "deleteCat",
          "addUnit",
          "editUnit",
          "deleteUnit",
          "addDiscountButton",
          "removeDiscountButton",
          "reportButton"},
         {{"saveAction", u"儲存 F8", Qt::Key_F8},
          {"cancelAction", u"取消 F12", Qt::Key_F12},
          {"helpAction", u"說明 F1", Qt::Key_F1},
          {"printAction", u"列印條碼 F11", Qt::Key_F11}}},
        {"TCustomerForm",
         &plain<TCustomerForm>,
         {"category", "name",     "id",     "address1",   "address2", "address3",      "address4",  "telephone",
          "fax",      "person",   "email",  "mailButton", "website",  "websiteButton", "mark",      "remark",
          "removed",  "discount", "expire", "expireDate", "addCat",   "editCat",       "deleteCat", "productButton"},
         {{"saveAction", u"儲存 F8", Qt::Key_F8},
          {"cancelAction", u"取消 F12", Qt::Key_F12},
          {"helpAction", u"說明 F1", Qt::Key_F1},
          {"printAction", u"列印條碼 F11", Qt::Key_F11}}},
        {"TCategoryForm",
         &plain<TCategoryForm>,
         {"name", "initString", "count", "discountPanel", "discount", "expireDay", "saveButton", "closeButton"},
         {}},
        {"TPaymentCategoryForm", &plain<TPaymentCategoryForm>, {"name", "payMethod", "cash", "BitBtn1", "BitBtn2"}, {}},
        {"TPOSReceiptForm",
         &plain<TPOSReceiptForm>,
         {"chinese",     "chineseTop",   "chineseLeft",   "english",       "englishTop", "englishLeft", "title",
          "titleTop",    "titleLeft",    "foot",          "footLeft",      "pageWidth",  "tableTop",    "tableLeft",
          "tableHeight", "idWidth",      "productWidth",  "quantityWidth", "priceWidth", "charCount",   "printer",
          "printLine",   "table",        "chineseFont",   "englishFont",   "titleFont",  "footFont",    "tableFont",
          "refresh",     "zoomInButton", "zoomOutButton", "printButton",   "cCancel",    "helpButton",  "GmPreview1"},
         {{"updateAction", u"更新收據", Qt::Key_F5},
          {"zoomInAction", u"放大", Qt::Key_F8},
          {"zoomOutAction", u"縮小", Qt::Key_F9},
          {"printAction", u"列印收據", Qt::Key_F11},
          {"exitAction", u"退出", Qt::Key_F12}}},
        {"TProductListForm",
         &plain<TProductListForm>,
         {"actionPanel", "grid", "category", "id", "barcode", "name", "canSale", "searchButton", "helpButton",
          "StatusBar1"},
         withImport(kListActions)},
        {"TCustomerListForm",
         &plain<TCustomerListForm>,
         {"actionPanel", "grid", "category", "id", "name", "telephone", "searchButton", "ProgressBar1"},
         withImport(kListActions)},
        {"TEmployeeListForm",
         &plain<TEmployeeListForm>,
         {"actionPanel", "grid", "id", "name", "searchButton"},
         kListActions},
        {"TExpenseForm",
         &plain<TExpenseForm>,
         {"category", "cost", "name", "id", "transDate", "cash", "addCat", "editCat", "deleteCat"},
         {{"saveAction", u"儲存 F8", Qt::Key_F8},
          {"cancelAction", u"取消 F12", Qt::Key_F12},
          {"helpAction", u"說明 F1", Qt::Key_F1}}},
        {"TExpenseListForm",
         &plain<TExpenseListForm>,
         {"actionPanel", "grid", "fromDate", "toDate", "category", "name", "searchButton"},
         kListActions},
        {"TSOListForm",
         &plain<TSOListForm>,
         {"actionPanel", "grid", "fromDate", "toDate", "category", "id", "customer", "remark", "cancel", "searchButton",
          "StatusBar1"},
         saleListActions()},
        {"TReportForm",
         &plain<TReportForm>,
         {"fromDate",
          "toDate",
          "fromTime",
          "toTime",
          "queryButton",
          "reportPanel",
          "grid",
          "helpButton",
          "exportButton",
          "printButton",
          "closeButton",
          "soButton",
          "customerButton",
          "salePaymentButton",
          "soDetailButton",
          "employeeSaleButton",
          "employeeReportButton",
          "saleReportButton",
          "initStockButton",
          "categoryStockButton",
          "lackButton",
          "stopStockButton",
          "BitBtn5",
          "slowButton",
          "monthButton"},
         {{"helpAction", u"說明", Qt::Key_F1},
          {"exportAction", u"輸出", kNoKey},
          {"printAction", u"列印", kNoKey},
          {"closeAction", u"關閉", Qt::Key_F12},
          {"productSaleAction", u"貨品銷售", Qt::Key_F2},
          {"customerAction", u"客戶銷售", Qt::Key_F4},
          {"salePaymentAction", u"銷售收款", Qt::Key_F6},
          {"employeeSaleAction", u"員工銷售", Qt::Key_F7},
          {"lackAction", u"缺貨報表", Qt::Key_F8},
          {"invoiceReport", u"銷售詳表", Qt::Key_F9},
          {"expenseAction", u"收支報表", Qt::Key_F10},
          {"saleReportAction", u"銷售分析", Qt::Key_F11}}},
        {"TEmployeeReportForm",
         &plain<TEmployeeReportForm>,
         {"fromDate", "toDate", "employee", "selectEmployeeButton", "queryButton", "helpButton", "exportButton",
          "printButton", "closeButton", "grid"},
         kReportWindowActions},
        {"TProductReportForm",
         &plain<TProductReportForm>,
         {"fromDate", "toDate", "product", "selectProductButton", "queryButton", "helpButton", "exportButton",
          "printButton", "closeButton", "grid"},
         {{"soAction", u"查詢 F4", Qt::Key_F4},
          {"helpAction", u"說明 F1", Qt::Key_F1},
          {"exportAction", u"輸出", kNoKey},
          {"printAction", u"列印", kNoKey},
          {"closeAction", u"關閉F12", Qt::Key_F12}}},
        {"TNoSaleForm",
         &plain<TNoSaleForm>,
         {"transDate", "category", "showStockOnly", "YesButton", "NoButton"},
         {{"YesAction", u"確定 F10", Qt::Key_F10}, {"NoAction", u"取消 F12", Qt::Key_F12}}},
        {"TSaleReportForm",
         &queried<TSaleReportForm>,
         {"data", "record", "productCategory", "customerCategory", "soCategory", "employee", "year", "month", "day",
          "Chart1"},
         {{"queryAction", u"查詢 F2", Qt::Key_F2},
          {"helpAction", u"說明 F1", Qt::Key_F1},
          {"printAction", u"列印 F11", Qt::Key_F11},
          {"exitAction", u"退出 F12", Qt::Key_F12}}},
        {"TProfitForm",
         &queried<TProfitForm>,
         {"grid", "fromDate", "toDate", "fromTime", "toTime", "employee", "printer", "queryButton", "printButton",
          "closeButton"},
         {}},
        {"TSODisplayForm",
         &plain<TSODisplayForm>,
         {"grid11", "grid12", "grid21", "grid22", "grid31", "grid32", "Panel1", "Panel2", "Panel3"},
         {}},
        {"TCashListForm",
         &plain<TCashListForm>,
         {"actionPanel", "grid", "fromDate", "toDate", "remark", "searchButton", "balance"},
         kListActions},
        {"TPackageListForm", &plain<TPackageListForm>, {"grid", "deleteButton", "closeButton", "selectButton"}, {}},
        {"TCashForm",
         &plain<TCashForm>,
         {"employee_id", "employee_name", "transDate", "amount", "remark", "helpButton"},
         {{"saveAction", u"儲存 F4", Qt::Key_F4},
          {"cancelAction", u"取消 F12", Qt::Key_F12},
          {"helpAction", u"說明 F1", Qt::Key_F1}}},
    };
}

TEST_F(NamedControlsTest, EveryFormHasItsNamedControlsAndEachActionItsKey)
{
    ScriptedDialogs dialogs;
    for (const FormNames& names : everyForm()) {
        SCOPED_TRACE(names.form);
        const std::unique_ptr<QWidget> form = names.make();
        for (const char* control : names.controls)
            EXPECT_NE(form->findChild<QWidget*>(QLatin1String(control)), nullptr) << control;
        for (const NamedAction& expected : names.actions) {
            SCOPED_TRACE(expected.name);
            const auto* action = form->findChild<QAction*>(QLatin1String(expected.name));
            ASSERT_NE(action, nullptr);
            EXPECT_EQ(action->text(), QString::fromUtf16(expected.text));
            EXPECT_EQ(action->shortcut(), QKeySequence(expected.key));
        }
        database.rollback();
    }
}

} // namespace
