#include "platform/form_dialog.h"

#include <QKeyEvent>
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

bool FormDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress &&
        std::find(m_enterMovesFocus.begin(), m_enterMovesFocus.end(), watched) != m_enterMovesFocus.end()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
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
