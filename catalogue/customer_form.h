#pragma once

#include "core/records.h"
#include "core/zorvo_buffer.h"
#include "platform/form_dialog.h"

class QComboBox;
class QLineEdit;

// "客戶表格": one customer entered or changed. The form stores no customer: "儲存 F8" closes it with OK and the
// caller checks the code, fills a record through formToCustomer and inserts or updates it.
class TCustomerForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TCustomerForm(QWidget* owner);

    QLineEdit* id = nullptr;       // the customer code
    QComboBox* category = nullptr; // CustomerCategory names in table order

    // Validates the form and fills every field of customer; false after its refusal message, customer untouched.
    // The texts point into the form's arena and live as long as the form.
    bool formToCustomer(Customer& customer);

private:
    zorvoBuffer m_arena;
};
