/*
 * Lets the user pick a folder from a drive list and a tree of that drive's folders, keeping the
 * pick as a whole native path for selectedFolder. setFolder, driveListChange and folderListChange
 * each end in showChoice, the one place where m_folder and the caption change. setFolder moves
 * both controls with their signals blocked, so that placing the tree never runs the change
 * handlers. Those handlers are connected only after the first setFolder in the constructor.
 */
#include "ui/folder_select_form.h"

#include "platform/form_action.h"
#include "platform/form_controls.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>

namespace {

QLabel* makeLabel(QWidget* form, const QString& text)
{
    return new QLabel(text, form);
}

// The mounted volumes that can hold folders, by path, the root first.
QStringList driveRoots()
{
    QStringList roots;
    // Volumes that are invalid or not ready are skipped, and a root path that several volumes
    // report is listed once.
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath()))
            roots.append(volume.rootPath());
    // The system root is always offered, even when no mounted volume reports it; the sort is by
    // text.
    if (!roots.contains(QDir::rootPath()))
        roots.append(QDir::rootPath());
    roots.sort();
    return roots;
}

} // namespace

TFolderSelectForm::TFolderSelectForm(QWidget* owner, const QString& start) : FormDialog(owner)
{
    setObjectName(QStringLiteral("FolderSelectForm"));
    setWindowTitle(QStringLiteral("資料"));

    driveList = new QComboBox(this);
    driveList->setObjectName(QStringLiteral("driveList"));
    driveList->addItems(driveRoots());

    m_folders = new QFileSystemModel(this);
    // Lists folders only, without "." and "..", so the tree holds no files and no entries that
    // lead back up.
    m_folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folderList = new QTreeView(this);
    folderList->setObjectName(QStringLiteral("folderList"));
    folderList->setModel(m_folders);
    folderList->setHeaderHidden(true);
    // Keeps only the name column: the model's other columns are hidden.
    for (int column = 1; column < m_folders->columnCount(); ++column)
        folderList->hideColumn(column);
    folderList->setMinimumSize(360, 240);

    folder = new QLabel(this);
    folder->setObjectName(QStringLiteral("folder"));
    folder->setMinimumWidth(360);

    saveAction =
        addFormAction(this, "saveAction", QStringLiteral("確定 F4"), Qt::Key_F4, &TFolderSelectForm::saveActionExecute);
    exitAction = addFormAction(this, "exitAction", QStringLiteral("取消 Esc"), Qt::Key_Escape,
                               &TFolderSelectForm::exitActionExecute);
    // Given no handler.
    helpAction = addFormAction(this, "helpAction", QStringLiteral("說明 F1"), Qt::Key_F1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(newActionButton(this, "saveButton", saveAction));
    buttons->addWidget(newActionButton(this, "exitButton", exitAction));
    buttons->addWidget(newActionButton(this, "helpButton", helpAction));
    auto* layout = new QGridLayout(this);
    layout->addWidget(makeLabel(this, QStringLiteral("磁碟:")), 0, 0);
    layout->addWidget(driveList, 0, 1);
    layout->addWidget(makeLabel(this, QStringLiteral("資料夾:")), 1, 0, Qt::AlignTop);
    layout->addWidget(folderList, 1, 1);
    layout->addWidget(makeLabel(this, QStringLiteral("選擇:")), 2, 0);
    layout->addWidget(folder, 2, 1);
    layout->addLayout(buttons, 3, 0, 1, 2);

    // Runs before the handlers are connected below, so filling the controls here never runs
    // driveListChange or folderListChange.
    setFolder(start.isEmpty() ? QDir::currentPath() : start);
    connectHandler(driveList, &QComboBox::currentTextChanged, this, &TFolderSelectForm::driveListChange);
    connectHandler(folderList->selectionModel(), &QItemSelectionModel::currentChanged, this,
                   &TFolderSelectForm::folderListChange);
    centreOnScreen();
}

void TFolderSelectForm::setFolder(const QString& path)
{
    // A folder that does not exist falls back to the system root. absolutePath resolves a relative
    // start against the working directory, and root is the mount root of the volume that holds the
    // folder.
    const QString folderPath = QDir(path).exists() ? QDir(path).absolutePath() : QDir::rootPath();
    const QString root = QStorageInfo(folderPath).rootPath();
    {
        // Blocked so that setting the drive does not run driveListChange, which would reset the
        // tree to the drive root and make that root the choice.
        const QSignalBlocker quiet(driveList);
        int index = driveList->findText(root);
        // A volume that driveRoots did not list is added at the end, so its root can still be
        // shown.
        if (index < 0) {
            driveList->addItem(root);
            index = driveList->count() - 1;
        }
        driveList->setCurrentIndex(index);
    }
    m_folders->setRootPath(root);
    folderList->setRootIndex(m_folders->index(root));
    // For the drive root itself no row is made current, and the root is the choice. The blocker
    // keeps folderListChange from running, since showChoice below shows the path anyway.
    if (folderPath != root) {
        const QSignalBlocker quiet(folderList->selectionModel());
        const QModelIndex current = m_folders->index(folderPath);
        folderList->setCurrentIndex(current);
        folderList->scrollTo(current);
    }
    showChoice(folderPath);
}

void TFolderSelectForm::driveListChange()
{
    // Choosing a drive makes its root the choice until a folder in it is picked.
    const QString root = driveList->currentText();
    m_folders->setRootPath(root);
    folderList->setRootIndex(m_folders->index(root));
    showChoice(root);
}

void TFolderSelectForm::folderListChange()
{
    const QModelIndex current = folderList->currentIndex();
    // An invalid current index keeps the last choice.
    if (current.isValid())
        showChoice(m_folders->filePath(current));
}

void TFolderSelectForm::showChoice(const QString& path)
{
    // Kept with native separators, which is the form selectedFolder returns. The tooltip shows the
    // whole path, and the caption is cut in the middle to the label's minimum width of 360 pixels.
    m_folder = QDir::toNativeSeparators(path);
    folder->setToolTip(m_folder);
    folder->setText(folder->fontMetrics().elidedText(m_folder, Qt::ElideMiddle, folder->minimumWidth()));
}

void TFolderSelectForm::saveActionExecute()
{
    // accept and reject set the modal result the caller checks before it reads selectedFolder.
    accept();
}

void TFolderSelectForm::exitActionExecute()
{
    reject();
}
