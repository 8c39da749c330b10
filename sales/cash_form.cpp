/*
 * Builds the cash-movement dialog and moves a Cash record in and out of its date, amount and
 * remark controls through one table of field bindings. The constructor lays out five labelled
 * rows, with the two employee boxes filled only by showEmployee. cashToForm and formToCash both
 * walk cashFields, so one binding per field both shows and reads it. saveChecks refuses the amount
 * before the dialog closes with OK. The caller then reads the record through formToCash, which can
 * still refuse a remark.
 */
#include "sales/cash_form.h"

#include "platform/big5.h"
#include "platform/clock.h"
#include "platform/date_time_text.h"
#include "platform/form_controls.h"
#include "shop/date_text.h"
#include "shop/field_number.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace {

// One text serves both the amount binding's refusal and saveChecks, so the user sees the same
// message whichever of them refuses.
const QString kAmountRefusal = QStringLiteral("請輸入金額.");

// saveChecks has read the amount before any binding does.
const std::vector<FieldBinding<Cash>>& cashFields()
{
    // Built on the first call and shared by every form. Each binding's name is the object name the
    // constructor gives its control.
    static const std::vector<FieldBinding<Cash>> fields = {
        {"transDate",
         [](QWidget* c, const Cash& r) {
             // The stored time is seconds since the epoch, so the picker gets it as a local date
             // and time.
             static_cast<QDateTimeEdit*>(c)->setDateTime(QDateTime::fromSecsSinceEpoch(r.transDate.getTime()));
         },
         [](QWidget* c, Cash& r, zorvoBuffer&) -> std::optional<FieldRefusal> {
             // The whole date-time, including the hidden time of day, is stored. This binding
             // never refuses.
             r.transDate = RecordDateTime(toDbDateTime(static_cast<QDateTimeEdit*>(c)->dateTime()));
             return std::nullopt;
         }},
        bindNumber("amount", &Cash::amount, NumberShown::money, kAmountRefusal),
        bindText("remark", &Cash::remark),
    };
    return fields;
}

} // namespace

TCashForm::TCashForm(QWidget* owner) : RecordEditor(owner, "cash")
{
    setObjectName(QStringLiteral("CashForm"));
    setWindowTitle(QStringLiteral("現金資料"));
    // Click focus keeps Tab from stopping on the two display-only employee boxes.
    employee_id = newNamedEdit(this, "employee_id");
    employee_name = newNamedEdit(this, "employee_name");
    for (QLineEdit* shown : {employee_id, employee_name}) {
        shown->setReadOnly(true);
        setReadOnlyLook(shown, true);
        shown->setFocusPolicy(Qt::ClickFocus);
    }
    transDate = new QDateTimeEdit(this);
    transDate->setObjectName(QStringLiteral("transDate"));
    transDate->setDisplayFormat(dateFormat());
    transDate->setCalendarPopup(true);
    transDate->setDateTime(currentDateTime()); // after the format, which would cut the time of day
    amount = newNamedEdit(this, "amount", QStringLiteral("0"));
    makeUpperCase(amount);
    remark = newNamedEdit(this, "remark");

    buildEditorActions();
    saveAction->setText(QStringLiteral("儲存 F4"));
    saveAction->setShortcut(Qt::Key_F4);
    // Enter steps through only the three editable fields, in this order.
    moveFocusOnEnter({transDate, amount, remark});

    auto* fields = new QGridLayout;
    const std::pair<QString, QWidget*> rows[] = {{QStringLiteral("員工編號:"), employee_id},
                                                 {QStringLiteral("員工名稱:"), employee_name},
                                                 {QStringLiteral("日期:"), transDate},
                                                 {QStringLiteral("金額:"), amount},
                                                 {QStringLiteral("備註:"), remark}};
    int row = 0;
    for (const auto& [label, field] : rows) {
        fields->addWidget(new QLabel(label, this), row, 0);
        fields->addWidget(field, row++, 1);
    }
    // The sign hint sits in column 2 of row 3, which is the amount's row in the list above.
    fields->addWidget(new QLabel(QStringLiteral("(正數存入, 負數取出)"), this), 3, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(newActionButton(this, saveAction));
    buttons->addWidget(newActionButton(this, cancelAction));
    helpButton = newActionButton(this, "helpButton", helpAction);
    buttons->addWidget(helpButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    centreOnScreen();
}

void TCashForm::showEmployee(const Employee& employee)
{
    employee_id->setText(QString::number(employee.id));
    // The stored name is Big5 and is converted for display.
    employee_name->setText(fromBig5(employee.name));
}

bool TCashForm::formToCash(Cash& record)
{
    // The remark's Big5 bytes are written into m_arena, so the record's text is only good while
    // the form lives.
    return readRecord(this, cashFields(), record, m_arena);
}

void TCashForm::cashToForm(const Cash& record)
{
    showRecord(this, cashFields(), record);
}

// A movement of nothing is no movement; a text that is no number, or a number the stored 4-byte amount cannot
// hold (it would turn 0 or infinite), is refused the same way.
bool TCashForm::saveChecks()
{
    // For example, "0", "0.00" and "abc" are refused, while "-50" passes as money taken out of the
    // till.
    const std::optional<float> typed = readFloat(amount->text());
    if (typed && *typed != 0)
        return true;
    refuseField(this, amount, {kAmountRefusal});
    return false;
}
