/*
 * Decides field by field which typed values a save writes, and words the refusal when a field was
 * changed both here and by another program.
 */
#include "ui/field_merge.h"

MergePlan planMerge(const ShownFields& shown, const std::vector<FieldValue>& typed,
                    const std::vector<FieldValue>& stored)
{
    MergePlan plan;
    for (size_t i = 0; i < shown.read.size(); ++i) {
        if (typed[i] == shown.read[i])
            continue; // left alone: what is stored now stays
        // A field both sides changed to the same value is no conflict and is still written.
        // Example: shown "A", typed "B": stored "B" is written over, stored "C" refuses.
        if (stored[i] != shown.stored[i] && stored[i] != typed[i]) {
            plan.changedByBoth = i;
            // Cleared so that a refusal never carries fields to write.
            plan.typed.clear();
            return plan;
        }
        plan.typed.push_back(i);
    }
    return plan;
}

MergePlan planMerge(const std::vector<FieldValue>& shown, const std::vector<FieldValue>& typed,
                    const std::vector<FieldValue>& stored)
{
    return planMerge(ShownFields{shown, shown}, typed, stored);
}

QString changedByBothText(const QString& label, const QString& storedText)
{
    return QStringLiteral("%1已被另一個程式更改為 '%2', 沒有儲存. 請檢查後再儲存.").arg(label, storedText);
}
