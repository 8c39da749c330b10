#include "ui/field_merge.h"

MergePlan planMerge(const std::vector<FieldValue>& shown, const std::vector<FieldValue>& typed,
                    const std::vector<FieldValue>& stored)
{
    MergePlan plan;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (typed[i] == shown[i])
            continue; // left alone: what is stored now stays
        if (stored[i] != shown[i] && stored[i] != typed[i]) {
            plan.changedByBoth = i;
            plan.typed.clear();
            return plan;
        }
        plan.typed.push_back(i);
    }
    return plan;
}

QString changedByBothText(const QString& label, const QString& storedText)
{
    return QStringLiteral("%1已被另一個程式更改為 '%2', 沒有儲存. 請檢查後再儲存.").arg(label, storedText);
}
