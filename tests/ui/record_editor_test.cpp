// What every editor is made of: the binding table, the number reader, the edit session, and the category lists
// that keep record ids.

#include "engine/db_exception.h"
#include "platform/big5.h"
#include "platform/form_controls.h"
#include "shop/field_number.h"
#include "shop/transaction_scope.h"
#include "support/scripted_dialogs.h"
#include "ui/category_combo.h"
#include "ui/record_editor.h"
#include "ui/shop_screen_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace {

// Each row pairs a text with what readNumber must return: surrounding spaces, a leading sign and
// an exponent are accepted, while an empty text, a comma as the decimal point, a second point,
// letters and "inf" all give no number. readWholeNumber keeps both ends of its range (100 of
// 0..100 passes, 101 and -1 do not) and refuses a fraction. fieldRefusal drops a trailing colon
// from the label before adding its suffix.
TEST(FieldNumberTest, ReadsDecimalNumbersOnlyAndNamesTheField)
{
    const struct
    {
        const char* text;
        std::optional<double> number;
    } numbers[] = {{"12.5", 12.5},        {" -3 ", -3.0},        {"+1e2", 100.0},         {"", std::nullopt},
                   {"1,5", std::nullopt}, {"abc", std::nullopt}, {"1.2.3", std::nullopt}, {"inf", std::nullopt}};
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readNumber(QString::fromUtf8(c.text)), c.number);
    }
    EXPECT_EQ(readWholeNumber(QStringLiteral("100"), 0, 100), 100);
    EXPECT_EQ(readWholeNumber(QStringLiteral("101"), 0, 100), std::nullopt);
    EXPECT_EQ(readWholeNumber(QStringLiteral("-1"), 0, 100), std::nullopt);
    EXPECT_EQ(readWholeNumber(QStringLiteral("1.5"), 0, 100), std::nullopt);
    EXPECT_EQ(fieldRefusal(QStringLiteral("最低存量:")), QStringLiteral("最低存量錯誤."));
    EXPECT_EQ(fieldRefusal(QStringLiteral("行高")), QStringLiteral("行高錯誤."));
}

// What a 4-byte field can hold: up to the largest float (a text just above it that rounds to it included), never
// beyond, NaN or infinity; a figure too small for its precision only loses digits.
TEST(FieldNumberTest, ReadsOnlyWhatAFourByteFieldHolds)
{
    // Worked bounds: the largest float is about 3.40282347e38, and the next step up would be about
    // 3.40282367e38, so "3.40282356e38" lies below the midpoint and rounds down to the largest,
    // while "3.4028236e38" lies past it and is refused; "1e-50" underflows to 0.
    const float largest = std::numeric_limits<float>::max();
    const struct
    {
        const char* text;
        std::optional<float> number;
    } cases[] = {
        {"3.4e38", 3.4e38f},
        {"-3.4e38", -3.4e38f},
        {"1e3", 1000.0f},
        {"3.40282356e38", largest},
        {"3.4028236e38", std::nullopt},
        {"1e39", std::nullopt},
        {"-1e39", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e-50", 0.0f},
        {"abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readFloat(QString::fromUtf8(c.text)), c.number);
    }
    // fitsFloat judges a double before it is narrowed: the largest float passes, while infinity,
    // NaN and a large negative double do not.
    EXPECT_TRUE(fitsFloat(largest));
    EXPECT_FALSE(fitsFloat(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(fitsFloat(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(fitsFloat(-1e300));
}

// A small record and its editor: a text that must not be blank, a plain text, a 4-byte number, a whole number in
// a range and a check box.
struct Item
{
    const char* name = "";
    const char* note = "";
    real4 price = 0;
    int2 days = 0;
    bool active = false;
};

// The table is built once and returned by reference, so every test reads the same bindings. Each
// entry names its control by object name; only name refuses with its own message, while price and
// days take theirs from fieldRefusal and days also carries its range 0..365.
const std::vector<FieldBinding<Item>>& itemFields()
{
    static const std::vector<FieldBinding<Item>> fields = {
        bindText("name", &Item::name, QStringLiteral("名稱錯誤")),
        bindText("note", &Item::note),
        bindNumber("price", &Item::price, NumberShown::money2, fieldRefusal(QStringLiteral("價格"))),
        bindWhole("days", &Item::days, fieldRefusal(QStringLiteral("日數")), 0, 365),
        bindCheck("active", &Item::active),
    };
    return fields;
}

// A bare widget with one line edit per text binding and a check box named "active", each found
// again by object name; the names must match itemFields, since a binding without its control makes
// readRecord throw.
class ItemForm : public QWidget
{
public:
    ItemForm()
    {
        for (const char* name : {"name", "note", "price", "days"})
            newNamedEdit(this, name);
        auto* active = new QCheckBox(this);
        active->setObjectName(QStringLiteral("active"));
    }
    QLineEdit* edit(const char* name) { return findChild<QLineEdit*>(QLatin1String(name)); }
};

TEST(RecordEditorTest, ShowsAndReadsEveryBoundField)
{
    ItemForm form;
    Item shown;
    shown.name = "\xA4\xA4"; // 中 in Big5
    shown.price = 12.5f;
    shown.days = 30;
    shown.active = true;
    // The Big5 name is shown as screen text, and price is shown with two decimals through its
    // money2 binding, so 12.5 appears as "12.50".
    showRecord(&form, itemFields(), shown);
    EXPECT_EQ(form.edit("name")->text(), QStringLiteral("中"));
    EXPECT_EQ(form.edit("price")->text(), QStringLiteral("12.50"));
    EXPECT_EQ(form.edit("days")->text(), QStringLiteral("30"));

    // The dialogs stay scripted during the read so that any question would be answered by script
    // rather than shown; the arena is handed to readRecord to hold the texts it converts, because
    // Item's text fields are bare pointers.
    ScriptedDialogs dialogs;
    zorvoBuffer arena;
    form.edit("note")->setText(QStringLiteral("許"));
    Item read;
    ASSERT_TRUE(readRecord(&form, itemFields(), read, arena));
    EXPECT_STREQ(read.name, "\xA4\xA4");
    // The note typed on the screen comes back converted to its Big5 bytes.
    EXPECT_STREQ(read.note, "\xB3\x5C");
    EXPECT_EQ(read.price, 12.5f);
    EXPECT_EQ(read.days, 30);
    EXPECT_TRUE(read.active);
}

// A number shown rounded comes back whole while its box keeps the text it was shown with, also into a record other
// than the one shown (an editor's flow may read into a fresh record); a text typed is read as typed.
TEST(RecordEditorTest, ANumberBoxNotTypedInKeepsTheNumberItShowed)
{
    ItemForm form;
    Item shown;
    shown.name = "A";
    shown.price = 12.345f;
    showRecord(&form, itemFields(), shown);
    // 12.345f is shown rounded to "12.35". Leaving that exact text, or typing it back, returns the
    // stored 12.345f, while any other text is read as typed, even "12.350", which stands for the
    // same figure.
    EXPECT_EQ(form.edit("price")->text(), QStringLiteral("12.35"));
    ScriptedDialogs dialogs;
    zorvoBuffer arena;
    const struct
    {
        const char* what;
        QString text;
        real4 read;
    } cases[] = {
        {"as shown", QStringLiteral("12.35"), 12.345f},
        {"typed", QStringLiteral("12.3"), 12.3f},
        {"typed as the rounded figure", QStringLiteral("12.350"), 12.35f},
        {"typed back to the shown text", QStringLiteral("12.35"), 12.345f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.edit("price")->setText(c.text);
        Item read;
        ASSERT_TRUE(readRecord(&form, itemFields(), read, arena));
        EXPECT_EQ(read.price, c.read);
    }
}

struct Refusal
{
    const char* box;
    QString text;
    QString message;
};

TEST(RecordEditorTest, TheFirstRefusalIsShownOverItsBoxAndTheRecordStaysAsItWas)
{
    // Each case starts from a form whose other boxes hold acceptable texts, so only the named box
    // is bad. Days 366 is one past the 0..365 range, 7.5 is refused because days takes whole
    // numbers only, and the Big5 message comes from big5RefusalText on the failed conversion.
    const Refusal cases[] = {
        {"name", QStringLiteral("  "), QStringLiteral("名稱錯誤")},
        {"price", QStringLiteral("1,5"), QStringLiteral("價格錯誤.")},
        {"days", QStringLiteral("366"), QStringLiteral("日數錯誤.")},
        {"days", QStringLiteral("7.5"), QStringLiteral("日數錯誤.")},
        {"note", QStringLiteral("ab😀"), big5RefusalText(toBig5(QStringLiteral("ab😀")))},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.box);
        ItemForm form;
        for (const auto& [name, text] : {std::pair{"name", "A"}, {"note", ""}, {"price", "1"}, {"days", "1"}})
            form.edit(name)->setText(QString::fromUtf8(text));
        form.edit(c.box)->setText(c.text);
        // A single OK is scripted, and askedTexts then proves that exactly one message was shown
        // for the first refused box.
        ScriptedDialogs dialogs{DialogAnswer::ok};
        zorvoBuffer arena;
        Item record;
        record.price = 9;
        EXPECT_FALSE(readRecord(&form, itemFields(), record, arena));
        EXPECT_EQ(dialogs.askedTexts(), QStringList{c.message});
        EXPECT_EQ(record.price, 9); // fields read before the refused one were not written either
        EXPECT_STREQ(record.name, "");
    }
    // A separate form checks what the user is left with: when the note holds a character Big5
    // lacks, only that character is selected in its box.
    ItemForm form;
    form.edit("note")->setText(QStringLiteral("ab😀"));
    form.edit("name")->setText(QStringLiteral("A"));
    ScriptedDialogs dialogs{DialogAnswer::ok};
    zorvoBuffer arena;
    Item record;
    EXPECT_FALSE(readRecord(&form, itemFields(), record, arena));
    EXPECT_EQ(form.edit("note")->selectedText(), QStringLiteral("😀")); // the character Big5 lacks, selected
}

// A binding whose control is missing from the form throws std::logic_error, unlike bad input,
// which is refused with a message.
TEST(RecordEditorTest, ATableNamingAMissingControlIsAFaultOfTheProgram)
{
    QWidget empty;
    zorvoBuffer arena;
    Item record;
    EXPECT_THROW(readRecord(&empty, itemFields(), record, arena), std::logic_error);
}

class EditSessionTest : public ShopScreenTest
{
protected:
    // The fixture's database is opened and committed, so each test begins with no changes pending.
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        openDatabase();
        database.commit();
    }
    static void addUnit(const char* name)
    {
        Unit unit;
        unit.name = name;
        insert(unit);
    }
    // Rolling back first drops anything left uncommitted, so the count shows only what a session
    // committed.
    static int units()
    {
        database.rollback();
        zorvoCursor<Unit> cursor;
        return int(cursor.select());
    }
};

// Three sessions with rollbackUnlessCommitted: one committed, one ended by leaving its scope, and
// one left by an exception. Only the first one's unit remains after each.
TEST_F(EditSessionTest, StoresOnCommitAndDropsEverythingOtherwise)
{
    {
        zorvoTransactionScope session(database, ScopeEnd::rollbackUnlessCommitted);
        addUnit("a");
        session.commit();
    }
    EXPECT_EQ(units(), 1);
    {
        zorvoTransactionScope session(database, ScopeEnd::rollbackUnlessCommitted);
        addUnit("b"); // cancelled: the session ends without a commit
    }
    EXPECT_EQ(units(), 1);
    EXPECT_THROW(
        {
            zorvoTransactionScope session(database, ScopeEnd::rollbackUnlessCommitted);
            addUnit("c");
            throw dbException(0, "half way", 0);
        },
        dbException);
    EXPECT_EQ(units(), 1);
}

// fillCategoryCombo puts "所有" first and then each unit, so two units give three items;
// chosenCategoryId is 0 both with no current item and on "所有". After "a" is removed and the combo
// is refilled with b as the choice, b sits at index 0 and is still returned, so the combo follows
// record ids, not positions.
TEST_F(EditSessionTest, CategoryListsKeepRecordIdsWhateverTheirPosition)
{
    addUnit("a");
    addUnit("b");
    database.commit();
    QComboBox combo;
    fillCategoryCombo<Unit>(&combo, {}, QStringLiteral("所有"));
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(chosenCategoryId(&combo), 0u); // nothing chosen
    combo.setCurrentIndex(0);
    EXPECT_EQ(chosenCategoryId(&combo), 0u); // "所有"
    combo.setCurrentIndex(2);
    const dbReference<Unit> b = chosenCategory<Unit>(&combo);
    zorvoCursor<Unit> units(dbCursorForUpdate);
    ASSERT_NE(units.at(b), nullptr);
    EXPECT_STREQ(units->name, "b");

    units.select("name='a'");
    units.remove(); // "a" goes: "b" moves to position 0 of the table
    fillCategoryCombo<Unit>(&combo, b);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(chosenCategory<Unit>(&combo), b);
}

} // namespace
