/*
 * Builds a titled box of radio buttons in a QButtonGroup whose button ids are the items' indexes.
 * Choosing, reading and looking up an item all go through the group by that id. The group's
 * idClicked feeds clicked, so the signal carries the index too.
 */
#include "platform/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

RadioGroup::RadioGroup(QWidget* parent, const char* name, const QString& caption, const QStringList& items, int columns)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this))
{
    setObjectName(QString::fromLatin1(name));
    auto* layout = new QGridLayout(this);
    // Rows per column, rounded up, so items fill each column top to bottom: 7 items in 3 columns
    // give 3 rows, and item 4 lands at row 1, column 1.
    const int rows = (int(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        m_group->addButton(button, i);
        layout->addWidget(button, i % rows, i / rows);
    }
    connect(m_group, &QButtonGroup::idClicked, this, &RadioGroup::clicked);
}

int RadioGroup::itemIndex() const
{
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton* button = m_group->button(index)) {
        button->setChecked(true);
        return;
    }
    // An index with no button clears the choice, so itemIndex then returns -1.
    if (QAbstractButton* checked = m_group->checkedButton()) {
        m_group->setExclusive(false); // an exclusive group will not untick its last button
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
}

int RadioGroup::count() const
{
    return int(m_group->buttons().size());
}

QRadioButton* RadioGroup::button(int index) const
{
    return qobject_cast<QRadioButton*>(m_group->button(index));
}
