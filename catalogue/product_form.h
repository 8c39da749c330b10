#pragma once

#include "shop/listed_record.h"
#include "shop/records.h"
#include "ui/category_combo.h"
#include "ui/record_editor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// "貨品表格": one product entered or changed, with its categories, units and quantity tiers kept from inside it.
// The form stores no product: "儲存 F8" closes it with OK after its first checks, and the product list's flow, in
// one commit (ui/editor_save), checks that the product is still the one shown (shownKey), the code and barcode,
// what the form keeps (checkKeptChanges), the fields (formToProduct) and what another program changed meanwhile
// (mergeInto), and only then writes: what the form keeps (writeKeptChanges), then the product, only the fields its
// user changed.
// Categories, units and tiers changed here are kept as plain data until then, nothing written and no lock held
// while the form is open; a cancelled form drops them. Controls are the form's own; tests find them by objectName.
// User-interface thread only; the database is open.
class TProductForm : public RecordEditor
{
    Q_OBJECT

public:
    // Both lists filled (no category chosen, the first unit), no tier: a new product.
    explicit TProductForm(QWidget* owner);
    ~TProductForm() override;

    dbReference<Product> productRef; // the product being changed, for its report; null for a new one
    bool categoriesChanged = false;  // a category was added, changed or deleted from this form

    // Shows the stored product (a live record), its live tiers only, and makes the form a change form; remembers
    // what it showed for the save.
    void productToForm(dbReference<Product> record);
    // What the product shown is known by (its code).
    const ListedKey& shownKey() const { return m_shownKey; }
    // The save's checks of the categories and units kept here, before it writes anything; false after a refusal (a
    // name another record will hold, a category or unit used by now, one changed here that another program changed
    // or replaced), shown over the form.
    bool checkKeptChanges();
    // The save's writes of the categories, units and tiers kept here, after its checks: the new ones' list items and
    // tier rows then carry their record ids, so that formToProduct reads them. stored: the product as stored now
    // (null for a new one), whose tiers removed here go.
    void writeKeptChanges(const Product* stored);
    // checkKeptChanges, then writeKeptChanges when it passed.
    bool storeKeptChanges();
    // Writes into stored (the product as stored now) the fields of typed (formToProduct's) the user changed since
    // productToForm, and its tiers less those removed here and with those writeKeptChanges added; the other fields
    // keep what is stored. Returns the refusal, stored untouched, when another program changed one of those fields
    // too (mergeTyped: saving again then writes what was typed).
    std::optional<QString> mergeInto(const Product& typed, Product& stored);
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
    // At the save, in its transaction: a proposed code the user left alone (and the barcode and name that still
    // hold it) becomes the first code from the chosen category's prefix and count as they stand now that taken
    // says is free, as every field left alone takes what is stored now. A typed code is left as it is.
    void renewProposedCode(const std::function<bool(const QString& code)>& taken);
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

    static constexpr uint kFirstKeptTier = kFirstKeptKey; // a new tier's key in the grid, above any record id

    bool m_editing = false; // productToForm ran: no code proposals
    ShownFields m_shown;    // the fields productToForm showed
    ListedKey m_shownKey;
    QString m_proposedCode; // the code categoryChange last proposed
    std::unique_ptr<CategoryComboEditor<ProductCategory>> m_categories;
    KeptCategories<Unit> m_units;
    std::vector<std::pair<uint, Discount>> m_addedTiers; // by their keys in the grid
    std::vector<oid_t> m_removedTiers;
    std::vector<std::pair<uint, oid_t>> m_storedTiers; // new tiers written by the save under way
    uint m_nextTierKey = 0;
};
