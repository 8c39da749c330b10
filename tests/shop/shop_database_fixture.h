#pragma once

// A new shop database "Tessivar" in a temporary working directory, opened through the wrapper as the program
// opens it; closed, and the old working directory back, at the end.

#include "shop/zorvo_database.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

// The engine object behind the wrapper, for tests that read or change the file below the typed interface.
struct zorvoDatabaseInternals
{
    static dbDatabase& engineOf(zorvoDatabase& db) { return db.engine; }
};

class ShopDatabaseTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_oldDir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        ASSERT_TRUE(db.open("Tessivar"));
    }
    void TearDown() override
    {
        if (db.isOpen())
            db.close();
        std::filesystem::current_path(m_oldDir);
    }
    void reopen()
    {
        db.close();
        ASSERT_TRUE(db.open("Tessivar"));
    }

    dbDatabase& engine() { return zorvoDatabaseInternals::engineOf(db); }

    TempDir dir;
    zorvoDatabase db;

private:
    std::filesystem::path m_oldDir;
};
