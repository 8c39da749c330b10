#include "shop/sale_save.h"

#include "platform/big5.h"
#include "shop/col_widths.h"
#include "shop/discount_price.h"
#include "shop/number_text.h"
#include "shop/sale_amount.h"
#include "shop/sale_history.h"
#include "shop/till.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"
#include "shop/zorvo_query.h"

namespace {

SaleRefusal refusal(SaleRefusal::Field field, const QString& message)
{
    return SaleRefusal{field, message};
}

bool isBlank(const std::string& text)
{
    return QString::fromStdString(text).trimmed().isEmpty();
}

// The number is bound as a number, so a typed text never becomes part of the condition. A text that is no number
// finds nothing here; reading it as a number afterwards fails with the conversion error.
bool numberIsStored(const std::string& text)
{
    const std::optional<int> number = tryTextToInt(text);
    if (!number)
        return false;
    int4 id = *number;
    dbQuery query;
    query = "id=", id;
    zorvoCursor<SaleOrder> sales(dbCursorViewOnly);
    return sales.select(query) > 0;
}

// The first number no stored sale has, after taken: from Setting's next number on, or from the one after taken when
// that is higher (or there is no Setting).
int4 freeSaleNumber(int4 taken)
{
    int4 number = taken + 1;
    zorvoCursor<Setting> setting(dbCursorViewOnly);
    if (setting.select() > 0 && setting->soID > number)
        number = setting->soID;
    while (numberIsStored(std::to_string(number)))
        ++number;
    return number;
}

// The checks, and what the sale is built from once they pass.
struct CheckedDraft
{
    std::optional<SaleRefusal> refusal;
    std::string number; // the draft's, or the free one a taken proposed number gives way to
    int percentage = 0;
    std::string remark; // Big5
};

CheckedDraft checked(const SaleDraft& draft)
{
    using Field = SaleRefusal::Field;
    CheckedDraft result;
    if (draft.category.getOid() == 0) {
        result.refusal = refusal(Field::category, QStringLiteral("類別錯誤"));
        return result;
    }
    if (isBlank(draft.number)) {
        result.refusal = refusal(Field::number, QStringLiteral("編號錯誤"));
        return result;
    }
    if (draft.lines.empty()) {
        result.refusal = refusal(Field::lines, QStringLiteral("最少要輸入一個銷售貨品"));
        return result;
    }
    const std::optional<int> percentage = discountPercentage(draft.discount);
    if (!percentage) {
        result.refusal = refusal(Field::discount, QStringLiteral("折扣錯誤."));
        return result;
    }
    result.number = draft.number;
    if (numberIsStored(draft.number)) {
        if (!draft.numberProposed) {
            result.refusal = refusal(Field::numberTaken, QStringLiteral("銷售編號已存在"));
            return result;
        }
        result.number = std::to_string(freeSaleNumber(textToInt(draft.number)));
    }
    if (!categoryIsListed(draft.category, draft.categoryName)) {
        result.refusal = refusal(Field::category, kCategoryGoneText);
        return result;
    }
    if (draft.customer.getOid() != 0 && !customerIsChosen(draft.customer, draft.customerCode)) {
        result.refusal = refusal(Field::customer, kCustomerGoneText);
        return result;
    }
    if (draft.salesperson.getOid() != 0 && !employeeIsChosen(draft.salesperson, draft.salespersonNumber)) {
        result.refusal = refusal(Field::salesperson, kEmployeeGoneText);
        return result;
    }
    Big5Result remark = toBig5(draft.remark);
    if (!remark.ok) {
        result.refusal = refusal(Field::remark, big5RefusalText(remark));
        return result;
    }
    textToInt(draft.number); // the conversion error, before anything is printed or stored
    result.percentage = *percentage;
    result.remark = std::move(remark.bytes);
    return result;
}

} // namespace

std::optional<SaleRefusal> saleDraftRefusal(const SaleDraft& draft)
{
    return checked(draft).refusal;
}

std::optional<SaleRefusal> settleSaleDraft(SaleDraft& draft)
{
    CheckedDraft checks = checked(draft);
    if (!checks.refusal)
        draft.number = std::move(checks.number);
    return checks.refusal;
}

std::variant<StoredSale, SaleRefusal> saveSale(zorvoDatabase& db, const SaleDraft& draft)
{
    const CheckedDraft checks = checked(draft);
    if (checks.refusal)
        return *checks.refusal;
    SaleOrder order;
    order.id = textToInt(checks.number);
    order.transDate = draft.date;
    order.customer = draft.customer;
    order.employee = draft.salesperson;
    order.category = draft.category;
    order.remark = checks.remark.c_str();
    order.discount = int1(checks.percentage);
    for (const oid_t line : draft.lines)
        order.saleItems.append(dbReference<SaleItem>(line));

    StoredSale stored;
    stored.number = order.id;
    zorvoTransactionScope guard(db, ScopeEnd::rollbackOnException);
    stored.amount = saleAmount(order);
    order.receive = real4(draft.received < stored.amount ? stored.amount : draft.received);
    zorvoCursor<SaleOrderCategory> category(dbCursorViewOnly);
    if (category.at(order.category) != nullptr && category->cash)
        moveTill(stored.amount);
    zorvoCursor<Setting> setting(dbCursorForUpdate);
    const bool hasSetting = setting.select() > 0;
    insertRecord(order);
    if (hasSetting) {
        // A number typed below the next one leaves the next one as it is.
        if (setting->soID <= order.id) {
            setting->soID = order.id + 1;
            stored.nextNumber = setting->soID;
        }
        setting.update();
    }
    if (order.customer.getOid() != 0) {
        zorvoCursor<Customer> customer(dbCursorForUpdate);
        if (customer.at(order.customer) != nullptr) {
            customer->mark += stored.amount;
            customer.update();
        }
    }
    // Rows for columns the line grid lacks belong to the A4 receipt's table alone and stay as they are.
    const std::vector<int>& widths = draft.colWidths;
    updateColWidths(kColWidthSaleLines, [&widths](int col) -> std::optional<int> {
        if (col >= 0 && std::size_t(col) < widths.size())
            return widths[std::size_t(col)];
        return std::nullopt;
    });
    guard.commit();
    return stored;
}
