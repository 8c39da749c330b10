#include "shop/catalogue_writes.h"

#include "shop/field_number.h"
#include "shop/price_list.h"
#include "shop/till.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"

#include <utility>

real8 expenseTillShare(const Expense& expense)
{
    return expense.cash ? tillAmount(expense.cost) : 0;
}

ExpenseWrite storeExpense(oid_t id, const Expense& record)
{
    if (id == 0) {
        moveTillBalance(-expenseTillShare(record));
        return {insertRecord(record).getOid(), record.cash};
    }
    zorvoCursor<Expense> cursor(dbCursorForUpdate);
    Expense* target = cursor.at(dbReference<Expense>(id));
    if (target == nullptr)
        return {};
    const TillChange till = moveTillBalance(expenseTillShare(*target) - expenseTillShare(record));
    *target = record;
    cursor.update();
    return {id, till.moved()};
}

ExpenseWrite removeExpense(oid_t id)
{
    zorvoCursor<Expense> cursor(dbCursorForUpdate);
    const Expense* expense = cursor.at(dbReference<Expense>(id));
    if (expense == nullptr)
        return {};
    const bool cash = expense->cash;
    if (cash)
        moveTillBalance(expenseTillShare(*expense));
    cursor.remove();
    return {id, cash};
}

std::optional<PriceChangeRefusal> changeSalePrices(zorvoDatabase& db, const std::vector<oid_t>& products, double amount)
{
    std::vector<std::pair<dbReference<Product>, float>> changes;
    zorvoCursor<Product> reader(dbCursorViewOnly);
    for (const oid_t id : products) {
        const dbReference<Product> ref(id);
        const Product* product = reader.at(ref);
        if (product == nullptr)
            continue; // removed since it was listed
        const double price = priceAfterChange(product->salePrice, amount);
        if (price < 0 || !fitsFloat(price)) {
            PriceChangeRefusal refusal{product->name, price < 0};
            db.commit();
            return refusal;
        }
        changes.emplace_back(ref, float(price));
    }
    zorvoCommitAction(db, [&] {
        zorvoCursor<Product> writer(dbCursorForUpdate);
        for (const auto& [ref, price] : changes) {
            Product* product = writer.at(ref);
            if (product == nullptr)
                continue;
            product->salePrice = price;
            writer.update();
        }
    });
    return std::nullopt;
}
