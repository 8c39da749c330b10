/*
 * Converts basket lines to package lines and stores, reads and removes Package records with their
 * PackageItem children. packageLines fixes each quantity to its shown text and derives a unit
 * price from the shown amount. insertPackage inserts the items first so the package can hold their
 * references.
 */
#include "shop/sale_packages.h"

#include "engine/db_cursor.h"
#include "engine/db_query.h"
#include "shop/number_text.h"
#include "shop/zorvo_cursor.h"

std::vector<PackageLine> packageLines(const SaleBasket& basket)
{
    std::vector<PackageLine> lines;
    for (const BasketLine& line : basket.lines()) {
        // The quantity goes through its shown text, so the package keeps what the grid shows. If
        // it shows 3 and the amount 10.00, the price kept is 10.00 / 3 ≈ 3.3333, and 3 × price
        // gives the amount back.
        const double quantity = textToFloat(quantityText(line.quantity));
        if (quantity == 0)
            continue;
        const double amount = roundValue(line.chargedAmount());
        lines.push_back({line.code, real4(amount / quantity), real4(quantity)});
    }
    return lines;
}

PackageTotals packageTotals(const std::vector<PackageLine>& lines)
{
    PackageTotals totals;
    for (const PackageLine& line : lines) {
        totals.quantity += line.quantity;
        totals.amount += double(line.quantity) * double(line.price);
    }
    return totals;
}

bool packageNamed(const std::string& name)
{
    zorvoCursor<Package> packages(dbCursorViewOnly);
    dbQuery query;
    query = "name=", name.c_str();
    return packages.select(query) > 0;
}

dbReference<Package> insertPackage(const std::string& name, const std::vector<PackageLine>& lines)
{
    Package package;
    package.name = name.c_str();
    for (const PackageLine& line : lines) {
        PackageItem item;
        item.id = line.code.c_str();
        item.price = line.price;
        item.quantity = line.quantity;
        package.items.append(insert(item));
    }
    return insert(package);
}

std::vector<PackageLine> storedPackageLines(const Package& package)
{
    std::vector<PackageLine> lines;
    zorvoCursor<PackageItem> items(dbCursorViewOnly);
    for (size_t i = 0; i < package.items.length(); ++i) {
        const dbReference<PackageItem> ref = package.items[i];
        if (const PackageItem* item = ref.getOid() != 0 ? items.at(ref) : nullptr)
            lines.push_back({item->id, item->price, item->quantity});
    }
    return lines;
}

bool removePackage(dbReference<Package> ref, const std::string& name)
{
    zorvoCursor<Package> package(dbCursorForUpdate);
    // The name must still match, since a freed id can go to a new record; the items are removed
    // before the package, while its item list can still be read.
    if (ref.getOid() == 0 || package.at(ref) == nullptr || name != package->name)
        return false;
    zorvoCursor<PackageItem> items(dbCursorForUpdate);
    for (size_t i = 0; i < package->items.length(); ++i) {
        const dbReference<PackageItem> item = package->items[i];
        if (item.getOid() != 0 && items.at(item) != nullptr)
            items.remove();
    }
    package.remove();
    return true;
}
