/*
 * The product list screen: a filter bar, a grid of Product records and a status line with their
 * totals, plus the new, change, delete, import and export flows. Each query builds a condition
 * from the filter bar, reads the matching products into rows and recounts the totals. editRecord
 * opens a TProductForm, ends the read transaction, and on each OK hands storeEditedProduct to
 * storeInOneCommit. That save's callbacks check code and barcode, then the form's kept changes,
 * read and merge the form, write the kept changes, then the product. Deletion is refused while any
 * SaleItem refers to the product, and removal deletes its tiers before the product itself.
 */
#include "catalogue/product_list_form.h"

#include "catalogue/list_sheet.h"
#include "catalogue/product_form.h"
#include "catalogue/product_sheet.h"
#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/dialogs.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "platform/spreadsheet.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/referenced_name.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"
#include "ui/editor_save.h"
#include "ui/grid_export.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <optional>

namespace {

constexpr int kAlignmentColumn = 5; // stock, value, cost and price right-aligned

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

namespace {

// Built once on the first call and shared by every list; the first text of each entry is the name
// the constructor later passes to filterBox to find that control.
const std::vector<ListFilter>& productFilters()
{
    static const std::vector<ListFilter> filters = {
        {"category", "類別:", FilterKind::category, "category", FilterJoin::replaces, false,
         &fillFilterCategories<ProductCategory>},
        {"id", "編號:", FilterKind::contains, "id", FilterJoin::replaces, true},
        {"barcode", "條碼:", FilterKind::contains, "barcode", FilterJoin::replaces, true},
        {"name", "名稱:", FilterKind::contains, "name", FilterJoin::replaces},
        {"canSale", "可銷售", FilterKind::isTrue, "canSale"},
    };
    return filters;
}

} // namespace

TProductListForm::TProductListForm(QWidget* owner) : GridListForm(owner, kProductListScreen, true)
{
    setObjectName(QStringLiteral("ProductListForm"));
    setWindowTitle(QStringLiteral("貨品列表"));
    buildActions();
    // F6 runs importActionExecute, which checks pick mode and the action's enabled state again
    // itself.
    importAction = addFormAction(this, "importAction", QStringLiteral("輸入 F6"), Qt::Key_F6,
                                 &TProductListForm::importActionExecute);
    // An import stores new products: it needs the right to add them.
    followInsertRight(importAction);
    manageRecords();
    offerPrintAndExport();
    // The product list writes its own workbook (exportList), whatever the shared values say of its grid.
    exportAction->setEnabled(true);
    fillActionPanel({insertAction, updateAction, deleteAction, exportAction, importAction, printAction, closeAction});
    // Each key filter replaces the one before it: a typed name wins over a barcode, a barcode over a code, any of
    // them over the category; "可銷售" narrows whichever applies.
    QHBoxLayout* bar = buildFilterBar(productFilters());
    category = filterBox<QComboBox>("category");
    id = filterBox<QLineEdit>("id");
    barcode = filterBox<QLineEdit>("barcode");
    name = filterBox<QLineEdit>("name");
    canSale = filterBox<QCheckBox>("canSale");
    // Checked before the first query, so the list opens on saleable products only.
    canSale->setChecked(true);
    helpButton = newNamedButton(this, "helpButton", QString());
    bindButtonToAction(helpButton, helpAction);
    bar->addWidget(helpButton);
    bar->addStretch(1);
    setColumns({{QStringLiteral("ID"), 1},
                {QStringLiteral("類別"), 100},
                {QStringLiteral("編號"), 70},
                {QStringLiteral("條碼"), 70},
                {QStringLiteral("名稱"), 150},
                {QStringLiteral("單位"), 50},
                {QStringLiteral("總存量"), 60},
                {QStringLiteral("總金額"), 60},
                {QStringLiteral("買價"), 60},
                {QStringLiteral("賣價"), 60}},
               kAlignmentColumn);

    // Appended to the form's vertical layout after the grid, so it sits under it; the progress bar
    // stays hidden until an import shows it.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    statusPanel = new QLabel(StatusBar1);
    statusPanel->setObjectName(QStringLiteral("statusPanel"));
    StatusBar1->addWidget(statusPanel, 1);
    ProgressBar1 = new QProgressBar(StatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    StatusBar1->addWidget(ProgressBar1);
    qobject_cast<QVBoxLayout*>(layout())->addWidget(StatusBar1);

    // Categories are filled and a category chosen before the first query, so that query is already
    // narrowed to that category.
    fillCategories();
    loadWidths();
    queryProductList();
}

// A new list shows the first real category, so a shop with many products opens on a short list.
void TProductListForm::fillCategories()
{
    fillFilterCategories<ProductCategory>(category);
    // Index 0 is "所有"; with only that item (count 1) the list stays on 0, otherwise it takes index
    // 1, the first real category.
    category->setCurrentIndex(category->count() > 1 ? 1 : 0);
}

void TProductListForm::queryList()
{
    queryProductList();
}

void TProductListForm::queryProductList()
{
    std::string condition;
    bool findsNothing = false;
    // A refused filter returns before the grid is touched, so the previous rows stay shown.
    if (!filterCondition(condition, findsNothing))
        return;
    ListedRows rows;
    zorvoCursor<Product> cursor;
    // findsNothing skips the select altogether; otherwise every matching product is added in the
    // cursor's order, and a select of zero rows adds none.
    if (!findsNothing && cursor.select(condition.c_str()) > 0) {
        do
            rows.add(cursor);
        while (cursor.next());
    }
    // Taken before rows is moved into showRecords.
    const size_t count = rows.ids.size();
    showRecords(std::move(rows), &TProductListForm::productRow);
    showTotals();
    // In pick mode a single result closes the picker at once, with grid row 1 selected so the
    // caller reads its id.
    if (pickMode() && count == 1) {
        grid->setSelectedRow(1);
        done(QDialog::Accepted);
    }
}

// Over the listed products as stored now; a row whose product was removed or replaced counts, with nothing.
void TProductListForm::showTotals()
{
    // Each listed id is read again; a row whose product was removed or replaced is skipped, yet
    // the count below still includes it.
    const ListedRows rows = listedRows();
    double stock = 0;
    double value = 0;
    zorvoCursor<Product> cursor;
    for (size_t i = 0; i < rows.ids.size(); ++i) {
        const Product* product = cursor.at(dbReference<Product>(rows.ids[i]));
        if (!isListedRecord(product, rows.keys[i]))
            continue;
        stock += product->totalQuantity;
        // Stock value is quantity times average cost: 10 units at 2.5 adds 25.
        value += product->totalQuantity * product->averagePrice;
    }
    statusPanel->setText(QStringLiteral("顯示貨品數量: %1   總存量: %2   總金額: %3")
                             .arg(rows.ids.size())
                             .arg(text(quantityText(stock)), text(roundText(value))));
}

void TProductListForm::recordsCommitted()
{
    showTotals();
}

QStringList TProductListForm::productRow(oid_t id, const Product& product)
{
    // One text per column, in the order given to setColumns; the value column uses the same
    // product as showTotals.
    return {QString::number(id),
            referencedName(product.category),
            fromBig5(product.id),
            fromBig5(product.barcode),
            fromBig5(product.name),
            referencedName(product.unit),
            text(quantityText(product.totalQuantity)),
            text(roundText(product.totalQuantity * product.averagePrice)),
            text(roundText(product.averagePrice)),
            text(roundText(product.salePrice))};
}

namespace {

// Whether a product other than except has field (id or barcode) equal to the Big5 text.
bool productWith(const char* field, const std::string& big5, dbReference<Product> except = {})
{
    dbQuery query;
    // The field name and "=" form the query text, and the Big5 bytes are its parameter.
    query = (std::string(field) + "=").c_str(), big5.c_str();
    zorvoCursor<Product> products;
    if (products.select(query) == 0)
        return false;
    do
        if (products.currentId() != except)
            return true;
    while (products.next());
    return false;
}

std::string typedBig5(const QWidget* editor, const char* box)
{
    // The box is found by its objectName in the editor.
    return toBig5(editor->findChild<QLineEdit*>(QLatin1String(box))->text()).bytes;
}

// A new product: its stock on hand is its opening stock, and its category counts one more.
oid_t addProduct(Product fresh)
{
    // A new product starts with stock on hand equal to its opening stock.
    fresh.totalQuantity = fresh.initStock;
    const dbReference<Product> added = insertRecord(fresh);
    zorvoCursor<ProductCategory> counted(dbCursorForUpdate);
    // Category 0 means none; a category no longer found leaves no count to raise.
    if (fresh.category.getOid() != 0 && counted.at(fresh.category) != nullptr) {
        counted->count += 1;
        counted.update();
    }
    return added.getOid();
}

} // namespace

oid_t TProductListForm::editRecord(oid_t id)
{
    TProductForm editor(this);
    // A new product (id 0) gets its stock box disabled, a change its opening stock.
    editor.lockStock(id == 0);
    if (id == 0) {
        // A new product inherits the list's filtered category, and categoryChange then proposes
        // its code.
        if (const oid_t filtered = chosenCategoryId(category); filtered != 0) {
            editor.chooseCategory(dbReference<ProductCategory>(filtered));
            editor.categoryChange();
        }
    } else {
        editor.productRef = dbReference<Product>(id);
        editor.productToForm(editor.productRef);
    }
    database.commit(); // the reads are over: no lock held while the editor is open
    // A refused save (stored 0) shows the editor again with what was typed; Cancel ends the loop
    // and returns 0.
    while (editor.exec() == QDialog::Accepted) {
        const oid_t stored = storeInOneCommit(&editor, [&] { return storeEditedProduct(editor, id); });
        // Called before returning, so kept categories, units and tiers are forgotten only after a
        // commit.
        editor.afterSave(stored != 0);
        if (stored != 0) {
            // The filter combo is refilled and set to the editor's chosen category so new or
            // renamed categories appear.
            if (editor.categoriesChanged) {
                fillFilterCategories<ProductCategory>(category);
                chooseCategoryId(category, editor.chosenCategory().getOid());
            }
            return stored;
        }
    }
    return 0;
}

// A code or barcode that Big5 cannot hold is left to formToProduct, which names the character.
oid_t TProductListForm::storeEditedProduct(TProductForm& editor, oid_t id)
{
    const dbReference<Product> ref(id);
    EditorSave<Product> save;
    save.id = id;
    save.shown = editor.shownKey();
    save.owner = &editor;
    save.check = [&](const Product* current) {
        // The proposed code is renewed first, so the duplicate check below sees the code that will
        // be stored.
        editor.renewProposedCode([](const QString& code) { return productWith("id", toBig5(code).bytes); });
        const std::string code = typedBig5(&editor, "id");
        // An unchanged code is not checked again; for a new product current is null, so its code
        // is always checked.
        if ((current == nullptr || code != current->id) && productWith("id", code, ref)) {
            showMessageBox(QStringLiteral("貨品編號已存在."), &editor);
            return false;
        }
        const std::string bar = typedBig5(&editor, "barcode");
        // Many products (services) have no barcode: an empty one is never a duplicate.
        if (!bar.empty() && (current == nullptr || bar != current->barcode) && productWith("barcode", bar, ref)) {
            showMessageBox(QStringLiteral("貨品條碼已存在."), &editor);
            return false;
        }
        // Product fields pass first; only then are the categories and units kept in the form
        // checked.
        return editor.checkKeptChanges();
    };
    save.read = [&](Product& record) { return editor.formToProduct(record); };
    save.merge = [&](const Product& typed, Product& stored) { return editor.mergeInto(typed, stored); };
    // The form is read again once its new categories, units and tiers carry their record ids.
    save.writeKept = [&](const Product* current) { editor.writeKeptChanges(current); };
    // A stored id is overwritten in place, while id 0 goes through addProduct, which also counts
    // the category.
    save.write = [](oid_t id, const Product& record) { return id != 0 ? storeRecord(id, record) : addProduct(record); };
    return saveAfterWait(save);
}

QString TProductListForm::deleteQuestion(oid_t id)
{
    return deleteByCodeQuestion<Product>(QStringLiteral("貨品"), id);
}

QString TProductListForm::deleteRefusal(oid_t id)
{
    dbQuery query;
    // Any SaleItem line that refers to the product is enough to refuse.
    query = "product=";
    query.add(dbReference<Product>(id));
    zorvoCursor<SaleItem> lines;
    return lines.select(query) > 0 ? QStringLiteral("貨品有銷售記錄, 不能刪除.") : QString();
}

void TProductListForm::removeRecord(oid_t id)
{
    zorvoCursor<Product> product(dbCursorForUpdate);
    if (product.at(dbReference<Product>(id)) == nullptr)
        return;
    // The tier references are copied from the product before any removal; a tier already gone is
    // passed over.
    const dbArray<dbReference<Discount>> tiers = product->discounts;
    zorvoCursor<Discount> tier(dbCursorForUpdate);
    for (size_t i = 0; i < tiers.length(); ++i) {
        if (tier.at(tiers[i]) != nullptr)
            tier.remove();
    }
    // The product cursor is positioned on the product again before it is removed.
    product.at(dbReference<Product>(id));
    product.remove();
}

void TProductListForm::exportList()
{
    // Each row is exported by its id through productSheetRow; the listed key is not used here.
    exportListedRows(productSheetTitles(), [](oid_t id, const ListedKey&) { return productSheetRow(id); });
}

void TProductListForm::importActionExecute()
{
    // In pick mode, or without the right to add products, F6 does nothing.
    if (pickMode() || !importAction->isEnabled())
        return;
    importSheetFile(this, ProgressBar1, int(productSheetTitles().size()), importProductRows, [this] {
        // After an import the combo is refilled and set to "所有", so imported products of every
        // category show.
        fillFilterCategories<ProductCategory>(category);
        category->setCurrentIndex(0);
        queryProductList();
    });
}
