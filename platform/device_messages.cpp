/*
 * Shows a counter device's trouble text in a modal dialog and returns once the user closes it.
 */
#include "platform/device_messages.h"

#include <QCoreApplication>
#include <QMessageBox>

void PlainDeviceMessages::show(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}
