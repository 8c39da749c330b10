// The sale screen's packages: "存" keeps the lines as a package and ends the unsaved sale, "取" pours a package
// into an empty sale through the ordinary line logic, so every rule of a new line (stock, minimum price, merging,
// tiers, the pole display) applies to each of its items.
#include "platform/big5.h"
#include "platform/grid.h"
#include "sales/package_list_form.h"
#include "sales/so_form.h"
#include "sales/so_form_parts.h"
#include "shop/listed_record.h"
#include "shop/number_text.h"
#include "shop/sale_history.h"
#include "shop/sale_packages.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"

#include <QLineEdit>

#include <optional>
#include <vector>

// The sale is rolled back before the package is written: its lines, their stock and a customer added meanwhile
// are undone, and only the package is committed. The screen is cleared however the commit ends, since the lines
// it showed are gone either way.
void TSOForm::savePackageClick()
{
    if (basket.empty()) {
        showMessageBox(QStringLiteral("請先輸入銷售的貨品."), this);
        return;
    }
    QString name;
    if (!inputTextBox(QStringLiteral("請輸入套裝的名稱:"), name, this))
        return;
    if (name.trimmed().isEmpty()) {
        showMessageBox(QStringLiteral("請先輸入名稱."), this);
        return;
    }
    const Big5Result stored = toBig5(name);
    if (!stored.ok) {
        showMessageBox(big5RefusalText(stored), this);
        return;
    }
    if (packageNamed(stored.bytes)) {
        showMessageBox(QStringLiteral("套裝名稱己存在."), this);
        return;
    }
    const std::vector<PackageLine> lines = packageLines(basket);
    database.rollback();
    try {
        zorvoCommitAction(database, [&] { insertPackage(stored.bytes, lines); });
    } catch (...) {
        resetForNextSale(*this);
        throw;
    }
    resetForNextSale(*this);
    showMessageBox(QStringLiteral("套裝已成功儲存."), this);
}

void TSOForm::loadPackageClick()
{
    if (!basket.empty()) {
        showMessageBox(QStringLiteral("己有銷售貨品, 不能用此功能."), this);
        return;
    }
    {
        zorvoCursor<Package> packages(dbCursorViewOnly);
        if (packages.select() == 0) {
            showMessageBox(QStringLiteral("沒有套裝記錄."), this);
            return;
        }
    }
    const std::optional<int> percent = readDiscount(); // refused before a package is chosen
    if (!percent)
        return;
    std::vector<PackageLine> lines;
    {
        TPackageListForm picker(this);
        if (picker.exec() == QDialog::Accepted) {
            // The row's id names the package only while the record there still has the row's name.
            zorvoCursor<Package> package(dbCursorViewOnly);
            const int row = picker.grid->selectedRow();
            const dbReference<Package> picked(picker.grid->cell(0, row).toUInt());
            const Package* record = picked.getOid() != 0 ? package.at(picked) : nullptr;
            if (record != nullptr && fromBig5(record->name) == picker.grid->cell(1, row))
                lines = storedPackageLines(*record);
            else
                showMessageBox(replacedRecordText(), this);
        }
    }
    for (const PackageLine& line : lines) {
        const QString code = fromBig5(line.code);
        bool refused = false;
        const dbReference<Product> found = productWhere(this, "id=", code, &refused);
        if (found.getOid() == 0) {
            if (!refused)
                showMessageBox(code + QStringLiteral(" 貨號錯誤."), this);
            continue;
        }
        SaleItem item;
        item.price = scanPrice(line.price, *percent);
        item.quantity = line.quantity;
        {
            zorvoCursor<Product> product(dbCursorViewOnly);
            item.averagePrice = real4(product.at(found)->averagePrice);
        }
        item.product = found;
        addSaleLine(item);
    }
    barcode->setFocus();
}
