#include "sales/so_form.h"

void TSOForm::addSaleLine(SaleItem)
{
}

void TSOForm::barcodeKeyPress()
{
}

void TSOForm::insertItemActionExecute()
{
}

void TSOForm::updateItemButtonClick()
{
}

void TSOForm::deleteItemButtonClick()
{
}

void TSOForm::discountKeyPress()
{
}

void TSOForm::discountPriceKeyPress()
{
}
