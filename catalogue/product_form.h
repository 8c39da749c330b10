#pragma once

#include "shop/records.h"
#include "ui/category_combo.h"
#include "ui/record_editor.h"

#include <memory>
#include <utility>
#include <vector>

// "貨品表格": one product entered or changed, with its categories, units and quantity tiers kept from inside it.
// The form stores no product: "儲存 F8" closes it with OK after its first checks, and the product list's flow
// checks the code and barcode, stores what the form keeps (storeKeptChanges), reads the record through
// formToProduct and stores it, all in one commit. Categories, units and tiers changed here are kept as plain data
// until then, nothing written and no lock held while the form is open; a cancelled form drops them. Controls are the
// form's own; tests find them by objectName. User-interface thread only; the database is open.
class TProductForm : public RecordEditor
{
    Q_OBJECT

public:
    // Both lists filled (no category chosen, the first unit), no tier: a new product.
    explicit TProductForm(QWidget* owner);
    ~TProductForm() override;

    dbReference<Product> productRef; // the product being changed, for its report; null for a new one
    bool categoriesChanged = false;  // a category was added, changed or deleted from this form

    // Shows the stored product (a live record), its live tiers only, and makes the form a change form.
    void productToForm(dbReference<Product> record);
    // The save's writes of the categories, units and tiers kept here, inside its transaction, before formToProduct:
    // the new ones' list items and tier rows then carry their record ids. False after a refusal (a name another
    // program took meanwhile, a category or unit used by now), shown over the form.
    bool storeKeptChanges();
    // After the save ended: committed, what was kept is stored and forgotten; otherwise it stays kept as before.
    void afterSave(bool committed);
    // Checks and copies the form into record, its tiers those of the grid; false after the refusal ("類別錯誤",
    // "單位錯誤.", "銷售成本錯誤.", "銷售價格錯誤.", a box's label with "錯誤.", or a character Big5 lacks), record
    // untouched. Texts point into the form's arena and live as long as the form.
    bool formToProduct(Product& record);

    dbReference<ProductCategory> chosenCategory() const;
    void chooseCategory(dbReference<ProductCategory> category);
    // Disables the stock box (a new product starts with its opening stock) or the opening stock (a change).
    void lockStock(bool newProduct);

    // A chosen category proposes a new product's code from its prefix and count, and the barcode and name when
    // they are empty.
    void categoryChange();
    void addCatClick();
    void editCatClick();
    void deleteCatClick();
    // Units through the text input box ("單位已存在.", "這單位已存在.", "有貨品用這個單位, 所以不能刪除."), kept.
    void addUnitClick();
    void editUnitClick();
    void deleteUnitClick();
    // A tier from the quantity and price boxes ("數量錯誤.", "金額錯誤.", "這數量的折扣已存在."); Enter in price
    // adds too. Removing asks first. Kept until the product is stored.
    void addDiscountButtonClick();
    void removeDiscountButtonClick();
    // "列印條碼 F11": the label screen with the product's settings file and the boxes' texts.
    void printActionExecute();
    // "貨品報表": the product's sales report, for a stored product only.
    void reportButtonClick();

protected:
    // "名稱錯誤", "編號錯誤", "類別錯誤", "單位錯誤.", in that order.
    bool saveChecks() override;

private:
    void buildControls();
    void buildLayout();
    void fillTiers(const Product& product);

    static constexpr uint kFirstKeptTier = 0xFFFF0000u; // a new tier's key in the grid, above any record id

    bool m_editing = false; // productToForm ran: no code proposals
    std::unique_ptr<CategoryComboEditor<ProductCategory>> m_categories;
    KeptCategories<Unit> m_units;
    std::vector<std::pair<uint, Discount>> m_addedTiers; // by their keys in the grid
    std::vector<oid_t> m_removedTiers;
    std::vector<std::pair<uint, oid_t>> m_storedTiers; // new tiers written by the save under way
    uint m_nextTierKey = 0;
};
