/*
 * Checks that a live QtTranslations object makes Qt's own file dialogs and line-edit menus show
 * Chinese text, even when the locale and environment say C. It also checks that the text goes back
 * to English once the object is destroyed. The fixture forces the C locale for each test and
 * restores the system locale afterwards. File dialogs are inspected through onNextModal, whose
 * callback reads the dialog's texts and rejects it as soon as it opens.
 */
#include "platform/dialogs.h"
#include "platform/qt_translations.h"
#include "support/modal_script.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>
#include <memory>

namespace {

// The user's locale says nothing of the language: a till often runs under "C".
class QtTranslationsTest : public testing::Test
{
protected:
    // Set in the constructor so it is in effect before any widget exists. The destructor restores
    // the system locale so later tests do not inherit C.
    QtTranslationsTest() { QLocale::setDefault(QLocale::c()); }
    ~QtTranslationsTest() override { QLocale::setDefault(QLocale::system()); }

    ScopedEnv lang{"LANG", "C"};
    ScopedEnv all{"LC_ALL", "C"};
};

// Only visible buttons count, so the checks see what the user would see.
QStringList textsOf(const QList<QPushButton*>& buttons)
{
    QStringList texts;
    for (const QPushButton* button : buttons)
        if (button->isVisible())
            texts << button->text();
    return texts;
}

QStringList textsOf(const QList<QLabel*>& labels)
{
    QStringList texts;
    for (const QLabel* label : labels)
        texts << label->text();
    return texts;
}

TEST_F(QtTranslationsTest, AFileDialogsButtonsAndLabelsAreChinese)
{
    const QtTranslations translations;
    ASSERT_TRUE(translations.loaded());
    TempDir dir;
    struct Case
    {
        bool save;
        QString accept;
    };
    // The open dialog and the save dialog each have their own accept button text; the cancel
    // button and the labels are shared.
    for (const Case& c : {Case{false, QStringLiteral("開啟(&O)")}, Case{true, QStringLiteral("儲存(&S)")}}) {
        SCOPED_TRACE(c.save);
        QStringList buttons;
        QStringList labels;
        // The script runs when the next QFileDialog becomes modal, records its button and label
        // texts, and then rejects it so the ask call returns.
        const ModalScript script = onNextModal<QFileDialog>(nullptr, [&](QFileDialog& dialog) {
            buttons = textsOf(dialog.findChildren<QPushButton*>());
            labels = textsOf(dialog.findChildren<QLabel*>());
            dialog.reject();
        });
        QString path = QString::fromStdString(dir.path());
        const FileDialogOptions options{QStringLiteral("輸入"), path, QStringLiteral("Excel (*.xlsx)"), {}};
        // The dialog was rejected, so both ask functions return false. Only the texts captured
        // meanwhile matter here.
        EXPECT_FALSE(c.save ? askSaveFileName(path, options, nullptr) : askOpenFileName(path, options, nullptr));
        EXPECT_TRUE(buttons.contains(c.accept)) << buttons.join(u' ').toStdString();
        EXPECT_TRUE(buttons.contains(QStringLiteral("取消"))) << buttons.join(u' ').toStdString();
        EXPECT_TRUE(labels.contains(QStringLiteral("尋找於："))) << labels.join(u' ').toStdString();
        EXPECT_TRUE(labels.contains(QStringLiteral("檔名(&N)："))) << labels.join(u' ').toStdString();
    }
}

TEST_F(QtTranslationsTest, AnEditBoxsContextMenuIsChineseWhileTheTranslationsLive)
{
    QLineEdit edit;
    const auto menuTexts = [&] {
        // A fresh menu is built on each call, so the second call reflects whatever translations
        // are live at that moment.
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text().section(u'\t', 0, 0);
        return texts;
    };
    {
        const QtTranslations translations;
        ASSERT_TRUE(translations.loaded());
        EXPECT_EQ(menuTexts(),
                  QStringList({QStringLiteral("復原(&U)"), QStringLiteral("重做(&R)"), QStringLiteral("剪下(&T)"),
                               QStringLiteral("複製(&C)"), QStringLiteral("貼上(&P)"), QStringLiteral("刪除"),
                               QStringLiteral("全部選擇")}));
    }
    // Once the QtTranslations object has left its scope, the same menu is built in English again.
    EXPECT_TRUE(menuTexts().contains(QStringLiteral("&Undo"))); // removed with the object
}

} // namespace
