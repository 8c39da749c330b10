/*
 * The customer list screen. The constructor builds the actions, a filter bar from customerFilters,
 * a hidden progress bar and seven columns, then runs the first query. queryCustomerList turns the
 * filter bar into a condition and fills the grid one customerRow per Customer. editRecord opens
 * TCustomerForm, commits before the editor runs, and afterwards moves the category filter to the
 * saved customer's category where needed. Deleting goes through deleteQuestion and deleteRefusal
 * before removeRecord. Export and import use the sheet functions of catalogue/customer_sheet.
 */
#include "catalogue/customer_list_form.h"

#include "catalogue/customer_editing.h"
#include "catalogue/customer_form.h"
#include "catalogue/customer_sheet.h"
#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/referenced_name.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"
#include "ui/grid_export.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kAlignmentColumn = 5; // only the running total right-aligned

const std::vector<ListFilter>& customerFilters()
{
    // Built once, on the first call, and shared by every list form. The first string of each entry
    // is the key the constructor later passes to filterBox, so renaming one means changing both
    // places.
    static const std::vector<ListFilter> filters = {
        {"category", "類別:", FilterKind::category, "category", FilterJoin::narrows, false,
         &fillFilterCategories<CustomerCategory>},
        {"id", "編號:", FilterKind::contains, "id", FilterJoin::narrows, true},
        {"name", "名稱:", FilterKind::contains, "name"},
        {"telephone", "電話:", FilterKind::contains, "telephone"},
    };
    return filters;
}

} // namespace

TCustomerListForm::TCustomerListForm(QWidget* owner) : GridListForm(owner, kCustomerListScreen, true)
{
    setObjectName(QStringLiteral("CustomerListForm"));
    setWindowTitle(QStringLiteral("客戶列表"));
    buildActions();
    manageRecords();
    queryAfterChange();
    importAction = addFormAction(this, "importAction", QStringLiteral("輸入 F6"), Qt::Key_F6,
                                 &TCustomerListForm::importActionExecute);
    followInsertRight(importAction); // an import stores new customers
    offerPrintAndExport();
    exportAction->setEnabled(true); // the customers' own workbook (exportList)
    fillActionPanel(
        {insertAction, updateAction, deleteAction, exportAction, importAction, printAction, helpAction, closeAction});
    buildFilterBar(customerFilters())->addStretch(1);
    category = filterBox<QComboBox>("category");
    id = filterBox<QLineEdit>("id");
    name = filterBox<QLineEdit>("name");
    telephone = filterBox<QLineEdit>("telephone");
    // The category box starts on its first item, so the query that ends the constructor runs with
    // it.
    category->setCurrentIndex(0);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    layout()->addWidget(ProgressBar1);
    // Column 0 carries the record id at width 1: it is all but hidden, yet a picker can still read
    // it from the selected row.
    setColumns({{QStringLiteral("ID"), 1},
                {QStringLiteral("類別"), 60},
                {QStringLiteral("編號"), 60},
                {QStringLiteral("名稱"), 200},
                {QStringLiteral("電話"), 80},
                {QStringLiteral("電郵"), 200},
                {QStringLiteral("總值分"), 80}},
               kAlignmentColumn);
    // loadWidths runs after setColumns, so the columns it sizes already exist.
    loadWidths();
    queryCustomerList();
}

void TCustomerListForm::queryList()
{
    queryCustomerList();
}

void TCustomerListForm::queryCustomerList()
{
    std::string condition;
    bool findsNothing = false;
    // When filterCondition refuses the filter text, the grid is not refilled and keeps its rows.
    if (!filterCondition(condition, findsNothing))
        return;
    showRecords(selectRows<Customer>(condition), &TCustomerListForm::customerRow);
}

QStringList TCustomerListForm::customerRow(oid_t id, const Customer& customer)
{
    // The record id goes first as plain text. The category is shown by its referenced name, the
    // Big5 fields are converted to Unicode, and the running total is rounded by roundText.
    return {QString::number(id),
            referencedName(customer.category),
            fromBig5(customer.id),
            fromBig5(customer.name),
            fromBig5(customer.telephone),
            fromBig5(customer.email),
            QString::fromStdString(roundText(customer.mark))};
}

oid_t TCustomerListForm::editRecord(oid_t id)
{
    TCustomerForm editor(this);
    // An id of 0 asks for a new customer.
    if (id == 0) {
        // When the filter names a category, the new customer starts in it; categoryChange then
        // proposes a code and shows the discount and expiry.
        if (const oid_t filtered = chosenCategoryId(category); filtered != 0) {
            chooseCategoryId(editor.category, filtered);
            editor.categoryChange();
        }
    } else {
        editor.customerToForm(dbReference<Customer>(id));
        // A null editor.customer after customerToForm means no record was shown, so the editor is
        // not opened.
        if (editor.customer.getOid() == 0) {
            showMessageBox(QStringLiteral("沒有選擇資料."), this);
            return 0;
        }
    }
    // The commit ends the read done by the lines above before the modal editor starts.
    database.commit(); // no read held while the editor is open
    const dbReference<Customer> stored = runCustomerEditor(editor, this, CustomerSave::ownCommit);
    // A null result means the editor was cancelled or nothing was stored; the caller gets 0.
    if (stored.getOid() == 0)
        return 0;
    // The editor may have added, renamed or deleted categories, so the combo is refilled before
    // the saved customer's category is chosen in it.
    if (editor.categoriesChanged) {
        fillFilterCategories<CustomerCategory>(category);
        chooseCategoryId(category, editor.chosenCategory().getOid());
    } else if (id == 0 && chosenCategoryId(category) != 0) {
        // A new customer of another category than the filter's would seem lost: the filter follows it.
        chooseCategoryId(category, editor.chosenCategory().getOid());
    }
    return stored.getOid();
}

QString TCustomerListForm::deleteQuestion(oid_t id)
{
    return deleteByCodeQuestion<Customer>(QStringLiteral("客戶"), id);
}

QString TCustomerListForm::deleteRefusal(oid_t id)
{
    // The delete is refused while any SaleOrder's customer field refers to this customer; an empty
    // text lets it go ahead.
    return categoryInUse<SaleOrder>(dbReference<Customer>(id), "customer") ? QStringLiteral("客戶有銷售記錄, 不能刪除.")
                                                                           : QString();
}

// The category's count stays: a code once proposed is not proposed again.
void TCustomerListForm::removeRecord(oid_t id)
{
    zorvoCursor<Customer> customer(dbCursorForUpdate);
    // A record that is already gone is skipped, and nothing is removed.
    if (customer.at(dbReference<Customer>(id)) != nullptr)
        customer.remove();
}

void TCustomerListForm::exportList()
{
    // The listed key is ignored; each row is read again by its record id.
    exportListedRows(customerSheetTitles(), [](oid_t id, const ListedKey&) { return customerSheetRow(id); });
}

void TCustomerListForm::importActionExecute()
{
    // The F6 shortcut can fire even when the action is hidden or disabled, so both cases are
    // checked here.
    if (pickMode() || !importAction->isEnabled())
        return;
    // The column count comes from the title list, 15. An import can create categories, so the
    // completion refills the category filter, goes back to its first item and queries again.
    importSheetFile(this, ProgressBar1, int(customerSheetTitles().size()), importCustomerRows, [this] {
        fillFilterCategories<CustomerCategory>(category);
        category->setCurrentIndex(0);
        queryCustomerList();
    });
}
