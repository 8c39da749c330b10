#include "catalogue/product_list_form.h"

#include "platform/grid.h"

#include <QVBoxLayout>

TProductListForm::TProductListForm(QWidget* owner)
    : FormDialog(owner)
{
    actionPanel = new QWidget(this);
    actionPanel->setObjectName(QStringLiteral("actionPanel"));
    grid = new StringGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(actionPanel);
    layout->addWidget(grid);
}
