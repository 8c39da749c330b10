#pragma once

#include <QString>

// Where the counter devices report trouble: the platform's plain message dialog, a window with the text and
// one button. Tests record the texts instead.
class DeviceMessageSink
{
public:
    virtual ~DeviceMessageSink() = default;

    // Shows the text and returns when the user has closed it.
    virtual void show(const QString& text) = 0;
};

// The plain message dialog: the application's name as caption, the text, and "OK".
class PlainDeviceMessages : public DeviceMessageSink
{
public:
    void show(const QString& text) override;
};
