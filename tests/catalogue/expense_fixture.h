#pragma once

// The expense screens' tests: the catalogue's shop plus Config with 100 in the till, Setting with the drawer on
// COM1 (the fake serial port records each opening), the expense categories "文具" and "租金", two decimals, and
// the clock at 2026-03-10 15:42:17.

#include "catalogue_fixture.h"
#include "platform/clock.h"
#include "shop/number_text.h"
#include "support/device_fakes.h"

#include <QDateTime>

class ExpenseTest : public CatalogueTest
{
protected:
    static constexpr int1 kDrawerPort = 1; // COM1: the drawer gets the byte 07

    void SetUp() override
    {
        CatalogueTest::SetUp();
        Config config;
        config.regName = "Zorvo";
        config.cash = 100;
        insert(config);
        Setting setting;
        setting.cashier_port = kDrawerPort;
        insert(setting);
        decimalLength = 2;
        stationery = insertExpenseCategory(QStringLiteral("文具"));
        rent = insertExpenseCategory(QStringLiteral("租金"));
        database.commit();
    }

    static QDateTime now() { return QDateTime(QDate(2026, 3, 10), QTime(15, 42, 17)); }
    static dbDateTime stamp(const QDateTime& when) { return dbDateTime(time_t(when.toSecsSinceEpoch())); }

    // The till balance as the till shows it ("$ 74.9").
    static QString till()
    {
        zorvoCursor<Config> config;
        return config.select() > 0 ? QString::fromStdString(moneyText(config->cash)) : QString();
    }
    int drawerOpenings() const
    {
        int openings = 0;
        for (const FakeSerialPorts::Call& call : devices.serial.calls)
            openings += call.port == kDrawerPort && call.bytes == QByteArray("\x07");
        return openings;
    }
    static int expenseCount()
    {
        dbCursor<Expense> expenses;
        return int(expenses.select());
    }

    FixedClock clock{now()};
    ClockScope clockScope{clock};
    FakeCounterDevices devices;
    dbReference<ExpenseCategory> stationery;
    dbReference<ExpenseCategory> rent;
};
