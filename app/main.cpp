// The program's start: the login window is the main form, and building it runs the start-up sequence.
#include "app/screens.h"
#include "platform/dialogs.h"
#include "platform/file_replace.h"
#include "platform/qt_translations.h"
#include "shop/engine_error_text.h"
#include "ui/screen_openers.h"
#include "ui/start_up.h"

#include <QApplication>

int main(int argc, char** argv)
{
    readFileCreationMask(); // before any thread runs: reading the umask sets it for a moment
    QApplication application(argc, argv);
    const QtTranslations translations; // Qt's own dialogs, menus and buttons in the shop's language
    const ExceptionTextScope engineErrors(engineExceptionText); // the engine's errors in the shop's language too
    const ScreenOpeners openers = shopScreenOpeners();
    ScreenOpenersScope openersScope(openers);
    return runProgram();
}
