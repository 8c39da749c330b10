#pragma once

#include "platform/form_dialog.h"

class QAction;
class QLabel;
class QPushButton;

// The about box "關於我們", shown when the program ends. It reads nothing from the database. Clicking the e-mail
// or web label opens the maker's inquiry form or home page through the desktop; "關閉 Esc" closes it with OK.
// The controls belong to the form. User-interface thread only.
class TAboutForm : public FormDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* owner);

    QLabel* programName = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Image1 = nullptr; // the logo
    QLabel* Label4 = nullptr;
    QLabel* email = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* website = nullptr;
    QPushButton* Button1 = nullptr;
    QAction* closeAction = nullptr;

    void websiteClick(); // opens the maker's home page
    void emailClick();   // opens the maker's inquiry form page
    void closeActionExecute();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The maker's pages behind the two links.
inline constexpr const char* kMakerHomePage = "https://www.zorvo.example/";
inline constexpr const char* kMakerInquiryPage = "https://www.zorvo.example/inquiry";
