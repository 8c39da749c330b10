// Every wait of a screen for another program's lock is shown after half a second, with "離開": a sale line, a
// save, a list's close and the login, while another program holds the data file's lock. Leaving refuses the
// action as a deadlock does, with nothing stored, and the screen goes on working; letting the lock go takes the
// window away and the action finishes.
#include "catalogue/customer_form.h"
#include "engine/db_exception.h"
#include "list_rows_wait_fixture.h"
#include "platform/app_exit.h"
#include "platform/dialogs.h"
#include "sale_screen_fixture.h"
#include "sales/cash_form.h"
#include "sales/cash_list_form.h"
#include "sales/payment_category_form.h"
#include "shop/col_widths.h"
#include "shop/engine_error_text.h"
#include "shop/zorvo_query.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/grid_screen.h"
#include "ui/lock_wait_driver.h"
#include "ui/lock_wait_form.h"
#include "ui/login_form.h"
#include "ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace {

// What the other program holds while the action runs.
enum class Held {
    readLock,  // a read of its own: this program's writes wait
    writeLock, // a write of its own: this program's reads wait too
};

std::unique_ptr<DatabaseHeldElsewhere> holdElsewhere(Held held)
{
    if (held == Held::writeLock)
        return holdWriteLockElsewhere();
    return std::make_unique<DatabaseHeldElsewhere>(
        [](zorvoDatabase& db) { return db.open("Tessivar") && db.beginReading(); }, std::chrono::minutes(2),
        [](zorvoDatabase& db) {
            db.rollback();
            db.close();
        });
}

// One screen and one action of it that waits for the lock. Reads happen with no other program holding anything.
class Place
{
public:
    virtual ~Place() = default;
    // The action, as the user starts it.
    virtual void act() = 0;
    // Nothing of the action is stored or shown, and the screen is still there.
    virtual void checkRefused() = 0;
    // The action's result is stored or shown.
    virtual void checkDone() = 0;
};

class LockWaitTest;

struct WaitingPlace
{
    const char* name;
    Held held;
    std::function<std::unique_ptr<Place>(LockWaitTest&)> make;
    // What the screen says when the user leaves the wait; empty for nothing.
    QStringList leftSays = {QStringLiteral("其他程式正在寫入資料庫, 請再試一次.")};
};

class LockWaitTest : public SaleScreenTest, public testing::WithParamInterface<WaitingPlace>
{
public:
    dbReference<Product> tea;

protected:
    void SetUp() override
    {
        SaleScreenTest::SetUp();
        tea = addProduct({QStringLiteral("A001"),
                          QStringLiteral("4710001"),
                          QStringLiteral("綠茶"),
                          QStringLiteral("瓶"),
                          10,
                          0,
                          100,
                          6,
                          {}});
        database.commit();
    }

    RecordingProgramExit programExit;
    ProgramExitScope exitScope{programExit};
    const ExceptionTextScope words{engineExceptionText};
};

// --- The places -------------------------------------------------------------------------------------------

class SaleLine final : public Place
{
public:
    explicit SaleLine(LockWaitTest& test) : m_test(test), m_form(std::make_unique<TSOForm>(nullptr))
    {
        setUpSaleScreenFromMenu(*m_form, kEveryPermissionWords);
        database.commit();
    }
    void act() override
    {
        controls(*m_form).quantity->setText(QStringLiteral("1"));
        controls(*m_form).barcode->setText(QStringLiteral("4710001"));
        QTest::keyClick(controls(*m_form).barcode, Qt::Key_Return);
    }
    void checkRefused() override
    {
        EXPECT_EQ(controls(*m_form).itemList->rowCount(), 1);
        EXPECT_EQ(lineCount(), 0);
        EXPECT_NEAR(stock(), 100, 1e-9);
    }
    void checkDone() override
    {
        EXPECT_EQ(controls(*m_form).itemList->rowCount(), 2);
        EXPECT_EQ(lineCount(), 1);
        EXPECT_NEAR(stock(), 99, 1e-9);
        EXPECT_TRUE(controls(*m_form).barcode->text().isEmpty());
    }

private:
    static int lineCount()
    {
        dbCursor<SaleItem> items;
        return int(items.select());
    }
    real8 stock() const
    {
        dbCursor<Product> product;
        return product.at(m_test.tea)->totalQuantity;
    }

    LockWaitTest& m_test;
    std::unique_ptr<TSOForm> m_form;
};

// The cash list's "加入 F2": the movement is written once its dialog is saved.
class CashSave final : public Place
{
public:
    CashSave()
    {
        m_list.show();
        database.commit();
    }
    void act() override
    {
        const ModalScript script = onNextModal<TCashForm>(&m_list, [](TCashForm& form) {
            form.amount->setText(QStringLiteral("5"));
            form.saveAction->trigger();
        });
        m_list.insertAction->trigger();
        EXPECT_TRUE(script.ran());
    }
    void checkRefused() override
    {
        EXPECT_TRUE(m_list.isVisible());
        EXPECT_EQ(count(), 0);
    }
    void checkDone() override { EXPECT_EQ(count(), 1); }

private:
    static int count()
    {
        dbCursor<Cash> cash;
        return int(cash.select());
    }

    TCashListForm m_list{nullptr};
};

// The cash list's "關閉 F12": the grid's column widths are stored as it closes. A wait left closes the
// list all the same, as its close box does, with the widths not stored.
class ListClose final : public Place
{
public:
    static constexpr int kWidth = 123;

    ListClose()
    {
        m_list.show();
        database.commit();
        m_list.grid->setColWidth(1, kWidth);
    }
    void act() override { m_list.closeAction->trigger(); }
    void checkRefused() override
    {
        EXPECT_FALSE(m_list.isVisible()) << "the list stayed open";
        EXPECT_NE(storedWidth(), kWidth);
    }
    void checkDone() override
    {
        EXPECT_FALSE(m_list.isVisible());
        EXPECT_EQ(storedWidth(), kWidth);
    }

private:
    static int storedWidth()
    {
        for (const ColWidth& row : storedColWidths(int1(kCashListScreen.widthType)))
            if (row.col == 1)
                return row.width;
        return -1;
    }

    TCashListForm m_list{nullptr};
};

// The login window's "確定": the employee is looked up, and the main menu opens.
class Login final : public Place
{
public:
    Login()
    {
        database.close();
        currentEmployee = dbReference<Employee>();
        m_login = std::make_unique<TLoginForm>(nullptr); // the start opens the database
        m_login->show();
        database.commit();
    }
    void act() override
    {
        m_login->id->setText(QStringLiteral("7"));
        m_login->password->clear();
        QTimer closer; // the menu that opens after the login
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (auto* menu = qobject_cast<TMainForm*>(QApplication::activeModalWidget())) {
                m_menuOpened = true;
                menu->exitActionExecute();
            }
        });
        closer.start(5);
        m_login->YesAction->trigger();
    }
    void checkRefused() override
    {
        EXPECT_FALSE(m_menuOpened);
        EXPECT_TRUE(m_login->isVisible());
        EXPECT_EQ(currentEmployee.getOid(), 0u);
    }
    void checkDone() override
    {
        EXPECT_TRUE(m_menuOpened);
        EXPECT_NE(currentEmployee.getOid(), 0u);
    }

private:
    std::unique_ptr<TLoginForm> m_login;
    bool m_menuOpened = false;
};

const WaitingPlace kPlaces[] = {
    {"SaleLine", Held::readLock, [](LockWaitTest& test) { return std::make_unique<SaleLine>(test); }},
    {"Save", Held::readLock, [](LockWaitTest&) { return std::make_unique<CashSave>(); }},
    {"ListClose", Held::readLock, [](LockWaitTest&) { return std::make_unique<ListClose>(); }, {}},
    {"Login", Held::writeLock, [](LockWaitTest&) { return std::make_unique<Login>(); }},
};

} // namespace

TEST_P(LockWaitTest, LeavingRefusesTheActionWithNothingStoredAndTheScreenGoesOn)
{
    const std::unique_ptr<Place> place = GetParam().make(*this);
    const LockWaitShown waits(LockWaitWatch::Leaving::refusesTheAction); // as the program's run has it
    auto other = holdElsewhere(GetParam().held);
    {
        ScriptedDialogs dialogs;
        for (qsizetype said = 0; said < GetParam().leftSays.size(); ++said)
            dialogs.answer(DialogAnswer::ok);
        QString text;
        WhenLockWaitShows leave([&](QWidget& window) {
            text = window.findChild<QLabel*>(QStringLiteral("msg"))->text();
            leaveTheWait(window);
        });
        testing::internal::CaptureStderr();
        place->act();
        const std::string printed = testing::internal::GetCapturedStderr();
        for (const char* engineText : {"Deadlock", "given up", "transaction"})
            EXPECT_EQ(printed.find(engineText), std::string::npos) << printed;
        ASSERT_TRUE(leave.ran()) << "no waiting window";
        EXPECT_EQ(text, QStringLiteral("另一個程式正在使用資料庫 Tessivar.zor, 請稍候."));
        EXPECT_EQ(dialogs.askedTexts(), GetParam().leftSays);
    }
    EXPECT_EQ(shownLockWaitWindow(), nullptr) << "the window stayed";
    EXPECT_EQ(other->release(), 0) << "the other program lost its lock";
    place->checkRefused();
    database.commit();
    {
        ScriptedDialogs dialogs;
        place->act(); // no wait now
        EXPECT_TRUE(dialogs.asked().empty()) << dialogs.askedTexts().join(u'|').toStdString();
    }
    database.commit();
    place->checkDone();
}

TEST_P(LockWaitTest, TheWindowGoesWhenTheLockIsLetGoAndTheActionFinishes)
{
    const std::unique_ptr<Place> place = GetParam().make(*this);
    const LockWaitShown waits(LockWaitWatch::Leaving::refusesTheAction);
    auto other = holdElsewhere(GetParam().held);
    ScriptedDialogs dialogs;
    WhenLockWaitShows letGo([&](QWidget&) { EXPECT_EQ(other->release(), 0); });
    place->act();
    EXPECT_TRUE(letGo.ran()) << "no waiting window";
    EXPECT_EQ(shownLockWaitWindow(), nullptr) << "the window stayed";
    EXPECT_TRUE(dialogs.asked().empty()) << dialogs.askedTexts().join(u'|').toStdString();
    database.commit();
    place->checkDone();
}

INSTANTIATE_TEST_SUITE_P(Places, LockWaitTest, testing::ValuesIn(kPlaces),
                         [](const testing::TestParamInfo<WaitingPlace>& info) { return std::string(info.param.name); });

// A list's rows are read outside its paint. With another program holding the write lock, a refresh and a scroll
// wait once, in a step of their own, shown as any wait; one "離開" ends it: the rows it lacked show empty, one
// refusal is said, and no other wait follows. Once the lock is let go, a refresh shows the rows again.
TEST_F(ListRowsWaitTest, RowsWaitOutsideThePaintAndOneLeaveEndsTheWait)
{
    TCashListForm list(nullptr);
    QTableView* view = &showList(list);

    const LockWaitShown waits(LockWaitWatch::Leaving::refusesTheAction);
    const PaintWatch paints(*view->viewport());
    ScriptedDialogs dialogs{DialogAnswer::ok};
    auto other = holdWriteLockElsewhere();
    int windowsShown = 0;
    int eventsInPaint = 0;
    QPointer<QWidget> lastWindow;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (paints.painting())
            ++eventsInPaint; // only an event loop run inside the paint delivers a timer there
        QWidget* window = shownLockWaitWindow();
        if (window == nullptr || window == lastWindow)
            return;
        lastWindow = window;
        ++windowsShown;
        leaveTheWait(*window);
    });
    probe.start(5);

    list.grid->refreshRows();
    list.grid->scrollToRow(kMovements - 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.asked().empty(); }, 60'000)) << "nothing was refused";
    for (int step = 0; step < 3; ++step)
        QApplication::processEvents(); // a second wait would show here, and be counted
    EXPECT_EQ(windowsShown, 1);
    EXPECT_EQ(eventsInPaint, 0) << "an event loop ran inside the grid's paint";
    EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("其他程式正在寫入資料庫, 請再試一次.")});
    const int top = list.grid->topRow();
    ASSERT_GT(top, 1);
    EXPECT_EQ(view->model()->index(top - 1, 5).data().toString(), QString()) << "a row shown after the wait was left";

    EXPECT_EQ(other->release(), 0);
    probe.stop();
    list.grid->refreshRows();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->model()->index(top - 1, 5).data().toString().isEmpty(); }, 60'000))
        << "the rows did not come back";
    database.commit();
}

namespace {

// A dialog the empty sale screen opens whose write another program's lock refuses: the customer editor of
// "add customer" and the payment-category dialog.
struct RefusedDialog
{
    const char* name;
    std::function<void(TSOForm& form)> open; // the button that opens the dialog
    std::function<void(QDialog& dialog)> type;
    std::function<void(QDialog& dialog)> save;
    std::function<QString(QDialog& dialog)> typedText; // what was typed, as the dialog shows it
    std::function<bool()> stored;                      // the typed record is in the file
};

void PrintTo(const RefusedDialog& c, std::ostream* os)
{
    *os << c.name;
}

class SaleDialogWaitTest : public SaleScreenTest
{
protected:
    void SetUp() override
    {
        SaleScreenTest::SetUp();
        addCustomerCategory(QStringLiteral("會員"), 5);
        tea = addProduct({QStringLiteral("A001"),
                          QStringLiteral("4710001"),
                          QStringLiteral("綠茶"),
                          QStringLiteral("瓶"),
                          10,
                          0,
                          100,
                          6,
                          {}});
        database.commit();
    }

    dbReference<Product> tea;
    const ExceptionTextScope words{engineExceptionText};
};

class RefusedDialogTest : public SaleDialogWaitTest, public testing::WithParamInterface<RefusedDialog>
{};

bool paymentCategoryNamed(const QString& name)
{
    dbQuery query;
    const std::string big5 = big5Bytes(name);
    query = "name=", big5.c_str();
    zorvoCursor<SaleOrderCategory> categories;
    return categories.select(query) > 0;
}

const RefusedDialog kRefusedDialogs[] = {
    {"NewCustomer", [](TSOForm& form) { form.addCustomerButtonClick(); },
     [](QDialog& dialog) {
         auto& editor = static_cast<TCustomerForm&>(dialog);
         editor.category->setCurrentIndex(0);
         editor.categoryChange();
         editor.id->setText(QStringLiteral("C900"));
         editor.name->setText(QStringLiteral("新客"));
     },
     [](QDialog& dialog) { static_cast<TCustomerForm&>(dialog).saveActionExecute(); },
     [](QDialog& dialog) { return static_cast<TCustomerForm&>(dialog).name->text(); },
     [] {
         dbQuery query;
         query = "id=", "C900";
         zorvoCursor<Customer> customers;
         return customers.select(query) > 0;
     }},
    {"NewPaymentCategory", [](TSOForm& form) { form.addCatClick(); },
     [](QDialog& dialog) { static_cast<TPaymentCategoryForm&>(dialog).name->setText(QStringLiteral("禮券")); },
     [](QDialog& dialog) { static_cast<TPaymentCategoryForm&>(dialog).uSaveClick(); },
     [](QDialog& dialog) { return static_cast<TPaymentCategoryForm&>(dialog).name->text(); },
     [] { return paymentCategoryNamed(QStringLiteral("禮券")); }},
    {"ChangedPaymentCategory", [](TSOForm& form) { form.editCatClick(); },
     [](QDialog& dialog) { static_cast<TPaymentCategoryForm&>(dialog).name->setText(QStringLiteral("現鈔")); },
     [](QDialog& dialog) { static_cast<TPaymentCategoryForm&>(dialog).uSaveClick(); },
     [](QDialog& dialog) { return static_cast<TPaymentCategoryForm&>(dialog).name->text(); },
     [] { return paymentCategoryNamed(QStringLiteral("現鈔")); }},
};

} // namespace

// The sale has no line, so nothing of it holds a lock while the dialog is open. A write another program's lock
// refuses, the wait left with "離開", stores nothing, and the dialog comes back with what was typed; once the lock
// is gone, saving again stores it.
TEST_P(RefusedDialogTest, ARefusedWriteKeepsTheDialogWithItsInputAndTheNextSaveStoresIt)
{
    const RefusedDialog& c = GetParam();
    auto form = openSaleScreenForTest();
    const LockWaitShown waits(LockWaitWatch::Leaving::refusesTheAction);
    ScriptedDialogs dialogs{DialogAnswer::ok};
    std::unique_ptr<DatabaseHeldElsewhere> other;
    WhenLockWaitShows leave([](QWidget& window) { leaveTheWait(window); });
    QString typed;
    auto first = onNextModal(form.get(), [&](QDialog& dialog) {
        c.type(dialog);
        typed = c.typedText(dialog);
        EXPECT_FALSE(database.inTransaction()) << "a lock is held while the dialog is open";
        if (database.inTransaction())
            database.commit(); // rather than wait for the other program forever
        other = holdWriteLockElsewhere();
        c.save(dialog);
    });
    auto second = onNextModal(form.get(), [&](QDialog& dialog) {
        EXPECT_TRUE(leave.ran()) << "no waiting window";
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("其他程式正在寫入資料庫, 請再試一次.")});
        EXPECT_EQ(c.typedText(dialog), typed) << "the typed text is gone";
        EXPECT_EQ(other->release(), 0) << "the other program lost its lock";
        EXPECT_FALSE(c.stored()) << "the refused save stored something";
        c.save(dialog);
    });
    c.open(*form);
    EXPECT_TRUE(first.ran());
    EXPECT_TRUE(second.ran()) << "the dialog closed after the refusal";
    EXPECT_EQ(shownLockWaitWindow(), nullptr);
    EXPECT_TRUE(c.stored());
}

INSTANTIATE_TEST_SUITE_P(Dialogs, RefusedDialogTest, testing::ValuesIn(kRefusedDialogs),
                         [](const testing::TestParamInfo<RefusedDialog>& info) {
                             return std::string(info.param.name);
                         });

// A sale with a line holds the write lock while the user looks, so another program's write waits for the sale and
// never refuses the customer added to it: the customer is stored in the sale's transaction at once, beside the
// line, and the other program writes once the sale is stored.
TEST_F(SaleDialogWaitTest, ACustomerAddedToASaleWithLinesIsStoredBesideThemWhileAnotherProgramWaits)
{
    auto form = openSaleScreenForTest();
    addLineForTest(*form, tea, 1, 10);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t writer = spawnOnDatabase(
        [](zorvoDatabase& db) {
            zorvoCursor<Config> config(dbCursorForUpdate); // waits for the sale
            config.select();
            db.commit();
        },
        pipeFds[0]);
    const char go = 1;
    ASSERT_EQ(write(pipeFds[1], &go, 1), 1);
    const LockWaitShown waits(LockWaitWatch::Leaving::refusesTheAction);
    ScriptedDialogs none;
    auto editor = onNextModal<TCustomerForm>(form.get(), [](TCustomerForm& customer) {
        customer.category->setCurrentIndex(0);
        customer.categoryChange();
        customer.id->setText(QStringLiteral("C900"));
        customer.name->setText(QStringLiteral("新客"));
        customer.saveActionExecute();
    });
    form->addCustomerButtonClick();
    EXPECT_TRUE(editor.ran());
    EXPECT_EQ(shownLockWaitWindow(), nullptr);
    EXPECT_TRUE(none.asked().empty()) << none.askedTexts().join(u'|').toStdString();
    EXPECT_NE(form->saleDraft().customer.getOid(), 0u);
    EXPECT_EQ(controls(*form).itemList->rowCount(), 2);
    EXPECT_EQ(countOf<SaleItem>(), 1);
    EXPECT_EQ(countOf<Customer>(), 1);
    form->saveActionExecute();
    int status = -1;
    waitpid(writer, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other program did not write";
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_EQ(countOf<SaleOrder>(), 1);
    EXPECT_EQ(countOf<Customer>(), 1);
    database.commit();
}
