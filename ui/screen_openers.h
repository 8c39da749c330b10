#pragma once

// The screens that the login window and the main menu open from folders above ui/ (the sale, list, report and
// settings screens). ui/ declares an opener for each and app/ fills them in at start-up: an opener is a
// function that creates its screen with the given owner, sets it up, shows it modally and destroys it. An opener
// left empty means the screen is not in this build; the action that would open it stays disabled and does
// nothing. Installed for the scope of a ScreenOpenersScope (tests install their own); user-interface thread only.

#include "shop/permissions.h"
#include "shop/records.h"

#include <functional>

class QWidget;
class TMainForm;
struct Customer;
struct Employee;
struct Product;

struct ScreenOpeners
{
    // "銷售貨品 F2": the sale screen TSOForm with the main menu's words (its sales-brief button by bit 10); it
    // sets up the screen from Setting and currentEmployee, commits, shows it modally and destroys it.
    std::function<void(QWidget* owner, const PermissionWords& words)> saleScreen;
    // "銷售記錄 F3": the sale list TSOListForm with the main menu's words and its record rights (bit 0).
    std::function<void(QWidget* owner, const PermissionWords& words, const RecordRights& rights)> saleList;
    // The sale list's "加入 F2": the sale screen for a new sale over owner, its sales-brief button by bit 10 of
    // permission and the payment category categoryId chosen (0 or none such: the first); it commits so that the open
    // transaction holds nothing but the screen's own work, shows it modally and destroys it. True when the screen
    // changed the payment categories.
    std::function<bool(QWidget* owner, int4 permission, oid_t categoryId)> newSaleFromList;
    // The sale list's "更改 F3": the stored sale in the sale screen's stored-sale state over owner, by the list's
    // permission and update words; modal. Its save stores the change in a commit of its own; true once it closed
    // with OK (false after any other close, and for a sale that no longer exists).
    std::function<bool(QWidget* owner, dbReference<SaleOrder> sale, const PermissionWords& words)> storedSale;
    // The lists in management mode, with their record rights: "客戶管理 F4", "貨品管理 F5", "雜項支出 F6",
    // "現金管理 F7", "員工管理 F8". The caller commits after the product list.
    std::function<void(QWidget* owner, const RecordRights& rights)> customerList;
    std::function<void(QWidget* owner, const RecordRights& rights)> productList;
    std::function<void(QWidget* owner, const RecordRights& rights)> expenseList;
    std::function<void(QWidget* owner, const RecordRights& rights)> cashList;
    std::function<void(QWidget* owner, const RecordRights& rights)> employeeList;
    // "系統設定 F9": the settings screen TSettingForm filled from Config and Setting, shown modally, and every value
    // written back however it was closed. The menu then places its sale display window and commits.
    std::function<void(TMainForm& menu)> settings;
    // "報表 F10": the report screen TReportForm; nothing passed, nothing read back.
    std::function<void(QWidget* owner)> reports;
    // The customer editor's "客戶貨品報表": the report screen on the products this stored customer bought, over the
    // dates of its first and last sale; nothing for a customer without sales. It never commits or rolls back, so
    // the editor's pending changes stay as they were.
    std::function<void(QWidget* owner, dbReference<Customer> customer)> customerProductReport;
    // The employee and product editors' report buttons: the report window of that stored record (the employee's
    // run at once, today so far; the product's waiting for "查詢 F4", the last 30 days). Never commits or rolls
    // back.
    std::function<void(QWidget* owner, dbReference<Employee> employee)> employeeSalesReport;
    std::function<void(QWidget* owner, dbReference<Product> product)> productSalesReport;
    // The login window's "銷售簡報": the sales brief TProfitForm, shown only when its grid holds figures.
    std::function<void(QWidget* owner)> salesBrief;
    // The customer-facing sale display window TSODisplayForm, created unseen and owned by owner; the main menu
    // shows, places and destroys it.
    std::function<QWidget*(QWidget* owner)> createSaleDisplay;
    // The daily backup at start-up and at each login that opens the main menu; it commits and does nothing when
    // the day's backup has been taken.
    std::function<void(QWidget* owner)> dailyBackup;
    // The settings screen's setup buttons: each shows its screen modally over owner and destroys it; the settings
    // screen commits afterwards. "POS 收據設定": TPOSReceiptForm with its sample receipt drawn.
    std::function<void(QWidget* owner)> posReceiptSetup;
    // "A4  收據設定": TReceiptForm with its sample receipt drawn.
    std::function<void(QWidget* owner)> a4ReceiptSetup;
    // "發票範本設定": the designer of the invoice template.
    std::function<void(QWidget* owner)> invoiceDesigner;
    // "更改貨品價格": the price list TPriceListForm, its "更改 F3" by the product bit of updatePermission (the
    // logged-in employee's update word). True when it closed with OK: the caller then commits, else rolls back.
    std::function<bool(QWidget* owner, int4 updatePermission)> priceList;
    // First run: inserts the POSReceiptSetup and ReceiptSetup records from their setup forms' designed values
    // (and the ColWidth rows the A4 setup creates), without committing.
    std::function<void(QWidget* owner)> insertReceiptSetups;
};

// The installed openers; all empty when none are installed.
const ScreenOpeners& screenOpeners();

// Installs openers for the scope of this object; scopes nest, the innermost wins. Not owned; must outlive the
// scope. Scopes end in the reverse order of their start.
class ScreenOpenersScope
{
public:
    explicit ScreenOpenersScope(const ScreenOpeners& openers);
    ~ScreenOpenersScope();
    ScreenOpenersScope(const ScreenOpenersScope&) = delete;
    ScreenOpenersScope& operator=(const ScreenOpenersScope&) = delete;

private:
    const ScreenOpeners* m_previous;
};
