#pragma once

// How a screen knows a listed record again after a wait. The engine gives a freed id to the table's next new
// record, so an id alone does not say that the record there is still the one the user saw: a list keeps, beside
// each id, what the record is known by (its code or number, the time of a dated one, and for a cash movement,
// which has neither, every field its row shows). Every write or removal that follows a wait takes the write lock,
// reads the record at the id and compares its key with the one shown (heldAsListed); another key, or no record,
// writes nothing, and the screen says replacedRecordText.

#include "shop/records.h"
#include "shop/zorvo_cursor.h"

#include <QString>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

// What a list keeps of each record its query met. A record changed under the same key is still the one shown.
struct ListedKey
{
    std::string code{};   // a product's or customer's code
    int64_t number = 0;   // an employee's, expense's or sale's number
    int64_t time = 0;     // the time of a dated record
    std::string remark{}; // a cash movement's remark
    oid_t employee = 0;   // a cash movement's employee
    uint32_t amount = 0;  // a cash movement's amount, its bits
    bool operator==(const ListedKey&) const = default;
};
inline ListedKey listedKey(const Product& r)
{
    return {.code = r.id};
}
inline ListedKey listedKey(const Customer& r)
{
    return {.code = r.id};
}
inline ListedKey listedKey(const Employee& r)
{
    return {.number = r.id};
}
inline ListedKey listedKey(const SaleOrder& r)
{
    return {.number = r.id, .time = int64_t(r.transDate.getTime())};
}
inline ListedKey listedKey(const Expense& r)
{
    return {.number = r.id, .time = int64_t(r.transDate.getTime())};
}
// A movement has no number: two stored in the same second differ only in what their rows show.
inline ListedKey listedKey(const Cash& r)
{
    return {.time = int64_t(r.transDate.getTime()),
            .remark = r.remark,
            .employee = r.employee.getOid(),
            .amount = std::bit_cast<uint32_t>(r.amount)};
}

// Whether record (nullptr: none lives at the id) is the one a row showed with key shown.
template <class T> bool isListedRecord(const T* record, const ListedKey& shown)
{
    return record != nullptr && listedKey(*record) == shown;
}

// Takes the write lock (the calling thread's transaction becomes a writing one) and tells whether the record of T
// at id is still the one shown, so that nothing another program does comes between the check and the caller's
// commit. Nothing is written.
template <class T> bool heldAsListed(oid_t id, const ListedKey& shown)
{
    if (id == 0)
        return false;
    zorvoCursor<T> cursor(dbCursorForUpdate);
    return isListedRecord<T>(cursor.at(dbReference<T>(id)), shown);
}

// The same read without the write lock: what a screen checks before it asks its question.
template <class T> bool stillListed(oid_t id, const ListedKey& shown)
{
    if (id == 0)
        return false;
    zorvoCursor<T> cursor(dbCursorViewOnly);
    return isListedRecord<T>(cursor.at(dbReference<T>(id)), shown);
}

// The records a query met, in its order, with their keys.
struct ListedRows
{
    std::vector<oid_t> ids;
    std::vector<ListedKey> keys;

    template <class T> void add(zorvoCursor<T>& cursor)
    {
        ids.push_back(cursor.currentId().getOid());
        keys.push_back(listedKey(*cursor.get()));
    }
};

// What a screen says when the record a row or an editor showed was removed, or another took its id, meanwhile.
inline QString replacedRecordText()
{
    return QStringLiteral("這筆資料已被另一個程式刪除或更改");
}
