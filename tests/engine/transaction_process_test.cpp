// Transactions between processes: children made by fork open the same data file with a database of their own.
// A child never returns into the test framework: it ends with _exit.
#include "account_support.h"
#include "support/temp_dir.h"
#include "txn_test_support.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// One direction of talk between parent and child.
class Channel
{
public:
    // Creates the pipe, or throws, so a constructed Channel holds both ends open. After fork,
    // parent and child each hold both ends, and each side closes the end it does not use.
    Channel()
    {
        if (pipe(m_fd) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~Channel()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        if (m_fd[0] >= 0)
            ::close(m_fd[0]);
        // Marking the end as -1 makes a second close a no-op, including the one the destructor
        // makes.
        m_fd[0] = -1;
    }
    void closeWrite()
    {
        if (m_fd[1] >= 0)
            ::close(m_fd[1]);
        m_fd[1] = -1;
    }
    void send(int value)
    {
        // A failed or short write ends the process at once with status 90, which the parent sees
        // through waitFor, instead of throwing inside a forked child.
        if (write(m_fd[1], &value, sizeof value) != sizeof value)
            _exit(90);
    }
    // The next value, or -1 on time-out or at the end of the stream.
    int receive(int milliseconds = 60000)
    {
        // Poll returns 0 on time-out and less than 0 on error, and both give -1. At end of stream,
        // poll reports the end readable but read returns 0, so the size check also gives -1. So
        // does a partial read.
        pollfd p{m_fd[0], POLLIN, 0};
        if (poll(&p, 1, milliseconds) <= 0)
            return -1;
        int value;
        const ssize_t n = read(m_fd[0], &value, sizeof value);
        return n == sizeof value ? value : -1;
    }

private:
    // m_fd[0] is the read end and m_fd[1] the write end; either is -1 once closed.
    int m_fd[2] = {-1, -1};
};

// Each round forks a writer that inserts and commits rows forever, then kills it at a random
// moment. Reported holds codes from every round, so later rounds also check that earlier rounds'
// commits survived.
TEST(TransactionProcessTest, AKilledWriterLosesNoCommitItReported)
{
    TempDir dir;
    const std::string name = dir.file("shop.zor");
    // Seeding from the test framework's seed lets a failing run be repeated with the same kill
    // delays.
    std::mt19937 random(testing::UnitTest::GetInstance()->random_seed());
    std::set<int> reported;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Channel commits;
        const pid_t child = spawn([&] {
            commits.closeRead();
            dbDatabase db;
            if (!db.open("shop", name.c_str()))
                _exit(2);
            // Starting each round at round * 100000 keeps codes from different rounds apart, as
            // long as one child commits fewer than 100000 rows.
            for (int code = round * 100000;; ++code) {
                insertItem(db, code, "small", code);
                db.commit();
                commits.send(code); // only after commit returned
            }
        });
        ASSERT_GT(child, 0);
        // Without this close the parent would still hold a write end, and the drain loop below
        // would wait for the full time-out instead of seeing end of stream once the child is dead.
        commits.closeWrite();
        const int first = commits.receive();
        ASSERT_GE(first, 0) << "the child committed nothing";
        reported.insert(first);
        // The delay is 0 to 2999 microseconds, so the kill lands at varying points inside insert
        // and commit.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        kill(child, SIGKILL);
        // Codes written before the kill are still in the pipe. The loop stops at end of stream.
        for (int code; (code = commits.receive()) >= 0;)
            reported.insert(code);
        const int status = waitFor(child);
        // The child's loop never ends, so an exit status means open failed (2) or a send failed
        // (90).
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);

        TxnTestDatabase db;
        ASSERT_TRUE(db.open("shop", name.c_str()));
        const ItemRows rows = readItems(db);
        // The file may hold more rows than were reported, because the kill can come after a commit
        // but before its send. Only reported codes must be there.
        for (int code : reported)
            ASSERT_EQ(rows.count(code), 1u) << "reported commit " << code << " is missing";
        ASSERT_EQ(checkEverything(db), "");
        db.close();
    }
}

// The child either leaves ten inserts uncommitted or holds a shared transaction, reports, then
// sleeps until it is killed. The parent must not see the uncommitted rows and must still be able
// to write.
TEST(TransactionProcessTest, AProcessThatDiesHoldingALockBlocksNoOne)
{
    TempDir dir;
    const std::string name = dir.file("shop.zor");
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", name.c_str()));
    insertItem(db, 1, "kept", 1);
    db.commit();
    const ItemRows committed = readItems(db);

    struct Case
    {
        const char* what;
        bool writes;
    };
    for (const Case c : {Case{"a writer in the middle of its changes", true}, Case{"a reader", false}}) {
        SCOPED_TRACE(c.what);
        Channel locked;
        const pid_t child = spawn([&] {
            locked.closeRead();
            dbDatabase other;
            if (!other.open("shop", name.c_str()))
                _exit(2);
            if (c.writes) {
                for (int i = 100; i < 110; ++i)
                    insertItem(other, i, "never committed", i);
            } else {
                other.beginTransaction(dbDatabase::dbSharedLock);
            }
            locked.send(1);
            // The process, and with it the lock, stays alive until the SIGKILL below.
            pause();
        });
        locked.closeWrite();
        ASSERT_EQ(locked.receive(), 1);
        kill(child, SIGKILL);
        waitFor(child);
        EXPECT_EQ(readItems(db), committed); // a half-built working state is never read
        EXPECT_EQ(db.writerActiveMark(), 0u);
        // Each of these commits needs the write lock the killed child held. If that lock stayed
        // held, the test would hang here rather than fail.
        insertItem(db, 2, "after", 2);
        db.commit();
        db.removeRecord(&TxnItem::descriptor, rowIds(db, TxnItem::descriptor).back());
        db.commit();
        EXPECT_EQ(checkEverything(db), "");
    }
    db.close();
}

// The child holds the write lock with an uncommitted large row while a parent thread tries to
// read. Later it holds a shared lock while a parent thread tries to write. Each side goes on only
// after the other's signal.
TEST(TransactionProcessTest, AWriterAndAReaderInTwoProcessesExcludeEachOther)
{
    TempDir dir;
    const std::string name = dir.file("shop.zor");
    TxnTestDatabase db;
    ASSERT_TRUE(db.open("shop", name.c_str()));
    insertItem(db, 1, "first", 1);
    db.commit();
    Channel toChild, toParent;
    const pid_t child = spawn([&] {
        toChild.closeWrite();
        toParent.closeRead();
        dbDatabase other;
        if (!other.open("shop", name.c_str()))
            _exit(2);
        const std::string big(1100000, 's');  // grows the file: the other process maps the growth
        insertItem(other, 2, big.c_str(), 2); // holds the exclusive lock
        toParent.send('L');
        if (toChild.receive() != 'c')
            _exit(3);
        other.commit();
        other.beginTransaction(dbDatabase::dbSharedLock);
        toParent.send('R');
        if (toChild.receive() != 'e')
            _exit(4);
        other.commit();
        other.close();
    });
    toChild.closeRead();
    toParent.closeWrite();
    ASSERT_EQ(toParent.receive(), 'L');

    std::atomic<bool> read{false};
    ItemRows seen;
    std::thread reader([&] {
        // Each thread that uses db attaches before its first call and detaches before it ends.
        db.attachThread();
        seen = readItems(db);
        read = true;
        db.detachThread();
    });
    // 150 ms is only a window. A reader that is not seen here might still have got in, but one
    // that got in is usually caught.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(read) << "a reader got in while another process was writing";
    toChild.send('c');
    reader.join();
    // Row 2 is in the result only if the read began after the child's commit.
    ASSERT_EQ(seen.count(2), 1u); // it read after the commit
    // The full length shows the parent mapped the part of the file the other process grew.
    EXPECT_EQ(seen.at(2).first.size(), 1100000u);

    ASSERT_EQ(toParent.receive(), 'R');
    std::atomic<bool> written{false};
    std::thread writer([&] {
        db.attachThread();
        insertItem(db, 3, "third", 3);
        db.commit();
        written = true;
        db.detachThread();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(written) << "a writer got in while another process was reading";
    toChild.send('e');
    writer.join();
    // Status 0 means the child got through every step. Exit codes 2 to 4 show which step failed.
    EXPECT_EQ(waitFor(child), 0);
    // Row 1 comes from the parent, row 2 from the child and row 3 from the writer thread.
    EXPECT_EQ(readItems(db).size(), 3u);
    EXPECT_EQ(checkEverything(db), "");
    db.close();
}

} // namespace

// A restore keeps every other process out from its check that it is alone to its rename: their opens wait until
// it lets them in. Held by an open database and by one that is not open (after its open failed).
TEST(TransactionProcessTest, AnOpenWaitsWhileAnotherProcessKeepsOthersOut)
{
    for (const bool holderOpen : {true, false}) {
        SCOPED_TRACE(holderOpen ? "held by an open database" : "held by a database that is not open");
        TempDir dir;
        const std::string name = dir.file("shop.zor");
        TxnTestDatabase holder;
        if (holderOpen) {
            ASSERT_TRUE(holder.open("shop", name.c_str()));
            insertItem(holder, 1, "first", 1);
            holder.commit();
        }
        // An open holder keeps others out of its own file, so it is passed no name. A holder that
        // is not open names the file.
        ASSERT_TRUE(holder.keepOthersFromOpening(holderOpen ? nullptr : name.c_str()));
        Channel opened;
        const pid_t child = spawn([&] {
            opened.closeRead();
            dbDatabase other;
            if (!other.open("shop", name.c_str()))
                _exit(2);
            opened.send(int(readItems(other).size()));
            other.close();
        });
        opened.closeWrite();
        // Here -1 after 300 ms means the child is still waiting inside open. The waitFor below
        // tells this apart from a child that died.
        EXPECT_EQ(opened.receive(300), -1) << "another process opened the database while it was held";
        holder.letOthersOpen();
        // The seeded file holds one row; the file that was never opened by the holder holds none.
        EXPECT_EQ(opened.receive(), holderOpen ? 1 : 0);
        EXPECT_EQ(waitFor(child), 0);
        if (holderOpen)
            holder.close();
        else
            removeObjects(name); // the child closed last, but shared this process's open of the older object
    }
}

// The child keeps the file open. Neither a closed database naming the file nor an open one may
// then keep others out, and a third process opens at once.
TEST(TransactionProcessTest, OthersAreNotKeptOutOfADatabaseAnotherProcessHasOpen)
{
    TempDir dir;
    const std::string name = dir.file("shop.zor");
    Channel toChild, toParent;
    const pid_t child = spawn([&] {
        toChild.closeWrite();
        toParent.closeRead();
        dbDatabase other;
        if (!other.open("shop", name.c_str()))
            _exit(2);
        toParent.send(1);
        if (toChild.receive() != 2)
            _exit(3);
        other.close();
    });
    toChild.closeRead();
    toParent.closeWrite();
    ASSERT_EQ(toParent.receive(), 1);
    {
        dbDatabase closed;
        // The database here never opened, so the request names the file explicitly.
        EXPECT_FALSE(closed.keepOthersFromOpening(name.c_str()));
    }
    TxnTestDatabase open;
    ASSERT_TRUE(open.open("shop", name.c_str()));
    EXPECT_FALSE(open.keepOthersFromOpening());
    // Nothing is held: a third process opens at once.
    Channel opened;
    const pid_t third = spawn([&] {
        opened.closeRead();
        dbDatabase db;
        opened.send(db.open("shop", name.c_str()) ? 1 : 0);
        db.close();
    });
    opened.closeWrite();
    EXPECT_EQ(opened.receive(), 1);
    EXPECT_EQ(waitFor(third), 0);
    // The value 2 lets the child close its database and exit.
    toChild.send(2);
    EXPECT_EQ(waitFor(child), 0);
    open.close();
}
