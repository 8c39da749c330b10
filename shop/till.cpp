/*
 * Reads and moves Config's cash through view-only or for-update cursors, and opens the drawer by
 * Setting's cashier_port. tillAmount rebuilds a finite 4-byte amount from its text form, so the
 * 8-byte value it returns is taken from that text.
 */
#include "shop/till.h"

#include "shop/counter_devices.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"

#include <cmath>

real8 tillBalance()
{
    zorvoCursor<Config> config(dbCursorViewOnly);
    return config.select() > 0 ? config->cash : 0;
}

bool TillChange::moved() const
{
    return !nearlyEqual(before, after);
}

TillChange moveTillBalance(real8 delta)
{
    zorvoCursor<Config> config(dbCursorForUpdate);
    if (config.select() == 0)
        return {};
    TillChange change{config->cash, config->cash + delta};
    config->cash = change.after;
    config.update();
    return change;
}

real8 moveTill(real8 amount)
{
    return moveTillBalance(amount).after;
}

real8 tillAmount(real4 amount)
{
    // NaN and infinities are returned as they are, without going through text.
    if (!std::isfinite(amount))
        return amount;
    return textToFloat(generalText(amount));
}

int settingDrawerType()
{
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    return setting.select() > 0 ? setting->cashier_port : kDrawerNone;
}

bool openTillDrawer()
{
    return openCashDrawer(settingDrawerType());
}
