#pragma once
// What the sale screen's handler files (so_form.cpp, so_lines.cpp, so_customer.cpp) share. Defined in
// so_form.cpp.

class QLineEdit;
class TSOForm;

// The sale's lines: the grid's rows below its caption row.
int saleLineCount(const TSOForm& form);

// The number an edit box shows or the user typed. Throws std::invalid_argument for a text that is none: the
// conversion error, which the default handler shows and which stops the running handler there.
double editNumber(const QLineEdit* edit);

// Refills `category` with every payment category's name in table order, so that an item index is a record's
// position in the table; no item is chosen and categoryChange does not run.
void fillPaymentCategories(TSOForm& form);
