/*
 * Builds the category dialog's boxes and layout, and defines the two field tables that bind those
 * boxes to product and customer category records. The object names given to the edits are the
 * names the field tables use. The constructor fills the defaults "1", "0" and "0" and hides the
 * discount rows until an editor shows them. "儲存" only refuses a blank name; converting the texts
 * and checking their ranges happen later, when the opening editor reads the dialog through
 * categoryFormFields.
 */
#include "catalogue/category_form.h"

#include "catalogue/grid_list_form.h"
#include "platform/connect_handler.h"
#include "platform/form_controls.h"
#include "ui/dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* hint(const QString& text, QWidget* parent)
{
    // A grey note at 0.8 of the label's own point size, so a 10 pt font gives 8 pt.
    auto* label = new QLabel(text, parent);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    label->setFont(small);
    label->setStyleSheet(QStringLiteral("color: grey"));
    return label;
}

} // namespace

TCategoryForm::TCategoryForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("CategoryForm"));
    setWindowTitle(QStringLiteral("類別設定"));
    name = newNamedEdit(this, "name");
    initString = newNamedEdit(this, "initString");
    makeUpperCase(initString);
    count = newNamedEdit(this, "count");
    // The defaults stand for a new category: showRecord only overwrites them when the editor
    // passes a stored record.
    count->setText(QStringLiteral("1"));
    discountPanel = new QWidget(this);
    discountPanel->setObjectName(QStringLiteral("discountPanel"));
    discount = newNamedEdit(discountPanel, "discount");
    makeUpperCase(discount);
    discount->setText(QStringLiteral("0"));
    expireDay = newNamedEdit(discountPanel, "expireDay");
    makeUpperCase(expireDay);
    expireDay->setText(QStringLiteral("0"));
    saveButton = new QPushButton(QStringLiteral("儲存"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    closeButton = new QPushButton(QStringLiteral("關閉"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("類別名稱:"), this), 0, 0);
    fields->addWidget(name, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("首字串:"), this), 1, 0);
    fields->addWidget(initString, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("自動編號:"), this), 2, 0);
    fields->addWidget(count, 2, 1);
    auto* panel = new QGridLayout(discountPanel);
    // Zero margins keep the panel's rows flush with the grid of fields above it.
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(new QLabel(QStringLiteral("購物折扣:"), discountPanel), 0, 0);
    panel->addWidget(discount, 0, 1);
    panel->addWidget(hint(QStringLiteral("0代表沒有折扣, 10代表九折."), discountPanel), 0, 2);
    panel->addWidget(new QLabel(QStringLiteral("到期日數:"), discountPanel), 1, 0);
    panel->addWidget(expireDay, 1, 1);
    panel->addWidget(hint(QStringLiteral("0代表不會到期, 365代表一年."), discountPanel), 1, 2);
    panel->addWidget(new QLabel(QStringLiteral("(輸入 0 代表永久)"), discountPanel), 2, 2);
    // categoryFormSteps makes the panel visible for customer categories only.
    discountPanel->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(discountPanel);
    layout->addLayout(buttons);

    moveFocusOnEnter({name, initString, count, discount, expireDay});
    connectHandler(saveButton, &QPushButton::clicked, this, &TCategoryForm::uSaveClick);
    // Close rejects without checking anything, so the editor sees Cancel and reads no field.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    resize(441, 268);
}

void TCategoryForm::uSaveClick()
{
    // A name of blanks only counts as empty; the dialog stays open with its texts.
    if (trimBlanks(name->text()).isEmpty()) {
        showMessageBox(QStringLiteral("請先輸入名稱."), this);
        return;
    }
    // Accepted only ends exec; the editor then converts the texts and may still refuse them.
    accept();
}

const std::vector<FieldBinding<ProductCategory>>& categoryFormFields(const ProductCategory*)
{
    // Built on the first call, and the same vector is returned on every call, so a caller may keep
    // the reference. The pointer argument only chooses the overload, and categoryFormSteps passes
    // it null.
    static const std::vector<FieldBinding<ProductCategory>> fields = {
        labelled(QStringLiteral("類別名稱"), bindText("name", &ProductCategory::name)),
        labelled(QStringLiteral("首字串"), bindText("initString", &ProductCategory::initString)),
        labelled(QStringLiteral("自動編號"),
                 bindWhole("count", &ProductCategory::count, fieldRefusal(QStringLiteral("自動編號")))),
    };
    return fields;
}

const std::vector<FieldBinding<CustomerCategory>>& categoryFormFields(const CustomerCategory*)
{
    static const std::vector<FieldBinding<CustomerCategory>> fields = {
        labelled(QStringLiteral("類別名稱"), bindText("name", &CustomerCategory::name)),
        labelled(QStringLiteral("首字串"), bindText("initString", &CustomerCategory::initString)),
        labelled(QStringLiteral("自動編號"),
                 bindWhole("count", &CustomerCategory::count, fieldRefusal(QStringLiteral("自動編號")))),
        labelled(QStringLiteral("購物折扣"),
                 bindWhole("discount", &CustomerCategory::discount, fieldRefusal(QStringLiteral("購物折扣")), 0, 100)),
        labelled(QStringLiteral("到期日數"), bindWhole("expireDay", &CustomerCategory::expireDay,
                                                       fieldRefusal(QStringLiteral("到期日數")), 0, 32767)),
    };
    return fields;
}
