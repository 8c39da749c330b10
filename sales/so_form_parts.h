#pragma once
// What the sale screen's handler files (so_form.cpp, so_lines.cpp, so_customer.cpp) share. Defined in
// so_form.cpp unless said.

#include "shop/records.h"
#include "shop/sale_basket.h"

class QLineEdit;
class QString;
class QWidget;
class TSOForm;

// The sale's lines: the grid's rows below its caption row.
int saleLineCount(const TSOForm& form);

// The number an edit box shows or the user typed. Throws std::invalid_argument for a text that is none: the
// conversion error, which the default handler shows and which stops the running handler there.
double editNumber(const QLineEdit* edit);
// The same for a box whose number goes into a 4-byte field (a line's price or quantity, the received amount, the
// amount off the sale): a number such a field cannot hold is refused the same way ("'1e39' 超出範圍.").
float editFloat(const QLineEdit* edit);

// Refills `category` with every payment category's name in table order, so that an item index is a record's
// position in the table; no item is chosen and categoryChange does not run.
void fillPaymentCategories(TSOForm& form);

// A new, empty sale on the same screen. The salesperson, the receipt type, the automatic printing, the quantity
// and the date stay.
void resetForNextSale(TSOForm& form);

// The product whose field (condition text such as "barcode=") equals the typed text, bound as a parameter; null
// when none does. A text Big5 cannot hold is refused with a message over owner (*refused set) and finds nothing.
// Defined in so_lines.cpp.
dbReference<Product> productWhere(QWidget* owner, const char* field, const QString& typed, bool* refused);

// After a line action or a dialog of the sale state, the next scan goes to the barcode; a stored sale has none.
void backToBarcode(TSOForm& form);

// A stored line as the basket holds it, with its product's code, name, unit and current prices (empty and 0 for a
// product removed since). Defined in so_lines.cpp.
BasketLine storedBasketLine(dbReference<SaleItem> ref, const SaleItem& item);
