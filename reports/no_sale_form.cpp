/*
 * Builds the options dialog for the slow-moving goods report. It has a cut-off date that defaults
 * to a year before today, a category combo and a stock-only check box that starts checked. The
 * combo's item 0 is the all-categories entry, followed by each ProductCategory name in table
 * order. The F10 and F12 actions only accept or reject the dialog; callers read the widgets and
 * cutOff() after exec returns.
 */
#include "reports/no_sale_form.h"

#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The same day a year earlier; 29 February becomes 1 March, as the calendar rolls the day over.
QDate yearBefore(QDate day)
{
    // A QDate built from an impossible day is invalid, which here only happens when 29 February is
    // moved into a non-leap year.
    const QDate same(day.year() - 1, day.month(), day.day());
    // Example: 2024-02-29 fails as 2023-02-29, so 1 February 2023 plus 28 days gives 2023-03-01.
    return same.isValid() ? same : QDate(day.year() - 1, day.month(), 1).addDays(day.day() - 1);
}

} // namespace

TNoSaleForm::TNoSaleForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("NoSaleForm"));
    setWindowTitle(QStringLiteral("滯銷報表選項"));
    transDate = new QDateEdit(this);
    transDate->setObjectName(QStringLiteral("transDate"));
    transDate->setCalendarPopup(true);
    transDate->setDisplayFormat(dateFormat());
    transDate->setDate(yearBefore(currentDateTime().date()));
    category = new QComboBox(this);
    category->setObjectName(QStringLiteral("category"));
    category->addItem(QStringLiteral("所有"));
    // Items follow table order, which the report screen relies on to map item i to position i - 1.
    zorvoCursor<ProductCategory> categories;
    if (categories.select() > 0) {
        do
            category->addItem(fromBig5(categories->name));
        while (categories.next());
    }
    // Preselects the first real category when there is one, otherwise the all-categories item.
    category->setCurrentIndex(category->count() > 1 ? 1 : 0);
    showStockOnly = new QCheckBox(QStringLiteral("只顯示現存量大過零的貨品"), this);
    showStockOnly->setObjectName(QStringLiteral("showStockOnly"));
    showStockOnly->setChecked(true);
    YesAction =
        addFormAction(this, "YesAction", QStringLiteral("確定 F10"), Qt::Key_F10, &TNoSaleForm::YesActionExecute);
    NoAction = addFormAction(this, "NoAction", QStringLiteral("取消 F12"), Qt::Key_F12, &TNoSaleForm::NoActionExecute);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("說明: 滯銷報表列出在指定日後後沒有銷售的貨品資料."), this));
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(new QLabel(QStringLiteral("查詢日期"), this));
    dateRow->addWidget(transDate);
    dateRow->addWidget(new QLabel(QStringLiteral("後沒有銷售的貨品."), this));
    dateRow->addStretch(1);
    layout->addLayout(dateRow);
    auto* categoryRow = new QHBoxLayout;
    categoryRow->addWidget(new QLabel(QStringLiteral("查詢貨品類別:"), this));
    categoryRow->addWidget(category, 1);
    layout->addLayout(categoryRow);
    layout->addWidget(showStockOnly);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(newActionButton(this, "YesButton", YesAction));
    buttons->addWidget(newActionButton(this, "NoButton", NoAction));
    layout->addLayout(buttons);
    resize(523, 315);
}

void TNoSaleForm::YesActionExecute()
{
    accept();
}

void TNoSaleForm::NoActionExecute()
{
    reject();
}

QDateTime TNoSaleForm::cutOff() const
{
    // Midnight at the start of the picked day; only the date part of the editor is used.
    return QDateTime(transDate->date(), QTime(0, 0));
}
