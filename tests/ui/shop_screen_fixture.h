#pragma once

// Screen tests on the program's own database object: each test works in a new temporary working directory with
// the global `database` closed, no employee logged in and no main menu, and leaves them so. A transaction with
// changes open when the user-interface thread goes back to waiting for the user (a window's loop, a question,
// scripted ones included) fails the test, unless it is kept on purpose (KeptTransaction).

#include "engine/db_cursor.h"
#include "engine/sync_posix.h"
#include "platform/big5.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/zorvo_database.h"
#include "support/record_builder.h"
#include "support/temp_dir.h"
#include "ui/transaction_free_wait.h"

#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

class ShopScreenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_oldDir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        resetGlobals();
    }
    void TearDown() override
    {
        if (database.isOpen())
            database.close();
        removeOlderBuildsObjects();
        std::filesystem::current_path(m_oldDir);
        resetGlobals();
    }

    // Opens "Tessivar" in the working directory, as the start-up does.
    void openDatabase() { ASSERT_TRUE(database.open("Tessivar")); }

    // A shop some earlier start left: Config of the given version, whose starts take no backup; the default
    // Setting; employee 1 with every right and an empty password. The database is closed again.
    void storeShopWithOneEmployee(int2 configVersion)
    {
        openDatabase();
        Config config;
        config.version = configVersion;
        config.everyday = false;
        config.totalBackup = 7;
        config.totalSaleBackup = 1000;
        insert(config);
        insert(Setting());
        addEmployee({.id = 1, .password = "", .barcode = {}, .permission = 0x7fff});
        database.commit();
        database.close();
    }

    // An employee with the given login data and rights; stored texts in Big5.
    using EmployeeSpec = ::EmployeeSpec;
    static dbReference<Employee> addEmployee(const EmployeeSpec& spec) { return insertEmployee(spec); }

    TempDir dir;

private:
    // A start given up while another program closed, or a program that ended without closing, leaves the older
    // builds' objects under /dev/shm that only a later last close would remove.
    void removeOlderBuildsObjects() const
    {
        const std::string base = std::filesystem::weakly_canonical(dir.file("Tessivar.zor")).string();
        for (const char* suffix : {"in", "dm"})
            dbSharedBlock::unlink(dbKernelObjectName(base, suffix));
    }

    static void resetGlobals()
    {
        database.applicationRoot[0] = '\0';
        database.setDriveProbe(nullptr);
        currentEmployee = dbReference<Employee>();
        decimalLength = -1;
    }

    std::filesystem::path m_oldDir;
    // Fails the test once, naming every window that waited over open writes.
    class ChangesAtWait
    {
    public:
        ~ChangesAtWait()
        {
            if (!m_windows.empty())
                ADD_FAILURE() << "a transaction with changes was open when the user was waited for at:" << m_windows;
        }
        void note(const QWidget* window)
        {
            const std::string name = " " + (window != nullptr ? window->objectName().toStdString() : "no window");
            if (m_windows.find(name) == std::string::npos)
                m_windows += name;
        }

    private:
        std::string m_windows;
    };
    ChangesAtWait m_changesAtWait;
    TransactionAtWaitReportScope m_heldAtWait{[this](const QWidget* window) { m_changesAtWait.note(window); }};
};
