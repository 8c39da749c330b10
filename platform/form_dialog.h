#pragma once

// A form shown modally. Enter and Escape mean only what the form binds them to: QDialog's own habits (Enter
// clicks the default button, Escape rejects) are off, so each key does what the form's actions and edit boxes
// say; Enter on a focused push button presses that button. The window's close box still rejects. Accepted (1) is the OK
// result, Rejected the cancel result. A form shown again (an editor after a refused save) stands where it stood.

#include <QDialog>

#include <initializer_list>
#include <vector>

class FormDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FormDialog(QWidget* owner);

protected:
    // Sizes the window to its contents and places it in the middle of the screen it is on (or the owner's).
    void centreOnScreen();
    // Enter in each of these controls (children of the form) is swallowed and moves the focus to the next control.
    void moveFocusOnEnter(std::initializer_list<QWidget*> controls);
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<const QObject*> m_enterMovesFocus;
};
