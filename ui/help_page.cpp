/*
 * Builds root/help from the database's application root and opens the asked page through
 * openHelpPage. When that folder is not a directory, it instead shows where the folder is
 * expected.
 */
#include "ui/help_page.h"

#include "platform/desktop.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

void showHelpPage(const QString& page, QWidget* owner)
{
    // The root is kept as local 8-bit bytes, so decodeName converts it.
    const QString root = QFile::decodeName(database.applicationRoot);
    const QString folder = QDir(root).absoluteFilePath(QStringLiteral("help"));
    if (!QFileInfo(folder).isDir()) {
        showMessageBox(QStringLiteral("找不到說明資料夾 %1. 把說明頁放進這個資料夾後即可查看.").arg(folder), owner);
        return;
    }
    openHelpPage(root, page);
}
