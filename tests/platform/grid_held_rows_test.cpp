// A lazy grid's rows asked for while a wait keeps the screens alive are read only once the last such wait has
// ended, never inside it; a wait the user left ends the rows it held: they show empty, unread, until a refresh.
#include "platform/grid.h"
#include "platform/screens_alive_wait.h"

#include <QCoreApplication>
#include <QTableView>

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct HeldRowsCase
{
    const char* name;
    bool left; // the user left the wait
};

void PrintTo(const HeldRowsCase& c, std::ostream* os)
{
    *os << c.name;
}

class GridHeldRowsTest : public testing::TestWithParam<HeldRowsCase>
{
protected:
    GridHeldRowsTest()
    {
        grid.resize(400, 300);
        grid.setColCount(2);
        grid.setColWidth(0, 1);
        grid.setColWidth(1, 100);
        grid.setRowSource(50, [this](int row) {
            asked.push_back(row);
            return QStringList{"0", QStringLiteral("P%1").arg(row)};
        });
    }

    QString shown(int row) { return grid.findChild<QTableView*>()->model()->index(row - 1, 1).data().toString(); }
    static void runQueuedSteps()
    {
        for (int step = 0; step < 3; ++step)
            QCoreApplication::processEvents();
    }

    StringGrid grid;
    std::vector<int> asked;
};

const HeldRowsCase kCases[] = {{"TheLockCame", false}, {"TheUserLeft", true}};

} // namespace

TEST_P(GridHeldRowsTest, RowsAskedInsideAWaitAreReadOnlyAfterIt)
{
    {
        auto wait = std::make_unique<ScreensAliveWait>();
        EXPECT_EQ(shown(1), QString()); // as a paint asks: empty for now
        runQueuedSteps();
        EXPECT_TRUE(asked.empty()) << "read inside the wait";
        {
            const ScreensAliveWait inner; // a wait inside the wait: its end is not the end
        }
        runQueuedSteps();
        EXPECT_TRUE(asked.empty()) << "read inside the outer wait";
        if (GetParam().left)
            wait->left();
    }
    EXPECT_TRUE(asked.empty()) << "read as the wait ended, inside its call";
    runQueuedSteps();
    if (!GetParam().left) {
        EXPECT_EQ(asked, std::vector<int>{1});
        EXPECT_EQ(shown(1), QStringLiteral("P1"));
        return;
    }
    EXPECT_TRUE(asked.empty()) << "a row the left wait held was read";
    EXPECT_EQ(shown(1), QString());
    runQueuedSteps();
    EXPECT_TRUE(asked.empty());
    grid.refreshRows();
    EXPECT_EQ(shown(1), QString());
    runQueuedSteps();
    EXPECT_EQ(shown(1), QStringLiteral("P1")) << "a refresh did not read the row again";
}

INSTANTIATE_TEST_SUITE_P(Ends, GridHeldRowsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HeldRowsCase>& info) { return std::string(info.param.name); });
