#pragma once

#include "platform/form_dialog.h"
#include "shop/records.h"
#include "ui/category_combo.h"
#include "ui/record_editor.h"

#include <memory>
#include <type_traits>

class QLineEdit;
class QPushButton;

// "類別設定": the small dialog in which a product or customer category is named and given its code numbering.
// It only holds the texts and refuses a blank name; the editor that opens it fills it, checks the name against
// its own table, converts the texts and stores the record. The customer editor shows discountPanel. OK
// (Accepted) after "儲存" took the input, Cancel otherwise; the texts stay when it is shown again.
class TCategoryForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TCategoryForm(QWidget* owner);

    QLineEdit* name = nullptr;
    QLineEdit* initString = nullptr; // upper case: the code prefix
    QLineEdit* count = nullptr;      // the next running number, "1"
    QWidget* discountPanel = nullptr;
    QLineEdit* discount = nullptr;  // percent off, "0"
    QLineEdit* expireDay = nullptr; // days of a membership, "0" for ever
    QPushButton* saveButton = nullptr;
    QPushButton* closeButton = nullptr;

    // "儲存": OK unless the name is blank ("請先輸入名稱.").
    void uSaveClick();
};

// The dialog's boxes bound to a category record: name, prefix and count ("自動編號錯誤." for no whole number); for a
// customer category the discount, 0 to 100 ("購物折扣錯誤."), and the validity, 0 to 32767 days ("到期日數錯誤.").
const std::vector<FieldBinding<ProductCategory>>& categoryFormFields(const ProductCategory*);
const std::vector<FieldBinding<CustomerCategory>>& categoryFormFields(const CustomerCategory*);

// The category protocol of the product and customer editors through this dialog: it is filled from the stored
// category on a change, read through categoryFormFields, and shows its discount rows for customer categories; a
// change writes only the fields its user changed, so a running number another program moved meanwhile stays.
// inUse and inUseMessage refuse the deletion of a category in use; choiceChanged is the editor's handling of a
// new choice.
template <class Category>
typename CategoryComboEditor<Category>::Steps categoryFormSteps(std::function<bool(dbReference<Category>)> inUse,
                                                                QString inUseMessage,
                                                                std::function<void()> choiceChanged)
{
    typename CategoryComboEditor<Category>::Steps steps;
    steps.makeDialog = [](QWidget* owner, const Category* stored) -> std::unique_ptr<QDialog> {
        auto dialog = std::make_unique<TCategoryForm>(owner);
        dialog->discountPanel->setVisible(std::is_same_v<Category, CustomerCategory>);
        if (stored != nullptr)
            showRecord(dialog.get(), categoryFormFields(stored), *stored);
        return dialog;
    };
    steps.readDialog = [](QDialog& dialog, Category& record, zorvoBuffer& arena) {
        return readRecord(&dialog, categoryFormFields(&record), record, arena);
    };
    steps.inUse = std::move(inUse);
    steps.inUseMessage = std::move(inUseMessage);
    steps.choiceChanged = std::move(choiceChanged);
    steps.fields = mergeFields(categoryFormFields(static_cast<const Category*>(nullptr)));
    return steps;
}
