#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

// A titled group of radio buttons laid out in columns (down each column first), one item chosen by its index,
// as the settings screen's port choices are. Its objectName is the screen's name for it. User-interface thread.
class RadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    RadioGroup(QWidget* parent, const char* name, const QString& caption, const QStringList& items, int columns);

    int itemIndex() const;        // -1 when nothing is chosen
    void setItemIndex(int index); // an index outside the items chooses nothing
    int count() const;
    QRadioButton* button(int index) const; // nullptr outside the items

signals:
    void clicked(int index); // the user chose an item

private:
    QButtonGroup* m_group;
};
