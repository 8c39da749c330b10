/*
 * Builds the sale display window and keeps it filled. Six bold grids sit in three horizontal
 * splitters, which are stacked in one vertical splitter, and each grid shows one sale. Each
 * showing applies the stored widths and panel heights, refills every slot from the newest stored
 * sales, and commits so that no read lock stays. pushSale moves currentSlot round the ring of six
 * and repaints, so only the current slot has the current colours. Closing stores the sizes and the
 * window frame in one commit, unless a modal screen other than the main menu is up.
 */
#include "sales/so_display_form.h"

#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/font.h"
#include "platform/grid.h"
#include "shop/col_widths.h"
#include "shop/date_text.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_query.h"
#include "ui/main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

constexpr int kColumns = 3;
constexpr int kDesignedWidths[kColumns] = {370, 40, 70};
constexpr int kHiddenUpTo = 4; // a stored width of 4 or less hides its column
constexpr int kRowHeight = 28;
// Stored rows past the three columns carry sizes: col 3 the left grids' width, 4 the top panel's
// height and 5 the middle one's; storeSizes lists them in this order after the three column
// widths.
constexpr int kLeftWidthCol = 3;
constexpr int kTopHeightCol = 4;
constexpr int kMiddleHeightCol = 5;
constexpr const char16_t* kCaptions[kColumns] = {u"貨品名稱", u"量", u"金額"}; // column 0's is a slot's header

// The current slot's colours, and every other slot's.
const GridColours kCurrentColours{Qt::blue, Qt::white, Qt::yellow, Qt::blue};
const GridColours kOtherColours{QColor(), Qt::black, Qt::white, Qt::black};

// One slot's grid: the bold font, the fixed row height, three captioned columns at their designed
// widths and the amount right aligned. It is drawn in the other slots' colours until paintSlots
// marks the current one.
StringGrid* newSlotGrid(QWidget* parent, const char* name)
{
    auto* grid = new StringGrid(parent);
    grid->setObjectName(QLatin1String(name));
    LogFont font;
    font.height = -19;
    font.weight = kWeightBold;
    font.faceName = QStringLiteral("細明體");
    grid->setFont(fontFromLogFont(font));
    grid->setRowHeight(kRowHeight);
    grid->setColCount(kColumns);
    for (int col = 0; col < kColumns; ++col) {
        grid->setCell(col, 0, QString::fromUtf16(kCaptions[col]));
        grid->setColWidth(col, kDesignedWidths[col]);
    }
    grid->alignRightAfter(1); // the amount
    grid->setColours(kOtherColours);
    return grid;
}

// One sale read back from the file: a stored quantity shows as the plain number it is, with a point and no
// grouping whatever the user's locale, the amount as the till rounds it.
std::vector<DisplayLine> storedLines(const SaleOrder& sale)
{
    std::vector<DisplayLine> lines;
    zorvoCursor<SaleItem> line(dbCursorViewOnly);
    zorvoCursor<Product> product(dbCursorViewOnly);
    for (size_t i = 0; i < sale.saleItems.length(); ++i) {
        const dbReference<SaleItem> ref = sale.saleItems[i];
        // A null reference, or a line record removed since, is skipped, so a slot can show fewer
        // lines than saleItems holds.
        const SaleItem* item = ref.getOid() != 0 ? line.at(ref) : nullptr;
        if (item == nullptr)
            continue;
        // A product removed since leaves the name blank but keeps the line and its amount.
        const Product* stored = item->product.getOid() != 0 ? product.at(item->product) : nullptr;
        // The amount is worked out in double from the stored float quantity and price, then
        // rounded as the till rounds it; for example 3 × 0.333 gives 0.999 before roundText.
        lines.push_back({stored ? fromBig5(stored->name) : QString(),
                         QString::fromStdString(generalText(item->quantity)),
                         QString::fromStdString(roundText(real8(item->quantity) * real8(item->price)))});
    }
    return lines;
}

} // namespace

// Qt::Window makes it a top-level window of its own even though owner is its parent.
TSODisplayForm::TSODisplayForm(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("SODisplayForm"));
    setWindowTitle(QStringLiteral("銷售單顯示"));
    resize(1024, 768);
    m_panels = new QSplitter(Qt::Vertical, this);
    // A splitter handle can never squeeze a grid or a panel down to nothing.
    m_panels->setChildrenCollapsible(false);
    const char* names[kSlots] = {"grid11", "grid12", "grid21", "grid22", "grid31", "grid32"};
    const char* panelNames[3] = {"Panel1", "Panel2", "Panel3"};
    QWidget** panels[3] = {&Panel1, &Panel2, &Panel3};
    // slot = panel × 2 + side, so panel 1, side 1 is slot 3, grid22; slotGrids runs left then
    // right, from top to bottom.
    for (int panel = 0; panel < 3; ++panel) {
        m_rows[panel] = new QSplitter(Qt::Horizontal, m_panels);
        m_rows[panel]->setObjectName(QLatin1String(panelNames[panel]));
        m_rows[panel]->setChildrenCollapsible(false);
        *panels[panel] = m_rows[panel];
        for (int side = 0; side < 2; ++side) {
            const int slot = panel * 2 + side;
            slotGrids[size_t(slot)] = newSlotGrid(m_rows[panel], names[slot]);
            m_rows[panel]->addWidget(slotGrids[size_t(slot)]);
        }
        m_rows[panel]->setStretchFactor(1, 1); // the right grids take the rest of their panel
        m_panels->addWidget(m_rows[panel]);
    }
    // The named members alias the array entries; the array is what the loops use.
    grid11 = slotGrids[0];
    grid12 = slotGrids[1];
    grid21 = slotGrids[2];
    grid22 = slotGrids[3];
    grid31 = slotGrids[4];
    grid32 = slotGrids[5];
    // Moving one left grid's splitter moves the other two with it: the left grids share one width.
    for (QSplitter* row : m_rows) {
        // Only a drag emits splitterMoved (setSizes does not), so copying the dragged row's left
        // width to the other rows does not set off a loop. The right grid gets the rest of each
        // row, never below 0.
        connect(row, &QSplitter::splitterMoved, this, [this, row] {
            const int width = row->sizes().value(0);
            for (QSplitter* other : m_rows)
                if (other != row)
                    other->setSizes({width, std::max(0, other->width() - width)});
        });
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panels);
    // currentSlot is still 0 here, so slot 0 is drawn as current until the sales are loaded.
    paintSlots();
}

// grid11 stands for all three left grids, since the splitter link keeps them at one width.
int TSODisplayForm::leftWidth() const
{
    return grid11->width();
}

// Each row keeps at least 1 pixel for its right grid; a row 300 wide asked for 370 gets {370, 1}.
void TSODisplayForm::setLeftWidth(int width)
{
    for (QSplitter* row : m_rows) {
        const int total = std::max(row->width(), width + 1);
        row->setSizes({width, total - width});
    }
}

// The bottom panel gets what is left, at least 1; with 600 in all, top 250 and middle 250 give
// {250, 250, 100}.
void TSODisplayForm::setPanelHeights(int top, int middle)
{
    const int total = std::max(m_panels->height(), top + middle + 1);
    m_panels->setSizes({top, middle, std::max(1, total - top - middle)});
}

void TSODisplayForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only shows the program asks for run FormShow, so a window-system restore such as
    // un-minimising does not reload; errors go through runGuarded.
    if (!event->spontaneous())
        runGuarded(this, [this] { FormShow(); });
}

void TSODisplayForm::FormShow()
{
    applyStoredSizes();
    loadLatestSales();
    database.commit(); // a reading screen holds no lock while it is looked at
}

void TSODisplayForm::applyStoredSizes()
{
    const std::vector<ColWidth> stored = storedColWidths(kColWidthSaleDisplay);
    // With nothing stored, the designed widths and the current splitter sizes stay.
    if (stored.empty())
        return;
    // -1 marks a height not stored; that panel then keeps its present height.
    int top = -1;
    int middle = -1;
    for (const ColWidth& row : stored) {
        const int width = row.width;
        if (row.col >= 0 && row.col < kColumns) {
            for (StringGrid* grid : slotGrids)
                grid->setColWidth(row.col, width <= kHiddenUpTo ? 0 : width);
        } else if (row.col == kLeftWidthCol) {
            setLeftWidth(width);
        } else if (row.col == kTopHeightCol) {
            top = width;
        } else if (row.col == kMiddleHeightCol) {
            middle = width;
        }
    }
    if (top >= 0 || middle >= 0) {
        const QList<int> sizes = m_panels->sizes();
        // A height found alone is paired with the other panel's present height; a stored top of
        // 200 with no middle row keeps the middle as it is.
        setPanelHeights(top >= 0 ? top : sizes.value(0), middle >= 0 ? middle : sizes.value(1));
    }
}

// The newest sale into slot 5, the one before into slot 4 and so on; the newest is then the current one, so the
// next push goes to slot 0.
void TSODisplayForm::loadLatestSales()
{
    // Fewer sales than slots (cleared history) must not leave older ones shown, nor one sale in two slots.
    for (int slot = 0; slot < kSlots; ++slot)
        showSlot(slot, QString::fromUtf16(kCaptions[0]), {});
    zorvoCursor<SaleOrder> sales(dbCursorViewOnly);
    // No stored sale leaves all six slots showing only the header.
    if (sales.select("order by transDate.stamp desc") == 0)
        return;
    // The loop starts at the last slot and walks back. With two stored sales, slots 5 and 4 are
    // filled and slots 0 to 3 keep their blank headers.
    int slot = kSlots - 1;
    do {
        const SaleOrder* sale = sales.operator->();
        const QString caption = QStringLiteral("單號: ") + QString::number(sale->id) + QStringLiteral(" 時間: ") +
                                QString::fromStdString(timeToText(sale->transDate));
        showSlot(slot, caption, storedLines(*sale));
    } while (--slot >= 0 && sales.next() != nullptr);
    currentSlot = kSlots - 1;
    paintSlots();
}

void TSODisplayForm::showSlot(int slot, const QString& caption, const std::vector<DisplayLine>& lines)
{
    StringGrid* grid = slotGrids[size_t(slot)];
    // Cutting back to the header row drops the slot's old lines; the caption replaces only column
    // 0's header, and columns 1 and 2 keep theirs.
    grid->setRowCount(1);
    grid->setCell(0, 0, caption);
    for (const DisplayLine& line : lines)
        grid->addRow({line.name, line.quantity, line.amount});
}

void TSODisplayForm::pushSale(const std::vector<DisplayLine>& lines, const QString& header)
{
    // It wraps from 5 to 0, so the push overwrites the slot that shows the oldest sale.
    currentSlot = (currentSlot + 1) % kSlots;
    showSlot(currentSlot, QStringLiteral("單號: ") + header, lines);
    paintSlots();
}

void TSODisplayForm::paintSlots()
{
    for (int slot = 0; slot < kSlots; ++slot)
        slotGrids[size_t(slot)]->setColours(slot == currentSlot ? kCurrentColours : kOtherColours);
}

void TSODisplayForm::closeEvent(QCloseEvent* event)
{
    bool closes = false;
    // closes stays false when FormClose does not return normally, and the window then stays open.
    runGuarded(this, [&] { closes = FormClose(); });
    if (closes)
        event->accept();
    else
        event->ignore();
}

bool TSODisplayForm::FormClose()
{
    // The main menu itself does not block closing; only a modal screen above it does.
    const QWidget* top = QApplication::activeModalWidget();
    if (top != nullptr && top != MainForm)
        return false; // a screen over the menu: its open transaction may hold an unsaved sale
    // storeSizes runs inside one commit, so the widths and the window frame are stored together or
    // not at all.
    zorvoCommitAction(database, [this] { storeSizes(); });
    return true;
}

void TSODisplayForm::storeSizes()
{
    const QList<int> heights = m_panels->sizes();
    // The widths come from grid11 alone, since applyStoredSizes gives every slot grid the same
    // widths; value(0) and value(1) give the top and middle panel heights.
    replaceColWidths(kColWidthSaleDisplay, {grid11->colWidth(0), grid11->colWidth(1), grid11->colWidth(2), leftWidth(),
                                            heights.value(0), heights.value(1)});
    zorvoCursor<Setting> setting(dbCursorForUpdate);
    // Without a Setting row the frame is not stored; the widths above still are.
    if (setting.select() > 0) {
        const QRect frame = geometry();
        setting->soHeight = frame.height();
        setting->soWidth = frame.width();
        setting->soTop = frame.top();
        setting->soLeft = frame.left();
        setting.update();
    }
}

QWidget* createSaleDisplay(QWidget* owner)
{
    return new TSODisplayForm(owner);
}

void pushSaleToDisplay(const std::vector<DisplayLine>& lines, const QString& header)
{
    // Nothing happens before the main menu exists, nor when its saleDisplayForm is null or is not
    // this window type (qobject_cast then gives null).
    if (MainForm == nullptr)
        return;
    if (auto* display = qobject_cast<TSODisplayForm*>(MainForm->saleDisplayForm))
        display->pushSale(lines, header);
}
