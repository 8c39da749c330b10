#pragma once

// The screens' words for the database engine's errors, by code: an error that reaches a window is shown in
// Chinese, and the engine's own English text stays on standard error. The program installs engineExceptionText
// as showException's words for the whole run (platform/dialogs ExceptionTextScope). User-interface thread (it
// names the shop's data file).

#include <QString>

#include <exception>
#include <optional>

// The text a window shows for an engine error of code; arg is the error's argument (for code 5, the errno of the
// system call on the data file, which the text names).
QString engineErrorText(int code, int arg = 0);

// The words for error when it is the engine's (dbException): engineErrorText of its code, or the words for a change
// refused after damage (dbException::refusesChanges), which ask to close every copy of the program; after writing
// the engine's own text to standard error as a line of its own (the shop's database writes none when it throws).
// Nothing for any other exception.
std::optional<QString> engineExceptionText(const std::exception& error);
