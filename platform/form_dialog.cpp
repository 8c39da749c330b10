#include "platform/form_dialog.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

FormDialog::FormDialog(QWidget* owner) : QDialog(owner) {}

void FormDialog::centreOnScreen()
{
    adjustSize();
    QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        return;
    QRect frame = rect();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void FormDialog::moveFocusOnEnter(std::initializer_list<QWidget*> controls)
{
    for (QWidget* control : controls) {
        control->installEventFilter(this);
        m_enterMovesFocus.push_back(control);
    }
}

namespace {

bool isEnter(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// The buttons are watched themselves: an Enter that an edit's handler leaves unhandled after moving the focus to a
// button must not press it.
bool FormDialog::event(QEvent* event)
{
    if (event->type() == QEvent::Show)
        for (QPushButton* button : findChildren<QPushButton*>())
            button->installEventFilter(this); // installed once however often the form shows
    return QDialog::event(event);
}

// QDialog places a window it shows over its owner unless the program placed it: shown again, it would move by
// its frame's height, or back from where the user put it.
void FormDialog::hideEvent(QHideEvent* event)
{
    if (windowState() == Qt::WindowNoState && isWindow())
        move(pos());
    QDialog::hideEvent(event);
}

bool FormDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* button = qobject_cast<QPushButton*>(watched); button && isEnter(event)) {
        if (button->isEnabled())
            button->click();
        return true;
    }
    if (isEnter(event) &&
        std::find(m_enterMovesFocus.begin(), m_enterMovesFocus.end(), watched) != m_enterMovesFocus.end()) {
        focusNextChild();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void FormDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->ignore(); // bound by the form's own actions, if at all
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
