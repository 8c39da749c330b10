#include "app/screens.h"

#include "sales/receipt_defaults.h"
#include "sales/sale_screen.h"

ScreenOpeners shopScreenOpeners()
{
    ScreenOpeners openers;
    openers.insertReceiptSetups = [](QWidget*) { insertFirstRunReceiptSetups(); };
    openers.saleScreen = openSaleScreen;
    return openers;
}
