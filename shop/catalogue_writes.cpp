/*
 * Writes expenses together with the till share they take, and changes sale prices in bulk.
 * storeExpense and removeExpense write into the caller's open transaction and report whether the
 * drawer is owed. changeSalePrices runs its own commit, checking every listed product and new
 * price before it writes any.
 */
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
    // Only a cash expense takes from the till; any other expense shares 0.
    return expense.cash ? tillAmount(expense.cost) : 0;
}

ExpenseWrite storeExpense(oid_t id, const Expense& record)
{
    if (id == 0) {
        // A new expense lowers the till by its own share, so the drawer is owed exactly when it is
        // paid in cash.
        moveTillBalance(-expenseTillShare(record));
        return {insertRecord(record).getOid(), record.cash};
    }
    zorvoCursor<Expense> cursor(dbCursorForUpdate);
    Expense* target = cursor.at(dbReference<Expense>(id));
    if (target == nullptr)
        return {};
    // The till gets back the stored share and pays the new one: stored cash 10 changed to cash 12
    // moves it by 10 - 12 = -2.
    const TillChange till = moveTillBalance(expenseTillShare(*target) - expenseTillShare(record));
    *target = record;
    cursor.update();
    // For a change, the drawer is owed only when the till actually moved.
    return {id, till.moved()};
}

ExpenseWrite removeExpense(oid_t id)
{
    zorvoCursor<Expense> cursor(dbCursorForUpdate);
    const Expense* expense = cursor.at(dbReference<Expense>(id));
    if (expense == nullptr)
        return {};
    // The cash flag is read before the record is removed.
    const bool cash = expense->cash;
    if (cash)
        moveTillBalance(expenseTillShare(*expense));
    cursor.remove();
    return {id, cash};
}

PriceChange changeSalePrices(zorvoDatabase& db, const ListedRows& products, double amount)
{
    PriceChange result;
    zorvoCommitAction(db, [&] {
        // New prices are collected first, so a refusal returns before any product is written.
        std::vector<std::pair<dbReference<Product>, float>> changes;
        zorvoCursor<Product> writer(dbCursorForUpdate);
        for (size_t i = 0; i < products.ids.size(); ++i) {
            const dbReference<Product> ref(products.ids[i]);
            const Product* product = ref.getOid() != 0 ? writer.at(ref) : nullptr;
            if (!isListedRecord(product, products.keys[i])) {
                result.leftOut.push_back(i);
                continue;
            }
            const double price = priceAfterChange(product->salePrice, amount);
            if (price < 0 || !fitsFloat(price)) {
                result.refusal = PriceChangeRefusal{product->name, price < 0};
                // Leaving the lambda here writes nothing; the empty transaction is still
                // committed.
                return;
            }
            changes.emplace_back(ref, float(price));
        }
        for (const auto& [ref, price] : changes) {
            // The writer is positioned at each product again before its update.
            writer.at(ref)->salePrice = price;
            writer.update();
        }
    });
    if (result.refusal)
        result.leftOut.clear(); // nothing was changed: the refusal is the news
    return result;
}
