#include "catalogue/customer_list_form.h"

#include "core/number_text.h"
#include "core/records.h"
#include "core/zorvo_cursor.h"
#include "engine/db_cursor.h"
#include "engine/db_quote.h"
#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/form_action.h"
#include "platform/grid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kAlignmentColumn = 5; // only the running total right-aligned

} // namespace

TCustomerListForm::TCustomerListForm(QWidget* owner) : GridListForm(owner, kColWidthCustomerList, true, "member")
{
    setObjectName(QStringLiteral("CustomerListForm"));
    setWindowTitle(QStringLiteral("客戶列表"));
    buildActions();
    importAction = addFormAction(this, "importAction", QStringLiteral("輸入 F6"), Qt::Key_F6);
    importAction->setEnabled(false);
    fillActionPanel(
        {insertAction, updateAction, deleteAction, exportAction, importAction, printAction, helpAction, closeAction});
    buildFilterBar();
    setColumns({{QStringLiteral("ID"), 1},
                {QStringLiteral("類別"), 60},
                {QStringLiteral("編號"), 60},
                {QStringLiteral("名稱"), 200},
                {QStringLiteral("電話"), 80},
                {QStringLiteral("電郵"), 200},
                {QStringLiteral("總值分"), 80}},
               kAlignmentColumn);
    qobject_cast<QVBoxLayout*>(layout())->addWidget(grid, 1);

    fillCategories();
    loadWidths();
    queryCustomerList();
}

void TCustomerListForm::buildFilterBar()
{
    category = new QComboBox(this);
    category->setObjectName(QStringLiteral("category"));
    id = newNamedEdit(this, "id");
    makeUpperCase(id);
    name = newNamedEdit(this, "name");
    telephone = newNamedEdit(this, "telephone");
    searchButton = new QPushButton(QStringLiteral("尋找"), this);
    searchButton->setObjectName(QStringLiteral("searchButton"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("類別:"), this));
    bar->addWidget(category);
    bar->addWidget(new QLabel(QStringLiteral("編號:"), this));
    bar->addWidget(id);
    bar->addWidget(new QLabel(QStringLiteral("名稱:"), this));
    bar->addWidget(name);
    bar->addWidget(new QLabel(QStringLiteral("電話:"), this));
    bar->addWidget(telephone);
    bar->addWidget(searchButton);
    bar->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(actionPanel);
    layout->addLayout(bar);

    connectHandler(searchButton, &QPushButton::clicked, this, &TCustomerListForm::searchButtonClick);
    for (QLineEdit* edit : {id, name, telephone})
        connectHandler(edit, &QLineEdit::returnPressed, this, &TCustomerListForm::searchKeyPress);
    connectHandler(category, &QComboBox::activated, this, &TCustomerListForm::categoryChange);
}

void TCustomerListForm::fillCategories()
{
    fillCategoryFilter<CustomerCategory>(category, m_categoryNames);
    category->setCurrentIndex(0);
}

bool TCustomerListForm::buildCondition(std::string& condition)
{
    condition = categoryFilterCondition(m_categoryNames, category->currentIndex());
    const std::pair<QLineEdit*, const char*> filters[] = {
        {id, "id like "}, {name, "name like "}, {telephone, "telephone like "}};
    for (const auto& [edit, field] : filters) {
        std::string typed;
        if (!filterText(edit, typed))
            return false;
        if (typed.empty())
            continue;
        if (!condition.empty())
            condition += " and ";
        condition += field + dbQuoteLikeText(typed, true, true);
    }
    return true;
}

void TCustomerListForm::queryCustomerList()
{
    std::string condition;
    if (!buildCondition(condition))
        return;
    std::vector<oid_t> ids;
    dbCursor<Customer> cursor;
    if (cursor.select(condition.c_str()) > 0) {
        do
            ids.push_back(cursor.getOid());
        while (cursor.moveNext());
    }
    showRecords(std::move(ids), &TCustomerListForm::customerRow);
}

QStringList TCustomerListForm::customerRow(oid_t id)
{
    zorvoCursor<Customer> cursor;
    const Customer* customer = cursor.at(dbReference<Customer>(id));
    if (customer == nullptr)
        return {QString::number(id)};
    return {QString::number(id),
            referencedName(customer->category),
            fromBig5(customer->id),
            fromBig5(customer->name),
            fromBig5(customer->telephone),
            fromBig5(customer->email),
            QString::fromStdString(roundText(customer->mark))};
}

void TCustomerListForm::searchButtonClick()
{
    queryCustomerList();
}

void TCustomerListForm::searchKeyPress()
{
    queryCustomerList();
}

void TCustomerListForm::categoryChange()
{
    queryCustomerList();
}
