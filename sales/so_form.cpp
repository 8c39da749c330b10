#include "sales/so_form.h"

TSOForm::TSOForm(QWidget* owner)
    : FormDialog(owner)
{
}

TSOForm::~TSOForm() = default;

void TSOForm::showEvent(QShowEvent* event)
{
    FormDialog::showEvent(event);
}

void TSOForm::closeEvent(QCloseEvent* event)
{
    FormDialog::closeEvent(event);
}

void TSOForm::done(int result)
{
    FormDialog::done(result);
}

bool TSOForm::saleState() const
{
    return true;
}

void TSOForm::loadSaleOrder(const SaleOrder&)
{
}

bool TSOForm::buildSaleOrder(SaleOrder&)
{
    return false;
}

void TSOForm::printSaleReceipt()
{
}

void TSOForm::saveActionExecute()
{
}

void TSOForm::cancelActionExecute()
{
}

void TSOForm::receiveKeyPress()
{
}

void TSOForm::quantityKeyPress()
{
}

void TSOForm::categoryKeyPress()
{
}

void TSOForm::historyActionExecute()
{
}

void TSOForm::reportActionExecute()
{
}

void TSOForm::drawerActionExecute()
{
}

void TSOForm::printActionExecute()
{
}

void TSOForm::helpActionExecute()
{
}

void TSOForm::Label16Click()
{
}

void TSOForm::Label7Click()
{
}

void TSOForm::Label5Click()
{
}

bool TSOForm::FormClose()
{
    return false;
}
