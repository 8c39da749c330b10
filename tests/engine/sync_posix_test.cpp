/*
 * Checks the POSIX primitives that processes and threads share: process locks, lock-wait scopes,
 * the startup mutex, shared blocks and sections, named and private semaphores and events, a thread
 * pool and per-thread slots. Cross-process tests fork a child that takes or holds an object, tells
 * the parent through a pipe-based Signal and is later killed with SIGKILL, so the parent sees what
 * happens when an owner dies without closing anything. Each kernel object name is made unique by
 * process id and a counter and recorded in a global registry that unlinks it at exit.
 */
#include "engine/sync_posix.h"
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every name a test made, removed at exit so that runs leave nothing in /dev/shm.
struct NameRegistry
{
    std::vector<std::string> names;
    // Runs when static objects are destroyed at exit. Each name is unlinked both as a shared block
    // and as a semaphore, since the registry does not record which kind a name was used for.
    ~NameRegistry()
    {
        for (const std::string& n : names) {
            dbSharedBlock::unlink(n);
            dbNamedSemaphore::unlink(n);
        }
    }
};
NameRegistry registry;

// A name of its own for each test, so that runs in parallel never meet.
std::string uniqueName(const char* suffix)
{
    static std::atomic<int> counter{0};
    // Process id plus a counter keeps names apart between test processes and between tests of one
    // process.
    std::string name = dbKernelObjectName(
        "/test/" + std::to_string(getpid()) + "/" + std::to_string(counter++) + "/Tessivar.zor", suffix);
    registry.names.push_back(name);
    return name;
}

// A pipe the parent reads to learn that the child reached a point.
struct Signal
{
    // Made before a fork, so the child inherits both ends and its send reaches the parent's
    // receive.
    int fds[2];
    Signal() { EXPECT_EQ(pipe(fds), 0); }
    ~Signal()
    {
        close(fds[0]);
        close(fds[1]);
    }
    // The write's result is discarded on purpose.
    void send() { (void)!write(fds[1], "x", 1); }
    bool receive(int timeoutMs = 60000)
    {
        // Polls every 5 ms; waited counts sleeps, not time actually elapsed, so the default allows
        // 12000 tries.
        for (int waited = 0; waited < timeoutMs; waited += 5) {
            char c;
            if (recv(c))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    bool recv(char& c)
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fds[0], &set);
        timeval tv{0, 0};
        // A zero timeout makes select only check readiness, so read is called only when a byte
        // waits and never blocks.
        return select(fds[0] + 1, &set, nullptr, nullptr, &tv) == 1 && read(fds[0], &c, 1) == 1;
    }
};

// Runs body in a child process that then sleeps until killed; returns its pid. What body holds must outlive
// it (allocate it), since the child never returns.
template <class F> pid_t spawnHolder(F body)
{
    pid_t pid = fork();
    if (pid == 0) {
        // body returns before the pause, so its locals would be destroyed; objects that must stay
        // held are made with new.
        body();
        for (;;)
            pause();
    }
    return pid;
}

void killAndReap(pid_t pid)
{
    // SIGKILL leaves the child no chance to unlock or close, and waitpid reaps it so no zombie is
    // left.
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

} // namespace

TEST(SyncPosixTest, KernelObjectNamesFollowTheFullPath)
{
    const std::string a = dbKernelObjectName("/shop/a/Tessivar.zor", "dm");
    EXPECT_EQ(a, dbKernelObjectName("/shop/a/Tessivar.zor", "dm"));
    EXPECT_NE(a, dbKernelObjectName("/shop/b/Tessivar.zor", "dm")); // same bare name, other folder
    EXPECT_NE(a, dbKernelObjectName("/shop/a/Tessivar.zor", "ws"));
    // find starting at 1 skips the leading slash, so npos means no further slash in the name.
    EXPECT_EQ(a.find('/', 1), std::string::npos); // one component, as shm_open wants
    const std::string longPath = "/" + std::string(4000, 'x') + "/Tessivar.zor";
    // A 4000-character folder still gives a name under 100 characters.
    EXPECT_LT(dbKernelObjectName(longPath, "dm").size(), 100u);
}

TEST(SyncPosixTest, LockHeldByAKilledChildIsReleased)
{
    const std::string name = uniqueName("lock");
    Signal locked;
    pid_t child = spawnHolder([&] {
        auto* lock = new dbProcessLock; // kept until the child is killed
        if (lock->open(name) && lock->lockExclusive())
            locked.send();
    });
    ASSERT_TRUE(locked.receive());
    dbProcessLock mine;
    ASSERT_TRUE(mine.open(name));
    // The child holds it exclusively, so both kinds of lock time out after 50 ms.
    EXPECT_FALSE(mine.lockExclusive(50));
    EXPECT_FALSE(mine.lockShared(50));
    killAndReap(child);
    EXPECT_TRUE(mine.lockExclusive(5000));
}

TEST(SyncPosixTest, ExclusiveLocksExcludeAndSharedLocksShareAcrossProcesses)
{
    const std::string name = uniqueName("lock");
    Signal locked;
    pid_t reader = spawnHolder([&] {
        auto* lock = new dbProcessLock;
        if (lock->open(name) && lock->lockShared())
            locked.send();
    });
    ASSERT_TRUE(locked.receive());
    {
        // In a block so that these locks are released before the reader is killed.
        dbProcessLock shared, exclusive;
        ASSERT_TRUE(shared.open(name));
        ASSERT_TRUE(exclusive.open(name));
        EXPECT_TRUE(shared.lockShared(1000));      // readers share
        EXPECT_FALSE(exclusive.lockExclusive(50)); // a writer waits for every reader
        shared.unlock();
        EXPECT_FALSE(exclusive.lockExclusive(50)); // the child still reads
    }
    killAndReap(reader);

    pid_t writer = spawnHolder([&] {
        auto* lock = new dbProcessLock;
        if (lock->open(name) && lock->lockExclusive())
            locked.send();
    });
    ASSERT_TRUE(locked.receive());
    dbProcessLock mine;
    ASSERT_TRUE(mine.open(name));
    EXPECT_FALSE(mine.lockShared(50)); // a reader waits for the writer
    killAndReap(writer);
    EXPECT_TRUE(mine.lockShared(5000));
}

TEST(SyncPosixTest, LocksOfOneProcessExcludeEachOtherLikeProcesses)
{
    const std::string name = uniqueName("lock");
    dbProcessLock a, b;
    ASSERT_TRUE(a.open(name));
    ASSERT_TRUE(b.open(name));
    ASSERT_TRUE(a.lockExclusive(0));
    EXPECT_FALSE(b.lockShared(20));
    a.unlock();
    EXPECT_TRUE(b.lockShared(0));
    EXPECT_TRUE(a.lockShared(0));
    // While b holds a shared lock, a cannot move from shared to exclusive.
    EXPECT_FALSE(a.lockExclusive(20)); // no upgrade while b reads
    b.unlock();
    EXPECT_TRUE(a.lockExclusive(0)); // upgrade once alone
}

namespace {

// Answers a watched wait by ask number (1, 2, ...) and counts what it was told.
class ScriptedLockWait : public dbLockWaitObserver
{
public:
    explicit ScriptedLockWait(std::function<bool(int ask)> answer) : m_answer(std::move(answer)) {}
    // Checks that the reported time never decreases, then numbers the asks from 1.
    bool keepWaiting(std::chrono::milliseconds waited) override
    {
        EXPECT_GE(waited, m_lastWaited) << "the time waited went back";
        m_lastWaited = waited;
        return m_answer(++asked);
    }
    void waitEnded() override { ++ended; }

    int asked = 0;
    int ended = 0;

private:
    std::function<bool(int)> m_answer;
    std::chrono::milliseconds m_lastWaited{0};
};

} // namespace

TEST(SyncPosixTest, AWatchedWaitAsksBetweenTriesAndMayBeGivenUp)
{
    const std::string name = uniqueName("lock");
    dbProcessLock holder, waiter;
    ASSERT_TRUE(holder.open(name));
    ASSERT_TRUE(waiter.open(name));
    ASSERT_TRUE(holder.lockExclusive(0));
    {
        // Answers yes to asks 1 and 2 and no to ask 3, so the wait is asked three times, ends once
        // and is given up.
        ScriptedLockWait watch([](int ask) { return ask < 3; });
        dbLockWaitScope scope(watch);
        EXPECT_FALSE(waiter.lockExclusive(20)); // a wait with a time limit is not watched
        EXPECT_EQ(watch.asked, 0);
        EXPECT_FALSE(dbLockWaitScope::gaveUp());
        EXPECT_FALSE(waiter.lockExclusive());
        EXPECT_EQ(watch.asked, 3);
        EXPECT_EQ(watch.ended, 1);
        EXPECT_TRUE(dbLockWaitScope::gaveUp());
    }
    EXPECT_FALSE(dbLockWaitScope::gaveUp()) << "the scope's end forgets it";
    {
        // The holder lets go on ask 2 while every answer is yes, so the wait gets the lock and
        // ends once.
        ScriptedLockWait watch([&](int ask) {
            if (ask == 2)
                holder.unlock();
            return true;
        });
        dbLockWaitScope scope(watch);
        EXPECT_TRUE(waiter.lockShared());
        EXPECT_EQ(watch.ended, 1);
        EXPECT_FALSE(dbLockWaitScope::gaveUp());
        const int asked = watch.asked;
        EXPECT_TRUE(waiter.lockExclusive()); // free: nothing asked, nothing ended
        EXPECT_EQ(watch.asked, asked);
        EXPECT_EQ(watch.ended, 1);
    }
    // The scope belongs to this thread, so the other thread's wait below must never ask this
    // watch.
    ScriptedLockWait never([](int) {
        ADD_FAILURE() << "asked about another thread's wait";
        return false;
    });
    dbLockWaitScope scope(never);
    std::thread other([&] {
        EXPECT_TRUE(holder.lockShared()); // waits in the kernel until the waiter lets go
        holder.unlock();
    });
    // Gives the other thread time to start waiting before the lock is freed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiter.unlock();
    other.join();
}

// Once a wait is given up, a lock that has come free meanwhile is not taken either: for the rest of the scope, or,
// for a scope made for transactions, until the transaction ends.
TEST(SyncPosixTest, AWaitGivenUpTakesNoLockAfterwards)
{
    const std::string name = uniqueName("lock");
    const dbLockWaitScope::GiveUp kinds[] = {dbLockWaitScope::GiveUp::forTheScope,
                                             dbLockWaitScope::GiveUp::forTheTransaction};
    for (const dbLockWaitScope::GiveUp kind : kinds) {
        SCOPED_TRACE(kind == dbLockWaitScope::GiveUp::forTheScope ? "for the scope" : "for the transaction");
        dbProcessLock holder, waiter, other;
        ASSERT_TRUE(holder.open(name));
        ASSERT_TRUE(waiter.open(name));
        ASSERT_TRUE(other.open(name, 1));
        ASSERT_TRUE(holder.lockExclusive(0));
        // On the first ask the holder frees the lock and the wait is given up, so every later try
        // meets a free lock.
        ScriptedLockWait watch([&](int) {
            holder.unlock(); // the holder lets go as the user leaves
            return false;
        });
        dbLockWaitScope scope(watch, kind);
        EXPECT_FALSE(waiter.lockExclusive());
        EXPECT_TRUE(dbLockWaitScope::gaveUp());
        EXPECT_EQ(watch.asked, 1);
        EXPECT_FALSE(waiter.lockShared()) << "the free lock was taken";
        EXPECT_FALSE(waiter.tryExclusive());
        EXPECT_FALSE(waiter.lockShared(20));
        EXPECT_FALSE(other.lockExclusive()) << "another lock was taken";
        EXPECT_EQ(watch.asked, 1) << "a wait given up was asked about again";
        // Only the forTheTransaction kind is cleared by the end of the transaction; forTheScope
        // stays given up.
        dbLockWaitScope::transactionEnded();
        if (kind == dbLockWaitScope::GiveUp::forTheScope) {
            EXPECT_TRUE(dbLockWaitScope::gaveUp());
            EXPECT_FALSE(waiter.lockShared());
        } else {
            EXPECT_FALSE(dbLockWaitScope::gaveUp());
            EXPECT_TRUE(waiter.lockShared());
            waiter.unlock();
        }
    }
}

TEST(SyncPosixTest, FirstProcessInitialisesAndALaterOneAfterAllHaveGone)
{
    const std::string name = uniqueName("in");
    Signal attached;
    pid_t first = spawnHolder([&] {
        auto* startup = new dbStartupMutex;
        // Only the first process to attach is told it must initialise; it calls done to let the
        // later ones through.
        if (startup->initialize(name) == dbStartupMutex::mustInitialize) {
            startup->done();
            attached.send();
        }
    });
    ASSERT_TRUE(attached.receive());
    {
        dbStartupMutex second;
        EXPECT_EQ(second.initialize(name), dbStartupMutex::ready);
        EXPECT_FALSE(second.isLastUser());
    }
    // With every user gone, the next process must initialise again and is the last and only user.
    killAndReap(first); // died without closing anything
    dbStartupMutex third;
    ASSERT_EQ(third.initialize(name), dbStartupMutex::mustInitialize);
    third.done();
    EXPECT_TRUE(third.isLastUser());
    dbStartupMutex fourth;
    EXPECT_EQ(fourth.initialize(name), dbStartupMutex::ready);
}

TEST(SyncPosixTest, SharedSectionSurvivesItsOwnerDying)
{
    const std::string name = uniqueName("dm");
    dbSharedBlock block;
    ASSERT_TRUE(block.create(name, 4096));
    // The section's shared state lies at the start of the block, where the child finds it too.
    auto* shared = static_cast<dbSharedSection::Shared*>(block.get());
    dbSharedSection section;
    ASSERT_TRUE(section.create(shared));
    Signal entered;
    pid_t child = spawnHolder([&] {
        auto* b = new dbSharedBlock; // the mutex must stay mapped until the child dies
        dbSharedSection s;
        // create on an existing name attaches to the block already there, as
        // SharedBlockIsSharedAndZeroFilled shows with created false.
        if (b->create(name, 4096) && s.open(static_cast<dbSharedSection::Shared*>(b->get()))) {
            s.enter();
            entered.send();
        }
    });
    ASSERT_TRUE(entered.receive());
    killAndReap(child);
    // The child died inside the section; enter still succeeds and reports true for the dead owner.
    EXPECT_TRUE(section.enter()); // taken, and told the owner died
    section.leave();
    // The second enter has no dead owner to report and returns false.
    EXPECT_FALSE(section.enter());
    section.leave();
    dbSharedBlock::unlink(name);
}

TEST(SyncPosixTest, SharedBlockIsSharedAndZeroFilled)
{
    const std::string name = uniqueName("blk");
    dbSharedBlock a, b;
    ASSERT_TRUE(a.create(name, 8192));
    EXPECT_TRUE(a.created());
    ASSERT_TRUE(b.create(name, 8192));
    EXPECT_FALSE(b.created());
    // The block's last byte reads 0 though nothing wrote it.
    EXPECT_EQ(static_cast<char*>(a.get())[8191], 0);
    static_cast<char*>(a.get())[100] = 42;
    EXPECT_EQ(static_cast<char*>(b.get())[100], 42);
    dbSharedBlock::unlink(name);
}

TEST(SyncPosixTest, NamedSemaphoreCountsAcrossProcessesAndDrains)
{
    const std::string name = uniqueName("ws");
    dbNamedSemaphore sem;
    ASSERT_TRUE(sem.create(name, 0));
    EXPECT_FALSE(sem.wait(20));
    pid_t child = fork();
    if (child == 0) {
        dbNamedSemaphore s;
        if (s.create(name, 0))
            s.signal(3);
        _exit(0);
    }
    int status;
    waitpid(child, &status, 0);
    EXPECT_TRUE(sem.wait(60000));
    sem.drain();
    EXPECT_FALSE(sem.wait(10));
    sem.signal(0);
    EXPECT_FALSE(sem.wait(10));
    dbNamedSemaphore::unlink(name);
}

TEST(SyncPosixTest, NamedEventWakesAnotherProcessAndStaysSignalledUntilReset)
{
    const std::string name = uniqueName("bce");
    dbNamedEvent event;
    ASSERT_TRUE(event.create(name, false));
    EXPECT_FALSE(event.wait(20));
    pid_t child = fork();
    if (child == 0) {
        dbNamedEvent e;
        _exit(e.create(name, false) && e.wait(60000) ? 0 : 1);
    }
    // The event stays signalled until reset, so the child sees it even if signal comes before its
    // wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.signal();
    int status;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(event.wait(0)); // manual reset: still signalled
    event.reset();
    EXPECT_FALSE(event.wait(10));
    dbSharedBlock::unlink(name);
}

TEST(SyncPosixTest, PrivateSemaphoreAndEventBetweenThreads)
{
    dbMutex mutex;
    dbPrivateSemaphore sem;
    dbPrivateEvent event;
    ASSERT_TRUE(sem.open(0));
    ASSERT_TRUE(event.open(false));
    int taken = 0;
    // Both threads hold the mutex, so sem.wait and event.wait must release it while they block, or
    // the two threads would deadlock.
    std::thread worker([&] {
        dbCriticalSection cs(mutex);
        for (int i = 0; i < 3; ++i) {
            sem.wait(mutex);
            ++taken;
        }
        event.signal();
    });
    {
        dbCriticalSection cs(mutex);
        // A count of 0 adds nothing; the 2 and 1 that follow let the worker take three.
        sem.signal(0); // wakes nobody
        sem.signal(2);
        sem.signal(1);
        event.wait(mutex);
        EXPECT_EQ(taken, 3);
        EXPECT_EQ(sem.count(), 0u);
    }
    worker.join();
}

TEST(SyncPosixTest, ThreadPoolReusesAJoinedWorker)
{
    dbThreadPool pool;
    std::atomic<int> runs{0};
    auto routine = [](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); };
    dbPooledThread* a = pool.create(routine, &runs);
    // a is still busy with its first routine, so the pool must start another worker.
    dbPooledThread* b = pool.create(routine, &runs); // a is busy: a second worker
    EXPECT_NE(a, b);
    pool.join(a);
    pool.join(b);
    // Both workers were joined, so the pool hands one of them out again.
    dbPooledThread* c = pool.create(routine, &runs);
    EXPECT_TRUE(c == a || c == b);
    pool.join(c);
    EXPECT_EQ(runs.load(), 3);
    pool.destroy();
}

TEST(SyncPosixTest, ThreadContextIsPerThread)
{
    dbThreadContext<int> slot;
    int mine = 1, theirs = 2;
    slot.set(&mine);
    int* seen = nullptr;
    std::thread t([&] {
        // Setting the slot in another thread leaves this thread's value unchanged.
        slot.set(&theirs);
        seen = slot.get();
    });
    t.join();
    EXPECT_EQ(seen, &theirs);
    EXPECT_EQ(slot.get(), &mine);
}
