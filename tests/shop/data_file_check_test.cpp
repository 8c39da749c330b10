#include "engine/db_header.h"
#include "shop/data_file_check.h"
#include "shop/records.h"
#include "shop/zorvo_insert.h"
#include "shop_database_fixture.h"
#include "support/file_contents.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

namespace {

class DataFileCheckTest : public ShopDatabaseTest
{
protected:
    // The data file after some rows were committed, closed so that it is whole on disk.
    std::string committedImage()
    {
        for (int i = 0; i < 300; ++i) {
            Cash cash{};
            cash.amount = float(i);
            insertRecord(cash);
        }
        db.commit();
        db.close();
        return readWholeFile(dir.file("Tessivar.zor"));
    }
};

TEST_F(DataFileCheckTest, TellsASoundFileFromADamagedOne)
{
    const std::string sound = committedImage();
    const dbHeader* header = reinterpret_cast<const dbHeader*>(sound.data());
    const dbRoot& root = header->roots[header->currentRoot];
    const struct
    {
        const char* what;
        std::function<void(std::string&)> change;
        bool sound;
    } cases[] = {
        {"as committed", [](std::string&) {}, true},
        {"a page of the object index zeroed",
         [&root](std::string& f) {
             const size_t page = 8 * 1024 * sizeof(uint32_t); // the first page of the records' ids
             for (const uint64_t copy : {uint64_t(root.indexOffset), uint64_t(root.shadowIndexOffset)})
                 std::fill_n(f.begin() + std::ptrdiff_t(copy + page), 4096, '\0');
         },
         false},
        {"its first page zeroed", [](std::string& f) { std::fill_n(f.begin(), 4096, '\0'); }, false},
        {"shorter than a header", [](std::string& f) { f.resize(16); }, false},
        {"empty", [](std::string& f) { f.clear(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = sound;
        c.change(image);
        const std::string path = dir.file("check.zor");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
        EXPECT_EQ(isSoundDataFile(path), c.sound);
        // The check leaves the file as it found it: an empty one is not laid out as a new database.
        EXPECT_EQ(readWholeFile(path), image);
    }
}

TEST_F(DataFileCheckTest, AMissingFileIsNotSound)
{
    EXPECT_FALSE(isSoundDataFile(dir.file("missing.zor")));
}

// Only a file the open would lay out anew holds no database; a damaged one still holds what is left of one.
TEST_F(DataFileCheckTest, TellsAFileThatHoldsNoDatabaseFromADamagedOne)
{
    const std::string sound = committedImage();
    std::string cutShort(300000, '\0'); // a first layout stopped after its version words
    dbHeader versions{};
    versions.versionMajor = kVersionMajor;
    versions.versionMinor = kVersionMinor;
    std::memcpy(cutShort.data(), &versions, sizeof versions);
    cutShort[200000] = 'x';
    std::string zerosThenByte(200000, '\0');
    zerosThenByte.back() = 1;
    const struct
    {
        const char* what;
        std::string image;
        bool empty;
    } cases[] = {
        {"no bytes", "", true},
        {"shorter than a header, zeros", std::string(16, '\0'), true},
        {"only zeros", std::string(1 << 20, '\0'), true},
        {"a first layout cut short", cutShort, true},
        {"zeros but for its last byte", zerosThenByte, false},
        {"as committed", sound, false},
        {"its first page zeroed", std::string(4096, '\0') + sound.substr(4096), false},
        {"cut to its header", sound.substr(0, sizeof(dbHeader)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("check.zor");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.image;
        EXPECT_EQ(holdsNoDatabase(path), c.empty);
    }
    EXPECT_FALSE(holdsNoDatabase(dir.file("missing.zor")));
}

} // namespace
