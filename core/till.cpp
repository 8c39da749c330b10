/*
 * Reads and moves the till balance kept in the Config record's cash, and opens the cash drawer
 * named by the Setting record. With no Config record, the balance reads as 0 and a move returns 0
 * without storing anything.
 */
#include "core/till.h"

#include "core/counter_devices.h"
#include "core/number_text.h"
#include "core/records.h"
#include "core/zorvo_cursor.h"

real8 tillBalance()
{
    zorvoCursor<Config> config(dbCursorViewOnly);
    return config.select() > 0 ? config->cash : 0;
}

real8 moveTill(real8 amount)
{
    zorvoCursor<Config> config(dbCursorForUpdate);
    if (config.select() == 0)
        return 0;
    config->cash += amount;
    config.update();
    return config->cash;
}

real8 tillAmount(real4 amount)
{
    // The float's shortest decimal text is read back as a double, so 25.1f becomes 25.1 rather
    // than 25.1000004.
    return textToFloat(generalText(amount));
}

bool openTillDrawer()
{
    int1 drawerType = kDrawerNone;
    {
        zorvoCursor<Setting> setting(dbCursorViewOnly);
        if (setting.select() > 0)
            drawerType = setting->cashier_port;
    }
    return openCashDrawer(drawerType);
}
