/*
 * Makes a form's function-key actions and lets a button stand for one: the action belongs to the
 * form and is added to it, while the button copies the action's text and state and triggers it
 * when clicked.
 */
#include "platform/form_action.h"

#include <QAbstractButton>
#include <QWidget>

QAction* addFormAction(QWidget* form, const char* objectName, const QString& text, const QKeySequence& key)
{
    auto* action = new QAction(text, form);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    form->addAction(action);
    return action;
}

void bindButtonToAction(QAbstractButton* button, QAction* action)
{
    button->setText(action->text());
    button->setEnabled(action->isEnabled());
    // Visibility is copied only when the action changes; at binding time the button keeps its own
    // visibility.
    QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
    });
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}
