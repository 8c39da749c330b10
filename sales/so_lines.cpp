// The sale screen's lines: adding by barcode, by the sale-line dialog or from a package, pricing (discount
// percentage, minimum price, quantity tiers), merging, stock, changing and removing lines, and the two order
// discounts. Every line is a SaleItem written at once in the screen's open transaction, with its product's stock.
#include "catalogue/product_list_form.h"
#include "platform/big5.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "sales/si_form.h"
#include "sales/so_form.h"
#include "sales/so_form_parts.h"
#include "shop/counter_devices.h"
#include "shop/discount_price.h"
#include "shop/number_text.h"
#include "shop/referenced_name.h"
#include "shop/sale_pricing.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string unitName(dbReference<Unit> ref)
{
    if (ref.getOid() == 0)
        return {};
    zorvoCursor<Unit> units(dbCursorViewOnly);
    const Unit* unit = units.at(ref);
    return unit ? std::string(unit->name) : std::string();
}

// What the basket's rules read of a stored product.
BasketProduct basketProduct(const Product& product, dbReference<Product> ref)
{
    BasketProduct shown;
    shown.ref = ref.getOid();
    shown.code = product.id;
    shown.name = product.name;
    shown.unit = unitName(product.unit);
    shown.salePrice = product.salePrice;
    shown.minPrice = product.minPrice;
    shown.stock = product.totalQuantity;
    shown.averageCost = product.averagePrice;
    zorvoCursor<Discount> discounts(dbCursorViewOnly);
    for (std::size_t i = 0; i < product.discounts.length(); ++i)
        if (const Discount* tier = discounts.at(product.discounts[i]))
            shown.tiers.push_back({tier->quantity, tier->price});
    return shown;
}

// The record ref names. A reference that names no live record throws as the engine's own check does, so the
// handler's writes roll back rather than go on with an empty buffer.
template <class T> T& liveRecord(zorvoCursor<T>& cursor, dbReference<T> ref)
{
    T* record = cursor.at(ref);
    if (record == nullptr)
        throw dbException(0);
    return *record;
}

// The basket's line into its SaleItem: updated when stored, else inserted and remembered.
void storeLine(SaleBasket& basket, std::size_t index)
{
    const BasketLine& line = basket.lines()[index];
    if (line.item != 0) {
        zorvoCursor<SaleItem> items(dbCursorForUpdate);
        SaleItem& item = liveRecord(items, dbReference<SaleItem>(line.item));
        item.quantity = line.quantity;
        item.price = line.price;
        items.update();
        return;
    }
    SaleItem item;
    item.product = dbReference<Product>(line.product);
    item.quantity = line.quantity;
    item.price = line.price;
    item.averagePrice = line.averageCost;
    basket.setItem(index, insertRecord(item).getOid());
}

} // namespace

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

BasketLine storedBasketLine(dbReference<SaleItem> ref, const SaleItem& item)
{
    BasketLine line;
    line.item = ref.getOid();
    line.product = item.product.getOid();
    line.quantity = item.quantity;
    line.price = item.price;
    line.averageCost = item.averagePrice;
    zorvoCursor<Product> products(dbCursorViewOnly);
    if (const Product* goods = line.product != 0 ? products.at(item.product) : nullptr) {
        line.code = goods->id;
        line.name = goods->name;
        line.unit = unitName(goods->unit);
        line.salePrice = goods->salePrice;
        line.minPrice = goods->minPrice;
    }
    return line;
}

namespace {

void storeLines(SaleBasket& basket)
{
    for (std::size_t i = 0; i < basket.size(); ++i)
        storeLine(basket, i);
}

// The product's stock and cost as the basket left them.
void storeProduct(zorvoCursor<Product>& products, const BasketProduct& changed)
{
    products->totalQuantity = changed.stock;
    products->averagePrice = changed.averageCost;
    products.update();
}

// The writes of one handler. When an engine error stops them half way, the whole open transaction is rolled
// back: the unsaved sale is gone, so the screen drops its lines (basket) too rather than show lines that no longer
// exist. A stored sale shown for the sale list keeps its rows; its committed lines are untouched.
class LineWrites
{
public:
    LineWrites(TSOForm& form, SaleBasket& basket)
        : m_scope(database, ScopeEnd::rollbackOnException, [&form, &basket] {
              if (!widgets(form).actionPanel->isHidden()) {
                  basket.clear();
                  form.showBasket();
                  widgets(form).remain->clear();
              }
          })
    {}

private:
    zorvoTransactionScope m_scope;
};

bool noPaymentCategory(TSOForm& form)
{
    if (widgets(form).category->count() > 0)
        return false;
    showMessageBox(QStringLiteral("請先加入一個銷售類別."), &form);
    widgets(form).addCat->setFocus();
    return true;
}

// The line of the selected row, of lineCount; nullopt while a stored sale is shown or no line is selected.
std::optional<std::size_t> selectedLine(const TSOForm& form, std::size_t lineCount)
{
    const int row = widgets(form).itemList->selectedRow();
    if (widgets(form).actionPanel->isHidden() || row < 1 || std::size_t(row) > lineCount)
        return std::nullopt;
    return std::size_t(row - 1);
}

} // namespace

// Columns of the line grid.
namespace {
constexpr int kColumns = 8;
}

namespace {

// Line index of basket into its grid row (index + 1); the unit price column shows the discounted price when
// priceDisplay is set, else the sale price.
void showLine(TSOForm& form, const SaleBasket& basket, std::size_t index, int1 priceDisplay)
{
    const BasketLine& line = basket.lines()[index];
    const int row = int(index) + 1;
    const QString cells[kColumns] = {
        QString::number(line.item),
        fromBig5(line.code),
        fromBig5(line.name),
        fromBig5(line.unit),
        text(quantityText(line.quantity)),
        text(roundText(priceDisplay != 0 ? line.price : line.salePrice)),
        text(roundText(line.listAmount())),
        text(roundText(line.chargedAmount())),
    };
    for (int col = 0; col < kColumns; ++col)
        widgets(form).itemList->setCell(col, row, cells[col]);
}

// A total that stays as it was is left alone: setting a line edit's text lays it out again, and most scans change
// only three of the five.
void showTotal(QLineEdit* edit, const std::string& shown)
{
    const QString value = text(shown);
    if (edit->text() != value)
        edit->setText(value);
}

void showTotals(TSOForm& form, const SaleBasket& basket)
{
    showTotal(widgets(form).orgAmount, roundText(basket.listTotal()));
    showTotal(widgets(form).totalAmount, roundText(basket.amountDue()));
    showTotal(widgets(form).totalCount, quantityText(basket.count()));
    showTotal(widgets(form).receive, roundText(basket.received()));
    showTotal(widgets(form).change, roundText(basket.change()));
}

} // namespace

void TSOForm::showBasket()
{
    itemList->setRowCount(int(basket.size()) + 1);
    for (std::size_t i = 0; i < basket.size(); ++i)
        showLine(*this, basket, i, priceDisplay);
    showTotals(*this, basket);
}

void TSOForm::addSaleLine(SaleItem line)
{
    LineWrites writes(*this, basket);
    zorvoCursor<Product> products(dbCursorForUpdate);
    const Product& product = liveRecord(products, line.product);
    BasketProduct goods = basketProduct(product, line.product);
    basket.allowNegative = allowNegative;
    const std::optional<TakenLine> taken = basket.add(goods, line.quantity, line.price, line.averagePrice);
    if (!taken) {
        showMessageBox(QStringLiteral("這貨品沒有足夠庫存, 不能銷售."), this);
        return;
    }
    storeLine(basket, taken->index);
    storeProduct(products, goods);
    // Only the line taken changed: its row, appended or merged into, and the totals.
    itemList->setRowCount(int(basket.size()) + 1);
    showLine(*this, basket, taken->index, priceDisplay);
    showTotals(*this, basket);
    itemList->scrollToRow(int(taken->index) + 1);
    remain->setText(text(quantityText(goods.stock)));
    // After a merge the display shows what this scan added, not the merged line.
    const std::string price = "PRICE: " + roundText(double(taken->quantity) * taken->unitPrice);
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
    const std::optional<int> percentage = readDiscount();
    if (!percentage)
        return;
    zorvoCursor<Product> products(dbCursorViewOnly);
    const Product& product = *products.at(found);
    SaleItem line;
    line.price = scanPrice(product.salePrice, *percentage);
    line.averagePrice = float(product.averagePrice);
    line.quantity = editFloat(quantity);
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
    if (dialog.exec() != QDialog::Accepted) {
        backToBarcode(*this);
        return;
    }
    bool refused = false;
    const dbReference<Product> found = productWhere(this, "id=", dialog.id->text(), &refused);
    if (found.getOid() != 0) {
        zorvoCursor<Product> products(dbCursorViewOnly);
        SaleItem line;
        line.price = dialog.linePrice();
        line.quantity = dialog.lineQuantity();
        line.averagePrice = float(products.at(found)->averagePrice);
        line.product = found;
        addSaleLine(line);
    } else if (!refused) {
        showMessageBox(QStringLiteral("貨號錯誤."), this);
    }
    barcode->clear();
    barcode->setFocus();
}

// A changed line is taken as entered: no stock check, minimum price or tiers. The next scan goes to the barcode
// however the dialog closed.
void TSOForm::updateItemButtonClick()
{
    const std::optional<std::size_t> index = selectedLine(*this, basket.size());
    if (!index)
        return;
    const BasketLine& shown = basket.lines()[*index];
    TSIForm dialog(this);
    {
        zorvoCursor<Product> products(dbCursorViewOnly);
        dialog.showProduct(*products.at(dbReference<Product>(shown.product)));
        showNumber(dialog.price, shown.price, text(roundText(shown.price)));
        showNumber(dialog.quantity, shown.quantity, text(quantityText(shown.quantity)));
    }
    dialog.selectProductButton->hide();
    dialog.barcode->setEnabled(false);
    dialog.id->setEnabled(false);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    backToBarcode(*this);
    if (!accepted)
        return;
    const float newPrice = dialog.linePrice();
    const float newQuantity = dialog.lineQuantity();

    LineWrites writes(*this, basket);
    zorvoCursor<Product> products(dbCursorForUpdate);
    BasketProduct goods =
        basketProduct(liveRecord(products, dbReference<Product>(shown.product)), products.currentId());
    const real8 stockBefore = goods.stock;
    basket.change(*index, goods, newPrice, newQuantity);
    storeLine(basket, *index);
    if (goods.stock != stockBefore)
        storeProduct(products, goods);
    showBasket();
}

void TSOForm::deleteItemButtonClick()
{
    const std::optional<std::size_t> index = selectedLine(*this, basket.size());
    if (!index)
        return;
    LineWrites writes(*this, basket);
    const BasketLine& line = basket.lines()[*index];
    zorvoCursor<SaleItem> items(dbCursorForUpdate);
    liveRecord(items, dbReference<SaleItem>(line.item));
    zorvoCursor<Product> products(dbCursorForUpdate);
    BasketProduct goods = basketProduct(liveRecord(products, dbReference<Product>(line.product)), products.currentId());
    const bool yes = confirmBox(QStringLiteral("刪除貨品 '") + fromBig5(goods.name) + QStringLiteral("' 嗎?"), this);
    backToBarcode(*this);
    if (!yes)
        return;
    basket.remove(*index, goods);
    storeProduct(products, goods);
    remain->setText(text(quantityText(goods.stock)));
    items.remove();
    showBasket();
}

// Every line is priced afresh from its sale price: tiers, typed prices and amount discounts are replaced.
void TSOForm::discountKeyPress()
{
    const std::optional<int> percentage = readDiscount();
    if (!percentage)
        return;
    if (saleState()) {
        LineWrites writes(*this, basket);
        basket.applyPercentage(*percentage);
        storeLines(basket);
    } else {
        // A stored sale's change holds no write while it waits: the prices are shown here and stored with its
        // save. It keeps what was received, and is never short of its amount due.
        basket.applyPercentage(*percentage);
        basket.setReceived(std::max(m_storedReceive, basket.amountDue()));
    }
    showBasket();
    if (receive->isEnabled())
        focusAndSelect(receive);
}

// An amount off the whole sale, shared by the lines in proportion to their amounts. With an amount due of 0
// there is nothing to share it by, and no line changes.
void TSOForm::discountPriceKeyPress()
{
    const double amount = editFloat(discountPrice);
    if (!basket.applyAmount(amount))
        return;
    LineWrites writes(*this, basket);
    storeLines(basket);
    discountPrice->setText(QStringLiteral("0"));
    showBasket();
    focusAndSelect(receive);
}

std::optional<int> TSOForm::readDiscount()
{
    if (const std::optional<int> percentage = discountPercentage(discount->text().toStdString()))
        return percentage;
    showMessageBox(QStringLiteral("折扣錯誤."), this);
    PageControl1->setCurrentWidget(discount->parentWidget());
    focusAndSelect(discount);
    return std::nullopt;
}
