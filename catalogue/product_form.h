#pragma once

#include "shop/records.h"
#include "ui/record_editor.h"

#include <memory>

template <class Category> class CategoryComboEditor;

// "貨品表格": one product entered or changed, with its categories, units and quantity tiers kept from inside it.
// The form stores no product: "儲存 F8" closes it with OK after its first checks, and the product list's flow
// checks the code and barcode, reads the record through formToProduct and stores it. Categories, units and tiers
// changed here are written at once into the flow's open transaction, so the flow's commit or rollback keeps or
// drops them with the product. Controls are the form's own; tests find them by objectName. User-interface
// thread only; the database is open.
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
    // Units through the text input box ("單位已存在.", "這單位已存在.", "有貨品用這個單位, 所以不能刪除.").
    void addUnitClick();
    void editUnitClick();
    void deleteUnitClick();
    // A tier from the quantity and price boxes ("數量錯誤.", "金額錯誤.", "這數量的折扣已存在."); Enter in price
    // adds too. Removing asks first; the Discount record goes at once.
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
    bool unitNamed(const std::string& big5Name) const;

    bool m_editing = false; // productToForm ran: no code proposals
    std::unique_ptr<CategoryComboEditor<ProductCategory>> m_categories;
};
