#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QtTranslations::QtTranslations()
{
    auto* translator = new QTranslator;
    // By file name, not by QLocale: the user's locale (often "C" on a till) must not pick the language.
    if (translator->load(QStringLiteral("qt_zh_TW"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        m_translator = translator;
    else
        delete translator;
}

QtTranslations::~QtTranslations()
{
    if (m_translator != nullptr) {
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
    }
}
