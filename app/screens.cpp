#include "app/screens.h"

#include "sales/receipt_defaults.h"

ScreenOpeners shopScreenOpeners()
{
    ScreenOpeners openers;
    openers.insertReceiptSetups = [](QWidget*) { insertFirstRunReceiptSetups(); };
    return openers;
}
