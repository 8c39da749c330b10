// The sale screen's lines: adding by barcode, by the sale-line dialog or from a package, pricing (discount
// percentage, minimum price, quantity tiers), merging, stock, changing and removing lines, and the two order
// discounts. Every line is a SaleItem written at once in the screen's open transaction, with its product's stock.
#include "catalogue/product_list_form.h"
#include "core/counter_devices.h"
#include "core/dialogs.h"
#include "core/discount_price.h"
#include "core/number_text.h"
#include "core/referenced_name.h"
#include "core/zorvo_cursor.h"
#include "core/zorvo_database.h"
#include "core/zorvo_write_guard.h"
#include "engine/db_cursor.h"
#include "engine/db_query.h"
#include "platform/big5.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "sales/sale_pricing.h"
#include "sales/si_form.h"
#include "sales/so_form.h"
#include "sales/so_form_parts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// Columns of the line grid.
constexpr int kIdColumn = 0;
constexpr int kQuantityColumn = 4;
constexpr int kUnitPriceColumn = 5;
constexpr int kListAmountColumn = 6;
constexpr int kChargedAmountColumn = 7;

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

dbReference<SaleItem> lineAt(const TSOForm& form, int row)
{
    return dbReference<SaleItem>(form.itemList->cell(kIdColumn, row).toUInt());
}

std::vector<PriceTier> tiersOf(const Product& product)
{
    std::vector<PriceTier> tiers;
    zorvoCursor<Discount> discounts(dbCursorViewOnly);
    for (std::size_t i = 0; i < product.discounts.length(); ++i)
        if (const Discount* tier = discounts.at(product.discounts[i]))
            tiers.push_back({tier->quantity, tier->price});
    return tiers;
}

// Columns 4 to 7 of a line's row.
void showLineFigures(TSOForm& form, int row, const SaleItem& line, const Product& product)
{
    StringGrid& grid = *form.itemList;
    grid.setCell(kQuantityColumn, row, text(quantityText(line.quantity)));
    grid.setCell(kUnitPriceColumn, row, text(roundText(form.priceDisplay != 0 ? line.price : product.salePrice)));
    grid.setCell(kListAmountColumn, row, text(roundText(double(line.quantity) * product.salePrice)));
    grid.setCell(kChargedAmountColumn, row, text(roundText(double(line.quantity) * line.price)));
}

// The amount due is the sum of the charged amounts as the rows show them, so that it adds up what the receipt
// prints; the received amount follows it.
void showAmountDue(TSOForm& form)
{
    double due = 0;
    for (int row = 1; row < form.itemList->rowCount(); ++row)
        due += textToFloat(form.itemList->cell(kChargedAmountColumn, row).toStdString());
    form.totalAmount->setText(text(roundText(due)));
    form.receive->setText(form.totalAmount->text());
}

void addToEdit(QLineEdit* edit, double amount)
{
    edit->setText(text(roundText(editNumber(edit) + amount)));
}

void addToCount(TSOForm& form, double quantity)
{
    form.totalCount->setText(text(quantityText(editNumber(form.totalCount) + quantity)));
}

// The writes of one handler. When an engine error stops them half way, the whole open transaction is rolled
// back (zorvoWriteGuard): the unsaved sale is gone, so the screen drops its lines too rather than show lines that
// no longer exist. A stored sale shown for the sale list keeps its rows; its committed lines are untouched.
class LineWrites
{
public:
    explicit LineWrites(TSOForm& form) : m_form(form), m_guard(database) {}
    ~LineWrites()
    {
        if (std::uncaught_exceptions() > m_exceptionsAtStart && !m_form.actionPanel->isHidden())
            dropLines();
    }
    LineWrites(const LineWrites&) = delete;
    LineWrites& operator=(const LineWrites&) = delete;

private:
    void dropLines() noexcept
    {
        m_form.itemList->setRowCount(1);
        for (QLineEdit* edit : {m_form.totalAmount, m_form.orgAmount, m_form.totalCount, m_form.receive})
            edit->setText(QStringLiteral("0"));
        m_form.remain->clear();
    }

    TSOForm& m_form;
    int m_exceptionsAtStart = std::uncaught_exceptions();
    zorvoWriteGuard m_guard;
};

// The first row holding a line of the same product at exactly the same unit price; 0 when none does.
int mergeRow(const TSOForm& form, const SaleItem& line)
{
    dbCursor<SaleItem> items(dbCursorViewOnly);
    for (int row = 1; row < form.itemList->rowCount(); ++row) {
        const SaleItem* item = items.at(lineAt(form, row));
        if (item->product.getOid() == line.product.getOid() && item->price == line.price)
            return row;
    }
    return 0;
}

// Adds the line's units to the line of row; returns that line's unit price afterwards. The merged quantity is
// priced by the tiers as a new line would be: only while the price is the sale price.
float mergeInto(TSOForm& form, int row, const SaleItem& line, const Product& product,
                const std::vector<PriceTier>& tiers)
{
    dbCursor<SaleItem> items(dbCursorForUpdate);
    SaleItem& merged = *items.at(lineAt(form, row));
    merged.quantity += line.quantity;
    if (!tiers.empty() && line.price == product.salePrice && !nearlyEqual(merged.quantity, 0))
        merged.price = float(tierUnitPrice(merged.quantity, product.salePrice, tiers, TierRule::mergedLine));
    addToEdit(form.orgAmount, double(line.quantity) * product.salePrice);
    showLineFigures(form, row, merged, product);
    addToCount(form, line.quantity);
    showAmountDue(form);
    items.update();
    return merged.price;
}

// Inserts the line and its row; returns its unit price.
float appendLine(TSOForm& form, SaleItem line, const Product& product, const std::vector<PriceTier>& tiers)
{
    if (!tiers.empty() && product.salePrice == line.price && !nearlyEqual(line.quantity, 0))
        line.price = float(tierUnitPrice(line.quantity, product.salePrice, tiers, TierRule::newLine));
    const dbReference<SaleItem> ref = insert(line);
    StringGrid& grid = *form.itemList;
    const int row = grid.addRow(
        {QString::number(ref.getOid()), fromBig5(product.id), fromBig5(product.name), referencedName(product.unit)});
    showLineFigures(form, row, line, product);
    grid.scrollToRow(row);
    addToCount(form, line.quantity);
    addToEdit(form.orgAmount, double(line.quantity) * product.salePrice);
    showAmountDue(form);
    return line.price;
}

// The product whose field (condition text such as "barcode=") equals the typed text, bound as a parameter;
// null when none does. A text Big5 cannot hold is refused with a message (*refused set) and finds nothing.
dbReference<Product> productWhere(QWidget* owner, const char* field, const QString& typed, bool* refused)
{
    const Big5Result code = toBig5(typed);
    *refused = !code.ok;
    if (!code.ok) {
        showMessageBox(big5RefusalText(code), owner);
        return {};
    }
    zorvoCursor<Product> products(dbCursorViewOnly);
    dbQuery query;
    query = field, code.bytes.c_str();
    return products.select(query) > 0 ? products.currentId() : dbReference<Product>();
}

bool noPaymentCategory(TSOForm& form)
{
    if (form.category->count() > 0)
        return false;
    showMessageBox(QStringLiteral("請先加入一個銷售類別."), &form);
    form.addCat->setFocus();
    return true;
}

} // namespace

void TSOForm::addSaleLine(SaleItem line)
{
    LineWrites writes(*this);
    dbCursor<Product> products(dbCursorForUpdate);
    Product& product = *products.at(line.product);
    if (!allowNegative && !(product.totalQuantity >= line.quantity)) {
        showMessageBox(QStringLiteral("這貨品沒有足夠庫存, 不能銷售."), this);
        return;
    }
    if (product.minPrice > 0 && product.minPrice > line.price)
        line.price = product.minPrice;
    const std::vector<PriceTier> tiers = tiersOf(product);
    const int row = mergeRow(*this, line);
    const float unitPrice =
        row > 0 ? mergeInto(*this, row, line, product, tiers) : appendLine(*this, line, product, tiers);
    product.totalQuantity -= line.quantity;
    products.update();
    remain->setText(text(quantityText(product.totalQuantity)));
    // After a merge the display shows what this scan added, not the merged line.
    const std::string price = "PRICE: " + roundText(double(line.quantity) * unitPrice);
    showOnPoleDisplay(display_port, QByteArray::fromStdString(price), 1);
}

void TSOForm::barcodeKeyPress()
{
    if (noPaymentCategory(*this))
        return;
    if (barcode->text().trimmed().isEmpty()) {
        const std::string total = "TOTAL: " + totalAmount->text().toStdString();
        showOnPoleDisplay(display_port, QByteArray::fromStdString(total), 1);
        PageControl1->setCurrentIndex(1);
        focusAndSelect(customerId);
        return;
    }
    bool refused = false;
    const dbReference<Product> found = productWhere(this, "barcode=", barcode->text(), &refused);
    if (found.getOid() == 0) {
        if (!refused)
            showMessageBox(QStringLiteral("貨品條碼錯誤."), this);
        barcode->selectAll();
        return;
    }
    zorvoCursor<Product> products(dbCursorViewOnly);
    const Product& product = *products.at(found);
    SaleItem line;
    line.price = float(product.salePrice * (100 - textToInt(discount->text().toStdString())) * 0.01);
    line.averagePrice = float(product.averagePrice);
    line.quantity = float(editNumber(quantity));
    line.product = found;
    if (nearlyEqual(line.quantity, 0)) {
        showMessageBox(QStringLiteral("數量必須是正數."), this);
        quantity->setFocus();
        return;
    }
    addSaleLine(line);
    barcode->clear();
    quantity->setText(QStringLiteral("1"));
}

// The dialog's price is taken as typed: no discount percentage on this path.
void TSOForm::insertItemActionExecute()
{
    if (actionPanel->isHidden() || noPaymentCategory(*this))
        return;
    TSIForm dialog(this);
    if (productPicker == nullptr) {
        productPicker = new TProductListForm(this);
        productPicker->actionPanel->hide();
    }
    dialog.productPicker = productPicker;
    if (dialog.exec() != QDialog::Accepted)
        return;
    bool refused = false;
    const dbReference<Product> found = productWhere(this, "id=", dialog.id->text(), &refused);
    if (found.getOid() != 0) {
        zorvoCursor<Product> products(dbCursorViewOnly);
        SaleItem line;
        line.price = float(editNumber(dialog.price));
        line.quantity = float(editNumber(dialog.quantity));
        line.averagePrice = float(products.at(found)->averagePrice);
        line.product = found;
        addSaleLine(line);
    } else if (!refused) {
        showMessageBox(QStringLiteral("貨號錯誤."), this);
    }
    barcode->clear();
    barcode->setFocus();
}

// A changed line is taken as entered: no stock check, minimum price or tiers.
void TSOForm::updateItemButtonClick()
{
    const int row = itemList->selectedRow();
    if (actionPanel->isHidden() || row < 1)
        return;
    const dbReference<SaleItem> ref = lineAt(*this, row);
    TSIForm dialog(this);
    {
        dbCursor<SaleItem> items(dbCursorViewOnly);
        const SaleItem& line = *items.at(ref);
        zorvoCursor<Product> products(dbCursorViewOnly);
        dialog.showProduct(*products.at(line.product));
        dialog.price->setText(text(roundText(line.price)));
        dialog.quantity->setText(text(quantityText(line.quantity)));
    }
    dialog.selectProductButton->hide();
    dialog.barcode->setEnabled(false);
    dialog.id->setEnabled(false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const float newPrice = float(editNumber(dialog.price));
    const float newQuantity = float(editNumber(dialog.quantity));

    LineWrites writes(*this);
    dbCursor<SaleItem> items(dbCursorForUpdate);
    SaleItem& line = *items.at(ref);
    dbCursor<Product> products(dbCursorForUpdate);
    Product& product = *products.at(line.product);
    addToEdit(orgAmount, -double(line.quantity) * product.salePrice);
    line.price = newPrice;
    // The dialog shows the quantity to hundredths; a quantity it shows unchanged stays as it was, stock and all.
    if (!nearlyEqual(newQuantity, line.quantity)) {
        product.totalQuantity += double(line.quantity) - double(newQuantity);
        products.update();
        addToCount(*this, double(newQuantity) - double(line.quantity));
        line.quantity = newQuantity;
    }
    showLineFigures(*this, row, line, product);
    items.update();
    addToEdit(orgAmount, double(line.quantity) * product.salePrice);
    showAmountDue(*this);
}

void TSOForm::deleteItemButtonClick()
{
    const int row = itemList->selectedRow();
    if (actionPanel->isHidden() || row < 1)
        return;
    LineWrites writes(*this);
    dbCursor<SaleItem> items(dbCursorForUpdate);
    const SaleItem& line = *items.at(lineAt(*this, row));
    dbCursor<Product> products(dbCursorForUpdate);
    Product& product = *products.at(line.product);
    if (!confirmBox(QStringLiteral("刪除貨品 '") + fromBig5(product.name) + QStringLiteral("' 嗎?"), this))
        return;
    // The returned units come back at the cost they left at.
    const double stockAfter = double(line.quantity) + product.totalQuantity;
    if (nearlyEqual(stockAfter, 0))
        product.averagePrice = line.averagePrice;
    else
        product.averagePrice =
            (product.totalQuantity * product.averagePrice + double(line.quantity) * line.averagePrice) / stockAfter;
    product.totalQuantity += line.quantity;
    products.update();
    remain->setText(text(quantityText(product.totalQuantity)));
    addToCount(*this, -double(line.quantity));
    addToEdit(orgAmount, -double(line.quantity) * product.salePrice);
    items.remove();
    itemList->removeRow(row);
    showAmountDue(*this);
}

// Every line is priced afresh from its sale price: tiers, typed prices and amount discounts are replaced.
void TSOForm::discountKeyPress()
{
    const int percentage = textToInt(discount->text().toStdString());
    LineWrites writes(*this);
    dbCursor<SaleItem> items(dbCursorForUpdate);
    zorvoCursor<Product> products(dbCursorViewOnly);
    for (int row = 1; row < itemList->rowCount(); ++row) {
        SaleItem& line = *items.at(lineAt(*this, row));
        const Product& product = *products.at(line.product);
        line.price = float(discountedPrice(product.salePrice, percentage));
        if (product.minPrice > 0 && product.minPrice > line.price)
            line.price = product.minPrice;
        itemList->setCell(kChargedAmountColumn, row, text(roundText(double(line.quantity) * line.price)));
        if (priceDisplay != 0)
            itemList->setCell(kUnitPriceColumn, row, text(roundText(line.price)));
        items.update();
    }
    showAmountDue(*this);
    if (receive->isEnabled())
        focusAndSelect(receive);
}

// An amount off the whole sale, shared by the lines in proportion to their amounts. With an amount due of 0
// there is nothing to share it by, and no line changes.
void TSOForm::discountPriceKeyPress()
{
    const double amount = editNumber(discountPrice);
    const double due = editNumber(totalAmount);
    std::vector<dbReference<SaleItem>> refs;
    std::vector<LineCharge> charges;
    {
        dbCursor<SaleItem> items(dbCursorViewOnly);
        for (int row = 1; row < itemList->rowCount(); ++row) {
            refs.push_back(lineAt(*this, row));
            const SaleItem& line = *items.at(refs.back());
            charges.push_back({line.quantity, line.price});
        }
    }
    const std::optional<std::vector<double>> shares = discountShares(charges, amount, due);
    if (!shares)
        return;
    LineWrites writes(*this);
    dbCursor<SaleItem> items(dbCursorForUpdate);
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (nearlyEqual((*shares)[i], 0))
            continue;
        const int row = int(i) + 1;
        SaleItem& line = *items.at(refs[i]);
        line.price = float(line.price - (*shares)[i] / line.quantity);
        itemList->setCell(kChargedAmountColumn, row, text(roundText(double(line.quantity) * line.price)));
        if (priceDisplay != 0)
            itemList->setCell(kUnitPriceColumn, row, text(roundText(line.price)));
        items.update();
    }
    discountPrice->setText(QStringLiteral("0"));
    showAmountDue(*this);
    focusAndSelect(receive);
}
