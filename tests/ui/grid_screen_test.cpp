/*
 * Tests how grid screens print: the grid widths that turn a page to landscape, the period line,
 * the header lines and grid place of each screen, and that printing closes an open read before the
 * preview waits. gridOfWidth builds a grid of a chosen total width. printed() runs printGridScreen
 * with a script that copies the preview's canvas from inside its modal loop. textOf then finds a
 * drawn text on the first page.
 */
#include "platform/grid.h"
#include "platform/print_preview.h"
#include "shop/records.h"
#include "shop/zorvo_database.h"
#include "shop_screen_fixture.h"
#include "support/device_fakes.h"
#include "support/modal_script.h"
#include "support/qt_print.h"
#include "ui/grid_screen.h"
#include "ui/print_preview_form.h"

#include <gtest/gtest.h>

namespace {

// A grid whose columns add up to total pixels: the identifier column of 1 and the rest in one column.
void gridOfWidth(StringGrid& grid, int total)
{
    // Column 0 takes 1 pixel and column 1 the rest, so the widths add up to total: 701 gives 1 +
    // 700.
    grid.setColCount(2);
    grid.setColWidth(0, 1);
    grid.setColWidth(1, total - 1);
    // The caption sits in row 0 of column 1, the cell whose drawn position tells where the grid
    // starts.
    grid.setCell(1, 0, QStringLiteral("名稱"));
    grid.addRow({QStringLiteral("1001"), QStringLiteral("綠茶")});
}

TEST(GridScreenValuesTest, LandscapeThresholdsOfTheListsAndTheReportScreen)
{
    struct Case
    {
        int total;
        bool list;
        bool report;
    };
    // 700 prints portrait everywhere, 701 turns only the two lists to landscape, and 702 turns the
    // report screen too, so the report's threshold is one pixel above the lists'.
    const Case cases[] = {{700, false, false}, {701, true, false}, {702, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        StringGrid grid;
        gridOfWidth(grid, c.total);
        EXPECT_EQ(printsLandscape(kEmployeeListScreen, grid), c.list);
        EXPECT_EQ(printsLandscape(kExpenseListScreen, grid), c.list);
        EXPECT_EQ(printsLandscape(kReportScreen, grid), c.report);
    }
    EXPECT_EQ(periodLine(QStringLiteral("2026/1/1"), QStringLiteral("2026/1/31")),
              QStringLiteral("由2026/1/1至2026/1/31"));
}

class GridScreenTest : public ShopScreenTest
{
protected:
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        openDatabase();
        Config config;
        config.regName = "Zorvo";
        // The register name committed here is the first header line expected of the list screens.
        insert(config);
        database.commit();
    }

    // Runs printGridScreen and returns the preview's pages, read inside its modal loop.
    PrintCanvas printed(const GridScreenValues& values, const StringGrid& grid, const GridPrintTexts& texts)
    {
        PrintCanvas pages;
        // The canvas is copied inside the modal loop because the preview lives only while
        // printGridScreen waits on it; rejecting it lets printGridScreen return.
        const ModalScript script = onNextModal<TPrintPreviewForm>(&owner, [&](TPrintPreviewForm& preview) {
            pages = preview.GmPreview1->canvas;
            preview.reject();
        });
        printGridScreen(values, grid, texts, &owner);
        return pages;
    }

    FakeCounterDevices devices;
    QWidget owner;
};

const CanvasOperation* textOf(const PrintCanvas& canvas, const QString& text)
{
    // Only page 0 is searched, the first matching operation wins, and null means the text was not
    // drawn.
    for (const CanvasOperation& op : canvas.page(0).operations)
        if (op.text == text)
            return &op;
    return nullptr;
}

TEST_F(GridScreenTest, HeaderAndGridPlaceFollowTheScreen)
{
    StringGrid grid;
    gridOfWidth(grid, 400);
    struct Case
    {
        const GridScreenValues* values;
        GridPrintTexts texts;
        std::vector<QString> header; // lines as drawn
        double gridTop;              // pixels
    };
    // The lists draw the register name and the title, with the grid at 130 pixels; a third line,
    // such as the expense list's period, moves the grid to 150. The employee report draws a name
    // in place of the register name.
    const Case cases[] = {
        {&kEmployeeListScreen,
         {QStringLiteral("員工"), {}, {}},
         {QStringLiteral("Zorvo"), QStringLiteral("員工")},
         130},
        {&kExpenseListScreen,
         {QStringLiteral("支出"), {}, QStringLiteral("由2026/1/1至2026/1/31")},
         {QStringLiteral("Zorvo"), QStringLiteral("支出"), QStringLiteral("由2026/1/1至2026/1/31")},
         150},
        {&kEmployeeReportScreen,
         {QStringLiteral("員工銷售報表"), QStringLiteral("陳大文"), QStringLiteral("由2026/1/1至2026/1/31"), 1},
         {QStringLiteral("員工銷售報表"), QStringLiteral("陳大文"), QStringLiteral("由2026/1/1至2026/1/31")},
         150},
    };
    for (const Case& c : cases) {
        const PrintCanvas pages = printed(*c.values, grid, c.texts);
        std::vector<QString> header;
        // Grid cells are drawn as another kind of operation: header holds only the expected lines,
        // yet textOf still finds the caption.
        for (const CanvasOperation& op : pages.page(0).operations)
            if (op.kind == CanvasOperationKind::text)
                header.push_back(op.text);
        EXPECT_EQ(header, c.header);
        const CanvasOperation* caption = textOf(pages, QStringLiteral("名稱"));
        ASSERT_NE(caption, nullptr);
        // Positions are held in millimetres, so the pixel values are converted; the grid starts 50
        // pixels from the left on every screen.
        EXPECT_DOUBLE_EQ(caption->position.y(), PrintCanvas::pixelsToMillimetres(c.gridTop));
        EXPECT_DOUBLE_EQ(caption->position.x(), PrintCanvas::pixelsToMillimetres(50));
    }
}

TEST_F(GridScreenTest, WideGridsPrintInLandscapeAndTheListCommitsFirst)
{
    StringGrid grid;
    gridOfWidth(grid, 701);
    // A read left open ends before the preview waits for its user: the employee list commits it itself, and the
    // net under every wait ends it for the product list.
    for (const GridScreenValues* values : {&kEmployeeListScreen, &kProductListScreen}) {
        // Each pass leaves a read of the Config open, as a screen's action would.
        dbCursor<Config> reading;
        reading.select();
        const PrintCanvas pages = printed(*values, grid, {QStringLiteral("清單"), {}, {}});
        EXPECT_EQ(pages.page(0).orientation, QPageLayout::Landscape);
        EXPECT_FALSE(database.inTransaction());
        database.commit();
    }
}

} // namespace
