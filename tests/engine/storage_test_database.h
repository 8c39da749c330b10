#pragma once

#include "engine/db_database.h"
#include "engine/db_exception.h"

#include <cstring>
#include <string>
#include <vector>

// A database for storage tests: it records every error it is asked to report instead of printing, throws
// as the engine does, and can make records before the record layer exists.
class StorageTestDatabase : public dbDatabase
{
public:
    struct Error
    {
        int code;
        std::string message;
        int arg;
    };

    using dbDatabase::dbDatabase;

    void handleError(int code, const char* msg, int arg) override
    {
        errors.push_back({code, msg ? msg : "", arg});
        if (code != 1 && code != 4 && code != 10 && code != 11)
            throw dbException(code, msg, arg);
    }

    // A new record of `size` bytes (at least the header), its body filled with `fill`.
    oid_t newRecord(size_t size, uint8_t fill = 0)
    {
        const oid_t id = allocateId();
        const offs_t pos = allocate(size);
        setObjectEntry(id, pos, dbRecordObject);
        auto* rec = reinterpret_cast<dbRecord*>(getBase() + pos);
        *rec = dbRecord{uint32_t(size), 0, 0};
        std::memset(rec + 1, fill, size - sizeof(dbRecord));
        return id;
    }

    // Raw access for tests that damage the file on purpose.
    uint32_t* workingIndexCopy() { return workingIndex; }
    uint32_t* committedIndexCopy() { return index[getHeader()->currentRoot]; }
    dbHeader* writableHeader() { return header; }
    uint32_t scanPage(bool wholePages) const { return wholePages ? pageScanPage : smallScanPage; }
    // The working bitmap page as the engine has it: the transaction's copy kept in memory, or the mapping.
    uint8_t* workingBitmapPage(uint32_t pageId)
    {
        if (bitmapCopy[pageId] != nullptr)
            return bitmapCopy[pageId];
        return reinterpret_cast<uint8_t*>(getBase() + (workingIndex[pageId] & ~7u));
    }

    std::vector<Error> errors;
};
