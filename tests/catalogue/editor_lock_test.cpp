// An editor whose save another program's lock refuses stays open with what was typed, nothing stored; once the
// lock is gone, saving again stores it. The other program holds the data file's write lock from the moment the
// editor is open (its reads are over by then) and the user leaves the wait with "離開".
#include "catalogue/customer_form.h"
#include "catalogue/customer_list_form.h"
#include "catalogue/product_form.h"
#include "catalogue/product_list_form.h"
#include "catalogue_fixture.h"
#include "platform/dialogs.h"
#include "platform/grid.h"
#include "shop/engine_error_text.h"
#include "support/list_driver.h"
#include "support/modal_script.h"
#include "support/scripted_dialogs.h"
#include "ui/lock_wait_driver.h"
#include "ui/lock_wait_form.h"

#include <QLineEdit>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace {

QLineEdit* box(QWidget& form, const char* name)
{
    return form.findChild<QLineEdit*>(QLatin1String(name));
}

// One editor reached from its list: the record is stored, the list opened on it, the editor's box typed in.
struct EditorCase
{
    const char* name;
    const char* box;                                                      // the box typed in
    QString typed;                                                        // its new text
    QString storedBefore;                                                 // the field as stored before
    std::function<std::unique_ptr<GridListForm>(oid_t& record)> openList; // the record stored and its row selected
    std::function<QString(oid_t record)> storedText;                      // the field as stored now
};

void PrintTo(const EditorCase& c, std::ostream* os)
{
    *os << c.name;
}

class EditorLockTest : public CatalogueTest, public testing::WithParamInterface<EditorCase>
{
protected:
    const ExceptionTextScope words{engineExceptionText};
};

template <class Record> QString storedName(oid_t id)
{
    zorvoCursor<Record> cursor;
    const Record* record = cursor.at(dbReference<Record>(id));
    const QString name = record != nullptr ? fromBig5(record->name) : QString();
    database.commit();
    return name;
}

const EditorCase kEditors[] = {
    {"Product", "name", QStringLiteral("鋼筆"), QStringLiteral("原子筆"),
     [](oid_t& record) -> std::unique_ptr<GridListForm> {
         const auto pens = insertProductCategory(QStringLiteral("文具"));
         record = insertProduct({.code = QStringLiteral("A1"),
                                 .barcode = QStringLiteral("111"),
                                 .name = QStringLiteral("原子筆"),
                                 .category = pens})
                      .getOid();
         database.commit();
         auto list = std::make_unique<TProductListForm>(nullptr);
         EXPECT_TRUE(selectRecordRow(*list->grid, record));
         return list;
     },
     &storedName<Product>},
    {"Customer", "name", QStringLiteral("林小姐"), QStringLiteral("陳先生"),
     [](oid_t& record) -> std::unique_ptr<GridListForm> {
         const auto members = insertCustomerCategory({QStringLiteral("會員"), QStringLiteral("M")});
         record = insertCustomer({.code = QStringLiteral("M1"),
                                  .name = QStringLiteral("陳先生"),
                                  .category = members,
                                  .expireDate = dbDateTime()})
                      .getOid();
         database.commit();
         auto list = std::make_unique<TCustomerListForm>(nullptr);
         EXPECT_TRUE(selectRecordRow(*list->grid, record));
         return list;
     },
     &storedName<Customer>},
};

TEST_P(EditorLockTest, ARefusedSaveKeepsTheEditorWithItsTextsAndTheNextSaveStoresThem)
{
    const EditorCase& c = GetParam();
    oid_t record = 0;
    const std::unique_ptr<GridListForm> list = c.openList(record);
    database.commit();
    const LockWaitShown waits(LockWaitWatch::Leaving::refusesTheAction); // as the program's run has it
    ScriptedDialogs dialogs{DialogAnswer::ok};
    std::unique_ptr<DatabaseHeldElsewhere> other;
    WhenLockWaitShows leave([](QWidget& window) { leaveTheWait(window); });
    auto first = onNextModal(list.get(), [&](QDialog& editor) {
        EXPECT_FALSE(database.inTransaction()) << "a lock is held while the editor is open";
        box(editor, c.box)->setText(c.typed);
        other = holdWriteLockElsewhere();
        static_cast<RecordEditor&>(editor).saveActionExecute();
    });
    auto second = onNextModal(list.get(), [&](QDialog& editor) {
        EXPECT_TRUE(leave.ran()) << "no waiting window";
        EXPECT_EQ(dialogs.askedTexts(), QStringList{QStringLiteral("其他程式正在寫入資料庫, 請再試一次.")});
        EXPECT_EQ(box(editor, c.box)->text(), c.typed) << "the typed text is gone";
        EXPECT_EQ(other->release(), 0) << "the other program lost its lock";
        EXPECT_EQ(c.storedText(record), c.storedBefore) << "the refused save stored something";
        static_cast<RecordEditor&>(editor).saveActionExecute();
    });
    list->updateActionExecute();
    EXPECT_TRUE(second.ran()) << "the editor closed after the refusal";
    EXPECT_EQ(shownLockWaitWindow(), nullptr);
    EXPECT_EQ(c.storedText(record), c.typed);
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorLockTest, testing::ValuesIn(kEditors),
                         [](const testing::TestParamInfo<EditorCase>& info) { return std::string(info.param.name); });

} // namespace
