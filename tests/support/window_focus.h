#pragma once

#include <QTest>
#include <QWidget>

// Makes widget's window the active one, so that its function keys reach its actions. Returns false when the
// window did not become active.
inline bool activateForKeys(QWidget& widget)
{
    QWidget* window = widget.window();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 60000);
}
