/*
 * Builds the expense dialog on RecordEditor. One field table, expenseFields, drives showing,
 * reading and merging a record, so all three use the same fields and refusals. CategoryComboEditor
 * adds, renames and deletes ExpenseCategory records through the category combo box, and refuses to
 * delete a category that any expense still uses. Each category change is committed at once and
 * sets categoriesChanged, separately from saving the expense itself.
 */
#include "catalogue/expense_form.h"

#include "platform/clock.h"
#include "platform/connect_handler.h"
#include "platform/date_time_text.h"
#include "platform/form_controls.h"
#include "shop/zorvo_database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

namespace {

const QString kNamePrompt = QStringLiteral("輸入類別名稱:");

// Category and number are checked first, in that order. An amount too large for its 4 bytes is no amount: it
// would put an endless figure into the till.
const std::vector<FieldBinding<Expense>>& expenseFields()
{
    // Built once on first use. Each entry names its control, its Expense member and its refusal
    // text.
    static const std::vector<FieldBinding<Expense>> fields = {
        labelled(QStringLiteral("類別"), bindChoice("category", &Expense::category, QStringLiteral("類別錯誤"))),
        labelled(QStringLiteral("編號"), bindWhole("id", &Expense::id, QStringLiteral("編號錯誤"))),
        labelled(QStringLiteral("備註"), bindText("name", &Expense::name)),
        labelled(QStringLiteral("支出"),
                 bindNumber("cost", &Expense::cost, NumberShown::money, fieldRefusal(QStringLiteral("支出:")))),
        labelled(QStringLiteral("日期"), bindDate("transDate", &Expense::transDate)),
        labelled(QStringLiteral("現金支付"), bindCheck("cash", &Expense::cash)),
    };
    return fields;
}

bool expenseInUse(dbReference<ExpenseCategory> category)
{
    // True while any Expense record's category field refers to this category.
    return categoryInUse<Expense>(category, "category");
}

} // namespace

TExpenseForm::TExpenseForm(QWidget* owner) : RecordEditor(owner, "expense")
{
    setObjectName(QStringLiteral("ExpenseForm"));
    setWindowTitle(QStringLiteral("雜項支出表格"));
    buildControls();
    buildEditorActions();
    buildLayout();
    CategoryComboEditor<ExpenseCategory>::Steps steps;
    steps.inUse = &expenseInUse;
    steps.inUseMessage = QStringLiteral("還有雜項支出使用這類別, 不能刪除.");
    // The combo box must already exist, so this comes after buildControls; steps is moved into the
    // editor.
    m_categories = std::make_unique<CategoryComboEditor<ExpenseCategory>>(category, this, std::move(steps));
    fillCategoryCombo<ExpenseCategory>(category);
    resize(567, 266);
}

void TExpenseForm::buildControls()
{
    category = new QComboBox(this);
    category->setObjectName(QStringLiteral("category"));
    cost = newNamedEdit(this, "cost", QStringLiteral("0"));
    name = newNamedEdit(this, "name");
    id = newNamedEdit(this, "id");
    // The number is turned to upper case as it is typed.
    makeUpperCase(id);
    transDate = new QDateTimeEdit(this);
    transDate->setObjectName(QStringLiteral("transDate"));
    transDate->setDisplayFormat(dateFormat());
    transDate->setCalendarPopup(true);
    transDate->setDateTime(currentDateTime()); // after the format, which would cut the time of day
    cash = new QCheckBox(QStringLiteral("現金支付"), this);
    cash->setObjectName(QStringLiteral("cash"));
    // A new expense starts as paid in cash.
    cash->setChecked(true);
    addCat = newNamedButton(this, "addCat", QStringLiteral("加入類別"));
    editCat = newNamedButton(this, "editCat", QStringLiteral("更改類別"));
    deleteCat = newNamedButton(this, "deleteCat", QStringLiteral("刪除類別"));
    connectHandler(addCat, &QPushButton::clicked, this, &TExpenseForm::addCatClick);
    connectHandler(editCat, &QPushButton::clicked, this, &TExpenseForm::editCatClick);
    connectHandler(deleteCat, &QPushButton::clicked, this, &TExpenseForm::deleteCatClick);
    moveFocusOnEnter({category, cost, name});
}

void TExpenseForm::buildLayout()
{
    auto* fields = new QGridLayout;
    auto* categoryButtons = new QHBoxLayout;
    for (QPushButton* button : {addCat, editCat, deleteCat})
        categoryButtons->addWidget(button);
    fields->addWidget(new QLabel(QStringLiteral("類別:"), this), 0, 0);
    fields->addWidget(category, 0, 1);
    fields->addLayout(categoryButtons, 0, 2);
    fields->addWidget(new QLabel(QStringLiteral("編號:"), this), 1, 0);
    fields->addWidget(id, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("日期:"), this), 2, 0);
    fields->addWidget(transDate, 2, 1);
    fields->addWidget(new QLabel(QStringLiteral("支出:"), this), 3, 0);
    fields->addWidget(cost, 3, 1);
    fields->addWidget(cash, 3, 2);
    fields->addWidget(new QLabel(QStringLiteral("備註:"), this), 4, 0);
    fields->addWidget(name, 4, 1, 1, 2);

    auto* buttons = new QHBoxLayout;
    QPushButton* saveButton = newActionButton(this, saveAction);
    QPushButton* cancelButton = newActionButton(this, cancelAction);
    QPushButton* helpButton = newActionButton(this, helpAction);
    helpButton->setFocusPolicy(Qt::NoFocus);
    for (QPushButton* button : {saveButton, cancelButton, helpButton})
        buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);

    // Focus goes from category, cost and note to the buttons first, and reaches the number, date
    // and cash fields last.
    QWidget* const tabOrder[] = {category, cost,      name, saveButton, cancelButton, addCat,
                                 editCat,  deleteCat, id,   transDate,  cash};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TExpenseForm::expenseToForm(const Expense& record)
{
    showRecord(this, expenseFields(), record);
    // Records what was shown, with texts kept in m_arena, for mergeInto to compare against.
    m_shown = shownFields(this, expenseFields(), record, m_arena);
    m_shownKey = listedKey(record);
}

std::optional<QString> TExpenseForm::mergeInto(const Expense& typed, Expense& stored)
{
    // Built once from the same table, so the merge labels and fields match the form's.
    static const std::vector<FieldMerge<Expense>> fields = mergeFields(expenseFields());
    return mergeTyped(fields, m_shown, typed, stored);
}

bool TExpenseForm::formToExpense(Expense& record)
{
    return readRecord(this, expenseFields(), record, m_arena);
}

void TExpenseForm::addCatClick()
{
    if (m_categories->addNamedCategory(kNamePrompt)) {
        categoriesChanged = true;
        // Committed at once, so the category change stays even if the expense itself is cancelled.
        database.commit();
    }
}

void TExpenseForm::editCatClick()
{
    if (m_categories->renameCategory(kNamePrompt)) {
        categoriesChanged = true;
        database.commit();
    }
}

void TExpenseForm::deleteCatClick()
{
    if (m_categories->deleteCategory())
        categoriesChanged = true;
    // Commits whether or not a category was deleted.
    database.commit();
}
