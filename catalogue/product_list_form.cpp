#include "catalogue/product_list_form.h"

#include "core/number_text.h"
#include "core/records.h"
#include "core/zorvo_cursor.h"
#include "engine/db_cursor.h"
#include "engine/db_quote.h"
#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/form_action.h"
#include "platform/grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

constexpr int kAlignmentColumn = 5; // stock, value, cost and price right-aligned

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

TProductListForm::TProductListForm(QWidget* owner) : GridListForm(owner, kColWidthProductList, true, "product")
{
    setObjectName(QStringLiteral("ProductListForm"));
    setWindowTitle(QStringLiteral("貨品列表"));
    buildActions();
    importAction = addFormAction(this, "importAction", QStringLiteral("輸入 F6"), Qt::Key_F6);
    importAction->setEnabled(false);
    fillActionPanel({insertAction, updateAction, deleteAction, exportAction, importAction, printAction, closeAction});
    buildFilterBar();
    setColumns({{QStringLiteral("ID"), 1},
                {QStringLiteral("類別"), 100},
                {QStringLiteral("編號"), 70},
                {QStringLiteral("條碼"), 70},
                {QStringLiteral("名稱"), 150},
                {QStringLiteral("單位"), 50},
                {QStringLiteral("總存量"), 60},
                {QStringLiteral("總金額"), 60},
                {QStringLiteral("買價"), 60},
                {QStringLiteral("賣價"), 60}},
               kAlignmentColumn);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    statusPanel = new QLabel(StatusBar1);
    statusPanel->setObjectName(QStringLiteral("statusPanel"));
    StatusBar1->addWidget(statusPanel, 1);

    auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
    layout->addWidget(grid, 1);
    layout->addWidget(StatusBar1);

    fillCategories();
    loadWidths();
    queryProductList();
}

void TProductListForm::buildFilterBar()
{
    category = new QComboBox(this);
    category->setObjectName(QStringLiteral("category"));
    id = newNamedEdit(this, "id");
    makeUpperCase(id);
    barcode = newNamedEdit(this, "barcode");
    makeUpperCase(barcode);
    name = newNamedEdit(this, "name");
    canSale = new QCheckBox(QStringLiteral("可銷售"), this);
    canSale->setObjectName(QStringLiteral("canSale"));
    canSale->setChecked(true);
    searchButton = new QPushButton(QStringLiteral("尋找"), this);
    searchButton->setObjectName(QStringLiteral("searchButton"));
    helpButton = new QPushButton(this);
    helpButton->setObjectName(QStringLiteral("helpButton"));
    bindButtonToAction(helpButton, helpAction);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("類別:"), this));
    bar->addWidget(category);
    bar->addWidget(new QLabel(QStringLiteral("編號:"), this));
    bar->addWidget(id);
    bar->addWidget(new QLabel(QStringLiteral("條碼:"), this));
    bar->addWidget(barcode);
    bar->addWidget(new QLabel(QStringLiteral("名稱:"), this));
    bar->addWidget(name);
    bar->addWidget(canSale);
    bar->addWidget(searchButton);
    bar->addWidget(helpButton);
    bar->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(actionPanel);
    layout->addLayout(bar);

    connectHandler(searchButton, &QPushButton::clicked, this, &TProductListForm::searchButtonClick);
    connectHandler(canSale, &QCheckBox::clicked, this, &TProductListForm::searchButtonClick);
    for (QLineEdit* edit : {id, barcode, name})
        connectHandler(edit, &QLineEdit::returnPressed, this, &TProductListForm::searchKeyPress);
    connectHandler(category, &QComboBox::activated, this, &TProductListForm::categoryChange);
}

// A new list shows the first real category, so a shop with many products opens on a short list.
void TProductListForm::fillCategories()
{
    fillCategoryFilter<ProductCategory>(category, m_categoryNames);
    category->setCurrentIndex(m_categoryNames.empty() ? 0 : 1);
}

// Each filter replaces the one before it: a typed name wins over a barcode, a barcode over a code, any of
// them over the category.
bool TProductListForm::buildCondition(std::string& condition)
{
    condition = categoryFilterCondition(m_categoryNames, category->currentIndex());
    const std::pair<QLineEdit*, const char*> keys[] = {
        {id, "id like "}, {barcode, "barcode like "}, {name, "name like "}};
    for (const auto& [edit, field] : keys) {
        std::string typed;
        if (!filterText(edit, typed))
            return false;
        if (!typed.empty())
            condition = field + dbQuoteLikeText(typed, true, true);
    }
    if (canSale->isChecked())
        condition = condition.empty() ? "canSale=true" : condition + " and canSale=true";
    return true;
}

void TProductListForm::queryProductList()
{
    std::string condition;
    if (!buildCondition(condition))
        return;
    std::vector<oid_t> ids;
    double stock = 0;
    double value = 0;
    dbCursor<Product> cursor;
    if (cursor.select(condition.c_str()) > 0) {
        do {
            ids.push_back(cursor.currentId().getOid());
            stock += cursor->totalQuantity;
            value += cursor->totalQuantity * cursor->averagePrice;
        } while (cursor.next());
    }
    const size_t count = ids.size();
    showRecords(std::move(ids), &TProductListForm::productRow);
    statusPanel->setText(QStringLiteral("顯示貨品數量: %1   總存量: %2   總金額: %3")
                             .arg(count)
                             .arg(text(quantityText(stock)), text(roundText(value))));
    if (pickMode() && count == 1) {
        grid->setSelectedRow(1);
        done(QDialog::Accepted);
    }
}

QStringList TProductListForm::productRow(oid_t id)
{
    zorvoCursor<Product> cursor;
    const Product* product = cursor.at(dbReference<Product>(id));
    if (product == nullptr)
        return {QString::number(id)};
    return {QString::number(id),
            referencedName(product->category),
            fromBig5(product->id),
            fromBig5(product->barcode),
            fromBig5(product->name),
            referencedName(product->unit),
            text(quantityText(product->totalQuantity)),
            text(roundText(product->totalQuantity * product->averagePrice)),
            text(roundText(product->averagePrice)),
            text(roundText(product->salePrice))};
}

void TProductListForm::searchButtonClick()
{
    queryProductList();
}

void TProductListForm::searchKeyPress()
{
    queryProductList();
}

void TProductListForm::categoryChange()
{
    queryProductList();
}
