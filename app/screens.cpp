#include "app/screens.h"

#include "core/backup_service.h"
#include "core/settings_exchange.h"
#include "sales/pos_receipt_form.h"
#include "sales/receipt_defaults.h"
#include "sales/sale_screen.h"

ScreenOpeners shopScreenOpeners()
{
    ScreenOpeners openers;
    openers.insertReceiptSetups = [](QWidget*) { insertFirstRunReceiptSetups(); };
    openers.saleScreen = openSaleScreen;
    openers.dailyBackup = dailyBackup;
    openers.settings = runSettingsExchange;
    openers.posReceiptSetup = [](QWidget* owner) {
        TPOSReceiptForm form(owner);
        form.refreshClick();
        form.exec();
    };
    return openers;
}
