#include "catalogue/product_sheet.h"

#include "catalogue/grid_list_form.h"
#include "core/field_number.h"
#include "core/number_text.h"
#include "core/records.h"
#include "core/referenced_name.h"
#include "core/zorvo_cursor.h"
#include "engine/db_cursor.h"
#include "engine/db_query.h"
#include "platform/big5.h"

#include <optional>
#include <string>

namespace {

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
    double numbers[4] = {}; // stock, cost, price, commission
};

QString cellOf(const QStringList& row, int col)
{
    return col < row.size() ? row[col] : QString();
}

QString badCell(int sheetRow, int col, const QString& why)
{
    return QStringLiteral("第 %1 列 %2 欄: %3, 沒有資料被輸入.").arg(sheetRow).arg(QChar(u'A' + col)).arg(why);
}

// The row's cells, or the error naming the first bad one.
std::optional<ProductRow> readRow(const QStringList& cells, int sheetRow, QString& error)
{
    ProductRow row;
    const std::pair<int, std::string*> texts[] = {{colCategory, &row.category}, {colCode, &row.code},
                                                  {colBarcode, &row.barcode},   {colName, &row.name},
                                                  {colUnit, &row.unit},         {colDescription, &row.description}};
    for (const auto& [col, field] : texts) {
        QString cell = cellOf(cells, col);
        if (col == colCode)
            cell = trimBlanks(cell);
        else if (col == colBarcode)
            cell = trimBlanks(cell).toUpper();
        if ((col == colCode || col == colName) && trimBlanks(cell).isEmpty()) {
            error = badCell(sheetRow, col, QStringLiteral("空白"));
            return std::nullopt;
        }
        const Big5Result big5 = toBig5(cell);
        if (!big5.ok) {
            error = badCell(sheetRow, col, big5RefusalText(big5));
            return std::nullopt;
        }
        *field = big5.bytes;
    }
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> number = readNumber(cellOf(cells, colStock + i));
        if (!number) {
            error = badCell(sheetRow, colStock + i, QStringLiteral("'%1' 不是數字").arg(cellOf(cells, colStock + i)));
            return std::nullopt;
        }
        row.numbers[i] = *number;
    }
    return row;
}

bool productWith(const char* field, const std::string& value)
{
    dbQuery query;
    query = (std::string(field) + "=").c_str(), value.c_str();
    dbCursor<Product> products;
    return products.select(query) > 0;
}

// The record of T named name, inserted (with what fresh sets besides) when there is none.
template <class T> dbReference<T> namedOrNew(const std::string& name, T fresh)
{
    dbQuery query;
    query = "name=", name.c_str();
    dbCursor<T> found;
    if (found.select(query) > 0)
        return found.currentId();
    fresh.name = name.c_str();
    return insert(fresh);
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
    ProductImport result;
    size_t i = 1;
    for (; i < rows.size(); ++i) {
        if (progress)
            progress(int(i));
        if (cellOf(rows[i], colCategory).isEmpty())
            break;
        const std::optional<ProductRow> row = readRow(rows[i], int(i) + 1, result.error);
        if (!row)
            return result;
        if (productWith("id", row->code)) {
            result.refusals << QStringLiteral("貨品編號 '") + fromBig5(row->code) +
                                   QStringLiteral("' 已存在, 無法匯入.");
            continue;
        }
        if (productWith("barcode", row->barcode)) {
            result.refusals << QStringLiteral("貨品條碼 '") + fromBig5(row->barcode) +
                                   QStringLiteral("' 已存在, 無法匯入.");
            continue;
        }
        ProductCategory category;
        category.count = 1;
        Product product{};
        product.category = namedOrNew(row->category, category);
        product.unit = namedOrNew(row->unit, Unit{});
        product.id = row->code.c_str();
        product.barcode = row->barcode.c_str();
        product.name = row->name.c_str();
        product.description = row->description.c_str();
        product.initStock = real4(row->numbers[0]);
        product.totalQuantity = product.initStock;
        product.averagePrice = row->numbers[1];
        product.salePrice = real4(row->numbers[2]);
        product.commission = real4(row->numbers[3]);
        product.canSale = true;
        insert(product);
    }
    result.rowsRead = int(i) - 1;
    return result;
}
