// The folder chooser in its real window, driven from inside its modal loop.
#include "support/modal_script.h"
#include "support/temp_dir.h"
#include "support/window_focus.h"
#include "ui/dialogs.h"
#include "ui/folder_select_form.h"

#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

TEST(FolderSelectFormTest, OkReturnsTheWholeChosenFolder)
{
    TempDir temp;
    // Deep enough that the label must shorten it.
    const QString deep = QString::fromStdString(temp.path()) + QStringLiteral("/backup/") + QString(120, u'x');
    // mkpath creates every missing parent, so both the backup folder and the long leaf exist
    // before the form is pointed at them.
    ASSERT_TRUE(QDir().mkpath(deep));

    QString folder = QStringLiteral("before");
    // The lambda runs once the next TFolderSelectForm is shown modally, so its checks and key
    // presses happen while folderSelectBox below is still blocked in that window's loop.
    auto script = onNextModal<TFolderSelectForm>(nullptr, [&deep](TFolderSelectForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("資料"));
        EXPECT_EQ(form.selectedFolder(), QDir::currentPath()); // it starts at the working directory
        form.setFolder(deep);
        EXPECT_EQ(form.selectedFolder(), deep);
        // selectedFolder keeps the full path while only the label differs.
        EXPECT_NE(form.folder->text(), deep); // shown shortened
        EXPECT_TRUE(form.folder->text().contains(QStringLiteral("…")));
        // An ASSERT inside the lambda returns only from the lambda; without focus, the key clicks
        // would not reach the form.
        ASSERT_TRUE(activateForKeys(form));
        QTest::keyClick(&form, Qt::Key_F1); // help does nothing
        EXPECT_TRUE(form.isVisible());
        // F4 accepts: folderSelectBox returns true and writes the full selected folder back to the
        // caller.
        QTest::keyClick(&form, Qt::Key_F4);
    });
    EXPECT_TRUE(folderSelectBox(folder, nullptr));
    EXPECT_EQ(folder, deep);
}

TEST(FolderSelectFormTest, EscapeCancelsAndLeavesTheCallersFolder)
{
    QString folder = QStringLiteral("/backup");
    auto script = onNextModal<TFolderSelectForm>(nullptr, [](TFolderSelectForm& form) {
        ASSERT_TRUE(activateForKeys(form));
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    EXPECT_FALSE(folderSelectBox(folder, nullptr));
    EXPECT_EQ(folder, QStringLiteral("/backup"));
}

TEST(FolderSelectFormTest, ChoosingAFolderInTheListShowsIt)
{
    TempDir temp;
    const QString base = QString::fromStdString(temp.path());
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/daily")));
    // Built directly rather than through folderSelectBox, so its list can be driven with no modal
    // loop.
    TFolderSelectForm form(nullptr);
    form.setFolder(base);
    auto* model = qobject_cast<QFileSystemModel*>(form.folderList->model());
    ASSERT_NE(model, nullptr);
    // Moving the tree's current index is enough to update both selectedFolder and the label, with
    // no accept key; this short path is shown in full.
    form.folderList->setCurrentIndex(model->index(base + QStringLiteral("/daily")));
    EXPECT_EQ(form.selectedFolder(), base + QStringLiteral("/daily"));
    EXPECT_EQ(form.folder->text(), base + QStringLiteral("/daily"));
}

TEST(FolderSelectFormTest, ItOpensAtTheCallersFolderWhenThatExists)
{
    TempDir temp;
    const QString backups = QString::fromStdString(temp.path()) + QStringLiteral("/backups");
    ASSERT_TRUE(QDir().mkpath(backups));
    // An existing folder is opened as given; a missing one falls back to the working directory.
    for (const QString& given : {backups, backups + QStringLiteral("/missing")}) {
        SCOPED_TRACE(given.toStdString());
        const QString start = given == backups ? backups : QDir::currentPath();
        QString folder = given;
        auto script = onNextModal<TFolderSelectForm>(nullptr, [&](TFolderSelectForm& form) {
            EXPECT_EQ(form.selectedFolder(), start);
            // Leaving through the exit action counts as cancel, so the caller's folder stays as
            // given, even when it does not exist.
            form.exitActionExecute();
        });
        EXPECT_FALSE(folderSelectBox(folder, nullptr));
        EXPECT_EQ(folder, given);
    }
}
