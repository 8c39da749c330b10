#include "catalogue/customer_form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

TCustomerForm::TCustomerForm(QWidget* owner)
    : FormDialog(owner)
{
    id = new QLineEdit(this);
    id->setObjectName(QStringLiteral("id"));
    category = new QComboBox(this);
    category->setObjectName(QStringLiteral("category"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(id);
    layout->addWidget(category);
}

bool TCustomerForm::formToCustomer(Customer&)
{
    return false;
}
