/*
 * Judges a data file on disk, either by its bytes alone or through a separate engine open. For
 * isSoundDataFile, a header read with the initialised word gates the full consistency check. The
 * two zero scans read in 64 KiB blocks and stop at the first nonzero byte.
 */
#include "shop/data_file_check.h"

#include "engine/db_check.h"
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_header.h"

#include <algorithm>
#include <fstream>
#include <vector>

bool isSoundDataFile(const std::string& path)
{
    dbHeader header{};
    std::ifstream in(path, std::ios::binary);
    // A file shorter than the header, or whose initialised word is not 1, is rejected before the
    // engine sees it, since opening it would lay it out anew.
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header) || header.initialised != 1)
        return false;
    in.close();
    try {
        dbDatabase check;
        if (!check.openFile(path.c_str()))
            return false;
        // Sound only when the checker reports nothing; a throw from the open or the check counts
        // as unsound.
        const bool sound = dbCheckDatabase(check).empty();
        check.closeFile();
        return sound;
    } catch (const dbException&) {
        return false;
    }
}

bool holdsNoDatabase(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    dbHeader header{};
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    if (size_t(in.gcount()) == sizeof header && dbIsFirstLayoutCutShort(header))
        return true; // the layout writes the versions first and sets initialised last
    // Whatever part of the header was read, even none, becomes the first block tested for zeros.
    std::vector<char> block(size_t(in.gcount()));
    std::copy_n(reinterpret_cast<const char*>(&header), block.size(), block.begin());
    for (;;) {
        if (std::any_of(block.begin(), block.end(), [](char c) { return c != 0; }))
            return false;
        // A short read leaves the stream failed at its end, so the scan ends. Only zeros, or no
        // bytes at all, means no database, unless the read itself broke (bad). An empty file gives
        // an empty block and eof, so true.
        if (!in)
            return !in.bad();
        block.resize(1 << 16);
        in.read(block.data(), std::streamsize(block.size()));
        block.resize(size_t(in.gcount()));
    }
}

bool holdsOnlyZeros(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> block(1 << 16);
    for (;;) {
        in.read(block.data(), std::streamsize(block.size()));
        const auto got = size_t(in.gcount());
        // Only the got bytes count; the rest of the block may hold an earlier read's bytes.
        if (std::any_of(block.begin(), block.begin() + std::ptrdiff_t(got), [](char c) { return c != 0; }))
            return false;
        if (!in)
            return !in.bad();
    }
}
