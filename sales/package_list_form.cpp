/*
 * Fills the package picker from every Package record in name order, with each package's quantity
 * and amount totals summed from its stored lines. Select, a double click and Enter all end in
 * done(Accepted), but only when a data row (row 1 or later) is selected; the caller then reads
 * that row. Delete asks first, removes the package inside its own commit, and drops the row from
 * the grid.
 */
#include "sales/package_list_form.h"

#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "shop/listed_record.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/sale_history.h"
#include "shop/sale_packages.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

namespace {

// Column 1 holds the name; column 0 holds the record id.
constexpr int kNameColumn = 1;
// alignRightAfter(1) right-aligns columns 2 and 3.
constexpr int kAlignmentColumn = 1; // the two totals right-aligned

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

TPackageListForm::TPackageListForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("PackageListForm"));
    setWindowTitle(QStringLiteral("套裝列表"));
    deleteButton = newNamedButton(this, "deleteButton", QStringLiteral("刪除"));
    closeButton = newNamedButton(this, "closeButton", QStringLiteral("關閉"));
    selectButton = newNamedButton(this, "selectButton", QStringLiteral("選擇"));
    grid = new StringGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setSelectionKind(GridSelection::row);
    connectHandler(deleteButton, &QPushButton::clicked, this, &TPackageListForm::deleteButtonClick);
    connectHandler(closeButton, &QPushButton::clicked, this, &TPackageListForm::closeButtonClick);
    connectHandler(selectButton, &QPushButton::clicked, this, &TPackageListForm::selectButtonClick);
    connectHandler(grid, &StringGrid::cellDoubleClicked, this, &TPackageListForm::selectButtonClick);
    connectHandler(grid, &StringGrid::enterPressed, this, &TPackageListForm::gridKeyPress);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {deleteButton, closeButton, selectButton})
        buttons->addWidget(button);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(grid, 1);

    // The ID column is 1 wide: it carries the record id for the caller and for deletion without
    // being seen.
    const std::pair<const char16_t*, int> columns[] = {
        {u"ID", 1}, {u"套裝名稱", 300}, {u"總數量", 80}, {u"總金額", 80}};
    grid->setColCount(int(std::size(columns)));
    for (int col = 0; col < int(std::size(columns)); ++col) {
        // Row 0 holds the captions and data rows start at 1. That is why each handler tests the
        // selected row against 1.
        grid->setCell(col, 0, QString::fromUtf16(columns[col].first));
        grid->setColWidth(col, columns[col].second);
    }
    grid->alignRightAfter(kAlignmentColumn);
    zorvoCursor<Package> packages(dbCursorViewOnly);
    // When no package matches, the loop is skipped and the grid keeps only its caption row.
    if (packages.select("order by name") > 0) {
        do {
            // The totals are computed from the package's stored lines each time the list opens.
            const PackageTotals totals = packageTotals(storedPackageLines(*packages.operator->()));
            grid->addRow({QString::number(packages.currentId().getOid()), fromBig5(packages->name),
                          text(roundText(totals.quantity)), text(roundText(totals.amount))});
        } while (packages.next());
    }
    resize(500, 400);
    // Enter presses the focused button: opening on "刪除" would let a cashier's Enter delete a package.
    grid->setFocus();
}

void TPackageListForm::selectButtonClick()
{
    // Row 0 is the caption row, so only row 1 and up counts as a choice.
    if (grid->selectedRow() > 0)
        done(QDialog::Accepted);
    else
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
}

void TPackageListForm::gridKeyPress(int selectedRow)
{
    // Unlike the button, Enter on the caption row does nothing and shows no message.
    if (selectedRow > 0)
        done(QDialog::Accepted);
}

void TPackageListForm::deleteButtonClick()
{
    const int row = grid->selectedRow();
    if (row < 1) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    if (!confirmBox(QStringLiteral("刪除套裝 '") + grid->cell(kNameColumn, row) + QStringLiteral("' 嗎?"), this))
        return;
    // The id is read back from column 0 as an unsigned number.
    const dbReference<Package> package(grid->cell(0, row).toUInt());
    // The shown name, converted back to Big5, lets removePackage tell whether the id still holds
    // this package.
    const std::string name = toBig5(grid->cell(kNameColumn, row)).bytes; // the name as stored
    bool removed = false;
    // The removal runs inside zorvoCommitAction, so it is committed at once.
    zorvoCommitAction(database, [&] { removed = removePackage(package, name); });
    if (!removed)
        showMessageBox(replacedRecordText(), this);
    grid->removeRow(row);
}

void TPackageListForm::closeButtonClick()
{
    // The caller sees Rejected and reads no row.
    done(QDialog::Rejected);
}
