/*
 * Creates a form's named edits, buttons and labels, and gives edit boxes their looks and input
 * rules. showNumber and shownNumber work as a pair through two dynamic properties on the edit: the
 * text that was set and the exact value behind it. The value comes back only while the edit still
 * shows that same text.
 */
#include "platform/form_controls.h"

#include "platform/form_action.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVariant>

namespace {

// Dynamic property names written by showNumber and read by shownNumber; both sides must use the
// same names.
constexpr const char* kShownText = "shownNumberText";
constexpr const char* kShownValue = "shownNumberValue";

class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // Rewrites the input in place and accepts any text, so the user is never refused, only
        // upper-cased.
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

QLineEdit* newNamedEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QLineEdit* newNamedEdit(QWidget* parent, const char* name, const QString& text)
{
    QLineEdit* edit = newNamedEdit(parent, name);
    edit->setText(text);
    return edit;
}

QPushButton* newNamedButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

QLabel* newNamedLabel(QWidget* parent, const char* name, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QPushButton* newActionButton(QWidget* parent, const char* name, QAction* action)
{
    auto* button = newNamedButton(parent, name, QString());
    bindButtonToAction(button, action);
    return button;
}

QPushButton* newActionButton(QWidget* parent, QAction* action)
{
    // Replaces every occurrence of "Action", not only a trailing one; a name without it is used
    // unchanged.
    const QString name = action->objectName().replace(QStringLiteral("Action"), QStringLiteral("Button"));
    return newActionButton(parent, name.toLatin1().constData(), action);
}

void focusAndSelect(QLineEdit* edit)
{
    edit->selectAll();
    edit->setFocus();
}

void makeUpperCase(QLineEdit* edit)
{
    edit->setValidator(new UpperCaseValidator(edit));
}

void setReadOnlyLook(QLineEdit* edit, bool readOnly)
{
    edit->setReadOnly(readOnly);
    edit->setStyleSheet(readOnly ? QStringLiteral("background-color: silver") : QStringLiteral("background: white"));
}

void showNumber(QLineEdit* edit, double value, const QString& text)
{
    edit->setText(text);
    edit->setProperty(kShownText, text);
    edit->setProperty(kShownValue, value);
}

std::optional<double> shownNumber(const QLineEdit* edit)
{
    const QVariant shown = edit->property(kShownText);
    // Compares against the current text, so retyping exactly the shown text still gives back the
    // stored value.
    if (!shown.isValid() || shown.toString() != edit->text())
        return std::nullopt;
    return edit->property(kShownValue).toDouble();
}
