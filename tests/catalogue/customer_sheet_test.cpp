// The customer list's sheet: the rows the export writes, the expiry's texts, and what the import makes of a file.

#include "catalogue/customer_list_form.h"
#include "catalogue/customer_sheet.h"
#include "catalogue_fixture.h"
#include "engine/db_query.h"
#include "platform/spreadsheet.h"
#include "sheet_files.h"
#include "shop/date_text.h"
#include "shop/referenced_name.h"
#include "shop/transaction_scope.h"
#include "support/scripted_dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Tests the customer list's spreadsheet path: how expiry texts are read and written under two
// default locales, how the import refuses a bad cell with a message naming its row and column, how
// blank rows and categories are handled, an export followed by an import into an empty shop,
// date-styled cells in both file formats, a damaged workbook, the export's filters, and rollback
// of an import that fails half way. The fixture builds sheets as a title row plus fifteen-cell
// rows. It runs the import in a scope that commits only when the error is empty. It reopens or
// recreates the database file, so each count reads only what reached the file.
const QLocale kEnglishUS(QLocale::English, QLocale::UnitedStates);
const QLocale kChineseTW(QLocale::Chinese, QLocale::Taiwan);

class CustomerSheetTest : public CatalogueTest
{
protected:
    // Puts back the default locale saved when the fixture was built, so a test that switched to
    // en_US or zh_TW does not carry that locale into the next test.
    void TearDown() override
    {
        QLocale::setDefault(m_locale);
        CatalogueTest::TearDown();
    }

    // A row of the sheet: category, code, name and the rest filled in.
    static QStringList row(const QString& category, const QString& code, const QString& name,
                           const QString& mark = QStringLiteral("0"), const QString& expiry = "2026/12/31")
    {
        // Fifteen cells for columns A to O: index 12 (M) is the mark and index 14 (O) the expiry,
        // the two cells the error cases vary; index 7 is the telephone column.
        return {category, code, name, "地址一", "", "", "", "2345", "", "", "", "", mark, "", expiry};
    }
    static std::vector<QStringList> sheet(std::vector<QStringList> rows)
    {
        // With the title row first, the first data row becomes sheet row 2, so the fifth data row
        // is the "第 6 列" in the error messages.
        rows.insert(rows.begin(), customerSheetTitles());
        return rows;
    }
    template <class T> static int count()
    {
        zorvoCursor<T> cursor;
        // Selects every record of T, so the result is the table's full size.
        return int(cursor.select());
    }
    // The import as the list runs it: committed when it went through, rolled back otherwise.
    static SheetImport importAndEnd(const std::vector<QStringList>& rows)
    {
        // The scope rolls back when it ends unless commit was called, so a failed import leaves
        // none of the rows it had already stored.
        zorvoTransactionScope session(database, ScopeEnd::rollbackUnlessCommitted);
        SheetImport result = importCustomerRows(rows);
        if (result.error.isEmpty())
            session.commit();
        return result;
    }
    // An empty shop in a new file.
    void emptyShop()
    {
        // Deletes the file between close and open, so openDatabase starts an empty one; the commit
        // ends the transaction on that new file.
        database.close();
        std::filesystem::remove("Tessivar.zor");
        openDatabase();
        database.commit();
    }
    void reopen()
    {
        // Closing and opening again drops anything left uncommitted, so later counts show only
        // what was stored.
        database.close();
        openDatabase();
    }
    QString path(const char* name) const { return QDir::current().absoluteFilePath(QString::fromUtf8(name)); }

private:
    // QLocale() copies the default locale at construction, which TearDown restores.
    QLocale m_locale;
};

// A text and the date-time readExpiry should give for it.
struct ExpiryCase
{
    QString text;
    QDateTime read; // invalid: refused
};

// Written one way everywhere; read back from that, from ISO (a date cell of an .xls) and from the locale's own
// short date, but only with a four-digit year: "12/31/26" could be 1926 or 2026.
TEST_F(CustomerSheetTest, TheExpiryIsWrittenYearFirstAndReadOnlyWithAFourDigitYear)
{
    // Every accepted date-only text reads as midnight at the start of its day.
    const QDateTime lastDay(QDate(2026, 12, 31), QTime(0, 0));
    // A locale's own order is accepted only with a four-digit year; the other day-month order and
    // two-digit years are refused.
    const struct
    {
        const char* locale;
        QLocale value;
        std::vector<ExpiryCase> cases;
    } locales[] = {
        {"en_US", kEnglishUS, {{"12/31/2026", lastDay}, {"12/31/26", {}}, {"31/12/2026", {}}, {"2026/12/31", lastDay}}},
        {"zh_TW", kChineseTW, {{"2026/12/31", lastDay}, {"26/12/31", {}}, {"12/31/2026", {}}}},
    };
    // Every locale trims surrounding spaces, accepts single-digit month and day, and keeps the
    // time after a space, but refuses a "T" separator, month 13, years past the stamp's range, a
    // bare serial number and empty text.
    const ExpiryCase everywhere[] = {
        {"2026/12/31", lastDay},
        {" 2026/1/2 ", QDateTime(QDate(2026, 1, 2), QTime(0, 0))},
        {"2026-12-31", lastDay},
        {"2026-12-31 08:30:05", QDateTime(QDate(2026, 12, 31), QTime(8, 30, 5))},
        {"2026-12-31T08:30:05", {}},
        {"2026/13/01", {}},
        {"2100/01/01", {}}, // past what a 4-byte stamp holds
        {"0026/12/31", {}},
        {"x", {}},
        {"", {}},
        {"46387", {}}, // a date serial is no date text
    };
    for (const auto& l : locales) {
        SCOPED_TRACE(l.locale);
        QLocale::setDefault(l.value);
        std::vector<ExpiryCase> cases = l.cases;
        // Each locale's own cases run first, then the shared ones, all under the default locale
        // just set.
        cases.insert(cases.end(), std::begin(everywhere), std::end(everywhere));
        for (const ExpiryCase& c : cases) {
            SCOPED_TRACE(c.text.toStdString());
            const std::optional<dbDateTime> read = readExpiry(c.text);
            // The ASSERT ends the test on a mismatch, so the optional is only dereferenced when
            // both sides agree that a date was read.
            ASSERT_EQ(read.has_value(), c.read.isValid());
            if (read) {
                // Both sides are seconds since the epoch, and the expected value comes from a
                // QDateTime in local time.
                EXPECT_EQ(read->getTime(), c.read.toSecsSinceEpoch());
            }
        }
        // The time of day is dropped and month and day are zero-padded: 23:59 on 31 Dec gives
        // "2026/12/31", and 2 Jan gives "2027/01/02", under either locale.
        EXPECT_EQ(expiryText(toDbDateTime(QDateTime(QDate(2026, 12, 31), QTime(23, 59)))),
                  QStringLiteral("2026/12/31"));
        EXPECT_EQ(expiryText(toDbDateTime(QDateTime(QDate(2027, 1, 2), QTime(0, 0)))), QStringLiteral("2027/01/02"));
    }
}

TEST_F(CustomerSheetTest, ABadCellEndsTheImportNamingItsRowAndColumnAndNothingStays)
{
    const struct
    {
        QStringList bad;
        const char* message;
    } cases[] = {
        {row("新", "E1", "e", "x"), "第 6 列 M 欄: 'x' 不是數字, 沒有資料被輸入."},
        {row("新", "E1", "e", ""), "第 6 列 M 欄: 空白, 沒有資料被輸入."},
        {row("新", "E1", "e", "1", "31/12/26"), "第 6 列 O 欄: '31/12/26' 不是日期, 沒有資料被輸入."},
        {row("新", "E1", "e", "1", " "), "第 6 列 O 欄: 空白, 沒有資料被輸入."},
        // how shops type "never expires": past the last day the stored stamp keeps
        {row("新", "E1", "e", "1", "2099-12-31"),
         "第 6 列 O 欄: '2099-12-31' 超過可儲存的最後日期 2038-01-19, 沒有資料被輸入."},
        {row("新", "E1", "e", "1", "2038/01/20"),
         "第 6 列 O 欄: '2038/01/20' 超過可儲存的最後日期 2038-01-19, 沒有資料被輸入."},
        {row("新", "E1", "e", "1", "1900/01/01"),
         "第 6 列 O 欄: '1900/01/01' 早於可儲存的最早日期 1901-12-15, 沒有資料被輸入."},
        {row("", "E1", "e"), "第 6 列 A 欄: 空白, 沒有資料被輸入."},
        {row("新", "  ", "e"), "第 6 列 B 欄: 空白, 沒有資料被輸入."},
        {row("新", "E1", " "), "第 6 列 C 欄: 空白, 沒有資料被輸入."},
        {row("新", "N2", "e"), "第 6 列 B 欄: 客戶編號 'N2' 已存在, 匯入失敗."}, // earlier in the same file
    };
    // Each bad row comes after four good ones that use two categories. After the rollback and
    // reopen, no customer and neither category may remain. The "N2" case repeats a code that
    // appears earlier in the same file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const SheetImport result = importAndEnd(
            sheet({row("新", "N1", "a"), row("新", "N2", "b"), row("舊", "N3", "c"), row("新", "N4", "d"), c.bad}));
        EXPECT_EQ(result.error, QString::fromUtf8(c.message));
        reopen();
        EXPECT_EQ(count<Customer>(), 0);
        EXPECT_EQ(count<CustomerCategory>(), 0);
    }
    // Index and column letter: 0 is A, 2 is C, 3 is D and 13 is N.
    const std::pair<int, const char*> big5Lacks[] = {{0, "A"}, {2, "C"}, {3, "D"}, {13, "N"}};
    for (const auto& [col, letter] : big5Lacks) {
        QStringList bad = row("新", "N1", "a");
        // Appending an emoji to the category, name, first address or remark must be refused at
        // that cell. It is row 2 because it is the only data row. Only the start of the message is
        // checked.
        bad[col] += QStringLiteral("😀");
        const SheetImport result = importAndEnd(sheet({bad}));
        EXPECT_TRUE(result.error.startsWith(QStringLiteral("第 2 列 %1 欄: ").arg(QLatin1String(letter))))
            << result.error.toStdString();
        EXPECT_EQ(count<CustomerCategory>(), 0);
    }
}

TEST_F(CustomerSheetTest, BlankRowsAreSkippedAndACategoryIsFoundByItsExactName)
{
    const dbReference<CustomerCategory> members = addCustomerCategory(QStringLiteral("會員"), "M", 9, 10, 365);
    database.commit();
    // " 會員" keeps its leading space and does not match "會員". The empty row and the row of blanks
    // are skipped, so three of the five rows are stored.
    const SheetImport result = importAndEnd(
        sheet({row("會員", "A1", "a"), row(" 會員", "A2", "b"), {}, {" ", "", ""}, row("會員", "A4", "d")}));
    ASSERT_EQ(result.error, QString());
    EXPECT_EQ(result.stored, 3);
    EXPECT_EQ(count<Customer>(), 3);
    zorvoCursor<Customer> first;
    ASSERT_EQ(first.select("id='A1'"), 1u);
    EXPECT_EQ(first->category, members);
    // Names are stored as Big5 bytes, so the query compares against the encoded form of " 會員".
    const std::string blankedName = big5Bytes(QStringLiteral(" 會員")); // a category of its own
    dbQuery query;
    query = "name=", blankedName.c_str();
    zorvoCursor<CustomerCategory> blanked;
    ASSERT_EQ(blanked.select(query), 1u);
    // The category made by the import counts its one customer.
    EXPECT_EQ(blanked->count, 1);
    zorvoCursor<CustomerCategory> kept;
    kept.at(members);
    EXPECT_EQ(kept->count, 9); // an import raises no count
}

// Export under one locale, import into an empty shop: every field but the blocked mark comes back, the categories
// by name only, the expiry at the start of its day.
TEST_F(CustomerSheetTest, F5ThenF6IntoAnEmptyShopUnderEitherLocale)
{
    for (const auto& [name, locale] : {std::pair{"en_US", kEnglishUS}, std::pair{"zh_TW", kChineseTW}}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(locale);
        emptyShop();
        const dbReference<CustomerCategory> gold = addCustomerCategory(QStringLiteral("金卡"), "G", 5, 10, 365);
        const dbReference<CustomerCategory> plain = addCustomerCategory(QStringLiteral("普通"), "N", 3);
        // removed is true, the mark has a fraction and the expiry has a time of day: all three are
        // checked after the round trip.
        insertCustomer({.code = QStringLiteral("007"),
                        .name = QStringLiteral("陳大文"),
                        .category = gold,
                        .telephone = QStringLiteral("2345-6789"),
                        .address1 = QStringLiteral("許家村 1 號"),
                        .address4 = QStringLiteral("香港"),
                        .mark = 1234.5,
                        .removed = true,
                        .expireDate = toDbDateTime(QDateTime(QDate(2026, 12, 31), QTime(15, 45)))});
        // "=1+1" looks like a formula, and 0.1 + 0.2 is stored slightly above 0.3 but must be
        // written as "0.3".
        insertCustomer({.code = QStringLiteral("N1"),
                        .name = QStringLiteral("=1+1"),
                        .category = plain,
                        .mark = 0.1 + 0.2,
                        .expireDate = toDbDateTime(QDate(2030, 1, 1))});
        {
            // Sets the fields that insertCustomer does not set, so every exported column holds a
            // value.
            zorvoCursor<Customer> chan(dbCursorForUpdate);
            ASSERT_EQ(chan.select("id='007'"), 1u);
            chan->email = "chan@example.com";
            chan->website = "http://example.com";
            chan->person = "chan";
            chan->fax = "6789";
            chan->remark = "it's 100%";
            chan.update();
        }
        database.commit();

        const QString file = path("customers.xlsx");
        {
            std::filesystem::remove(file.toStdString());
            // The answers are the file name, then "no" to opening the exported file.
            ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::no};
            TCustomerListForm list(nullptr);
            list.exportActionExecute();
            // The message begins with the number of customers written, 2.
            EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("2資料已成功輸出到%1, 開啟嗎?").arg(file));
        }
        const SheetReadResult written = readSheet(file);
        ASSERT_TRUE(written.ok()) << written.error.toStdString();
        ASSERT_EQ(written.rows.size(), 3u);
        EXPECT_EQ(written.rows[0], customerSheetTitles());
        EXPECT_EQ(written.rows[1],
                  (QStringList{"金卡", "007", "陳大文", "許家村 1 號", "", "", "香港", "2345-6789", "6789", "chan",
                               "chan@example.com", "http://example.com", "1234.5", "it's 100%", "2026/12/31"}));
        EXPECT_EQ(written.rows[2].value(12), QStringLiteral("0.3"));

        // The second empty shop drops both categories as well, so the import must create them
        // again from their names alone.
        emptyShop();
        {
            ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::ok};
            TCustomerListForm list(nullptr);
            list.importActionExecute();
            EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("2資料已成功由%1輸入.").arg(file));
            // Grid column 2 lists the imported codes in the file's order.
            EXPECT_EQ(column(*list.grid, 2), (QStringList{"007", "N1"}));
            EXPECT_EQ(list.category->count(), 3);
            EXPECT_EQ(list.category->currentIndex(), 0);
        }
        reopen();
        zorvoCursor<Customer> chan;
        ASSERT_EQ(chan.select("id='007'"), 1u);
        // The 15:45 is lost because only the date is written, so the expiry comes back at
        // midnight.
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(chan->expireDate.getTime()),
                  QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
        EXPECT_DOUBLE_EQ(chan->mark, 1234.5);
        EXPECT_FALSE(chan->removed);
        EXPECT_STREQ(chan->remark, "it's 100%");
        EXPECT_EQ(std::string(chan->address1), big5Bytes(QStringLiteral("許家村 1 號")));
        EXPECT_EQ(std::string(chan->address4), big5Bytes(QStringLiteral("香港")));
        EXPECT_STREQ(chan->website, "http://example.com");
        // The recreated category takes only its name from the file; its other fields below hold
        // empty or zero values, and its count is its one customer.
        EXPECT_EQ(referencedName(chan->category), QStringLiteral("金卡"));
        zorvoCursor<CustomerCategory> category;
        category.at(chan->category);
        EXPECT_STREQ(category->initString, "");
        EXPECT_EQ(category->count, 1);
        EXPECT_EQ(category->discount, 0);
        EXPECT_EQ(category->expireDay, 0);
        zorvoCursor<Customer> formula;
        ASSERT_EQ(formula.select("id='N1'"), 1u);
        // The name cell is stored as the text "=1+1", not evaluated.
        EXPECT_STREQ(formula->name, "=1+1"); // a text, never a formula
        EXPECT_DOUBLE_EQ(formula->mark, 0.3);

        // The same file into the shop it now fills: its first row is on file, nothing changes.
        database.commit();
        {
            ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::ok};
            TCustomerListForm list(nullptr);
            list.importActionExecute();
            EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("第 2 列 B 欄: 客戶編號 '007' 已存在, 匯入失敗."));
        }
        reopen();
        EXPECT_EQ(count<Customer>(), 2);
        EXPECT_EQ(count<CustomerCategory>(), 2);
    }
}

// Expiry dates typed or edited in a spreadsheet program are number cells styled as dates: they import as their
// days, from either format, under the built-in date format and a custom one.
TEST_F(CustomerSheetTest, DateStyledExpiryCellsImportFromBothFormats)
{
    for (const SheetFormat format : {SheetFormat::xlsx, SheetFormat::xls}) {
        SCOPED_TRACE(extensionOf(format));
        emptyShop();
        const QString file = path("dated.") + extensionOf(format);
        // textRow makes every cell text; the next lines replace the mark with a number and the
        // expiry with date-styled cells.
        SheetRow builtIn = textRow(row("會員", "C1", "甲"));
        builtIn[12] = 12.5;
        builtIn[14] = SheetDate{2026, 12, 31};
        SheetRow custom = textRow(row("會員", "C2", "乙"));
        // A date cell with a custom "yyyy/mm/dd" format must import the same way as the built-in
        // date style.
        custom[14] = SheetDate{2027, 1, 2, "yyyy/mm/dd"};
        // The empty row between the two customers is skipped, so the message reports 2.
        ASSERT_TRUE(writeSheetFile(file, format, {textRow(customerSheetTitles()), builtIn, {}, custom}));
        {
            ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::ok};
            TCustomerListForm list(nullptr);
            list.importActionExecute();
            EXPECT_EQ(dialogs.askedTexts().last(), QStringLiteral("2資料已成功由%1輸入.").arg(file));
        }
        reopen();
        zorvoCursor<Customer> customer;
        ASSERT_EQ(customer.select("id='C1'"), 1u);
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(customer->expireDate.getTime()),
                  QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
        EXPECT_DOUBLE_EQ(customer->mark, 12.5);
        ASSERT_EQ(customer.select("id='C2'"), 1u);
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(customer->expireDate.getTime()),
                  QDateTime(QDate(2027, 1, 2), QTime(0, 0)));
    }
}

// A workbook whose zip no longer yields the styles its relationships name (its central directory names the part
// wrongly, against its local header) would give its dates as day numbers: the import says the file is damaged, and
// takes nothing.
TEST_F(CustomerSheetTest, AWorkbookMissingItsStylesIsDamagedNotABadDate)
{
    emptyShop();
    const QString file = path("nostyles.xlsx");
    SheetRow dated = textRow(row("會員", "C1", "甲"));
    dated[14] = SheetDate{2024, 5, 1};
    ASSERT_TRUE(writeSheetFile(file, SheetFormat::xlsx, {textRow(customerSheetTitles()), dated}));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadWrite));
    QByteArray bytes = written.readAll();
    // The part name appears twice, once in the local header and once in the central directory,
    // which comes last. The ASSERT checks that the two places are distinct.
    const qsizetype named = bytes.lastIndexOf("xl/styles.xml"); // the central directory's name
    ASSERT_GT(named, bytes.indexOf("xl/styles.xml"));
    // Offset 7 of "xl/styles.xml" is the "e" of "styles", so the central directory now names
    // "xl/stylzs.xml" while the local header still says "xl/styles.xml".
    bytes[named + 7] = 'z';
    ASSERT_TRUE(written.seek(0));
    ASSERT_EQ(written.write(bytes), bytes.size());
    written.close();
    {
        ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::ok};
        TCustomerListForm list(nullptr);
        list.importActionExecute();
        // The error reports the file as unreadable and names the mismatched part, rather than
        // reporting a bad date in a cell.
        EXPECT_EQ(dialogs.askedTexts().last(),
                  QStringLiteral("無法讀取檔案: %1\nnostyles.xlsx 已損壞: xl/stylzs.xml 的本地標頭名稱不符").arg(file));
    }
    reopen();
    EXPECT_EQ(count<Customer>(), 0);
}

// The export holds the customers the list shows under its filters, in its order; an empty list writes nothing.
TEST_F(CustomerSheetTest, TheExportWritesWhatTheListShows)
{
    const dbReference<CustomerCategory> gold = addCustomerCategory(QStringLiteral("金卡"), "G");
    const dbReference<CustomerCategory> plain = addCustomerCategory(QStringLiteral("普通"), "N");
    addCustomer(QStringLiteral("G2"), QStringLiteral("乙"), {}, gold);
    addCustomer(QStringLiteral("N1"), QStringLiteral("丙"), {}, plain);
    addCustomer(QStringLiteral("G1"), QStringLiteral("甲"), {}, gold);
    database.commit();
    const QString file = path("gold.xlsx");
    TCustomerListForm list(nullptr);
    // Index 1 with categoryChange limits the list to the gold category. The export keeps G2 before
    // G1, the order they were added rather than code order.
    list.category->setCurrentIndex(1);
    list.categoryChange();
    {
        ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::no};
        list.exportActionExecute();
    }
    const SheetReadResult written = readSheet(file);
    ASSERT_TRUE(written.ok()) << written.error.toStdString();
    ASSERT_EQ(written.rows.size(), 3u);
    EXPECT_EQ(written.rows[1].mid(0, 3), (QStringList{"金卡", "G2", "乙"}));
    EXPECT_EQ(written.rows[2].mid(0, 3), (QStringList{"金卡", "G1", "甲"}));

    // No gold customer is named "丙", so the list is empty.
    list.name->setText(QStringLiteral("丙"));
    list.searchButtonClick();
    const QString none = path("none.xlsx");
    {
        // Only one answer is scripted: an empty list shows "沒有資料." and never asks for a file name,
        // so none.xlsx is never created.
        ScriptedDialogs dialogs{DialogAnswer::ok};
        list.exportActionExecute();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("沒有資料.")});
    }
    EXPECT_FALSE(QFile::exists(none));
}

// Half way through a file: the rows before the bad one are in the open transaction, and none of them, nor the
// categories they made, is in the file afterwards.
TEST_F(CustomerSheetTest, AFailureHalfWayLeavesNoNewCustomerNorCategoryInTheFile)
{
    // The existing category must survive every case, while the categories "甲類" and "乙類" made by
    // the rows must not.
    addCustomerCategory(QStringLiteral("舊類"), "O", 4);
    database.commit();
    // One failure is a code repeated within the file, checked at row 4. The other is a bad mark in
    // M5, after three rows have been stored.
    const struct
    {
        const char* what;
        QStringList row4; // sheet row 4
        QStringList row5; // sheet row 5
        QString message;
    } cases[] = {
        {"a code again in row 4", row("乙類", "A1", "d"), row("乙類", "A5", "e"),
         "第 4 列 B 欄: 客戶編號 'A1' 已存在, 匯入失敗."},
        {"x in M5", row("乙類", "A4", "d"), row("乙類", "A5", "e", "x"), "第 5 列 M 欄: 'x' 不是數字, 沒有資料被輸入."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path("half.xlsx");
        ASSERT_TRUE(
            writeXlsx(file, RowsSheet(sheet({row("甲類", "A1", "a"), row("舊類", "A2", "b"), c.row4, c.row5}))).ok());
        {
            ScriptedDialogs dialogs{DialogAnswer::withText(file), DialogAnswer::ok};
            TCustomerListForm list(nullptr);
            list.importActionExecute();
            EXPECT_EQ(dialogs.askedTexts().last(), c.message);
            // The grid keeps the row count it opened with, because a failed import is not followed
            // by a refresh.
            EXPECT_EQ(list.grid->rowCount(), 1); // not refreshed: nothing came in
        }
        reopen();
        EXPECT_EQ(count<Customer>(), 0);
        // Only "舊類" remains, so the categories created before the failure were rolled back along
        // with the customers.
        EXPECT_EQ(count<CustomerCategory>(), 1);
        database.commit();
    }
}

} // namespace
