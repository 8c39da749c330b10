#pragma once

#include "platform/form_dialog.h"

class QLineEdit;
class QPushButton;
class QShowEvent;
class TProductListForm;
struct Product;

// The sale-line dialog "銷售貨品": the cashier picks a product by barcode, by code or from the product picker and
// types its unit price and quantity. It stores nothing: after it closed with OK (1) the caller reads the texts of
// `id`, `price` and `quantity`. Opened to change a line, the caller fills it with showProduct, hides
// selectProductButton and disables `barcode` and `id`. The controls belong to the dialog; the picker does not.
// User-interface thread only; the database must be open.
class TSIForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TSIForm(QWidget* owner);

    QLineEdit* barcode = nullptr; // "貨品條碼:", upper case
    QPushButton* selectProductButton = nullptr;
    QLineEdit* id = nullptr; // "貨品編號:", the product code, upper case
    QLineEdit* quantity = nullptr;
    QLineEdit* price = nullptr;
    QPushButton* BitBtn2 = nullptr; // "確定"
    QPushButton* BitBtn3 = nullptr; // "取消"
    QLineEdit* name = nullptr;      // read-only
    QLineEdit* unit = nullptr;      // read-only

    // The product picker, created and owned by the caller and kept between dialogs (its filters stay); null
    // means there is none, and the dialog then offers only the barcode and the code.
    TProductListForm* productPicker = nullptr;

    // Shows product: code, barcode, name, unit name and the sale price as its rounding text; on screen, the
    // quantity becomes "1", selected and focused.
    void showProduct(const Product& product);

    void FormShow();                 // a new line starts in the picker
    void selectProductButtonClick(); // the picker; its chosen product fills the dialog
    void barcodeKeyPress();          // Enter: the product of that barcode, or on to the code when empty
    void idKeyPress();               // Enter: the product of that code, or the picker when empty
    void quantityKeyPress();         // Enter: on to the next control
    void priceKeyPress();            // Enter: on to the next control
    void Button1Click();             // "確定": checks the code, price and quantity, then closes with OK

    // The unit price and the quantity: while a box still shows the text it was filled with (showProduct, or
    // showNumber by the caller), the number behind that text, so a line priced 0.333 keeps 0.333 when only its
    // quantity changes; otherwise the number typed. Throws std::invalid_argument for a box that holds no number a
    // 4-byte field can take (Button1Click has refused those).
    float linePrice() const;
    float lineQuantity() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void buildLayout();
    // Fills the dialog with the product whose field (`barcode` or `id`) equals text; nothing when none does.
    void showProductWhere(const char* field, const QString& text);
};
