// The rule an editor's save follows when another program wrote the record while its user typed, over plain values,
// and its use on a record: only the fields the user changed are written; one both changed is refused, naming it.

#include "shop/records.h"
#include "ui/field_merge.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct MergeCase
{
    const char* what;
    FieldValue shown, typed, stored;
    enum { keepStored, takeTyped, refused } outcome;
};

TEST(FieldMergeTest, EachFieldByWhatWasShownTypedAndStored)
{
    const MergeCase cases[] = {
        {"left alone, moved elsewhere: the stored value stays", 50.0, 50.0, 47.0, MergeCase::keepStored},
        {"left alone, unchanged", std::string("a"), std::string("a"), std::string("a"), MergeCase::keepStored},
        {"typed, unchanged elsewhere", 10.0, 12.0, 10.0, MergeCase::takeTyped},
        {"typed, and the same typed elsewhere", int64_t(1), int64_t(2), int64_t(2), MergeCase::takeTyped},
        {"typed, and changed elsewhere to another value", 10.0, 12.0, 11.0, MergeCase::refused},
        {"a text typed and changed elsewhere", std::string("A"), std::string("B"), std::string("C"),
         MergeCase::refused},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const MergePlan plan = planMerge({c.shown}, {c.typed}, {c.stored});
        EXPECT_EQ(plan.changedByBoth.has_value(), c.outcome == MergeCase::refused);
        EXPECT_EQ(plan.typed, c.outcome == MergeCase::takeTyped ? std::vector<size_t>{0} : std::vector<size_t>{});
    }
    // The first field both changed refuses the whole record: nothing of it is taken.
    const MergePlan plan = planMerge({1.0, 2.0, 3.0}, {9.0, 8.0, 7.0}, {1.0, 5.0, 6.0});
    EXPECT_EQ(plan.changedByBoth, 1u);
    EXPECT_TRUE(plan.typed.empty());
}

// A control that gives back other bytes than it was given ("\r\n" read back as "\n"): what it read back, not what
// was stored, tells whether the user changed it; what was stored tells whether another program did.
struct ShownCase
{
    const char* what;
    std::string stored, read, typed, now;
    enum { keepStored, takeTyped, refused } outcome;
};

TEST(FieldMergeTest, AFieldIsTheUsersOnlyWhenItsControlReadsOtherwise)
{
    const ShownCase cases[] = {
        {"left alone, unchanged elsewhere", "a\r\nb", "a\nb", "a\nb", "a\r\nb", ShownCase::keepStored},
        {"left alone, changed elsewhere", "a\r\nb", "a\nb", "a\nb", "other", ShownCase::keepStored},
        {"typed, unchanged elsewhere", "a\r\nb", "a\nb", "new", "a\r\nb", ShownCase::takeTyped},
        {"typed, and changed elsewhere", "a\r\nb", "a\nb", "new", "other", ShownCase::refused},
        {"typed as read back, changed elsewhere to that", "a\r\nb", "a\nb", "x", "x", ShownCase::takeTyped},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.what);
        const MergePlan plan = planMerge(ShownFields{{c.stored}, {c.read}}, {c.typed}, {c.now});
        EXPECT_EQ(plan.changedByBoth.has_value(), c.outcome == ShownCase::refused);
        EXPECT_EQ(plan.typed, c.outcome == ShownCase::takeTyped ? std::vector<size_t>{0} : std::vector<size_t>{});
    }
}

TEST(FieldMergeTest, ARecordKeepsWhatItsUserLeftAloneAndFieldsOutsideTheTable)
{
    const std::vector<FieldMerge<Product>> fields = {
        mergeField(QStringLiteral("名稱"), &Product::name),
        mergeField(QStringLiteral("賣出價格"), &Product::salePrice),
        mergeField(QStringLiteral("現存量"), &Product::totalQuantity),
    };
    Product shown;
    shown.name = "pen";
    shown.salePrice = 10;
    shown.totalQuantity = 50;
    shown.averagePrice = 3;
    std::vector<FieldValue> shownValues = fieldValues(fields, shown);

    Product typed = shown;
    typed.name = "ink pen";
    Product stored = shown;
    stored.totalQuantity = 47; // a sale elsewhere
    stored.averagePrice = 4;   // outside the table
    EXPECT_EQ(mergeTyped(fields, shownValues, typed, stored), std::nullopt);
    EXPECT_STREQ(stored.name, "ink pen");
    EXPECT_EQ(stored.totalQuantity, 47);
    EXPECT_EQ(stored.averagePrice, 4);

    typed.salePrice = 12;
    Product other = stored;
    other.salePrice = 11;
    const Product before = other;
    EXPECT_EQ(mergeTyped(fields, shownValues, typed, other),
              QStringLiteral("賣出價格已被另一個程式更改為 '11', 沒有儲存. 請檢查後再儲存."));
    EXPECT_STREQ(other.name, before.name) << "a refused merge wrote a field";
    // The refusal showed the stored price: saving the same input again writes it.
    EXPECT_EQ(mergeTyped(fields, shownValues, typed, other), std::nullopt);
    EXPECT_EQ(other.salePrice, 12);
}

} // namespace
