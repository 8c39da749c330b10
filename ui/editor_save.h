#pragma once

// The save of a record editor's input after a wait for its user, one for every editor. It runs inside the save's
// transaction (storeInOneCommit, or a caller's), in two phases:
//   1. the checks, under the shared lock of the reads: the record at the id is still the one the editor showed (its
//      ListedKey; replacedRecordText otherwise), the editor's own checks (a code another record holds, what the
//      editor keeps beside the record), the input read and merged onto the record as stored now (ui/field_merge),
//      and the merged record's own refusal;
//   2. the writes: what the editor keeps, then the record.
// Every refusal comes in phase 1, so it is shown with nothing written and no write lock held. The first write
// upgrades the shared lock: of two saves at the same moment, both past their checks, the engine refuses the
// second upgrade as a deadlock; that save writes nothing and its editor keeps what was typed. Nothing another
// program writes comes between the checks and the writes, so phase 2 finds what phase 1 checked.
// User-interface thread only; the database is open.

#include "shop/listed_record.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_insert.h"
#include "ui/dialogs.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

class QWidget;

// One editor's steps for saveAfterWait over records of R.
template <class R> struct EditorSave
{
    oid_t id = 0;             // the record changed; 0 for a new one
    ListedKey shown{};        // what the changed record was known by when the editor showed it
    QWidget* owner = nullptr; // the refusals are shown over it; not owned
    // The editor's checks before anything is written, given the record as stored now (null for a new one); false
    // after the refusal, shown. May be empty.
    std::function<bool(const R* current)> check;
    // Reads the editor's input into record (current's copy, or an empty record); false after the refusal, shown.
    std::function<bool(R& record)> read;
    // Writes into stored the fields of typed the user changed; the refusal when another program changed one too.
    std::function<std::optional<QString>(const R& typed, R& stored)> merge;
    // The refusal of the record as it would be written (empty text: none). May be empty.
    std::function<QString(const R& record)> refuse;
    // Writes what the editor keeps beside the record; the input is then read again, so that it names the records
    // written here by their ids. May be empty.
    std::function<void(const R* current)> writeKept;
    // Writes the record and returns its id. Empty: storeRecord.
    std::function<oid_t(oid_t id, const R& record)> write;
};

// Inserts record (id 0) or writes it over the record at id. REQUIRES: a record lives at id.
template <class R> oid_t storeRecord(oid_t id, const R& record)
{
    if (id == 0)
        return insertRecord(record).getOid();
    zorvoCursor<R> cursor(dbCursorForUpdate);
    *cursor.at(dbReference<R>(id)) = record;
    cursor.update();
    return id;
}

// The record save would write over current (null: a new record), or nothing after a refusal, shown.
template <class R> std::optional<R> recordToWrite(const EditorSave<R>& save, const R* current)
{
    R typed = current != nullptr ? *current : R{};
    if (!save.read(typed))
        return std::nullopt;
    R record = typed;
    if (current != nullptr) {
        record = *current;
        if (const std::optional<QString> refusal = save.merge(typed, record)) {
            showMessageBox(*refusal, save.owner);
            return std::nullopt;
        }
    }
    if (save.refuse) {
        if (const QString refusal = save.refuse(record); !refusal.isEmpty()) {
            showMessageBox(refusal, save.owner);
            return std::nullopt;
        }
    }
    return record;
}

// Checks and writes save's record in the calling thread's open transaction; returns its id, 0 after a refusal
// (shown, nothing written). Neither commits nor rolls back. Throws what the engine throws (a lock not had, a wait
// left), and std::logic_error should the input read after the writes of phase 2 refuse what phase 1 took.
template <class R> oid_t saveAfterWait(const EditorSave<R>& save)
{
    const dbReference<R> ref(save.id);
    zorvoCursor<R> stored;
    const R* current = save.id != 0 ? stored.at(ref) : nullptr;
    if (save.id != 0 && !isListedRecord(current, save.shown)) {
        showMessageBox(replacedRecordText(), save.owner);
        return 0;
    }
    if (save.check && !save.check(current))
        return 0;
    std::optional<R> record = recordToWrite(save, current);
    if (!record)
        return 0;

    if (save.writeKept) {
        save.writeKept(current);
        current = save.id != 0 ? stored.at(ref) : nullptr;
        record = recordToWrite(save, current);
        if (!record)
            throw std::logic_error("an editor's checked input refused at its write");
    }
    return save.write ? save.write(save.id, *record) : storeRecord(save.id, *record);
}
