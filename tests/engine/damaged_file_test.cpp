// Single-byte flips and truncations of a small valid data file. Each damaged copy is opened, read, searched
// through both kinds of index and written in a child process with a time limit: the child must neither die of a
// signal nor hang, and a refused open must leave the file as it was. An engine error on use is a sound result.
// A few hundred children take some seconds; the time limit is only there to catch a hang.

#include "cursor_test_support.h"
#include "engine/db_cursor.h"
#include "engine/db_header.h"
#include "engine/symbol_table.h"
#include "file_image.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Twelve items with texts, arrays and references, indexed by hash (code, tag) and T-tree (code, price, name).
std::vector<oid_t> buildSmallFile(const std::string& path)
{
    CursorTestDatabase db;
    std::vector<oid_t> ids;
    if (!db.open("damaged-build", path.c_str()))
        return ids;
    for (int i = 0; i < 12; ++i) {
        const std::vector<oid_t> children(ids.end() - std::min<size_t>(ids.size(), 2), ids.end());
        ids.push_back(db.insert(item(i)
                                    .withPrice(i * 1.5)
                                    .withName("name" + std::to_string(i))
                                    .withTag(i % 2 ? "odd" : "even")
                                    .withParent(ids.empty() ? 0 : ids.front())
                                    .withChildren(children)));
    }
    db.commit();
    db.close();
    return ids;
}

// The byte ranges worth damaging: the header, the used part of both index copies, the bitmap pages and every
// object the committed index names (table records, record headers and bodies, index objects).
std::vector<std::pair<size_t, size_t>> interestingRanges(const std::string& image)
{
    std::vector<std::pair<size_t, size_t>> ranges{{0, sizeof(dbHeader)}};
    const uint32_t root = peek(image, offsetof(dbHeader, currentRoot));
    const size_t rootAt = offsetof(dbHeader, roots) + root * sizeof(dbRoot);
    const uint32_t used = peek(image, rootAt + offsetof(dbRoot, indexUsed));
    const size_t copies[] = {peek(image, rootAt + offsetof(dbRoot, indexOffset)),
                             peek(image, rootAt + offsetof(dbRoot, shadowIndexOffset))};
    for (size_t copy : copies) {
        ranges.push_back({copy, copy + 16});                          // ids 0 to 3: Metatable and bitmap pages
        ranges.push_back({copy + 4 * 8194, copy + 4 * size_t(used)}); // the application's objects
    }
    for (uint32_t id = 1; id < used; id = id == 3 ? 8194 : id + 1) {
        const uint32_t entry = peek(image, copies[0] + 4 * size_t(id));
        if (entry & 0x80000000u)
            continue;
        const uint32_t kind = entry & 7, at = entry - kind;
        static constexpr size_t kSize[] = {0, 4096, 4, 512, 12, 12, 4096};
        size_t size = kind == 0 ? peek(image, at) : kSize[kind];
        if (id == 2 || id == 3)
            size = 600; // a bitmap page: its used start is what matters
        if (kind == 1 && id >= 8194)
            size = 256; // hash buckets: the few at the start hold chains as often as any
        ranges.push_back({at, at + size});
    }
    return ranges;
}

// What a child does with the damaged file: open it, then read, search and write, stopping at the first engine
// error. Exits 0 when it gets through or the engine refuses; a crash or a hang fails the test.
[[noreturn]] void exerciseInChild(const std::string& path, const std::string& dbName)
{
    const int devNull = ::open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO); // the engine's assertion texts would only clutter the log
    CursorTestDatabase db;
    try {
        if (!db.open(dbName.c_str(), path.c_str()))
            _exit(3); // refused
    } catch (const dbException&) {
        _exit(4); // refused by an engine error
    }
    try {
        dbCursor<CItem> all;
        if (all.select() > 0) {
            do {
                (void)std::strlen(all->name);
            } while (all.next());
        }
        for (const char* condition : {"code=5", "tag='odd'", "name='name7'", "price between 3 and 9 order by name",
                                      "flag=false and length(children)>=0 order by price desc", "name like 'name1%'"}) {
            dbCursor<CItem> c;
            if (c.select(condition) > 0) {
                do {
                    (void)std::strlen(c->name);
                    (void)std::strlen(c->tag);
                } while (c.next());
            }
        }
        db.insert(item(99).withName("new").withTag("odd"));
        dbCursor<CItem> update(dbCursorForUpdate);
        if (update.select("code=3") > 0) {
            update->price = 42;
            update.update();
        }
        dbCursor<CItem> remove(dbCursorForUpdate);
        if (remove.select("code=4") > 0)
            remove.remove();
        db.commit();
    } catch (const dbException&) {
        try {
            db.rollback();
        } catch (const dbException&) {
        }
    }
    try {
        db.close();
    } catch (const dbException&) {
    }
    _exit(0);
}

enum class Outcome { usedOrRefusedOnUse, refusedAtOpen, errorAtOpen, signal, hang };

Outcome runChild(const std::string& path, const std::string& dbName)
{
    const pid_t pid = fork();
    if (pid == 0)
        exerciseInChild(path, dbName);
    // Generous: a child takes milliseconds, but the machine may be busy.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return Outcome::hang;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFSIGNALED(status))
        return Outcome::signal;
    return WEXITSTATUS(status) == 3   ? Outcome::refusedAtOpen
           : WEXITSTATUS(status) == 4 ? Outcome::errorAtOpen
                                      : Outcome::usedOrRefusedOnUse;
}

TEST(DamagedFileTest, FlippedBytesAndTruncationsNeverCrashOrHang)
{
    TempDir dir;
    const std::string built = dir.file("built.zor");
    const std::vector<oid_t> items = buildSmallFile(built);
    const std::string clean = readFile(built);
    ASSERT_EQ(items.size(), 12u);
    const auto ranges = interestingRanges(clean);

    struct Damage
    {
        std::string what;
        std::string image;
    };
    std::vector<Damage> damages;
    std::mt19937 random(cursorTestSeed(15));
    for (int i = 0; i < 300; ++i) {
        const auto& r = ranges[random() % ranges.size()];
        const size_t at = r.first + random() % (r.second - r.first);
        const uint8_t mask = uint8_t(1u << (random() % 8)) | (random() % 4 == 0 ? 0x80 : 0);
        std::string image = clean;
        image[at] = char(image[at] ^ mask);
        damages.push_back({"byte " + std::to_string(at) + " ^ " + std::to_string(mask), std::move(image)});
    }
    // The damage that once crashed or hung a reader, placed on purpose: a row list that links back into itself,
    // a text whose offset or size reaches outside its record, a text without its zero.
    const uint32_t root = peek(clean, offsetof(dbHeader, currentRoot));
    const size_t index = peek(clean, offsetof(dbHeader, roots) + root * sizeof(dbRoot) + offsetof(dbRoot, indexOffset));
    const int32_t nameAt = CItem::descriptor.findColumn(dbSymbolTable::intern("name"))->storedOffset;
    for (size_t i : {size_t(0), size_t(5), size_t(11)}) {
        const size_t at = peek(clean, index + 4 * items[i]);
        const std::string which = "item " + std::to_string(i) + ": ";
        const struct
        {
            const char* what;
            size_t offset;
            uint32_t value;
        } placed[] = {
            {"next is itself", at + offsetof(dbRecord, next), items[i]},
            {"next is the first row", at + offsetof(dbRecord, next), items[0]},
            {"prev is itself", at + offsetof(dbRecord, prev), items[i]},
            {"text offset far outside", at + nameAt + 4, 0x7FFFFFF0},
            {"text runs past the record", at + nameAt, 0x10000},
            {"empty text without its zero", at + nameAt, 0},
        };
        for (const auto& p : placed) {
            std::string image = clean;
            poke(image, p.offset, p.value);
            damages.push_back({which + p.what, std::move(image)});
        }
        std::string image = clean;
        image[at + peek(clean, at + nameAt + 4) + peek(clean, at + nameAt) - 1] = 'x'; // the name's zero
        damages.push_back({which + "text without its zero", std::move(image)});
    }
    for (size_t size : {size_t(0), size_t(100), size_t(4096), size_t(300000), size_t(530000), clean.size() - 4096,
                        clean.size() - 1}) {
        damages.push_back({"cut to " + std::to_string(size), clean.substr(0, size)});
    }

    int refused = 0;
    for (size_t i = 0; i < damages.size(); ++i) {
        const Damage& d = damages[i];
        SCOPED_TRACE(d.what);
        const std::string path = dir.file("d" + std::to_string(i) + ".zor");
        writeFile(path, d.image);
        const Outcome outcome = runChild(path, "damaged-" + std::to_string(getpid()) + "-" + std::to_string(i));
        EXPECT_NE(outcome, Outcome::signal);
        EXPECT_NE(outcome, Outcome::hang);
        // Open refuses by returning false, or by the engine's error as for a stored table it cannot take.
        if (outcome == Outcome::refusedAtOpen || outcome == Outcome::errorAtOpen) {
            refused += 1;
            EXPECT_TRUE(readFile(path) == d.image) << "a refused open changed the file";
        }
        std::remove(path.c_str());
    }
    EXPECT_GT(refused, 0); // the open's own checks see a good part of the damage
}

} // namespace
