/*
 * Reads an indexed field's key out of a record and orders two such keys, or a search key against a
 * stored one, by the field's type code. Every value is fetched with memcpy, so keys need no
 * alignment.
 */
#include "engine/db_index_key.h"

#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_index_search.h"

#include <cmath>
#include <cstring>

namespace {

template <class T> T load(const void* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T> int threeWay(T a, T b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

// NaN last: a tree needs a total order, and a scan never selects a NaN by comparison anyway.
template <class T> int realOrder(T a, T b)
{
    if (std::isnan(a))
        return std::isnan(b) ? 0 : 1;
    if (std::isnan(b))
        return -1;
    return threeWay(a, b);
}

// Sign-extends a stored integer to int64. Any other code is read as int8; dbCompareSearchKey only
// passes the four integer types.
int64_t widenInteger(const void* p, int32_t type)
{
    switch (type) {
    case dbInt1Type:
        return load<int8_t>(p);
    case dbInt2Type:
        return load<int16_t>(p);
    case dbInt4Type:
        return load<int32_t>(p);
    default:
        return load<int64_t>(p);
    }
}

} // namespace

dbIndexKey dbRecordKey(dbDatabase* db, oid_t id, int32_t type, int32_t size, int32_t offset)
{
    const dbRecord* rec = db->getRow(id);
    const char* base = reinterpret_cast<const char*>(rec);
    // These checks keep the field past the record's header and within rec->size; they are what
    // makes a bad field throw instead of being read outside the record.
    dbAssert(offset >= int32_t(sizeof(dbRecord)) && size > 0 && uint64_t(offset) + uint64_t(size) <= rec->size);
    if (type != dbStringType)
        return {base + offset, size_t(size)};
    // A text field holds a dbStoredVarying whose offset counts from the record's start and whose
    // size includes the zero: "ab" has size 3, so the key's length is 2.
    const auto text = load<dbStoredVarying>(base + offset);
    dbAssert(text.size >= 1 && uint64_t(text.offset) + text.size <= rec->size);
    dbAssert(base[text.offset + text.size - 1] == '\0');
    return {base + text.offset, text.size - 1};
}

int dbCompareIndexKeys(const void* a, const void* b, int32_t type, size_t size, dbByteCompareFunction compare)
{
    switch (type) {
    case dbBoolType:
        // Bool, int1 and int2 values fit in an int, so their difference gives the order; int4 and
        // int8 use threeWay, since a difference there could overflow.
        return int(load<uint8_t>(a)) - int(load<uint8_t>(b));
    case dbInt1Type:
        return int(load<int8_t>(a)) - int(load<int8_t>(b));
    case dbInt2Type:
        return int(load<int16_t>(a)) - int(load<int16_t>(b));
    case dbInt4Type:
        return threeWay(load<int32_t>(a), load<int32_t>(b));
    case dbInt8Type:
        return threeWay(load<int64_t>(a), load<int64_t>(b));
    case dbReal4Type:
        return realOrder(load<float>(a), load<float>(b));
    case dbReal8Type:
        return realOrder(load<double>(a), load<double>(b));
    case dbStringType:
        return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)); // unsigned bytes
    case dbReferenceType:
        return threeWay(load<oid_t>(a), load<oid_t>(b));
    case dbRawBinaryType:
        return compare(a, b, size);
    default:
        dbAssertFailed();
    }
}

int dbCompareSearchKey(const void* key, bool wide, const void* stored, int32_t type, size_t size,
                       dbByteCompareFunction compare)
{
    if (wide) {
        switch (type) {
        case dbInt1Type:
        case dbInt2Type:
        case dbInt4Type:
        case dbInt8Type:
            // Example: a search key of 300 against an int1 field holding 127 gives threeWay(300,
            // 127) = 1, instead of truncating the key to the field's width.
            return threeWay(load<int64_t>(key), widenInteger(stored, type));
        case dbReal4Type:
            return realOrder(load<double>(key), double(load<float>(stored)));
        case dbReal8Type:
            return realOrder(load<double>(key), load<double>(stored));
        default:
            break;
        }
    }
    // Types that are not widened (bool, text, reference, raw binary), and every type when wide is
    // false, compare in stored form.
    return dbCompareIndexKeys(key, stored, type, size, compare);
}

bool dbIsNanKey(const void* stored, int32_t type)
{
    if (type == dbReal4Type)
        return std::isnan(load<float>(stored));
    if (type == dbReal8Type)
        return std::isnan(load<double>(stored));
    return false;
}

bool dbIsNanSearchKey(const void* key, bool wide, int32_t type)
{
    // A wide real search key is a real8 even for a real4 field, so it is read as a double.
    if (wide && (type == dbReal4Type || type == dbReal8Type))
        return std::isnan(load<double>(key));
    return dbIsNanKey(key, type);
}
