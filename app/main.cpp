// The program's start: the login window is the main form, and building it runs the start-up sequence.
#include "app/screens.h"
#include "ui/login_form.h"
#include "ui/screen_openers.h"
#include "platform/dialogs.h"
#include "platform/qt_translations.h"

#include <QApplication>

#include <exception>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QtTranslations translations; // Qt's own dialogs, menus and buttons in the shop's language
    const ScreenOpeners openers = shopScreenOpeners();
    ScreenOpenersScope openersScope(openers);
    try {
        TLoginForm login(nullptr); // may end the program itself (no database, or still no employee)
        login.show();
        application.exec();
    } catch (const std::exception& error) {
        showException(error);
    } catch (...) {
        showUnknownException();
    }
    return 0;
}
