/*
 * Each combo item carries its record id as uint data, so a choice maps back to its record; id 0
 * means none.
 */
#include "ui/category_combo.h"

#include "platform/big5.h"

#include <QComboBox>

void clearCategoryCombo(QComboBox* combo, const QString& allItem)
{
    combo->clear();
    if (!allItem.isEmpty())
        combo->addItem(allItem, QVariant::fromValue<uint>(0));
}

void addCategoryItem(QComboBox* combo, const char* big5Name, oid_t id)
{
    combo->addItem(fromBig5(big5Name == nullptr ? "" : big5Name), QVariant::fromValue<uint>(id));
}

oid_t chosenCategoryId(const QComboBox* combo)
{
    return combo->currentIndex() < 0 ? 0 : oid_t(combo->currentData().toUInt());
}

void chooseCategoryId(QComboBox* combo, oid_t id)
{
    // An id no item carries makes findData return -1, which clears the choice.
    combo->setCurrentIndex(id == 0 ? -1 : combo->findData(QVariant::fromValue<uint>(id)));
}
