#pragma once

// Qt's own texts (the file dialogs, the edit boxes' context menus, the standard buttons) in the shop's language,
// Traditional Chinese, whatever the user's locale: the screens speak one language. Only texts change; dates and
// numbers keep their own rules. User-interface thread only; needs the application object.

class QTranslator;

// Installs Qt's zh_TW translations from Qt's translations folder for the life of this object. Without the
// translation files (a machine without the package) Qt's texts stay English and nothing fails.
class QtTranslations
{
public:
    QtTranslations();
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    bool loaded() const { return m_translator != nullptr; }

private:
    QTranslator* m_translator = nullptr; // owned
};
