/*
 * Tests three checks on a data file on disk: isSoundDataFile, holdsNoDatabase and holdsOnlyZeros.
 * committedImage commits 300 records and closes the database, and its bytes serve as the sound
 * file. Each case writes an image to check.zor in the fixture's folder and compares the check's
 * answer with the expected one. A missing file gives false from every check.
 */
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
    // The header sits at offset 0 of the image; committedImage returns a whole file, so the image
    // holds at least one header.
    const dbHeader* header = reinterpret_cast<const dbHeader*>(sound.data());
    // currentRoot picks which of the header's two roots is live, and that root's offsets locate
    // the index and its shadow.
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
             // Here page is 8 * 1024 * 4 = 32768, so each copy is zeroed over bytes 32768 to 36863
             // past its offset.
             const size_t page = 8 * 1024 * sizeof(uint32_t); // the first page of the records' ids
             // Both the index and its shadow are zeroed, so neither copy is left whole for the
             // check to fall back on.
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
        // Each case starts from a fresh copy of the sound image, so earlier changes do not carry
        // over.
        std::string image = sound;
        c.change(image);
        const std::string path = dir.file("check.zor");
        // trunc stops a shorter image from keeping the previous case's tail, and the temporary
        // stream closes before the check reads the file.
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
    // The stray byte at 200000 shows that a cut-short first layout counts as no database even
    // though it is not all zeros.
    std::string cutShort(300000, '\0'); // a first layout stopped after its version words
    dbHeader versions{};
    versions.versionMajor = kVersionMajor;
    versions.versionMinor = kVersionMinor;
    std::memcpy(cutShort.data(), &versions, sizeof versions);
    cutShort[200000] = 'x';
    std::string zerosThenByte(200000, '\0');
    zerosThenByte.back() = 1;
    std::string rootsWritten = cutShort; // and the roots a first layout writes
    dbHeader laidOut = versions;
    const uint32_t n = 1024;
    // The two roots swap index and shadow offsets, 4 * n = 4096 bytes apart, and have no ids in
    // use past kFirstUserId.
    laidOut.roots[0] = {kPageSize, kPageSize + 4 * n, n, n, kFirstUserId, 0};
    laidOut.roots[1] = {kPageSize + 4 * n, kPageSize, n, n, kFirstUserId, 0};
    std::memcpy(rootsWritten.data(), &laidOut, sizeof laidOut);
    std::string pastFirstIds = rootsWritten; // a root that has allocated: a database that lost its first words
    dbHeader used = laidOut;
    // One id past kFirstUserId means a record was allocated, so the file is judged a damaged
    // database rather than an empty one.
    used.roots[1].indexUsed = kFirstUserId + 1;
    std::memcpy(pastFirstIds.data(), &used, sizeof used);
    std::string firstWordsLost = sound;
    // Zeroing the first 16 bytes of a real database must not make it pass for an empty file.
    std::fill_n(firstWordsLost.begin(), 16, '\0');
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
        {"a first layout cut short after its roots", rootsWritten, true},
        {"roots that allocated past the reserved ids", pastFirstIds, false},
        {"a database whose first 16 bytes are zeros", firstWordsLost, false},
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
    // A missing file answers false, unlike a file with no bytes, which answers true.
    EXPECT_FALSE(holdsNoDatabase(dir.file("missing.zor")));
}

TEST_F(DataFileCheckTest, OnlyZerosMeansNoOtherByte)
{
    const struct
    {
        const char* what;
        std::string image;
        bool zeros;
    } cases[] = {
        {"no bytes", "", true},
        {"a megabyte of zeros", std::string(1 << 20, '\0'), true},
        {"one byte past the first block", std::string(70000, '\0').append("x"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("check.zor");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.image;
        EXPECT_EQ(holdsOnlyZeros(path), c.zeros);
    }
    EXPECT_FALSE(holdsOnlyZeros(dir.file("missing.zor")));
}

} // namespace
