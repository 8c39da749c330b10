// The about box: its texts, its two links and its close key.
#include "platform/desktop.h"
#include "support/modal_script.h"
#include "support/window_focus.h"
#include "ui/about_form.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

TEST(AboutFormTest, TextsAsDesigned)
{
    TAboutForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("關於我們"));
    EXPECT_EQ(form.programName->text(), QStringLiteral("零售管理系統 "));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("銷售版 2016"));
    EXPECT_EQ(form.Label4->text(), QStringLiteral("聯絡方法: "));
    EXPECT_EQ(form.email->text(), QStringLiteral("請按此填寫咨詢表格"));
    EXPECT_EQ(form.Label6->text(), QStringLiteral("公司網站: "));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("關閉 Esc"));
    // The action is looked up among the form's children by the object name "closeAction", so it
    // must carry that name, and the lookup must return the same object as the member.
    EXPECT_EQ(form.findChild<QAction*>(QStringLiteral("closeAction")), form.closeAction);
}

TEST(AboutFormTest, ClickingTheLinksOpensTheMakersPages)
{
    RecordingDesktop desktop;
    DesktopScope scope(desktop);
    TAboutForm form(nullptr);
    form.show();
    QTest::mouseClick(form.email, Qt::LeftButton);
    QTest::mouseClick(form.website, Qt::LeftButton);
    // Label4 is plain text, so a click on it adds nothing; opened() must hold exactly the two
    // URLs, in click order: the inquiry page, then the home page.
    QTest::mouseClick(form.Label4, Qt::LeftButton); // not a link
    ASSERT_EQ(desktop.opened().size(), 2u);
    EXPECT_EQ(desktop.opened()[0], QUrl(QString::fromLatin1(kMakerInquiryPage)));
    EXPECT_EQ(desktop.opened()[1], QUrl(QString::fromLatin1(kMakerHomePage)));
}

TEST(AboutFormTest, EscapeAndTheButtonCloseWithOk)
{
    // Each way of closing gets a fresh form, so Esc and the button are checked on their own.
    for (bool useKey : {true, false}) {
        SCOPED_TRACE(useKey ? "Esc" : "button");
        TAboutForm form(nullptr);
        // The script is registered before exec, because exec blocks until the box closes.
        auto script = onNextModal<TAboutForm>(nullptr, [useKey](TAboutForm& box) {
            ASSERT_TRUE(activateForKeys(box));
            if (useKey)
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                QTest::mouseClick(box.Button1, Qt::LeftButton);
        });
        // 1 is QDialog::Accepted, so Esc ends the box as the button does, rather than as a
        // rejection (0).
        EXPECT_EQ(form.exec(), 1);
    }
}
