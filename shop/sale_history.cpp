/*
 * Turns a stored sale into till, customer and stock moves and writes them. saleMoneyOf reads a
 * sale's amount, cash flag and customer, and saleMoneyMoves nets a before and an after state into
 * deltas that applyMoneyMoves writes. setSaleVoided and applyStoredSaleChange first compare the
 * record at the id with what the user saw and return before any write on a mismatch. Only then do
 * stock, money and the sale record change, through update cursors in the caller's transaction.
 */
#include "shop/sale_history.h"

#include "platform/big5.h"
#include "shop/sale_amount.h"
#include "shop/till.h"
#include "shop/zorvo_buffer.h"
#include "shop/zorvo_cursor.h"

#include <algorithm>

namespace {

void addCustomerMove(MoneyMoves& moves, oid_t customer, real8 change)
{
    if (customer == 0)
        return;
    // A linear search keeps each customer once, so a change that keeps the customer nets its
    // before and after amounts into one entry; customer 0 means none and gets no entry.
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
        // The lookup positions the update cursor, so the write through product-> and update() goes
        // to that record.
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
    // Example: a cash sale of 50 changed to a cash sale of 60 for the same customer gives till −50
    // + 60 = +10 and one customer entry of +10.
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

SaleIdentity saleIdentity(const SaleOrder& sale)
{
    return {sale.id, int64_t(sale.transDate.getTime())};
}

SaleWrite setSaleVoided(dbReference<SaleOrder> ref, const SaleIdentity& seen, bool voided)
{
    zorvoCursor<SaleOrder> sale(dbCursorForUpdate);
    const SaleOrder* record = ref.getOid() != 0 ? sale.at(ref) : nullptr;
    // The flag must still differ from the one asked for, so a repeated void or a repeated undo
    // returns changedElsewhere instead of moving stock and money twice.
    if (record == nullptr || !(saleIdentity(*record) == seen) || record->cancel == voided)
        return SaleWrite::changedElsewhere;
    const SaleMoney money = saleMoneyOf(*record);
    // Voiding puts stock back (+1) and takes the money out; undoing takes the stock out again and
    // puts back the same money, read before the flag changes.
    moveStock(*record, voided ? 1 : -1);
    applyMoneyMoves(voided ? saleMoneyMoves(money, std::nullopt) : saleMoneyMoves(std::nullopt, money));
    sale->cancel = voided;
    sale.update();
    return SaleWrite::stored;
}

SaleSeen saleSeen(const SaleOrder& sale)
{
    SaleSeen seen;
    seen.identity = saleIdentity(sale);
    seen.category = sale.category.getOid();
    seen.customer = sale.customer.getOid();
    seen.employee = sale.employee.getOid();
    seen.remark = sale.remark != nullptr ? sale.remark : "";
    seen.discount = sale.discount;
    seen.receive = sale.receive;
    seen.cancel = sale.cancel;
    zorvoCursor<SaleItem> line(dbCursorViewOnly);
    for (size_t i = 0; i < sale.saleItems.length(); ++i) {
        const dbReference<SaleItem> ref = sale.saleItems[i];
        const SaleItem* item = ref.getOid() != 0 ? line.at(ref) : nullptr;
        // An unreadable line still adds a default entry, so the vector keeps one entry per
        // reference and a line removed between two reads makes the two reads differ.
        seen.lines.push_back(item != nullptr
                                 ? SaleLineSeen{ref.getOid(), item->product.getOid(), item->quantity, item->price}
                                 : SaleLineSeen{});
    }
    return seen;
}

bool categoryIsListed(dbReference<SaleOrderCategory> ref, const QString& name)
{
    zorvoCursor<SaleOrderCategory> category(dbCursorViewOnly);
    const SaleOrderCategory* record = ref.getOid() != 0 ? category.at(ref) : nullptr;
    return record != nullptr && fromBig5(record->name) == name;
}

bool customerIsChosen(dbReference<Customer> ref, const std::string& code)
{
    zorvoCursor<Customer> customer(dbCursorViewOnly);
    const Customer* record = ref.getOid() != 0 ? customer.at(ref) : nullptr;
    return record != nullptr && code == record->id;
}

bool employeeIsChosen(dbReference<Employee> ref, int4 number)
{
    zorvoCursor<Employee> employee(dbCursorViewOnly);
    const Employee* record = ref.getOid() != 0 ? employee.at(ref) : nullptr;
    return record != nullptr && record->id == number;
}

SaleWrite applyStoredSaleChange(dbReference<SaleOrder> ref, const SaleSeen& seen, const StoredSaleChange& change)
{
    zorvoCursor<SaleOrder> sale(dbCursorForUpdate);
    const SaleOrder* record = ref.getOid() != 0 ? sale.at(ref) : nullptr;
    // A sale seen voided is refused; the saleSeen comparison covers every field and line, so any
    // change by another program since the screen's read refuses the write.
    if (record == nullptr || seen.cancel || !(saleSeen(*record) == seen))
        return SaleWrite::changedElsewhere;
    if (change.category.getOid() != 0 && !categoryIsListed(change.category, change.categoryName))
        return SaleWrite::categoryGone;
    if (change.customer.getOid() != 0 && !customerIsChosen(change.customer, change.customerCode))
        return SaleWrite::customerGone;
    if (change.employee.getOid() != 0 && !employeeIsChosen(change.employee, change.employeeNumber))
        return SaleWrite::employeeGone;
    // Checked: from here on every write goes through.
    const SaleMoney before = saleMoneyOf(*record);
    // before is read ahead of any write, so the moves below net the old effect against the new
    // one.
    zorvoCursor<SaleItem> line(dbCursorForUpdate);
    for (const SaleLinePrice& price : change.prices) {
        const bool ofTheSale = std::any_of(seen.lines.begin(), seen.lines.end(),
                                           [&price](const SaleLineSeen& shown) { return shown.item == price.item; });
        // Only items among the seen lines are re-priced; an item not of this sale, a missing item
        // or an unchanged price is passed over without a write.
        if (price.item == 0 || !ofTheSale || line.at(dbReference<SaleItem>(price.item)) == nullptr ||
            line->price == price.price)
            continue;
        line->price = price.price;
        line.update();
    }
    if (change.category.getOid() != 0)
        sale->category = change.category;
    sale->customer = change.customer;
    sale->employee = change.employee;
    zorvoBuffer arena;
    sale->remark = arena.put(change.remark.c_str());
    if (change.discount)
        sale->discount = *change.discount;
    // after is read once the line prices and the sale's fields are set, so the moves cover a new
    // amount as well as a new category or customer.
    const SaleMoney after = saleMoneyOf(*record);
    // Example: received 100 and new amount 112.50 make receive 112.50; with a new amount of 90 it
    // stays 100.
    if (double(sale->receive) < after.amount)
        sale->receive = real4(after.amount);
    applyMoneyMoves(saleMoneyMoves(before, after));
    sale.update();
    return SaleWrite::stored;
}
