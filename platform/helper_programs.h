#pragma once

#include <QString>

// Starts the cash drawer's helper programs: separate executables found by fixed path under the application
// root. They are started directly, never through a shell, so nothing in a path is ever taken as a command.
class HelperPrograms
{
public:
    virtual ~HelperPrograms() = default;

    // Starts the program at path with no arguments in the current directory and does not wait for it.
    // True when it started.
    [[nodiscard]] virtual bool start(const QString& path) = 0;
};

// The real launcher: a detached process of its own.
class DetachedHelperPrograms : public HelperPrograms
{
public:
    bool start(const QString& path) override;
};
