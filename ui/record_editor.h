#pragma once

// An editor is its binding table: each row ties one control of the form (found by its objectName) to one field of
// the record, says how the field is shown and how the control's text is read and checked, and carries the
// refusal shown when it cannot be read. showRecord fills the controls from a record; readRecord reads every
// control into the record or refuses with the first field's own message. Texts are Unicode on screen and Big5 in
// the record, converted here and nowhere else in an editor; numbers are read by shop/field_number. Each row also
// carries its field as a save merges it (ui/field_merge): an editor remembers the values it showed and at its save
// writes onto the record as stored now only the fields its user changed. labelled names the field in a refusal.
// User-interface thread only.
//
//     const std::vector<FieldBinding<Product>> kProductFields = {
//         bindText("name", &Product::name, QStringLiteral("名稱錯誤")),   // refused when blank
//         bindNumber("bound", &Product::bound, NumberShown::quantity, fieldRefusal("最低存量")),
//         bindCheck("canSale", &Product::canSale),
//     };

#include "platform/form_dialog.h"
#include "shop/date_text.h"
#include "shop/field_number.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/zorvo_buffer.h"
#include "shop/zorvo_cursor.h"
#include "ui/field_merge.h"
#include "ui/input_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

class QAction;

// Why a control could not be read: the message and, for an edit, the characters to select.
struct FieldRefusal
{
    QString text;
    int selectFrom = -1; // -1: select the whole text
    int selectLength = 0;
};

// One row of a binding table. show and read are given the control the row names; read returns the refusal, or
// nothing when it has written the field.
template <class R> struct FieldBinding
{
    const char* control;
    std::function<void(QWidget* control, const R& record)> show;
    std::function<std::optional<FieldRefusal>(QWidget* control, R& record, zorvoBuffer& arena)> read;
    FieldMerge<R> merge = {}; // the field as a save compares and writes it
};

// binding with its field named label in a save's refusal ("現存量").
template <class R> FieldBinding<R> labelled(const QString& label, FieldBinding<R> binding)
{
    binding.merge.label = label;
    return binding;
}

// The fields of table as a save merges them, in its order; a row without a label is named by its control.
template <class R> std::vector<FieldMerge<R>> mergeFields(const std::vector<FieldBinding<R>>& table)
{
    std::vector<FieldMerge<R>> fields;
    for (const FieldBinding<R>& binding : table) {
        fields.push_back(binding.merge);
        if (fields.back().label.isEmpty())
            fields.back().label = QLatin1String(binding.control);
    }
    return fields;
}

// How a number is shown in its box. It is always read back with readNumber.
enum class NumberShown {
    money,    // roundText at the configured decimals
    money2,   // roundText at 2 decimals
    quantity, // quantityText
    general,  // generalText: every digit kept
};

// The text of a control: a QLineEdit's text or a QPlainTextEdit's plain text.
QString controlText(const QWidget* control);
void setControlText(QWidget* control, const QString& text);
// text in Big5 copied into arena, or the refusal naming the character Big5 lacks.
std::optional<FieldRefusal> big5Field(const QString& text, zorvoBuffer& arena, const char*& field);

// The control named name among form's children. Throws std::logic_error when there is none: a binding table
// naming a control its form lacks is a fault of the program.
QWidget* boundControl(QWidget* form, const char* name);
// Shows refusal over form and gives control the focus with the refused characters selected.
void refuseField(QWidget* form, QWidget* control, const FieldRefusal& refusal);
QString numberText(double value, NumberShown shown);
// A number field's box (a QLineEdit) shows value as `shown` and keeps value beside its text (showNumber).
void showNumberText(QWidget* control, double value, NumberShown shown);
// The value showNumberText gave the box while its text is unchanged; nothing otherwise.
std::optional<double> unchangedNumber(const QWidget* control);
QString fromBig5Text(const char* big5);
// A proposed code: prefix followed by the first number from count on whose code taken does not hold.
QString freeProposedCode(const QString& prefix, int64_t count, const std::function<bool(const QString& code)>& taken);

// A text field. A non-empty blankRefusal refuses a blank text with it ("名稱錯誤"); the text is stored as typed.
template <class R> FieldBinding<R> bindText(const char* control, const char* R::*field, QString blankRefusal = {})
{
    return {control, [field](QWidget* c, const R& r) { setControlText(c, fromBig5Text(r.*field)); },
            [field, blankRefusal](QWidget* c, R& r, zorvoBuffer& arena) -> std::optional<FieldRefusal> {
                const QString text = controlText(c);
                if (!blankRefusal.isEmpty() && isBlankText(text))
                    return FieldRefusal{blankRefusal};
                return big5Field(text, arena, r.*field);
            },
            mergeField<R>({}, field)};
}

// A number field of any arithmetic type N, shown as `shown`. A box whose text is still the one it was shown with
// gives back the number shown, exactly (a cost of 0.333 shown as "0.33" stays 0.333); a changed text is read, and
// one that is no number, or one a 4-byte field cannot hold (readFloat), is refused with refusal.
template <class R, class N>
FieldBinding<R> bindNumber(const char* control, N R::*field, NumberShown shown, QString refusal)
{
    return {control, [field, shown](QWidget* c, const R& r) { showNumberText(c, double(r.*field), shown); },
            [field, refusal](QWidget* c, R& r, zorvoBuffer&) -> std::optional<FieldRefusal> {
                if (const std::optional<double> unchanged = unchangedNumber(c)) {
                    r.*field = N(*unchanged);
                    return std::nullopt;
                }
                const QString text = controlText(c);
                const std::optional<double> number =
                    std::is_same_v<N, float> ? std::optional<double>(readFloat(text)) : readNumber(text);
                if (!number)
                    return FieldRefusal{refusal};
                r.*field = N(*number);
                return std::nullopt;
            },
            mergeField<R>({}, field, [field, shown](const R& r) { return numberText(double(r.*field), shown); })};
}

// A whole-number field of integer type N, refused with refusal outside [lowest, highest] (by default N's range).
template <class R, class N>
FieldBinding<R> bindWhole(const char* control, N R::*field, QString refusal,
                          int64_t lowest = std::numeric_limits<N>::min(),
                          int64_t highest = std::numeric_limits<N>::max())
{
    return {control, [field](QWidget* c, const R& r) { setControlText(c, QString::number(r.*field)); },
            [field, refusal, lowest, highest](QWidget* c, R& r, zorvoBuffer&) -> std::optional<FieldRefusal> {
                const std::optional<int64_t> number = readWholeNumber(controlText(c), lowest, highest);
                if (!number)
                    return FieldRefusal{refusal};
                r.*field = N(*number);
                return std::nullopt;
            },
            mergeField<R>({}, field)};
}

// A check box.
template <class R> FieldBinding<R> bindCheck(const char* control, bool R::*field)
{
    return {control, [field](QWidget* c, const R& r) { static_cast<QCheckBox*>(c)->setChecked(r.*field); },
            [field](QWidget* c, R& r, zorvoBuffer&) -> std::optional<FieldRefusal> {
                r.*field = static_cast<QCheckBox*>(c)->isChecked();
                return std::nullopt;
            },
            mergeField<R>({}, field)};
}

// A date picker over a date field: shows the stored moment and reads back the picker's date and time, so a picker
// that shows only the date keeps the time of day it was given.
template <class R> FieldBinding<R> bindDate(const char* control, RecordDateTime R::*field)
{
    return {control,
            [field](QWidget* c, const R& r) {
                static_cast<QDateTimeEdit*>(c)->setDateTime(QDateTime::fromSecsSinceEpoch((r.*field).getTime()));
            },
            [field](QWidget* c, R& r, zorvoBuffer&) -> std::optional<FieldRefusal> {
                r.*field = RecordDateTime(toDbDateTime(static_cast<QDateTimeEdit*>(c)->dateTime()));
                return std::nullopt;
            },
            mergeField<R>({}, field)};
}

// A drop-down list whose items carry record ids of C as their data (ui/category_combo): shows the item of the
// record's reference (none when it names no item); refuses with refusal when no item is chosen or the chosen
// record is gone (another program removed it). An item the editor keeps until its save (isKeptKey) is read as its
// key: the save reads the record again once that item is stored and carries its record id.
template <class R, class C> FieldBinding<R> bindChoice(const char* control, dbReference<C> R::*field, QString refusal)
{
    return {control,
            [field](QWidget* c, const R& r) {
                auto* combo = static_cast<QComboBox*>(c);
                combo->setCurrentIndex(combo->findData(QVariant::fromValue<uint>((r.*field).getOid())));
            },
            [field, refusal](QWidget* c, R& r, zorvoBuffer&) -> std::optional<FieldRefusal> {
                const dbReference<C> chosen(static_cast<QComboBox*>(c)->currentData().toUInt());
                zorvoCursor<C> cursor;
                if (chosen.getOid() == 0 || (!isKeptKey(chosen.getOid()) && cursor.at(chosen) == nullptr))
                    return FieldRefusal{refusal};
                r.*field = chosen;
                return std::nullopt;
            },
            mergeField<R>({}, field)};
}

// Fills each control from record. REQUIRES: form has a child of every control name in table.
template <class R> void showRecord(QWidget* form, const std::vector<FieldBinding<R>>& table, const R& record)
{
    for (const FieldBinding<R>& binding : table)
        binding.show(boundControl(form, binding.control), record);
}

// What the controls of table show of record once showRecord filled them: record's fields as stored, and each as
// its control gives it back now (read as readRecord reads it; a field its control refuses is none). Shows nothing.
// Called right after showRecord, so that a field counts as typed only when its control changed. REQUIRES: as
// showRecord.
template <class R>
ShownFields shownFields(QWidget* form, const std::vector<FieldBinding<R>>& table, const R& record, zorvoBuffer& arena)
{
    const std::vector<FieldMerge<R>> fields = mergeFields(table);
    ShownFields shown{fieldValues(fields, record), {}};
    for (size_t i = 0; i < table.size(); ++i) {
        R read = record;
        const bool refused = table[i].read(boundControl(form, table[i].control), read, arena).has_value();
        shown.read.push_back(refused ? FieldValue() : fields[i].value(read));
    }
    return shown;
}

// Reads every control of table, in its order, into record, the texts into arena. On the first refusal shows its
// message over form, gives that control the focus with its text selected, leaves record as it was and returns
// false. REQUIRES: as showRecord.
template <class R>
bool readRecord(QWidget* form, const std::vector<FieldBinding<R>>& table, R& record, zorvoBuffer& arena)
{
    R read = record;
    for (const FieldBinding<R>& binding : table) {
        QWidget* control = boundControl(form, binding.control);
        if (const std::optional<FieldRefusal> refusal = binding.read(control, read, arena)) {
            refuseField(form, control, *refusal);
            return false;
        }
    }
    record = read;
    return true;
}

// One save of an editor's input, stored in one commit: store checks and writes the record and whatever the editor
// keeps with it, and returns the record's id, or 0 after a refusal it has shown. A refusal rolls the writes back;
// so does an error on the way (another program holds the lock, the user left the wait), which is shown over
// owner. Nothing is then stored and the editor keeps its input, so that trying again stores it. Returns the
// stored id, 0 when nothing was stored. Not inside another open transaction with changes: it commits them too.
oid_t storeInOneCommit(QWidget* owner, const std::function<oid_t()>& store);

// Ends the calling thread's transaction when it has only read: an editor's handler that read the lists leaves no
// lock behind while the user goes on typing. A transaction with changes (the sale being entered, under the sale
// screen's customer editor) stays.
void endReads();
// endReads as the scope ends: at the top of an editor's handler that reads.
class ReadsEndedOnReturn
{
public:
    ReadsEndedOnReturn() = default;
    ~ReadsEndedOnReturn();
    ReadsEndedOnReturn(const ReadsEndedOnReturn&) = delete;
    ReadsEndedOnReturn& operator=(const ReadsEndedOnReturn&) = delete;
};

// The base of the record editors: "儲存 F8", "取消 F12" and "說明 F1" as actions, an arena for the record's
// texts that lives as long as the form. The editor stores nothing itself and holds no lock while the user types:
// the flow that opened it ends its reads before showing it, and OK (Accepted) hands the input to the flow, which
// stores it (storeInOneCommit) or shows the editor again with its input.
class RecordEditor : public FormDialog
{
    Q_OBJECT

public:
    QAction* saveAction = nullptr;   // "儲存 F8", hint "儲存資料"
    QAction* cancelAction = nullptr; // "取消 F12"
    QAction* helpAction = nullptr;   // "說明 F1"

    // Closes with OK when saveChecks passes; otherwise its refusal has been shown and the form stays open.
    void saveActionExecute();
    void cancelActionExecute(); // closes with Cancel
    void helpActionExecute();   // the help page, when it exists

protected:
    // helpPage: the page name under "help".
    RecordEditor(QWidget* owner, const char* helpPage);
    // Makes the three actions. Call once the form's controls exist.
    void buildEditorActions();
    // The checks "儲存 F8" makes before it closes with OK; shows the refusal and returns false.
    virtual bool saveChecks() { return true; }

    zorvoBuffer m_arena;

private:
    QString m_helpPage;
};
