/*
 * Implements the helpers behind the binding tables and the base record editor: moving texts and
 * numbers between Qt edit controls and record fields, converting texts to Big5 into the editor's
 * arena, finding bound controls by name and showing a refusal, and wrapping a save in one commit.
 * The header's binding lambdas call controlText, big5Field, showNumberText and unchangedNumber,
 * while readRecord calls boundControl and refuseField. storeInOneCommit and endReads work on the
 * shared database object. The first commits only when its callback returns a nonzero id; the
 * second commits a transaction that holds only reads. RecordEditor wires its three actions to
 * done(Accepted), done(Rejected) and the help page.
 */
#include "ui/record_editor.h"

#include "platform/big5.h"
#include "platform/dialogs.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"
#include "ui/help_page.h"

#include <QFile>

#include <exception>
#include <stdexcept>

QString controlText(const QWidget* control)
{
    if (const auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(control))
        return memo->toPlainText();
    // Any other control, a check box for instance, gives an empty text.
    return {};
}

void setControlText(QWidget* control, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
        memo->setPlainText(text);
}

std::optional<FieldRefusal> big5Field(const QString& text, zorvoBuffer& arena, const char*& field)
{
    const Big5Result result = toBig5(text);
    // A failed conversion becomes a refusal that selects the offending character: two UTF-16 units
    // when it lies above 0xFFFF (a surrogate pair), one otherwise.
    if (!result.ok)
        return FieldRefusal{big5RefusalText(result), int(result.badOffset), result.badCharacter > 0xFFFF ? 2 : 1};
    // field is set to what arena.put returns for the Big5 bytes; on refusal field is left
    // untouched.
    field = arena.put(result.bytes.c_str());
    return std::nullopt;
}

QString numberText(double value, NumberShown shown)
{
    switch (shown) {
    case NumberShown::money:
        return QString::fromStdString(roundText(value));
    case NumberShown::money2:
        return QString::fromStdString(roundText(value, 2));
    case NumberShown::quantity:
        return QString::fromStdString(quantityText(value));
    case NumberShown::general:
        return QString::fromStdString(generalText(value));
    }
    // Reached only for a value outside the four enumerators, which gives an empty text.
    return {};
}

void showNumberText(QWidget* control, double value, NumberShown shown)
{
    // Only a QLineEdit keeps the exact value beside its text; any other control just gets the
    // formatted text.
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        showNumber(edit, value, numberText(value, shown));
    else
        setControlText(control, numberText(value, shown));
}

std::optional<double> unchangedNumber(const QWidget* control)
{
    const auto* edit = qobject_cast<const QLineEdit*>(control);
    // A control that is not a QLineEdit never reports an unchanged number, so bindNumber parses
    // its text instead.
    return edit != nullptr ? shownNumber(edit) : std::nullopt;
}

QString fromBig5Text(const char* big5)
{
    return fromBig5(big5 == nullptr ? "" : big5);
}

QString freeProposedCode(const QString& prefix, int64_t count, const std::function<bool(const QString& code)>& taken)
{
    QString code = prefix + QString::number(count);
    // Example: with prefix "P" and count 7, where P7 and P8 are taken, the loop tries P7, then P8,
    // and returns P9.
    while (taken(code))
        code = prefix + QString::number(++count);
    return code;
}

QWidget* boundControl(QWidget* form, const char* name)
{
    auto* control = form->findChild<QWidget*>(QLatin1String(name));
    if (control == nullptr)
        throw std::logic_error(std::string("no control named ") + name);
    return control;
}

void refuseField(QWidget* form, QWidget* control, const FieldRefusal& refusal)
{
    showMessageBox(refusal.text, form);
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // -1 selects the whole text; otherwise only the refused characters are selected, e.g.
        // selectFrom 3 and length 2 for a character above 0xFFFF at offset 3.
        if (refusal.selectFrom < 0)
            edit->selectAll();
        else
            edit->setSelection(refusal.selectFrom, refusal.selectLength);
    }
}

oid_t storeInOneCommit(QWidget* owner, const std::function<oid_t()>& store)
{
    try {
        // The scope rolls back unless commit is reached, so a store that returns 0 or throws
        // leaves nothing written.
        zorvoTransactionScope save(database, ScopeEnd::rollbackUnlessCommitted);
        const oid_t stored = store();
        if (stored != 0)
            save.commit();
        return stored;
    } catch (const std::exception& error) {
        // The error is shown over owner, and 0 tells the caller that nothing was stored.
        showException(error, owner);
        return 0;
    }
}

void endReads()
{
    // A transaction with changes stays open, so a caller's pending work is never committed here.
    if (database.isOpen() && database.inTransaction() && !database.hasChanges())
        database.commit();
}

ReadsEndedOnReturn::~ReadsEndedOnReturn()
{
    try {
        endReads();
    } catch (...) {
        // Ending a read stores nothing; a failure has ended it all the same.
    }
}

RecordEditor::RecordEditor(QWidget* owner, const char* helpPage)
    : FormDialog(owner), m_helpPage(QLatin1String(helpPage))
{}

void RecordEditor::buildEditorActions()
{
    saveAction =
        addFormAction(this, "saveAction", QStringLiteral("儲存 F8"), Qt::Key_F8, &RecordEditor::saveActionExecute);
    saveAction->setToolTip(QStringLiteral("儲存資料"));
    cancelAction = addFormAction(this, "cancelAction", QStringLiteral("取消 F12"), Qt::Key_F12,
                                 &RecordEditor::cancelActionExecute);
    helpAction =
        addFormAction(this, "helpAction", QStringLiteral("說明 F1"), Qt::Key_F1, &RecordEditor::helpActionExecute);
}

void RecordEditor::saveActionExecute()
{
    if (saveChecks())
        done(QDialog::Accepted);
}

void RecordEditor::cancelActionExecute()
{
    done(QDialog::Rejected);
}

void RecordEditor::helpActionExecute()
{
    showHelpPage(m_helpPage, this);
}
