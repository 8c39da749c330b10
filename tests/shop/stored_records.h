#pragma once

// The one Config and Setting records as stored now, read in a transaction of their own (committed). Their texts
// are left out: they would point into the mapping.

#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"

#include <gtest/gtest.h>
#include <string>

inline Config storedConfig()
{
    zorvoCursor<Config> config;
    EXPECT_GT(config.select(), 0u);
    Config copy = *config.first();
    copy.regName = "";
    database.commit();
    return copy;
}

inline Setting storedSetting()
{
    zorvoCursor<Setting> setting;
    EXPECT_GT(setting.select(), 0u);
    Setting copy = *setting.first();
    copy.path = "";
    database.commit();
    return copy;
}

// Setting's backup folder as stored (Big5).
inline std::string storedBackupFolder()
{
    zorvoCursor<Setting> setting;
    EXPECT_GT(setting.select(), 0u);
    const std::string path = setting->path;
    database.commit();
    return path;
}

// A Config with the backup series' fields given, the rest as a new record has them.
inline Config configWith(bool everyday, bool everytime, int2 lastBackup, int2 totalBackup, int2 lastSale,
                         int2 totalSale, dbDateTime lastDate = dbDateTime())
{
    Config config;
    config.everyday = everyday;
    config.everytime = everytime;
    config.lastBackup = lastBackup;
    config.totalBackup = totalBackup;
    config.lastSaleBackup = lastSale;
    config.totalSaleBackup = totalSale;
    config.lastBackupDate = lastDate;
    return config;
}
