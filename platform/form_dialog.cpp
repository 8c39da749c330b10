#include "platform/form_dialog.h"

#include <QKeyEvent>
#include <QScreen>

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
