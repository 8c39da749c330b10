#include "shop/sale_history.h"

#include "shop/sale_amount.h"
#include "shop/till.h"
#include "shop/zorvo_buffer.h"
#include "shop/zorvo_cursor.h"

namespace {

void addCustomerMove(MoneyMoves& moves, oid_t customer, real8 change)
{
    if (customer == 0)
        return;
    for (auto& [id, total] : moves.customers) {
        if (id == customer) {
            total += change;
            return;
        }
    }
    moves.customers.emplace_back(customer, change);
}

bool categoryTakesCash(dbReference<SaleOrderCategory> ref)
{
    if (ref.getOid() == 0)
        return false;
    zorvoCursor<SaleOrderCategory> category(dbCursorViewOnly);
    const SaleOrderCategory* record = category.at(ref);
    return record != nullptr && record->cash;
}

// Each line's quantity into its product's stock (direction 1) or out of it (-1); a product removed since is
// passed over.
void moveStock(const SaleOrder& sale, int direction)
{
    zorvoCursor<SaleItem> line(dbCursorViewOnly);
    zorvoCursor<Product> product(dbCursorForUpdate);
    for (size_t i = 0; i < sale.saleItems.length(); ++i) {
        const dbReference<SaleItem> ref = sale.saleItems[i];
        const SaleItem* item = ref.getOid() != 0 ? line.at(ref) : nullptr;
        if (item == nullptr || item->product.getOid() == 0)
            continue;
        const real8 quantity = item->quantity;
        if (product.at(item->product) == nullptr)
            continue;
        product->totalQuantity += direction * quantity;
        product.update();
    }
}

} // namespace

MoneyMoves saleMoneyMoves(const std::optional<SaleMoney>& before, const std::optional<SaleMoney>& after)
{
    MoneyMoves moves;
    if (before) {
        if (before->cash)
            moves.till -= before->amount;
        addCustomerMove(moves, before->customer, -before->amount);
    }
    if (after) {
        if (after->cash)
            moves.till += after->amount;
        addCustomerMove(moves, after->customer, after->amount);
    }
    return moves;
}

SaleMoney saleMoneyOf(const SaleOrder& sale)
{
    return {saleAmount(sale), categoryTakesCash(sale.category), sale.customer.getOid()};
}

void applyMoneyMoves(const MoneyMoves& moves)
{
    if (moves.till != 0)
        moveTill(moves.till);
    zorvoCursor<Customer> customer(dbCursorForUpdate);
    for (const auto& [id, change] : moves.customers) {
        if (customer.at(dbReference<Customer>(id)) == nullptr)
            continue;
        customer->mark += change;
        customer.update();
    }
}

bool setSaleVoided(dbReference<SaleOrder> ref, bool voided)
{
    zorvoCursor<SaleOrder> sale(dbCursorForUpdate);
    const SaleOrder* record = ref.getOid() != 0 ? sale.at(ref) : nullptr;
    if (record == nullptr || record->cancel == voided)
        return false;
    const SaleMoney money = saleMoneyOf(*record);
    moveStock(*record, voided ? 1 : -1);
    applyMoneyMoves(voided ? saleMoneyMoves(money, std::nullopt) : saleMoneyMoves(std::nullopt, money));
    sale->cancel = voided;
    sale.update();
    return true;
}

bool applyStoredSaleChange(dbReference<SaleOrder> ref, const SaleMoney& before, const StoredSaleChange& change)
{
    zorvoCursor<SaleOrder> sale(dbCursorForUpdate);
    const SaleOrder* record = ref.getOid() != 0 ? sale.at(ref) : nullptr;
    if (record == nullptr || record->cancel)
        return false;
    if (change.category.getOid() != 0)
        sale->category = change.category;
    sale->customer = change.customer;
    sale->employee = change.employee;
    zorvoBuffer arena;
    sale->remark = arena.put(change.remark.c_str());
    if (change.discount)
        sale->discount = *change.discount;
    const SaleMoney after = saleMoneyOf(*record);
    if (double(sale->receive) < after.amount)
        sale->receive = real4(after.amount);
    applyMoneyMoves(saleMoneyMoves(before, after));
    sale.update();
    return true;
}
