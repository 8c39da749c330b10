/*
 * Sums a sale's line amounts, each rounded by roundValue before it is added, reading the SaleItem
 * records through a view-only cursor.
 */
#include "shop/sale_amount.h"

#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"

real8 saleLineAmount(real4 quantity, real4 price)
{
    return roundValue(real8(quantity) * real8(price));
}

real8 saleAmount(const SaleOrder& sale)
{
    zorvoCursor<SaleItem> line(dbCursorViewOnly);
    real8 sum = 0;
    for (size_t i = 0; i < sale.saleItems.length(); ++i) {
        const dbReference<SaleItem> ref = sale.saleItems[i];
        // A null reference is skipped before the cursor lookup.
        if (ref.getOid() == 0)
            continue;
        if (const SaleItem* item = line.at(ref))
            sum += saleLineAmount(item->quantity, item->price);
    }
    return sum;
}
