#include "engine/db_cursor.h"
#include "engine/db_exception.h"
#include "engine/db_query.h"
#include "engine/db_quote.h"
#include "engine/db_table_record.h"
#include "platform/dialogs.h"
#include "shop/engine_error_text.h"
#include "shop/records.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_buffer.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop_database_fixture.h"
#include "support/faulty_file_ops.h"
#include "support/scoped_env.h"
#include "support/scripted_dialogs.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One stored table definition: its id, and per field its name, type, offset, size and index ids.
struct StoredTable
{
    oid_t id;
    std::vector<std::string> fields;
    std::set<std::string> hashed;
    std::set<std::string> trees;
    bool operator==(const StoredTable&) const = default;
};

std::map<std::string, StoredTable> storedTables(zorvoDatabase& shop)
{
    dbDatabase& db = zorvoDatabaseInternals::engineOf(shop);
    std::map<std::string, StoredTable> tables;
    EXPECT_TRUE(db.beginTransaction(dbDatabase::dbSharedLock));
    const auto* meta = reinterpret_cast<const dbTableRecord*>(db.getRow(kMetatableId));
    for (oid_t id = meta->firstRow; id != 0; id = db.getRow(id)->next) {
        const char* base = reinterpret_cast<const char*>(db.getRow(id));
        const auto* rec = reinterpret_cast<const dbTableRecord*>(base);
        StoredTable table{id, {}, {}, {}};
        for (uint32_t i = 0; i < rec->fields.size; ++i) {
            const char* entry = base + rec->fields.offset + i * sizeof(dbFieldRecord);
            const auto* f = reinterpret_cast<const dbFieldRecord*>(entry);
            const std::string name = entry + f->name.offset;
            table.fields.push_back(name + ":" + std::to_string(f->type) + "@" + std::to_string(f->offset) + "/" +
                                   std::to_string(f->size) + " h" + std::to_string(f->hashTable) + " t" +
                                   std::to_string(f->tTree));
            if (f->hashTable != 0)
                table.hashed.insert(name);
            if (f->tTree != 0)
                table.trees.insert(name);
        }
        tables[base + rec->name.offset] = table;
    }
    db.commit();
    return tables;
}

TEST_F(ShopDatabaseTest, ANewDatabaseHasTheTwentyTablesWithTheirIndexes)
{
    EXPECT_TRUE(fs::exists(fs::path(dir.path()) / "Tessivar.zor"));
    const auto tables = storedTables(db);
    std::set<std::string> names;
    for (const auto& [name, table] : tables)
        names.insert(name);
    const std::set<std::string> kNames = {
        "Config", "ColWidth", "SaleOrderCategory", "SaleOrder",        "PackageItem",     "Package",  "ProductCategory",
        "Unit",   "Discount", "Product",           "CustomerCategory", "Customer",        "SaleItem", "Setting",
        "Cash",   "Employee", "ReceiptSetup",      "POSReceiptSetup",  "ExpenseCategory", "Expense"};
    EXPECT_EQ(names, kNames);

    struct Indexes
    {
        const char* table;
        std::set<std::string> hashed;
        std::set<std::string> trees;
    };
    const Indexes kIndexes[] = {
        {"SaleOrder", {"id"}, {"transDate.stamp"}},
        {"Product", {"id", "barcode"}, {}},
        {"Customer", {"id"}, {}},
        {"Employee", {"id"}, {}},
        {"Expense", {}, {"transDate.stamp"}},
    };
    for (const auto& [name, table] : tables) {
        SCOPED_TRACE(name);
        Indexes expected{name.c_str(), {}, {}};
        for (const Indexes& row : kIndexes)
            if (name == row.table)
                expected = row;
        EXPECT_EQ(table.hashed, expected.hashed);
        EXPECT_EQ(table.trees, expected.trees);
    }
}

TEST_F(ShopDatabaseTest, ReopeningConvertsNothing)
{
    Config config;
    config.version = kConfigVersionNew;
    config.regName = "\xA5\xDC\xBD\x64\xA6\xB3\xAD\xAD\xA4\xBD\xA5\x71"; // 示範有限公司
    config.cash = 12.5;
    const dbReference<Config> ref = insert(config);
    db.commit();
    const auto before = storedTables(db);

    reopen();
    EXPECT_EQ(storedTables(db), before); // same ids, fields and index objects: no table was rebuilt
    reopen();
    EXPECT_EQ(storedTables(db), before);
    zorvoCursor<Config> cursor;
    ASSERT_EQ(cursor.select(), 1u);
    EXPECT_EQ(cursor.currentId(), ref);
    EXPECT_STREQ(cursor->regName, config.regName);
    EXPECT_EQ(cursor->cash, 12.5);
    db.commit();
}

TEST_F(ShopDatabaseTest, TheRootIsTheWorkingDirectoryAndAReopenKeepsIt)
{
    const std::string root = fs::canonical(dir.path()).string();
    EXPECT_STREQ(db.applicationRoot, root.c_str());
    EXPECT_EQ(db.rootPath("\\help\\index.htm"), root + "/help/index.htm");

    // Moved elsewhere, the program still finds its data file and fixed paths where it started.
    db.close();
    fs::create_directory(fs::path(dir.path()) / "elsewhere");
    fs::current_path(fs::path(dir.path()) / "elsewhere");
    ASSERT_TRUE(db.open("Tessivar"));
    EXPECT_STREQ(db.applicationRoot, root.c_str());
    EXPECT_FALSE(fs::exists("Tessivar.zor"));
}

// The shop's database leaves what it throws to the window that shows it (no raw text on standard error); what the
// engine only reports, the refusal of an open, stays a line of its own.
TEST(ZorvoDatabaseErrorTest, TheEngineWritesNothingOfAnErrorItThrows)
{
    zorvoDatabase shop;
    dbDatabase& engine = zorvoDatabaseInternals::engineOf(shop);
    for (const int code : {2, 3, 5, 6, 7, 8, 9, 12}) {
        SCOPED_TRACE(code);
        testing::internal::CaptureStderr();
        bool thrown = false;
        try {
            engine.handleError(code, code == 5 ? "Failed to extend file" : nullptr, 4);
        } catch (const dbException& error) {
            thrown = error.getErrCode() == code && error.getArg() == 4;
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    const struct
    {
        int code;
        const char* msg;
        const char* printed;
    } reported[] = {{1, "Unknown field", "Unknown field in position 7\n"},
                    {4, "Failed to create database file", "Failed to create database file\n"},
                    {10, nullptr, ""},
                    {11, "Inverse reference to wrong table", "Inverse reference to wrong table\n"}};
    for (const auto& r : reported) {
        SCOPED_TRACE(r.code);
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(engine.handleError(r.code, r.msg, 7));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.printed);
    }
}

TEST(ZorvoDatabaseRootTest, BackslashPathsLieUnderTheRoot)
{
    struct Case
    {
        const char* root;
        const char* path;
        const char* expected;
    };
    const Case kCases[] = {
        {"/home/shop", "\\help\\index.htm", "/home/shop/help/index.htm"},
        {"/home/shop", "\\drawer\\Open.exe", "/home/shop/drawer/Open.exe"},
        {"/", "\\invoice.fr3", "/invoice.fr3"}, // at the root of the disk: no doubled separator
        {"/", "", "/"},
        // Big5 names: the backslash second byte of 許 and 功 stays a byte of its character
        {"/home/shop", "\\daily\\\xB3\x5C\xA5\x5C.zbf", "/home/shop/daily/\xB3\x5C\xA5\x5C.zbf"},
    };
    zorvoDatabase db;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        std::strcpy(db.applicationRoot, c.root);
        EXPECT_EQ(db.rootPath(c.path), c.expected);
    }
}

// The kind the fake probe reports, and the directory it was asked about.
DriveKind g_fakeKind = DriveKind::fixed;
std::string g_probedDirectory;

DriveKind fakeProbe(const std::string& directory)
{
    g_probedDirectory = directory;
    return g_fakeKind;
}

TEST(ZorvoDatabaseDriveTest, OnlyFixedRemovableAndRamDisksOpen)
{
    struct Case
    {
        DriveKind kind;
        bool opens;
    };
    const Case kCases[] = {
        {DriveKind::network, false}, {DriveKind::cdrom, false}, {DriveKind::missing, false},
        {DriveKind::unknown, false}, {DriveKind::fixed, true},  {DriveKind::removable, true},
        {DriveKind::ram, true},
    };
    const fs::path oldDir = fs::current_path();
    for (const Case& c : kCases) {
        SCOPED_TRACE(int(c.kind));
        TempDir dir;
        fs::current_path(dir.path());
        zorvoDatabase db;
        db.setDriveProbe(&fakeProbe);
        g_fakeKind = c.kind;
        EXPECT_EQ(db.open("Tessivar"), c.opens);
        EXPECT_EQ(g_probedDirectory, fs::canonical(dir.path()).string());
        EXPECT_EQ(db.isOpen(), c.opens);
        if (c.opens) {
            db.close();
            EXPECT_TRUE(fs::exists("Tessivar.zor"));
        } else {
            EXPECT_TRUE(fs::is_empty(dir.path())); // no file touched
            EXPECT_STREQ(db.applicationRoot, "");
            g_fakeKind = DriveKind::fixed; // the next open checks again
            EXPECT_TRUE(db.open("Tessivar"));
            db.close();
        }
        fs::current_path(oldDir);
    }
}

// Nothing hands the wrapper out as the engine's database, whose open has no drive check.
static_assert(!std::is_convertible_v<zorvoDatabase&, dbDatabase&>);

TEST(ZorvoDatabaseDriveTest, TheRealProbeAcceptsTheTestDirectory)
{
    TempDir dir;
    EXPECT_TRUE(isDatabaseDrive(driveKindOf(dir.path())));
}

TEST_F(ShopDatabaseTest, OpenTakesTheUsersLocaleButKeepsNumbersWithAPoint)
{
    db.close();
    ScopedEnv all("LC_ALL", "de_DE.utf8"); // a "," decimal separator, where installed
    ASSERT_TRUE(db.open("Tessivar"));
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1234.5);
    EXPECT_STREQ(text, "1234.5");
    if (std::setlocale(LC_TIME, nullptr) != std::string("C")) { // the locale exists on this machine
        EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "de_DE.utf8");
    }
    std::setlocale(LC_ALL, "C");
}

TEST_F(ShopDatabaseTest, ValidRecordIdsAreLiveRecordsInTheApplicationsRange)
{
    const oid_t live = insert(Unit{"\xAD\xD3"}).getOid(); // 個
    const oid_t removed = insert(Unit{"box"}).getOid();
    db.commit();
    engine().removeRecord(&Unit::descriptor, removed);
    db.commit();
    ASSERT_TRUE(engine().beginTransaction(dbDatabase::dbSharedLock));
    const oid_t beyond = engine().getWorkingIndexUsed() + 10;
    db.commit();

    struct Case
    {
        uint32_t id;
        bool valid;
    };
    const Case kCases[] = {
        {0, false},
        {1, false},
        {1000, false},
        {1001, false}, // 1001: a bitmap slot, unused
        {kFirstUserId - 1, false},
        {live, true},
        {removed, false},
        {beyond, false},
        {99999999, false},
        {100000000, false},
        {0xFFFFFFFFu, false},
        {Unit::descriptor.tableId, true}, // a table's stored definition is a live record too
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(db.isValidRecordId(c.id), c.valid);
    }
    db.commit();
    db.close();
    EXPECT_FALSE(db.isValidRecordId(live));
}

// Products whose names a pasted condition or an unescaped pattern would confuse.
struct NamedProduct
{
    const char* code;
    const char* name;
};
const NamedProduct kNamedProducts[] = {
    {"P1", "it's"},
    {"P2", "A1' or '1'='1"},
    {"P3", "50%_off"},
    {"P4", "50a-off"},
    {"P5", "\xB3\x5C\xA5\x5C\xBB\x5C"}, // 許功蓋: every second byte a backslash
    {"P6", "\xB3\x5C'"},                // 許 and a quote
    {"P7", "\xA4\x5F"},                 // a character whose second byte is "_"
    {"P8", "\xA4\x61"},                 // ... and one that "_" as a wildcard would match
    {"P9", "\\"},
};

class ShopConditionTest : public ShopDatabaseTest
{
protected:
    void SetUp() override
    {
        ShopDatabaseTest::SetUp();
        for (const NamedProduct& p : kNamedProducts) {
            Product product;
            product.id = p.code;
            product.name = p.name;
            product.barcode = p.name;
            insert(product);
        }
        db.commit();
    }

    std::set<std::string> codes(zorvoCursor<Product>& cursor)
    {
        std::set<std::string> found;
        for (Product* p = cursor.first(); p != nullptr; p = cursor.next())
            found.insert(p->id);
        db.commit();
        return found;
    }
};

TEST_F(ShopConditionTest, QuotedOrBoundTextsFindExactlyTheirRecord)
{
    for (const NamedProduct& p : kNamedProducts) {
        SCOPED_TRACE(p.code);
        zorvoCursor<Product> cursor;
        cursor.select(("name = " + dbQuoteText(p.name)).c_str());
        EXPECT_EQ(codes(cursor), std::set<std::string>{p.code});

        cursor.select(("barcode = " + dbQuoteText(p.name)).c_str()); // through the hash index
        EXPECT_EQ(codes(cursor), std::set<std::string>{p.code});

        dbQuery query;
        query = "name =", p.name; // bound as a parameter
        cursor.select(query);
        EXPECT_EQ(codes(cursor), std::set<std::string>{p.code});
    }
}

TEST_F(ShopConditionTest, LiteralSearchesTreatWildcardsAsThemselves)
{
    struct Case
    {
        const char* words;
        std::set<std::string> codes;
    };
    const Case kCases[] = {
        {"%", {"P3"}},
        {"%_", {"P3"}},
        {"50%_", {"P3"}},
        {"'", {"P1", "P2", "P6"}},
        {"\xB3\x5C", {"P5", "P6"}},
        {"\xA4\x5F", {"P7"}},
        {"\xB3\x5C'", {"P6"}}, // a backslash byte before a quote ends nothing
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.words);
        zorvoCursor<Product> cursor;
        cursor.select(("name like " + dbQuoteLikeText(c.words, true, true)).c_str());
        EXPECT_EQ(codes(cursor), c.codes);
    }
}

// An action of three writes: the till moves, a unit and a product are added.
void threeWrites(real8 cash)
{
    zorvoCursor<Config> config(dbCursorForUpdate);
    config.select();
    config->cash = cash;
    config.update();
    const dbReference<Unit> unit = insert(Unit{"\xAD\xD3"});
    Product product;
    product.id = "A001";
    product.unit = unit;
    // Longer than the file's free space, so that the file grows in the middle of the action.
    const std::string description(3 << 20, 'x');
    zorvoBuffer arena; // the texts live until the insert has copied them
    product.description = arena.put(description.c_str());
    insert(product);
}

struct Seen
{
    real8 cash;
    uint32_t units;
    uint32_t products;
    bool operator==(const Seen&) const = default;
};

Seen seen()
{
    zorvoCursor<Config> config;
    zorvoCursor<Unit> units;
    zorvoCursor<Product> products;
    Seen s{config.select() == 1 ? config->cash : -1, units.select(), products.select()};
    Config::descriptor.getDatabase()->commit();
    return s;
}

TEST_F(ShopDatabaseTest, AnErrorHalfWayThroughAnActionLeavesNothingOfIt)
{
    insert(Config{});
    db.commit();
    const Seen before{0, 0, 0};
    ASSERT_EQ(seen(), before);

    // Three writes done, then the engine refuses a fourth (an update through a cursor with no record).
    EXPECT_THROW(zorvoCommitAction(db,
                                   [&] {
                                       threeWrites(50);
                                       zorvoCursor<Unit> none(dbCursorForUpdate);
                                       none.select("name = 'nothing'");
                                       none.update();
                                   }),
                 dbException);
    EXPECT_EQ(seen(), before);

    // The next action commits alone: nothing of the stopped one comes with it.
    zorvoCommitAction(db, [&] { insert(Unit{"box"}); });
    EXPECT_EQ(seen(), (Seen{0, 1, 0}));
    reopen();
    EXPECT_EQ(seen(), (Seen{0, 1, 0}));
}

TEST(ZorvoWriteGuardTest, AFullDiskHalfWayThroughAnActionLeavesNothingOfIt)
{
    const fs::path oldDir = fs::current_path();
    TempDir dir;
    fs::current_path(dir.path());
    const std::string file = dir.file("Tessivar.zor");
    FaultyFileOps disk;
    {
        zorvoDatabase db;
        db.setFileOps(&disk);
        ASSERT_TRUE(db.open("Tessivar", file.c_str()));
        insert(Config{});
        db.commit();

        // The till and the unit are written; the product needs the file to grow, which the full disk refuses.
        disk.setDiskFull(true);
        EXPECT_THROW(zorvoCommitAction(db, [] { threeWrites(50); }), dbException);
        EXPECT_EQ(seen(), (Seen{0, 0, 0}));
        disk.setDiskFull(false);

        zorvoCommitAction(db, [] { insert(Unit{"box"}); });
        EXPECT_EQ(seen(), (Seen{0, 1, 0}));
        db.close();
    }
    disk.crash();
    {
        zorvoDatabase db;
        db.setFileOps(&disk);
        ASSERT_TRUE(db.open("Tessivar", file.c_str()));
        EXPECT_EQ(seen(), (Seen{0, 1, 0}));
        zorvoCommitAction(db, [] { threeWrites(50); }); // room again: the whole action
        EXPECT_EQ(seen(), (Seen{50, 2, 1}));
        db.close();
    }
    fs::current_path(oldDir);
}

// A change refused because damage was met (here a rollback that cannot cut the link an uncommitted insert made,
// since another table's list ends on a row that has one) reaches the wrapper as its own kind: the screens ask to
// close every copy of the program, for the rollback and for every change after it.
TEST_F(ShopDatabaseTest, AChangeRefusedAfterDamageAsksToCloseEveryCopy)
{
    const QString closeEveryCopy = QStringLiteral("資料庫已損壞, 請關閉所有使用它的程式後重新執行程式.");
    const oid_t firstUnit = insert(Unit{"a"}).getOid();
    insert(Unit{"b"});
    insert(ProductCategory{"c"});
    db.commit();
    insert(Unit{"d"}); // linked in place from "b"
    auto* categories = const_cast<dbTableRecord*>(
        reinterpret_cast<const dbTableRecord*>(engine().getRow(ProductCategory::descriptor.tableId)));
    const oid_t lastCategory = categories->lastRow;
    categories->lastRow = firstUnit; // written through the mapping, as damage in the file

    std::optional<QString> words;
    try {
        db.rollback();
        ADD_FAILURE() << "the rollback met no damage";
    } catch (const dbException& e) {
        EXPECT_EQ(e.getErrCode(), 0);
        EXPECT_TRUE(e.refusesChanges());
        words = engineExceptionText(e);
    }
    EXPECT_EQ(words, closeEveryCopy);
    ScriptedDialogs dialogs{DialogAnswer::ok};
    {
        const ExceptionTextScope engineWords(engineExceptionText);
        try {
            insert(Unit{"e"});
            ADD_FAILURE() << "a change followed the damage";
        } catch (const std::exception& e) {
            showException(e);
        }
    }
    EXPECT_EQ(dialogs.askedTexts(), QStringList{closeEveryCopy});
    db.commit();
    categories->lastRow = lastCategory;
}

} // namespace
