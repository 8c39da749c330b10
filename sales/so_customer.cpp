#include "sales/so_form.h"

void TSOForm::setSaleCustomer(dbReference<Customer>)
{
}

void TSOForm::customerIdKeyPress()
{
}

void TSOForm::selectCustomerActionExecute()
{
}

void TSOForm::addCustomerButtonClick()
{
}

void TSOForm::employeeIdKeyPress()
{
}

void TSOForm::selectEmployeeButtonClick()
{
}

void TSOForm::categoryChange()
{
}

void TSOForm::addCatClick()
{
}

void TSOForm::editCatClick()
{
}

void TSOForm::deleteCatClick()
{
}
