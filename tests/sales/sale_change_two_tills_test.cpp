// Two tills on one data file while a sale screen waits for its user: the other till changes the stored sale being
// changed here, writes while a member's prices are shown, or removes a payment category the screen lists. What is
// stored is what the cashier saw and chose, onto the records as they are now; what no longer is is refused.
#include "other_till.h"
#include "platform/clock.h"
#include "sale_screen_fixture.h"
#include "sales/package_list_form.h"
#include "sales/payment_category_form.h"
#include "sales/so_list_form.h"
#include "shop/sale_history.h"
#include "shop/sale_packages.h"
#include "support/list_driver.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QPlainTextEdit>

#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <utility>

namespace {

const QString kChangedElsewhere = QStringLiteral("這筆資料已被另一個程式刪除或更改");
const QString kCategoryGone = QStringLiteral("這個銷售類別已被另一個程式刪除或更改, 請重新選擇.");
const QString kCustomerGone = QStringLiteral("這個客戶已被另一個程式刪除或更改, 請重新選擇.");

// The other till removes the record at id and then its first part (a sale's line, a package's item), so that the
// part's id goes to the next part stored and the record's to the next record (the engine gives the id freed last
// first): a record stored with one part then takes the removed one's id.
template <class Record, class Part> void otherTillRemoves(oid_t id, dbArray<dbReference<Part>> Record::*parts)
{
    EXPECT_TRUE(otherTillWrites([id, parts] {
        zorvoCursor<Record> gone(dbCursorForUpdate);
        gone.at(dbReference<Record>(id));
        const dbReference<Part> part = (*gone.get().*parts)[0];
        gone.remove();
        zorvoCursor<Part> gonePart(dbCursorForUpdate);
        gonePart.at(part);
        gonePart.remove();
    }));
}

// The screen goes back to waiting for its user, as between two keys.
void userLooks()
{
    emit QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())->aboutToBlock();
}

// Answers like ScriptedDialogs; the first yes/no question runs meanwhile before it is answered, as another till
// writing while the user reads it.
class OtherTillAtQuestion : public ScriptedDialogs
{
public:
    OtherTillAtQuestion(std::function<void()> meanwhile, std::initializer_list<DialogAnswer> answers)
        : ScriptedDialogs(answers), m_meanwhile(std::move(meanwhile))
    {}
    DialogAnswer ask(const DialogQuestion& question, QWidget* owner) override
    {
        if (question.kind == DialogKind::confirm && m_meanwhile) {
            userLooks(); // the question waits for its user: the reads before it end
            std::exchange(m_meanwhile, {})();
        }
        return ScriptedDialogs::ask(question, owner);
    }

private:
    std::function<void()> m_meanwhile;
};

// Product A (10.00, stock 50); customers C (total 100), D (total 20) and M (a member at 10 % off, total 0);
// payment categories 現金 and 代金 take cash, 信用卡 and 禮券 do not.
class SaleChangeTwoTillsTest : public SaleScreenTest
{
protected:
    void SetUp() override
    {
        SaleScreenTest::SetUp();
        a = addProduct({.code = QStringLiteral("A"), .barcode = QStringLiteral("A"), .salePrice = 10, .stock = 50});
        c = addCustomer({.code = QStringLiteral("C"), .name = QStringLiteral("陳先生"), .mark = 100});
        d = addCustomer({.code = QStringLiteral("D"), .name = QStringLiteral("李太"), .mark = 20});
        m = addCustomer({.code = QStringLiteral("M"),
                         .name = QStringLiteral("會員"),
                         .category = addCustomerCategory(QStringLiteral("會員"), 10, 0)});
        voucher = addCategory(QStringLiteral("禮券"), QStringLiteral("禮券"), false);
        token = addCategory(QStringLiteral("代金"), QStringLiteral("代金"), true);
        database.commit();
    }

    // Sale 1 of 3 x A at 10.00 (30.00), in cash, for C: stored as the till stored it (C's total holds it).
    dbReference<SaleOrder> addSaleForC()
    {
        const dbReference<SaleOrder> sale =
            insertSale({.number = 1,
                        .category = cashCategory,
                        .employee = currentEmployee,
                        .customer = c,
                        .lines = {{a, 3, 10}},
                        .date = dbDateTime(time_t(currentDateTime().toSecsSinceEpoch())),
                        .receive = 30});
        database.commit();
        return sale;
    }

    static SaleOrder storedSale(dbReference<SaleOrder> ref)
    {
        dbCursor<SaleOrder> cursor;
        return *cursor.at(ref);
    }

    dbReference<Product> a;
    dbReference<Customer> c, d, m;
    dbReference<SaleOrderCategory> voucher, token;
};

// While the change screen is open on C's cash sale, the other till moves the sale to D and to card (C 70, D 50, the
// till 30 down). Saving the screen as it shows the sale would make it C's and cash again with every total left as
// the other till made it; the save is refused instead, nothing is stored, and the screen stays.
TEST_F(SaleChangeTwoTillsTest, AStoredSaleAnotherTillChangedMeanwhileIsRefusedAndTheTotalsStay)
{
    const dbReference<SaleOrder> sale = addSaleForC();
    const real8 till = tillCash();
    ScriptedDialogs dialogs{DialogAnswer::ok};
    TSOListForm list(nullptr);
    ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
    bool stayed = false;
    const ModalScript script = onNextModal<TSOForm>(&list, [&](TSOForm& form) {
        EXPECT_FALSE(database.hasChanges());
        const oid_t saleId = sale.getOid(), cId = c.getOid(), dId = d.getOid(), card = cardCategory.getOid();
        ASSERT_TRUE(otherTillWrites([=] {
            zorvoCursor<SaleOrder> moved(dbCursorForUpdate);
            moved.at(dbReference<SaleOrder>(saleId));
            moved->customer = dbReference<Customer>(dId);
            moved->category = dbReference<SaleOrderCategory>(card);
            moved.update();
            zorvoCursor<Customer> customer(dbCursorForUpdate);
            customer.at(dbReference<Customer>(cId));
            customer->mark -= 30;
            customer.update();
            customer.at(dbReference<Customer>(dId));
            customer->mark += 30;
            customer.update();
            zorvoCursor<Config> config(dbCursorForUpdate);
            config.select();
            config->cash -= 30;
            config.update();
        }));
        controls(form).remark->setPlainText(QStringLiteral("改了"));
        form.saveActionExecute();
        stayed = form.isVisible();
        if (stayed)
            form.cancelActionExecute();
    });
    list.updateActionExecute();
    EXPECT_TRUE(stayed) << "the refused change closed the screen";
    EXPECT_EQ(dialogs.askedTexts(), QStringList{kChangedElsewhere});
    database.rollback();
    const SaleOrder stored = storedSale(sale);
    EXPECT_EQ(stored.customer, d);
    EXPECT_EQ(stored.category, cardCategory);
    EXPECT_STREQ(stored.remark ? stored.remark : "", "");
    EXPECT_DOUBLE_EQ(markOf(c), 70);
    EXPECT_DOUBLE_EQ(markOf(d), 50);
    EXPECT_DOUBLE_EQ(tillCash(), till - 30);
}

// Choosing a member on a stored sale re-prices its lines on the screen alone: while the screen waits, the other till
// writes and commits. The save then stores the prices with the change, from the sale as it is stored.
TEST_F(SaleChangeTwoTillsTest, AMembersPricesOnAStoredSaleHoldNothingWhileTheScreenWaits)
{
    const dbReference<SaleOrder> sale = addSaleForC();
    const real8 till = tillCash();
    ScriptedDialogs dialogs;
    TSOListForm list(nullptr);
    ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
    const ModalScript script = onNextModal<TSOForm>(&list, [&](TSOForm& form) {
        form.setSaleCustomer(m);
        EXPECT_EQ(controls(form).totalAmount->text(), QStringLiteral("27.00"));
        EXPECT_FALSE(database.hasChanges()) << "the member's prices were written while the screen waits";
        userLooks();
        const oid_t product = a.getOid();
        EXPECT_TRUE(otherTillWrites([product] {
            zorvoCursor<Product> sold(dbCursorForUpdate); // the other till sells 2 x A
            sold.at(dbReference<Product>(product));
            sold->totalQuantity -= 2;
            sold.update();
        }));
        form.saveActionExecute();
        EXPECT_FALSE(form.isVisible());
    });
    list.updateActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), QStringList());
    database.rollback();
    const SaleOrder stored = storedSale(sale);
    EXPECT_EQ(stored.customer, m);
    EXPECT_EQ(stored.discount, 10);
    EXPECT_DOUBLE_EQ(saleAmount(stored), 27);
    EXPECT_DOUBLE_EQ(markOf(c), 70);
    EXPECT_DOUBLE_EQ(markOf(m), 27);
    EXPECT_DOUBLE_EQ(tillCash(), till - 3);
    EXPECT_DOUBLE_EQ(stockOf(a), 48); // the other till's sale stays
}

// The list's void acts only on the sale its question named: the other till removes sale 1 while the question waits
// and stores sale 2, which takes its id. Yes voids nothing.
TEST_F(SaleChangeTwoTillsTest, AVoidAfterAnotherSaleTookTheIdVoidsNothing)
{
    const dbReference<SaleOrder> sale = addSaleForC();
    TSOListForm list(nullptr);
    ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
    const real8 till = tillCash();
    const oid_t saleId = sale.getOid(), product = a.getOid(), dId = d.getOid(), cash = cashCategory.getOid();
    oid_t takerId = 0;
    OtherTillAtQuestion dialogs(
        [&] {
            otherTillRemoves(saleId, &SaleOrder::saleItems);
            EXPECT_TRUE(otherTillWrites([=] {
                insertSale({.number = 2,
                            .category = dbReference<SaleOrderCategory>(cash),
                            .customer = dbReference<Customer>(dId),
                            .lines = {{dbReference<Product>(product), 1, 10}},
                            .receive = 10});
            }));
            zorvoCursor<SaleOrder> taker;
            ASSERT_EQ(taker.select("id=2"), 1u);
            takerId = taker.currentId().getOid();
            database.commit();
        },
        {DialogAnswer::yes, DialogAnswer::ok});
    list.deleteAction->trigger();
    ASSERT_EQ(takerId, saleId); // the engine gave the freed id to the other till's sale
    ASSERT_EQ(dialogs.askedTexts().size(), 2);
    EXPECT_EQ(dialogs.askedTexts()[1], kChangedElsewhere);
    database.rollback();
    EXPECT_FALSE(storedSale(sale).cancel);
    EXPECT_DOUBLE_EQ(markOf(d), 20);
    EXPECT_DOUBLE_EQ(stockOf(a), 50);
    EXPECT_DOUBLE_EQ(tillCash(), till);
}

// The row shows the void state the list read; the other till then voids the sale, or undoes its void. "注銷 F4"
// asks nothing: the row shows the sale as it is now, the user is told, and the sale, the stock, C's total and the
// till stay as the other till left them.
TEST_F(SaleChangeTwoTillsTest, TheVoidKeyOnARowShowingAnOlderVoidStateAsksNothingAndShowsTheSaleAsItIs)
{
    for (const bool voidedBefore : {false, true}) {
        SCOPED_TRACE(voidedBefore ? "voided, restored meanwhile" : "not voided, voided meanwhile");
        const dbReference<SaleOrder> sale = addSaleForC();
        if (voidedBefore) {
            ASSERT_EQ(setSaleVoided(sale, saleIdentity(storedSale(sale)), true), SaleWrite::stored);
            database.commit();
        }
        const QString shown = voidedBefore ? QStringLiteral("是") : QStringLiteral("否");
        const QString now = voidedBefore ? QStringLiteral("否") : QStringLiteral("是");
        TSOListForm list(nullptr);
        ASSERT_TRUE(selectRecordRow(*list.grid, sale.getOid()));
        const int row = list.grid->selectedRow();
        ASSERT_EQ(list.grid->cell(8, row), shown);
        database.commit(); // the list waits for its user
        const oid_t saleId = sale.getOid();
        ASSERT_TRUE(otherTillWrites([saleId, voidedBefore] {
            const dbReference<SaleOrder> ref(saleId);
            zorvoCursor<SaleOrder> stored;
            if (setSaleVoided(ref, saleIdentity(*stored.at(ref)), !voidedBefore) != SaleWrite::stored)
                throw std::runtime_error("the other till's void was refused");
        }));
        const real8 stock = stockOf(a), mark = markOf(c), till = tillCash();
        database.commit();
        const int drawer = drawerOpenings();
        ScriptedDialogs dialogs{DialogAnswer::ok};
        list.deleteAction->trigger();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{kChangedElsewhere});
        EXPECT_EQ(list.grid->selectedRow(), row);
        EXPECT_EQ(list.grid->cell(8, row), now);
        database.rollback();
        EXPECT_EQ(storedSale(sale).cancel, !voidedBefore);
        EXPECT_DOUBLE_EQ(stockOf(a), stock);
        EXPECT_DOUBLE_EQ(markOf(c), mark);
        EXPECT_DOUBLE_EQ(tillCash(), till);
        EXPECT_EQ(drawerOpenings(), drawer);
    }
}

// The customer chosen while the sale was empty is removed by the other till, which then adds X under its id: the
// sale is not stored for X; the cashier is told and chooses again, and the sale's line stays.
TEST_F(SaleChangeTwoTillsTest, ASaleIsNeverStoredForACustomerWhoTookTheChosenOnesId)
{
    auto form = openSaleScreenForTest();
    form->setSaleCustomer(d);
    database.commit(); // the empty screen waits with nothing held
    const oid_t dId = d.getOid();
    ASSERT_TRUE(otherTillWrites([dId] {
        zorvoCursor<Customer> gone(dbCursorForUpdate);
        gone.at(dbReference<Customer>(dId));
        gone.remove();
    }));
    ASSERT_TRUE(otherTillWrites([] { insertCustomer({.code = QStringLiteral("X"), .name = QStringLiteral("新客")}); }));
    {
        zorvoCursor<Customer> taker;
        ASSERT_EQ(taker.select("id='X'"), 1u);
        ASSERT_EQ(taker.currentId().getOid(), dId); // the engine gave the freed id to the new customer
        database.commit();
    }
    ScriptedDialogs dialogs{DialogAnswer::ok};
    addLineForTest(*form, a, 1, 10);
    form->saveActionExecute();
    EXPECT_EQ(dialogs.askedTexts(), QStringList{kCustomerGone});
    EXPECT_EQ(countOf<SaleOrder>(), 0);
    EXPECT_EQ(controls(*form).itemList->rowCount(), 2);
    form->setSaleCustomer(c);
    form->saveActionExecute();
    database.rollback();
    dbCursor<SaleOrder> stored;
    ASSERT_EQ(stored.select(), 1u);
    EXPECT_EQ(stored->customer, c);
    EXPECT_DOUBLE_EQ(markOf(c), 110);
    EXPECT_DOUBLE_EQ(markOf(d), 0); // X's
}

// The sale screen's "刪除類別" removes only the category its question was about: while it waits, the other till
// removes 禮券 and adds 轉帳, which takes its id. Yes leaves 轉帳 and says so.
TEST_F(SaleChangeTwoTillsTest, DeletingAPaymentCategoryLeavesTheOneThatTookItsId)
{
    auto form = openSaleScreenForTest();
    controls(*form).category->setCurrentIndex(controls(*form).category->findText(QStringLiteral("禮券")));
    const oid_t gift = voucher.getOid();
    OtherTillAtQuestion dialogs(
        [gift] {
            EXPECT_TRUE(otherTillWrites([gift] {
                zorvoCursor<SaleOrderCategory> gone(dbCursorForUpdate);
                gone.at(dbReference<SaleOrderCategory>(gift));
                gone.remove();
            }));
            EXPECT_TRUE(
                otherTillWrites([] { insertPaymentCategory(QStringLiteral("轉帳"), QStringLiteral("轉帳"), true); }));
        },
        {DialogAnswer::yes, DialogAnswer::ok});
    form->deleteCatClick();
    EXPECT_EQ(dialogs.askedTexts().value(1), QStringLiteral("這筆資料已被另一個程式刪除或更改")); // the cashier is told
    database.rollback();
    zorvoCursor<SaleOrderCategory> transfer;
    ASSERT_EQ(transfer.select(("name='" + big5(QStringLiteral("轉帳")) + "'").c_str()), 1u);
    EXPECT_EQ(transfer.currentId().getOid(), gift); // the engine gave the freed id to 轉帳
}

// "更改類別" writes only what the cashier changed: while its dialog is open the other till changes 禮券's pay method,
// and the cashier renames it. Both stay. When both change the pay method, nothing is stored and the cashier is told
// the stored one; the dialog comes back with what was typed.
TEST_F(SaleChangeTwoTillsTest, ChangingAPaymentCategoryKeepsWhatTheOtherTillChangedMeanwhile)
{
    const struct
    {
        const char* name;
        QString typedPayMethod; // empty: left as shown
        QString storedName, storedPayMethod;
        QStringList told;
    } cases[] = {
        {"another field", {}, QStringLiteral("禮物券"), QStringLiteral("禮券付款"), {}},
        {"the same field",
         QStringLiteral("贈券"),
         QStringLiteral("禮券"),
         QStringLiteral("禮券付款"),
         {QStringLiteral("收款方式已被另一個程式更改為 '禮券付款', 沒有儲存. 請檢查後再儲存.")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::string shown = big5Bytes(QStringLiteral("禮券"));
            dbCursor<SaleOrderCategory> reset(dbCursorForUpdate);
            reset.at(voucher);
            reset->name = shown.c_str();
            reset->payMethod = shown.c_str();
            reset.update();
            database.commit();
        }
        auto form = openSaleScreenForTest();
        controls(*form).category->setCurrentIndex(controls(*form).category->findText(QStringLiteral("禮券")));
        form->categoryChange();
        const oid_t id = voucher.getOid();
        ScriptedDialogs dialogs;
        for (qsizetype told = 0; told < c.told.size(); ++told)
            dialogs.answer(DialogAnswer::ok);
        auto typed = onNextModal<TPaymentCategoryForm>(form.get(), [&c, id](TPaymentCategoryForm& dialog) {
            userLooks(); // the dialog waits for its user: the reads before it end
            EXPECT_TRUE(otherTillWrites([id] {
                const std::string method = big5Bytes(QStringLiteral("禮券付款"));
                zorvoCursor<SaleOrderCategory> other(dbCursorForUpdate);
                other.at(dbReference<SaleOrderCategory>(id));
                other->payMethod = method.c_str();
                other.update();
            }));
            dialog.name->setText(QStringLiteral("禮物券"));
            if (!c.typedPayMethod.isEmpty())
                dialog.payMethod->setText(c.typedPayMethod);
            dialog.uSaveClick();
        });
        QString typedAgain;
        std::optional<ModalScript> again;
        if (!c.told.isEmpty())
            again.emplace(onNextModal<TPaymentCategoryForm>(form.get(), [&typedAgain](TPaymentCategoryForm& dialog) {
                typedAgain = dialog.payMethod->text();
                dialog.reject();
            }));
        form->editCatClick();
        EXPECT_EQ(dialogs.askedTexts(), c.told);
        if (!c.told.isEmpty()) {
            EXPECT_EQ(typedAgain, c.typedPayMethod);
        }
        database.rollback();
        dbCursor<SaleOrderCategory> stored;
        ASSERT_NE(stored.at(voucher), nullptr);
        EXPECT_EQ(fromBig5(stored->name), c.storedName);
        EXPECT_EQ(fromBig5(stored->payMethod), c.storedPayMethod);
        EXPECT_FALSE(stored->cash);
        form->close();
    }
}

// The other till removes package 早餐 (its record first, then its item: otherTillRemoves) and stores 午餐 of one item,
// which takes the package's id.
void replaceBreakfastByLunch(oid_t breakfast)
{
    otherTillRemoves(breakfast, &Package::items);
    EXPECT_TRUE(otherTillWrites([] { insertPackage(big5Bytes(QStringLiteral("午餐")), {{"A", 10, 5}}); }));
    zorvoCursor<Package> lunch;
    ASSERT_EQ(lunch.select(), 1u);
    ASSERT_EQ(lunch.currentId().getOid(), breakfast); // the engine gave the freed id to 午餐
    database.commit();
}

// "取" pours in only the package the cashier picked: 早餐 is picked while the other till replaces it by 午餐 under its
// id. Nothing is poured in, and the cashier is told.
TEST_F(SaleChangeTwoTillsTest, APackageReplacedUnderItsIdIsNeitherLoadedNorRemoved)
{
    const oid_t breakfast = insertPackage(big5(QStringLiteral("早餐")), {{"A", 10, 2}}).getOid();
    database.commit();
    auto form = openSaleScreenForTest();
    {
        ScriptedDialogs dialogs{DialogAnswer::ok};
        const ModalScript script = onNextModal<TPackageListForm>(form.get(), [&](TPackageListForm& picker) {
            ASSERT_TRUE(selectRowWithText(*picker.grid, 1, QStringLiteral("早餐")));
            userLooks();
            replaceBreakfastByLunch(breakfast);
            picker.selectButtonClick();
        });
        form->loadPackageClick();
        EXPECT_EQ(dialogs.askedTexts(), QStringList{kChangedElsewhere});
        EXPECT_EQ(controls(*form).itemList->rowCount(), 1) << "a package was poured in";
        EXPECT_DOUBLE_EQ(stockOf(a), 50);
    }
    database.rollback();

    // The picker's "刪除" asked about 早餐 leaves 午餐, which took its id while the question waited.
    dbCursor<Package> lunch(dbCursorForUpdate);
    lunch.select();
    lunch.remove();
    database.commit();
    const oid_t again = insertPackage(big5(QStringLiteral("早餐")), {{"A", 10, 2}}).getOid();
    database.commit();
    TPackageListForm picker(nullptr);
    ASSERT_TRUE(selectRowWithText(*picker.grid, 1, QStringLiteral("早餐")));
    OtherTillAtQuestion dialogs([again] { replaceBreakfastByLunch(again); }, {DialogAnswer::yes, DialogAnswer::ok});
    picker.deleteButtonClick();
    EXPECT_EQ(dialogs.askedTexts().value(1), kChangedElsewhere);
    database.rollback();
    zorvoCursor<Package> stored;
    ASSERT_EQ(stored.select(), 1u);
    EXPECT_EQ(fromBig5(stored->name), QStringLiteral("午餐"));
}

// The other till changes the payment categories while the sale screen, filled before, waits for its cashier.
struct CategoryCase
{
    const char* what;
    bool addTransfer; // after removing 信用卡 the other till adds 轉帳 (cash), which takes its id
    int picked;       // the box's item the cashier picks: [現金, 信用卡, 禮券, 代金] as filled
    bool refused;     // the save says the category went, and the cashier picks 禮券 again
};

const CategoryCase kCategoryCases[] = {
    {"禮券 picked after 信用卡 went", false, 2, false},
    {"the removed 信用卡 picked", false, 1, true},
    {"信用卡 picked after 轉帳 took its id", true, 1, true},
};

class PaymentCategoryTwoTillsTest : public SaleChangeTwoTillsTest, public testing::WithParamInterface<CategoryCase>
{};

TEST_P(PaymentCategoryTwoTillsTest, TheCategoryStoredIsTheOnePickedOrTheSaveIsRefused)
{
    const CategoryCase& k = GetParam();
    auto form = openSaleScreenForTest();
    const QStringList listed = {QStringLiteral("現金"), QStringLiteral("信用卡"), QStringLiteral("禮券"),
                                QStringLiteral("代金")};
    QStringList shown;
    for (int i = 0; i < controls(*form).category->count(); ++i)
        shown << controls(*form).category->itemText(i);
    ASSERT_EQ(shown, listed);
    const oid_t card = cardCategory.getOid();
    ASSERT_TRUE(otherTillWrites([card] {
        zorvoCursor<SaleOrderCategory> gone(dbCursorForUpdate);
        gone.at(dbReference<SaleOrderCategory>(card));
        gone.remove();
    }));
    if (k.addTransfer) {
        ASSERT_TRUE(
            otherTillWrites([] { insertPaymentCategory(QStringLiteral("轉帳"), QStringLiteral("轉帳"), true); }));
        zorvoCursor<SaleOrderCategory> transfer;
        ASSERT_EQ(transfer.select(("name='" + big5(QStringLiteral("轉帳")) + "'").c_str()), 1u);
        ASSERT_EQ(transfer.currentId().getOid(), card); // the engine gave the freed id to the new category
        database.commit();
    }
    const real8 till = tillCash();
    ScriptedDialogs dialogs;
    if (k.refused)
        dialogs.answer(DialogAnswer::ok);
    controls(*form).category->setCurrentIndex(k.picked);
    form->categoryChange();
    addLineForTest(*form, a, 1, 25);
    form->saveActionExecute();
    if (k.refused) {
        EXPECT_EQ(dialogs.askedTexts(), QStringList{kCategoryGone});
        EXPECT_EQ(countOf<SaleOrder>(), 0);
        EXPECT_EQ(controls(*form).itemList->rowCount(), 2) << "the sale's line went with the refusal";
        EXPECT_EQ(controls(*form).category->findText(QStringLiteral("信用卡")), -1) << "the box still lists it";
        controls(*form).category->setCurrentIndex(controls(*form).category->findText(QStringLiteral("禮券")));
        form->categoryChange();
        form->saveActionExecute();
    } else {
        EXPECT_EQ(dialogs.askedTexts(), QStringList());
    }
    database.rollback();
    dbCursor<SaleOrder> stored;
    ASSERT_EQ(stored.select(), 1u);
    EXPECT_EQ(stored->category, voucher);
    EXPECT_DOUBLE_EQ(tillCash(), till);
}

INSTANTIATE_TEST_SUITE_P(Categories, PaymentCategoryTwoTillsTest, testing::ValuesIn(kCategoryCases),
                         [](const testing::TestParamInfo<CategoryCase>& info) { return std::to_string(info.index); });

} // namespace
