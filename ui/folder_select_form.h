#pragma once

#include "platform/form_dialog.h"

#include <QString>

class QAction;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QTreeView;

// The folder chooser, caption "資料", centred on the screen. The drive list holds the mounted volumes; choosing
// one shows its folders in the folder list, whose current folder is the choice and is shown after "選擇:". Made
// for one use with the calling window as owner and shown modally; after OK the caller reads selectedFolder().
// It starts at the folder start, or at the working directory when start is empty. The controls belong to the form.
class TFolderSelectForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TFolderSelectForm(QWidget* owner, const QString& start = QString());

    QComboBox* driveList = nullptr;  // "磁碟:"
    QTreeView* folderList = nullptr; // "資料夾:"
    QLabel* folder = nullptr;        // the chosen folder, shortened with an ellipsis when too wide
    QAction* saveAction = nullptr;   // "確定 F4"
    QAction* exitAction = nullptr;   // "取消 Esc"
    QAction* helpAction = nullptr;   // "說明 F1", which does nothing

    // The chosen folder, whole: the caption of folder may be shortened.
    QString selectedFolder() const { return m_folder; }
    // Shows path as the choice, on its drive; a folder that does not exist shows the root folder instead.
    void setFolder(const QString& path);

    void saveActionExecute(); // closes with OK
    void exitActionExecute(); // closes with cancel

private:
    void driveListChange();
    void folderListChange();
    void showChoice(const QString& path);

    QFileSystemModel* m_folders = nullptr;
    QString m_folder;
};
