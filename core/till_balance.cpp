/*
 * Works out till amounts and balance moves on the Config record, and reads the drawer type from
 * Setting. A move returns the balance before and after, and both are 0 when there is no Config
 * record.
 */
#include "core/till_balance.h"

#include "core/number_text.h"
#include "core/records.h"
#include "core/zorvo_cursor.h"

#include <cmath>

real8 tillAmount(real4 amount)
{
    // Infinity and NaN are returned unchanged instead of going through text and back.
    if (!std::isfinite(amount))
        return amount;
    return textToFloat(generalText(amount));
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
    // before is the stored balance, and after is that balance plus delta, which is also what gets
    // stored.
    TillChange change{config->cash, config->cash + delta};
    config->cash = change.after;
    config.update();
    return change;
}

int settingDrawerType()
{
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    // Without a Setting record the drawer type is kDrawerNone.
    return setting.select() > 0 ? setting->cashier_port : kDrawerNone;
}
