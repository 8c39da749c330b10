#pragma once

// Function keys are actions of their form: addFormAction makes the QAction with its text, key and object name and
// adds it to the form, so that the key works wherever the focus is inside the form, and bindButtonToAction lets a
// button show and run an action as the form's button for it.

#include "platform/connect_handler.h"

#include <QAction>
#include <QKeySequence>
#include <QString>

class QAbstractButton;
class QWidget;

// A new action owned by form, named objectName, showing text, answering key wherever the focus is inside form.
// It runs nothing until connected. REQUIRES: form not null.
QAction* addFormAction(QWidget* form, const char* objectName, const QString& text, const QKeySequence& key);

// The same, with its trigger connected to handler (a member function of form, or a callable) through
// connectHandler, so what the handler throws is shown and stops there.
template <class Form, class Handler>
QAction* addFormAction(Form* form, const char* objectName, const QString& text, const QKeySequence& key,
                       Handler handler)
{
    QAction* action = addFormAction(static_cast<QWidget*>(form), objectName, text, key);
    connectHandler(action, &QAction::triggered, form, handler);
    return action;
}

// The button takes the action's text and, whenever the action changes, its text, enabled state and visibility;
// clicking it triggers the action. Setting the button's own text afterwards gives it a caption of its own until
// the action changes. Neither object owns the other.
void bindButtonToAction(QAbstractButton* button, QAction* action);
