#pragma once

// Long work (an archive written or read) run off the user-interface thread while that thread keeps painting and
// takes no user input, so the window shows progress and no click reaches a screen meanwhile.

#include <functional>

// Runs work on a thread of its own and returns when it has finished; the calling thread meanwhile runs an event
// loop that excludes user input. An exception thrown by work is thrown again here. Without an application
// object, or off the user-interface thread, runs work in place.
void runOffUiThread(const std::function<void()>& work);

// Runs call on the user-interface thread and returns when it has finished: in place when called there, else
// through the application object's event loop (a blocking call). For work's progress and its questions.
void runOnUiThread(const std::function<void()>& call);
