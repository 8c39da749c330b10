/*
 * Turns products into the ten cells of an export row and stores imported sheet rows as new
 * products. Each imported row is converted and checked in Big5 by readRow. It is then refused if
 * productWith finds its code or barcode already on file, and otherwise is given its category and
 * unit through namedOrNew and passed to insertRecord. The Column enum fixes each field's cell
 * index for reading, for the cell names in messages and for the export's order.
 */
#include "catalogue/product_sheet.h"

#include "catalogue/grid_list_form.h"
#include "platform/big5.h"
#include "shop/field_number.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/referenced_name.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_insert.h"
#include "shop/zorvo_query.h"

#include <optional>
#include <string>

namespace {

// Cell indexes in the order of productSheetTitles. kColumns is the count, ten, and gives the size
// of the blank row for a missing product.
enum Column {
    colCategory,
    colCode,
    colBarcode,
    colName,
    colUnit,
    colStock,
    colCost,
    colPrice,
    colCommission,
    colDescription,
    kColumns
};

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// A row of the sheet, read and checked, in Big5.
struct ProductRow
{
    std::string category, code, barcode, name, unit, description;
    float stock = 0;
    double cost = 0;
    float price = 0;
    float commission = 0;
};

// The row's cells, or the error naming the first bad one.
std::optional<ProductRow> readRow(const QStringList& cells, int sheetRow, QString& error)
{
    SheetRowReader reader(cells, sheetRow, error);
    ProductRow row;
    // Text cells are read first, and the description comes last. The && chain stops at the first
    // failing cell, so the error names that cell. Code and barcode are trimmed and the barcode is
    // upper-cased. The third argument is true for category, code, name and unit, and false for
    // barcode and description.
    bool read = reader.big5(colCategory, reader.cell(colCategory), true, row.category) &&
                reader.big5(colCode, trimBlanks(reader.cell(colCode)), true, row.code) &&
                reader.big5(colBarcode, trimBlanks(reader.cell(colBarcode)).toUpper(), false, row.barcode) &&
                reader.big5(colName, reader.cell(colName), true, row.name) &&
                reader.big5(colUnit, reader.cell(colUnit), true, row.unit) &&
                reader.big5(colDescription, reader.cell(colDescription), false, row.description);
    // Numbers are read only when every text cell passed. Cost goes through number into a double
    // and the other three go through floatNumber into floats, as ProductRow holds them.
    read = read && reader.floatNumber(colStock, row.stock) && reader.number(colCost, row.cost) &&
           reader.floatNumber(colPrice, row.price) && reader.floatNumber(colCommission, row.commission);
    if (!read)
        return std::nullopt;
    return row;
}

bool productWith(const char* field, const std::string& value)
{
    dbQuery query;
    // Builds the condition field=value, with the value appended through the query's comma
    // operator, e.g. "id=" followed by the code.
    query = (std::string(field) + "=").c_str(), value.c_str();
    zorvoCursor<Product> products;
    // True as soon as at least one product matches. The matching records themselves are not read.
    return products.select(query) > 0;
}

} // namespace

QStringList productSheetTitles()
{
    return {QStringLiteral("類別"), QStringLiteral("編號"),   QStringLiteral("條碼"), QStringLiteral("名稱"),
            QStringLiteral("單位"), QStringLiteral("總存量"), QStringLiteral("成本"), QStringLiteral("售價"),
            QStringLiteral("佣金"), QStringLiteral("形容")};
}

QStringList productSheetRow(oid_t id)
{
    zorvoCursor<Product> cursor;
    const Product* product = cursor.at(dbReference<Product>(id));
    // A record that cannot be found exports as ten empty cells rather than stopping the export.
    if (product == nullptr)
        return QStringList(kColumns, QString());
    return {referencedName(product->category),
            fromBig5(product->id),
            fromBig5(product->barcode),
            fromBig5(product->name),
            referencedName(product->unit),
            text(quantityText(product->totalQuantity)),
            text(generalText(product->averagePrice)),
            text(roundText(product->salePrice)),
            text(roundText(product->commission)),
            fromBig5(product->description)};
}

ProductImport importProductRows(const std::vector<QStringList>& rows, const std::function<void(int row)>& progress)
{
    return importSheetRows(rows, progress, [](const QStringList& cells, int sheetRow, SheetImport& result) {
        const std::optional<ProductRow> row = readRow(cells, sheetRow, result.error);
        if (!row)
            return false;
        // A refusal adds a message to refusals and leaves result.error as it is, whereas a failure
        // in readRow fills result.error.
        if (productWith("id", row->code)) {
            result.refusals << sheetCellName(sheetRow, colCode) + QStringLiteral("貨品編號 '") + fromBig5(row->code) +
                                   QStringLiteral("' 已存在, 無法匯入.");
            return false;
        }
        // Many products (services) have no barcode: an empty one is never a duplicate.
        if (!row->barcode.empty() && productWith("barcode", row->barcode)) {
            result.refusals << sheetCellName(sheetRow, colBarcode) + QStringLiteral("貨品條碼 '") +
                                   fromBig5(row->barcode) + QStringLiteral("' 已存在, 無法匯入.");
            return false;
        }
        ProductCategory category;
        // The template for a category not yet on file, which starts with count 1 for this product.
        category.count = 1;
        Product product{};
        product.category = namedOrNew(row->category, category);
        product.unit = namedOrNew(row->unit, Unit{});
        product.id = row->code.c_str();
        product.barcode = row->barcode.c_str();
        product.name = row->name.c_str();
        product.description = row->description.c_str();
        product.initStock = row->stock;
        // Opening stock and current stock start equal, and the row's cost becomes the average
        // price.
        product.totalQuantity = product.initStock;
        product.averagePrice = row->cost;
        product.salePrice = row->price;
        product.commission = row->commission;
        product.canSale = true;
        // Inserted inside the caller's open transaction with no commit here, so a later error can
        // roll back every row already stored.
        insertRecord(product);
        return true;
    });
}
