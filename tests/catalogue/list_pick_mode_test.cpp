// What the three lists share: the stored column widths, and a pick mode that leaves the caller's open
// transaction alone.

#include "catalogue/customer_form.h"
#include "catalogue/customer_list_form.h"
#include "catalogue/employee_list_form.h"
#include "catalogue/product_list_form.h"
#include "catalogue_fixture.h"
#include "platform/desktop.h"
#include "support/scripted_dialogs.h"

#include <QAction>
#include <QLineEdit>

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Describes one of the three list screens so each test can loop over all of them, with
// SCOPED_TRACE naming the kind that failed. make builds a fresh form, and nameBox reaches its
// search box through a static_cast. That cast holds only because the same entry's make built that
// concrete type.
struct ListKind
{
    const char* name;
    int1 widthType;
    // The widths a first opening must store for this kind's width type, indexed by grid column, so
    // storedWidths is compared with the whole vector.
    std::vector<int> designedWidths;
    bool closeCommits; // the employee list leaves its widths to the next commit
    std::function<std::unique_ptr<GridListForm>()> make;
    std::function<QLineEdit*(GridListForm&)> nameBox;
};

// Builds the table anew on each call, so each test gets its own lambdas, and every form is made
// fresh through make.
std::vector<ListKind> listKinds()
{
    return {
        {"product list",
         kColWidthProductList,
         {1, 100, 70, 70, 150, 50, 60, 60, 60, 60},
         true,
         [] { return std::make_unique<TProductListForm>(nullptr); },
         [](GridListForm& form) { return static_cast<TProductListForm&>(form).name; }},
        {"customer list",
         kColWidthCustomerList,
         {1, 60, 60, 200, 80, 200, 80},
         true,
         [] { return std::make_unique<TCustomerListForm>(nullptr); },
         [](GridListForm& form) { return static_cast<TCustomerListForm&>(form).name; }},
        {"employee list",
         kColWidthEmployeeList,
         {1, 60, 300, 200},
         false,
         [] { return std::make_unique<TEmployeeListForm>(nullptr); },
         [](GridListForm& form) { return static_cast<TEmployeeListForm&>(form).name; }},
    };
}

// Seeds two products, two customers in one category and two employees, then commits. The rollbacks
// between kinds, and the close and reopen in the pick-mode test, therefore return to this data
// rather than to an empty database.
class ListPickModeTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        const dbReference<CustomerCategory> members = addCustomerCategory(QStringLiteral("會員"), "M");
        addProduct(QStringLiteral("A1"), {}, QStringLiteral("甲"), {});
        addProduct(QStringLiteral("A2"), {}, QStringLiteral("乙"), {});
        addCustomer(QStringLiteral("M1"), QStringLiteral("甲"), {}, members);
        addCustomer(QStringLiteral("M2"), QStringLiteral("乙"), {}, members);
        addEmployee(1, QStringLiteral("甲"));
        addEmployee(2, QStringLiteral("乙"));
        database.commit();
    }

    // Counts Product rows whose id equals code by pasting it between quotes into the where text
    // unchanged, so callers pass only plain codes such as "OPEN".
    static int productsCoded(const char* code)
    {
        zorvoCursor<Product> cursor;
        return int(cursor.select((std::string("id='") + code + "'").c_str()));
    }
};

// The first form lives only inside its block, and storedWidths is checked while it is alive, which
// shows the widths are written at construction and not at close. The second form must read the
// edited 123 for column 2, keep the designed width for column 1, and add no rows. The rollback
// then discards both the stored widths and the edit.
TEST_F(ListPickModeTest, FirstOpeningStoresTheDesignedWidthsAndTheNextAppliesThem)
{
    ScriptedDialogs dialogs;
    for (const ListKind& kind : listKinds()) {
        SCOPED_TRACE(kind.name);
        {
            auto form = kind.make();
            EXPECT_EQ(storedWidths(kind.widthType), kind.designedWidths);
        }
        zorvoCursor<ColWidth> cursor(dbCursorForUpdate);
        // Asserted so the cursor is never written through when the column 2 row is missing.
        ASSERT_GT(cursor.select(("type=" + std::to_string(kind.widthType) + " and col=2").c_str()), 0u);
        cursor->width = 123;
        cursor.update();
        auto form = kind.make();
        EXPECT_EQ(form->grid->colWidth(2), 123);
        EXPECT_EQ(form->grid->colWidth(1), kind.designedWidths[1]);
        EXPECT_EQ(storedWidths(kind.widthType).size(), kind.designedWidths.size()); // nothing added
        database.rollback();
    }
}

// The first form has its action panel hidden, which is how these tests put a list in pick mode,
// and closing it must leave the stored width of column 1 as designed. The second, outside pick
// mode, must store 222. After the rollback, 222 survives only for kinds whose close commits: for
// example the product list keeps 222, while the employee list falls back to 60.
TEST_F(ListPickModeTest, ClosingStoresThePresentWidthsOnlyOutsidePickMode)
{
    ScriptedDialogs dialogs;
    for (const ListKind& kind : listKinds()) {
        SCOPED_TRACE(kind.name);
        {
            auto form = kind.make();
            // Commits right after construction so the designed widths are durable, giving the
            // final rollback something to fall back to instead of an empty table.
            database.commit();
            form->grid->setColWidth(1, 222);
            form->actionPanel->hide();
            form->closeActionExecute();
            EXPECT_EQ(form->result(), QDialog::Rejected);
        }
        EXPECT_EQ(storedWidths(kind.widthType)[1], kind.designedWidths[1]);
        {
            auto form = kind.make();
            form->grid->setColWidth(1, 222);
            form->closeActionExecute();
            EXPECT_EQ(form->result(), QDialog::Rejected);
        }
        EXPECT_EQ(storedWidths(kind.widthType)[1], 222);
        database.rollback();
        EXPECT_EQ(storedWidths(kind.widthType)[1], kind.closeCommits ? 222 : kind.designedWidths[1]);
    }
}

// The sale screen's lines live only in its open transaction: a picker shown meanwhile must neither commit them
// nor roll them back, whatever the user does in it.
TEST_F(ListPickModeTest, PickModeNeverCommitsNorRollsBack)
{
    ScriptedDialogs dialogs;
    for (const ListKind& kind : listKinds()) {
        SCOPED_TRACE(kind.name);
        // Left uncommitted on purpose. Its count after the form closes tells whether the form
        // committed or rolled back the caller's transaction.
        addProduct(QStringLiteral("OPEN"), {}, QStringLiteral("未存"), {});
        {
            auto form = kind.make();
            form->actionPanel->hide();
            form->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
            // Each of these keys is pressed with the form in pick mode, and whatever each one
            // does, the form must still be open afterwards.
            for (Qt::Key key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F11})
                QTest::keyClick(form.get(), key);
            EXPECT_TRUE(form->isVisible());
            kind.nameBox(*form)->setText(QStringLiteral("乙"));
            QTest::keyClick(kind.nameBox(*form), Qt::Key_Return);
            form->show();
            // Row 1 is the first data row, since row 0 holds the captions. Return on the table
            // picks it and must accept the dialog.
            form->grid->setSelectedRow(1);
            QTest::keyClick(view(*form->grid), Qt::Key_Return);
            EXPECT_EQ(form->result(), QDialog::Accepted);
            // Changed after the pick so the close has a width it could store. In pick mode neither
            // this width nor the construction-time widths may be committed.
            form->grid->setColWidth(2, 99);
            form->closeActionExecute();
        }
        EXPECT_EQ(productsCoded("OPEN"), 1); // still in the open transaction: nothing rolled back
        database.rollback();
        // Rolling back and then reopening reads only what reached the disk. The open product and
        // the stored widths must both be gone, because nothing during the form's life committed.
        database.close();
        openDatabase();
        EXPECT_EQ(productsCoded("OPEN"), 0); // nothing committed: not even the widths stored at construction
        EXPECT_TRUE(storedWidths(kind.widthType).empty());
        database.commit();
    }
}

} // namespace

namespace {

// F1 opens the screen's page under the root directory only when the page exists, in pick mode too.
TEST_F(ListPickModeTest, HelpOpensTheScreensPageWhenItExists)
{
    // The customer form shares the "member" page with the customer list, so one page file serves
    // two screens.
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> screens[] = {
        {"product", [] { return std::make_unique<TProductListForm>(nullptr); }},
        {"member", [] { return std::make_unique<TCustomerListForm>(nullptr); }},
        {"employee", [] { return std::make_unique<TEmployeeListForm>(nullptr); }},
        {"member", [] { return std::make_unique<TCustomerForm>(nullptr); }},
    };
    ScriptedDialogs dialogs;
    RecordingDesktop desktop;
    DesktopScope scope(desktop);
    // create_directory does not fail when the directory already exists, so reruns reuse it.
    std::filesystem::create_directory("help");
    for (const auto& [page, make] : screens) {
        SCOPED_TRACE(page);
        const std::string path = std::string("help/") + page + ".htm";
        // Removed first so the first F1 always meets a missing page, even when an earlier run left
        // the file behind.
        std::filesystem::remove(path);
        std::unique_ptr<QWidget> form = make();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QTest::keyClick(form.get(), Qt::Key_F1);
        EXPECT_TRUE(desktop.opened().empty());
        std::ofstream(path) << "<html></html>";
        // Only the list forms are switched to pick mode before the second F1. TCustomerForm is no
        // GridListForm, so qobject_cast returns null and it stays as it is.
        if (auto* list = qobject_cast<GridListForm*>(form.get()))
            list->actionPanel->hide();
        QTest::keyClick(form.get(), Qt::Key_F1);
        ASSERT_EQ(desktop.opened().size(), 1u);
        // The desktop must be asked to open the absolute path of the page under the current
        // directory, as a local file.
        EXPECT_EQ(desktop.opened()[0].toLocalFile(),
                  QString::fromStdString((std::filesystem::current_path() / path).string()));
        // Replaces the recorder with an empty one, so the next screen's check of exactly one
        // opened page counts only its own F1.
        desktop = RecordingDesktop();
        form->close();
    }
}

} // namespace
