/*
 * Implements the on-screen numeric keypad: a text field above a grid of digit, "00", "." and "-"
 * buttons, with clear, cancel and done buttons in the right-hand column. Each key button passes
 * its caption to keyButtonClick, which rewrites the field through applyNumPadKey. The actions
 * clear the field or end the dialog with accept or reject, and Enter in the field also accepts.
 * The buttons never take focus, so typing stays in the field.
 */
#include "ui/num_pad_form.h"

#include "platform/form_action.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

// Examples: "12" with "." gives "12.", "12.5" with "." stays "12.5", "12" with "-" gives "-12",
// "-12" with "-" gives "12", and "0" with "7" gives "7".
QString applyNumPadKey(const QString& text, const QString& key)
{
    if (key == QLatin1String(".") && text.contains(QLatin1Char('.')))
        return text;
    if (key == QLatin1String("-")) {
        if (text.startsWith(QLatin1Char('-')))
            return text.mid(1);
        // A lone "0" takes no sign; any other text, including an empty one, gets a leading "-".
        return text == QLatin1String("0") ? text : QLatin1Char('-') + text;
    }
    return text == QLatin1String("0") ? key : text + key;
}

namespace {

// Row and column are within the key grid; the form adds 1 to the row because row 0 holds the text
// field.
struct KeyButton
{
    const char* caption;
    const char* objectName;
    int row;
    int column;
};

// Laid out like a calculator; the last column holds the actions.
constexpr KeyButton kKeyButtons[] = {
    {"7", "key7", 0, 0},   {"8", "key8", 0, 1},     {"9", "key9", 0, 2},     {"4", "key4", 1, 0}, {"5", "key5", 1, 1},
    {"6", "key6", 1, 2},   {"1", "key1", 2, 0},     {"2", "key2", 2, 1},     {"3", "key3", 2, 2}, {"0", "key0", 3, 0},
    {"00", "key00", 3, 1}, {".", "keyPoint", 3, 2}, {"-", "keyMinus", 3, 3},
};

QPushButton* makeButton(QWidget* form, const QString& caption, const char* objectName)
{
    auto* button = new QPushButton(caption, form);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setMinimumSize(72, 56);
    button->setFocusPolicy(Qt::NoFocus); // the focus stays in num, so typing and Enter keep working there
    return button;
}

} // namespace

TNumPadForm::TNumPadForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("NumPadForm"));
    setWindowTitle(QStringLiteral("數目輸入"));

    num = new QLineEdit(QStringLiteral("0"), this);
    num->setObjectName(QStringLiteral("num"));
    num->setAlignment(Qt::AlignRight);
    // Enter in the field accepts, as the done action does.
    connectHandler(num, &QLineEdit::returnPressed, this, &TNumPadForm::saveActionExecute);

    auto* layout = new QGridLayout(this);
    layout->addWidget(num, 0, 0, 1, 4);
    // Keys fill grid rows 1 to 4: 7 8 9, then 4 5 6, then 1 2 3, then 0, 00, "." and "-" with "-"
    // in column 3.
    for (const KeyButton& key : kKeyButtons) {
        QPushButton* button = makeButton(this, QString::fromLatin1(key.caption), key.objectName);
        // The caption read at click time is the key, so each button needs no other data.
        connectHandler(button, &QPushButton::clicked, this, [this, button] { keyButtonClick(button->text()); });
        layout->addWidget(button, key.row + 1, key.column);
    }

    clearAction =
        addFormAction(this, "clearAction", QStringLiteral("清除 F5"), Qt::Key_F5, &TNumPadForm::clearActionExecute);
    cancelAction =
        addFormAction(this, "cancelAction", QStringLiteral("取消 F12"), Qt::Key_F12, &TNumPadForm::cancelActionExecute);
    saveAction =
        addFormAction(this, "saveAction", QStringLiteral("完成 F4"), Qt::Key_F4, &TNumPadForm::saveActionExecute);
    const std::pair<QAction*, const char*> actionButtons[] = {
        {clearAction, "clearButton"}, {cancelAction, "cancelButton"}, {saveAction, "saveButton"}};
    // The three action buttons take rows 1 to 3 of column 3, beside the digit rows; the minus key
    // sits below them in row 4.
    int row = 1;
    for (const auto& [action, name] : actionButtons) {
        // Created without a caption; bindButtonToAction ties it to its action.
        QPushButton* button = makeButton(this, {}, name);
        bindButtonToAction(button, action);
        layout->addWidget(button, row++, 3);
    }

    // Focus goes to the field after every button exists, so typing and Enter reach it at once.
    num->setFocus();
    centreOnScreen();
}

void TNumPadForm::keyButtonClick(const QString& key)
{
    num->setText(applyNumPadKey(num->text(), key));
}

void TNumPadForm::saveActionExecute()
{
    accept();
}

void TNumPadForm::cancelActionExecute()
{
    reject();
}

void TNumPadForm::clearActionExecute()
{
    num->setText(QStringLiteral("0"));
}
