/*
 * Builds the about dialog: labels in a grid above a centred close button, with Escape bound to an
 * action that accepts. The e-mail and web labels act as links because the form filters their
 * events. A left release on either runs its handler through runGuarded, and each handler passes
 * one fixed page to openUrl. The layout fixes the window size before the form is centred.
 */
#include "ui/about_form.h"

#include "platform/desktop.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

TAboutForm::TAboutForm(QWidget* owner) : FormDialog(owner)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("關於我們"));

    programName = newNamedLabel(this, "programName", QStringLiteral("零售管理系統 "));
    QFont titleFont = programName->font();
    titleFont.setBold(true);
    // This doubles the point size, for example 9 to 18.
    titleFont.setPointSize(titleFont.pointSize() * 2);
    programName->setFont(titleFont);
    Label1 = newNamedLabel(this, "Label1", QStringLiteral("銷售版 2016"));
    // Stays empty and only reserves a 96 by 96 area in the grid.
    Image1 = newNamedLabel(this, "Image1", QString());
    Image1->setFixedSize(96, 96);
    Label4 = newNamedLabel(this, "Label4", QStringLiteral("聯絡方法: "));
    email = newNamedLabel(this, "email", QStringLiteral("請按此填寫咨詢表格"));
    Label6 = newNamedLabel(this, "Label6", QStringLiteral("公司網站: "));
    website = newNamedLabel(this, "website", QString::fromLatin1(kMakerHomePage));
    // The filter is installed on both links, so their mouse events reach this form's eventFilter.
    for (QLabel* link : {email, website}) {
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
        link->installEventFilter(this);
    }

    closeAction =
        addFormAction(this, "closeAction", QStringLiteral("關閉 Esc"), Qt::Key_Escape, &TAboutForm::closeActionExecute);
    Button1 = newActionButton(this, "Button1", closeAction);

    auto* grid = new QGridLayout;
    // The image spans rows 0 and 1 of column 0, and the two title lines span columns 1 and 2. Rows
    // 2 and 3 pair a caption in column 1 with its link in column 2.
    grid->addWidget(Image1, 0, 0, 2, 1);
    grid->addWidget(programName, 0, 1, 1, 2);
    grid->addWidget(Label1, 1, 1, 1, 2);
    grid->addWidget(Label4, 2, 1);
    grid->addWidget(email, 2, 2);
    grid->addWidget(Label6, 3, 1);
    grid->addWidget(website, 3, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    // The window takes the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    centreOnScreen();
}

void TAboutForm::websiteClick()
{
    openUrl(QUrl(QString::fromLatin1(kMakerHomePage)));
}

void TAboutForm::emailClick()
{
    openUrl(QUrl(QString::fromLatin1(kMakerInquiryPage)));
}

void TAboutForm::closeActionExecute()
{
    accept();
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release opens a page. Presses and other buttons fall through.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == email)
            runGuarded(this, [this] { emailClick(); });
        else if (watched == website)
            runGuarded(this, [this] { websiteClick(); });
    }
    // The event is always handed to FormDialog's filter, so the label still receives it.
    return FormDialog::eventFilter(watched, event);
}
