#pragma once

// What an editor writes at its save when another program may have written the same record while its user typed.
// The editor remembers each field it showed twice (ShownFields): as stored, and as its control gave it back right
// after it was filled. A control does not always give back what it was given (a multi-line box turns "\r\n" and a
// lone "\r" into "\n"; a few Big5 codes come back as others), so a field counts as changed only when its control
// reads otherwise than it did then. At the save, in the save's transaction (the record read again and written
// under the same lock), mergeTyped writes onto the record as stored now only the fields the user changed; a field
// the user left alone keeps what is stored now, to the byte (a stock a sale moved, a running total, a category's
// running number, another program's new description); a field that the user and another program both changed, to
// different values, refuses the save, naming the field and its stored value. Fields outside the table are never
// written. planMerge is the rule over plain values; the rest applies it to records. User-interface thread only.

#include "platform/big5.h"
#include "platform/date_time_text.h"
#include "shop/records.h"
#include "shop/referenced_name.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

// A record kept by an editor until its save (a new category, unit or tier) carries a key from here up in its list
// in place of a record id; far above any record id a data file can hold.
inline constexpr uint kFirstKeptKey = 0xFFFF0000u;
inline bool isKeptKey(uint key)
{
    return key >= kFirstKeptKey;
}

// One field's value as compared: a text's Big5 bytes, a number, or a whole number (also a tick, a moment, a
// reference's record id).
using FieldValue = std::variant<std::monostate, std::string, double, int64_t>;

// The fields of a record as an editor showed them: stored, what the record held; read, what the controls gave back
// once filled (a field its control refused then: std::monostate). A table without controls reads what it stored.
struct ShownFields
{
    std::vector<FieldValue> stored;
    std::vector<FieldValue> read;
};

// What a save does with each field, from its value as shown, as typed and as stored now.
struct MergePlan
{
    std::vector<size_t> typed;           // the fields to write as typed: the user changed them
    std::optional<size_t> changedByBoth; // the first field the user and another program changed to different values
};
// A field is the user's when typed differs from shown.read, another program's when stored differs from
// shown.stored. REQUIRES: the lists are as long as each other.
MergePlan planMerge(const ShownFields& shown, const std::vector<FieldValue>& typed,
                    const std::vector<FieldValue>& stored);
// The same where what was shown reads back as it was stored.
MergePlan planMerge(const std::vector<FieldValue>& shown, const std::vector<FieldValue>& typed,
                    const std::vector<FieldValue>& stored);

// The refusal of a save one of whose fields another program changed too: names the field and what it holds now.
QString changedByBothText(const QString& label, const QString& storedText);

// One field of a record R as a save compares and writes it; label names it in a refusal.
template <class R> struct FieldMerge
{
    QString label;
    std::function<FieldValue(const R&)> value;
    std::function<void(R& to, const R& from)> take; // a text is taken as a pointer: from's texts must outlive to's
    std::function<QString(const R&)> text;          // the stored value as a refusal names it
};

// The field of R at member, labelled; text shows the stored value in a refusal (by default: a text as it reads,
// a number in full, a tick as 是 or 否, a moment as its date, a reference by its record's name).
template <class R, class F>
FieldMerge<R> mergeField(QString label, F R::*member, std::type_identity_t<std::function<QString(const R&)>> text = {})
{
    FieldMerge<R> field;
    field.label = std::move(label);
    field.take = [member](R& to, const R& from) { to.*member = from.*member; };
    if constexpr (std::is_same_v<F, const char*>) {
        field.value = [member](const R& r) { return FieldValue(std::string(r.*member == nullptr ? "" : r.*member)); };
        if (!text)
            text = [member](const R& r) { return fromBig5(r.*member == nullptr ? "" : r.*member); };
    } else if constexpr (std::is_same_v<F, bool>) {
        field.value = [member](const R& r) { return FieldValue(int64_t(r.*member ? 1 : 0)); };
        if (!text)
            text = [member](const R& r) { return r.*member ? QStringLiteral("是") : QStringLiteral("否"); };
    } else if constexpr (std::is_integral_v<F>) {
        field.value = [member](const R& r) { return FieldValue(int64_t(r.*member)); };
        if (!text)
            text = [member](const R& r) { return QString::number(int64_t(r.*member)); };
    } else if constexpr (std::is_floating_point_v<F>) {
        field.value = [member](const R& r) { return FieldValue(double(r.*member)); };
        if (!text)
            text = [member](const R& r) { return QString::number(double(r.*member), 'g', 9); };
    } else if constexpr (std::is_same_v<F, RecordDateTime>) {
        field.value = [member](const R& r) { return FieldValue(int64_t((r.*member).getTime())); };
        if (!text)
            text = [member](const R& r) {
                return dateText(QDateTime::fromSecsSinceEpoch((r.*member).getTime()).date());
            };
    } else {
        field.value = [member](const R& r) { return FieldValue(int64_t((r.*member).getOid())); };
        if (!text)
            text = [member](const R& r) { return referencedName(r.*member); };
    }
    field.text = std::move(text);
    return field;
}

template <class R> std::vector<FieldValue> fieldValues(const std::vector<FieldMerge<R>>& fields, const R& record)
{
    std::vector<FieldValue> values;
    values.reserve(fields.size());
    for (const FieldMerge<R>& field : fields)
        values.push_back(field.value(record));
    return values;
}

// Writes into stored the fields of typed the user changed since shown. When another program changed one of them
// too, to another value, stored is left untouched and the refusal naming that field and its stored value is
// returned; the refusal has shown that value, so shown.stored takes it for that field and saving the same input
// again writes it.
template <class R>
std::optional<QString> mergeTyped(const std::vector<FieldMerge<R>>& fields, ShownFields& shown, const R& typed,
                                  R& stored)
{
    const std::vector<FieldValue> now = fieldValues(fields, stored);
    const MergePlan plan = planMerge(shown, fieldValues(fields, typed), now);
    if (plan.changedByBoth) {
        const size_t i = *plan.changedByBoth;
        shown.stored[i] = now[i];
        return changedByBothText(fields[i].label, fields[i].text(stored));
    }
    for (const size_t i : plan.typed)
        fields[i].take(stored, typed);
    return std::nullopt;
}

// The same where shown (fieldValues of the record shown) reads back as it was stored.
template <class R>
std::optional<QString> mergeTyped(const std::vector<FieldMerge<R>>& fields, std::vector<FieldValue>& shown,
                                  const R& typed, R& stored)
{
    ShownFields both{shown, shown};
    std::optional<QString> refusal = mergeTyped(fields, both, typed, stored);
    shown = std::move(both.stored);
    return refusal;
}
