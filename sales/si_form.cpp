/*
 * A dialog that takes one sale line: it finds a product by barcode, by code or through the product
 * picker, shows its name, unit and sale price, and takes a quantity and price. Construction
 * creates the boxes and wires each one's Return key, then lays them out; after a non-spontaneous
 * show the picker opens by itself when its button is visible. Button1Click checks the typed texts
 * and accepts, and the caller then reads linePrice and lineQuantity, which parse the boxes again
 * through boxNumber. Every lookup uses a view-only cursor and fills the boxes through showProduct.
 */
#include "sales/si_form.h"

#include "catalogue/product_list_form.h"
#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "shop/field_number.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/referenced_name.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <stdexcept>

namespace {

QPushButton* newButton(QWidget* form, const char* name, const QString& caption)
{
    auto* button = newNamedButton(form, name, caption);
    // Without auto-default, Return in a line edit reaches that edit's returnPressed handler
    // instead of pressing a button.
    button->setAutoDefault(false);
    return button;
}

float boxNumber(const QLineEdit* box)
{
    // A number that showNumber recorded for the box comes first; only without one is the typed
    // text parsed.
    if (const std::optional<double> shown = shownNumber(box))
        return float(*shown);
    if (const std::optional<float> typed = readFloat(box->text()))
        return *typed;
    // Neither reading worked: the caller gets std::invalid_argument carrying the box's text.
    throw std::invalid_argument("'" + box->text().toStdString() + "' 不是數字.");
}

} // namespace

TSIForm::TSIForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("SIForm"));
    setWindowTitle(QStringLiteral("銷售貨品"));
    buildControls();
    buildLayout();
    centreOnScreen();
}

void TSIForm::buildControls()
{
    barcode = newNamedEdit(this, "barcode");
    makeUpperCase(barcode);
    selectProductButton = newButton(this, "selectProductButton", QStringLiteral("選擇貨品"));
    id = newNamedEdit(this, "id");
    makeUpperCase(id);
    quantity = newNamedEdit(this, "quantity");
    price = newNamedEdit(this, "price");
    BitBtn2 = newButton(this, "BitBtn2", QStringLiteral("確定"));
    BitBtn3 = newButton(this, "BitBtn3", QStringLiteral("取消"));
    name = newNamedEdit(this, "name");
    name->setReadOnly(true);
    unit = newNamedEdit(this, "unit");
    unit->setReadOnly(true);
    // Name and unit are display only; without focus, Tab passes over them in the order set below.
    name->setFocusPolicy(Qt::NoFocus);
    unit->setFocusPolicy(Qt::NoFocus);

    connectHandler(barcode, &QLineEdit::returnPressed, this, &TSIForm::barcodeKeyPress);
    connectHandler(id, &QLineEdit::returnPressed, this, &TSIForm::idKeyPress);
    connectHandler(quantity, &QLineEdit::returnPressed, this, &TSIForm::quantityKeyPress);
    connectHandler(price, &QLineEdit::returnPressed, this, &TSIForm::priceKeyPress);
    connectHandler(selectProductButton, &QPushButton::clicked, this, &TSIForm::selectProductButtonClick);
    connectHandler(BitBtn2, &QPushButton::clicked, this, &TSIForm::Button1Click);
    connectHandler(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(barcode, selectProductButton);
    setTabOrder(selectProductButton, id);
    setTabOrder(id, quantity);
    setTabOrder(quantity, price);
    setTabOrder(price, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
}

void TSIForm::buildLayout()
{
    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(barcode);
    codeRow->addWidget(selectProductButton);
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("貨品條碼:"), codeRow);
    fields->addRow(QStringLiteral("貨品編號:"), id);
    fields->addRow(QStringLiteral("名稱:"), name);
    fields->addRow(QStringLiteral("單位:"), unit);
    fields->addRow(QStringLiteral("數量:"), quantity);
    fields->addRow(QStringLiteral("單價:"), price);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    barcode->setFocus();
}

// The picker is a modal window of its own: it opens once this dialog's loop runs, never inside the show.
void TSIForm::showEvent(QShowEvent* event)
{
    FormDialog::showEvent(event);
    // Spontaneous shows, such as a restore from the window system, do not open the picker again.
    if (!event->spontaneous())
        QTimer::singleShot(0, this, [this] { runGuarded(this, [this] { FormShow(); }); });
}

void TSIForm::FormShow()
{
    // A hidden picker button means the picker should not open, so nothing opens by itself.
    if (!selectProductButton->isHidden())
        selectProductButtonClick();
}

void TSIForm::selectProductButtonClick()
{
    // With no picker attached, or the picker cancelled, the boxes stay as they were.
    if (productPicker == nullptr || productPicker->exec() != QDialog::Accepted)
        return;
    const StringGrid& grid = *productPicker->grid;
    bool isNumber = false;
    // Column 0 of the picked row holds the product's oid as text; a non-number or 0 picks nothing.
    const uint oid = grid.cell(0, grid.selectedRow()).toUInt(&isNumber);
    if (!isNumber || oid == 0)
        return;
    zorvoCursor<Product> products(dbCursorViewOnly);
    if (const Product* product = products.at(dbReference<Product>(oid)))
        showProduct(*product);
}

void TSIForm::barcodeKeyPress()
{
    // Return in an empty barcode box moves on to the code box instead of searching.
    if (barcode->text().isEmpty()) {
        id->setFocus();
        return;
    }
    showProductWhere("barcode=", barcode->text());
}

void TSIForm::idKeyPress()
{
    // Return in an empty code box opens the picker instead.
    if (id->text().isEmpty()) {
        selectProductButtonClick();
        return;
    }
    showProductWhere("id=", id->text());
}

// The typed text is bound as a parameter: a quote in it is a character of the code, nothing more.
void TSIForm::showProductWhere(const char* field, const QString& text)
{
    const Big5Result typed = toBig5(text);
    // Text that has no Big5 form is refused with a message before any query runs.
    if (!typed.ok) {
        showMessageBox(big5RefusalText(typed), this);
        return;
    }
    zorvoCursor<Product> products(dbCursorViewOnly);
    dbQuery query;
    query = field, typed.bytes.c_str();
    // Only the first match is shown; with no match the boxes keep their contents.
    if (products.select(query) > 0)
        showProduct(*products.operator->());
}

void TSIForm::showProduct(const Product& product)
{
    id->setText(fromBig5(product.id));
    barcode->setText(fromBig5(product.barcode));
    name->setText(fromBig5(product.name));
    unit->setText(referencedName(product.unit));
    showNumber(price, product.salePrice, QString::fromStdString(roundText(product.salePrice)));
    // Quantity is reset to 1 and focused only once the dialog is on screen, so a lookup made
    // before it is shown takes no focus.
    if (isVisible()) {
        quantity->setText(QStringLiteral("1"));
        focusAndSelect(quantity);
    }
}

void TSIForm::quantityKeyPress()
{
    // Return moves focus on, from quantity to price and from price to the confirm button.
    focusNextChild();
}

void TSIForm::priceKeyPress()
{
    focusNextChild();
}

void TSIForm::Button1Click()
{
    if (id->text().isEmpty()) {
        showMessageBox(QStringLiteral("貨號錯誤"), this);
        return;
    }
    // The line keeps both in 4-byte fields: a number beyond them is refused like a text that is none.
    if (!readFloat(price->text())) {
        showMessageBox(QStringLiteral("單價錯誤"), this);
        return;
    }
    // The quantity is read as a double and must also fit a float, since lineQuantity returns one.
    const std::optional<double> count = readNumber(quantity->text());
    if (!count || !fitsFloat(*count)) {
        showMessageBox(QStringLiteral("數量錯誤"), this);
        quantity->setFocus();
        return;
    }
    // A quantity at or very near zero is refused; a negative one passes.
    if (nearlyEqual(*count, 0)) {
        showMessageBox(QStringLiteral("數量不能是0."), this);
        quantity->setFocus();
        return;
    }
    accept();
}

float TSIForm::linePrice() const
{
    return boxNumber(price);
}

float TSIForm::lineQuantity() const
{
    return boxNumber(quantity);
}
