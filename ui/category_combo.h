#pragma once

// A drop-down list of the records of a category table (product, customer, payment, expense categories, units):
// the names in table order, each item carrying its record id as its data, so that a choice names its record
// however the list and the table have drifted apart. CategoryComboEditor adds the add, change and delete
// buttons' protocol over such a list and the caller's own category dialog. Texts are Big5 in the records and
// Unicode in the list. User-interface thread only; the database is open.

#include "platform/big5.h"
#include "shop/listed_record.h"
#include "shop/records.h"
#include "shop/zorvo_buffer.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_insert.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"
#include "ui/field_merge.h"

#include <QComboBox>
#include <QDialog>
#include <QString>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Empties combo and, when allItem is not empty, puts it first with id 0 ("所有" of a list's filter).
void clearCategoryCombo(QComboBox* combo, const QString& allItem = {});
void addCategoryItem(QComboBox* combo, const char* big5Name, oid_t id);
// The id of the chosen item; 0 when none is chosen (or "所有").
oid_t chosenCategoryId(const QComboBox* combo);
// Chooses the item of id; no item when none carries it.
void chooseCategoryId(QComboBox* combo, oid_t id);

// Fills combo with every record of Category in table order after allItem (when given); the item of choose is
// chosen, none when choose is null or not listed.
template <class Category>
void fillCategoryCombo(QComboBox* combo, dbReference<Category> choose = {}, const QString& allItem = {})
{
    clearCategoryCombo(combo, allItem);
    zorvoCursor<Category> cursor;
    if (cursor.select() > 0) {
        do
            addCategoryItem(combo, cursor->name, cursor.currentId().getOid());
        while (cursor.next());
    }
    chooseCategoryId(combo, choose.getOid());
}

template <class Category> dbReference<Category> chosenCategory(const QComboBox* combo)
{
    return dbReference<Category>(chosenCategoryId(combo));
}

// Whether any record of User names category in its reference field (field is a name of the program's own,
// never a typed text).
template <class User, class Category> bool categoryInUse(dbReference<Category> category, const char* field)
{
    dbQuery query;
    query = (std::string(field) + "=").c_str();
    query.add(category);
    zorvoCursor<User> users;
    return users.select(query) > 0;
}

// The category changes an editor keeps until its record is stored: new, changed and removed records as plain data,
// written with the record in its save's one commit, and dropped with the editor. Nothing is written and no lock is
// kept while the user looks at the list. A new record's list item carries a key of its own (isKeptKey) in place of
// a record id until it is stored. A category is known by its name: a changed or removed one is written at the save
// only while the record at its id still has the name it was shown with; a change writes only the fields the user
// changed (ui/field_merge), so a running number another program moved meanwhile stays.
template <class Category> class KeptCategories
{
public:
    static bool isKeptKey(uint key) { return ::isKeptKey(key); }

    // The fields a change writes, labelled for a refusal; by default the name alone.
    explicit KeptCategories(std::vector<FieldMerge<Category>> fields = {})
        : m_fields(fields.empty() ? nameOnly() : std::move(fields))
    {}

    bool empty() const { return m_added.empty() && m_changed.empty() && m_removed.empty(); }
    // Where the texts of the records given to add and change are put, so that they live as long as this object.
    zorvoBuffer& arena() { return m_arena; }

    // combo holds the table as it stands now, with the kept changes, new records last; the item of key is chosen,
    // none when it is not listed.
    void fill(QComboBox* combo, uint key) const
    {
        clearCategoryCombo(combo);
        forEach([combo](uint item, const Category& record) { addCategoryItem(combo, record.name, item); });
        combo->setCurrentIndex(key == 0 ? -1 : combo->findData(QVariant::fromValue<uint>(key)));
    }
    // The record listed under key (texts valid until the transaction ends); nothing when it is not listed.
    std::optional<Category> listed(uint key) const
    {
        std::optional<Category> found;
        if (key != 0)
            forEach([&](uint item, const Category& record) {
                if (item == key)
                    found = record;
            });
        return found;
    }
    // Whether a listed record other than except has the name.
    bool nameListed(const char* big5Name, uint except = 0) const
    {
        bool taken = false;
        forEach([&](uint item, const Category& record) {
            taken = taken || (item != except && std::strcmp(record.name, big5Name) == 0);
        });
        return taken;
    }

    // Keeps a new record (texts in arena()); returns its key.
    uint add(const Category& record)
    {
        const uint key = kFirstKeptKey + m_nextKey++;
        m_added.push_back({key, record});
        return key;
    }
    // The fields a change writes, as a save compares them.
    const std::vector<FieldMerge<Category>>& fields() const { return m_fields; }
    // Keeps record as the change of key; shown holds the fields (fieldValues over fields()) and shownName the name
    // of the record as the user saw it before this change, read before the user was asked. The save compares them
    // with what is stored then.
    void change(uint key, const Category& record, std::vector<FieldValue> shown, std::string shownName)
    {
        for (std::vector<Kept>* kept : {&m_added, &m_changed}) {
            for (Kept& item : *kept) {
                if (item.key == key) {
                    item.record = record;
                    return;
                }
            }
        }
        m_changed.push_back({key, record, std::move(shown), std::move(shownName)});
    }
    // Keeps the removal of key, listed under listedName when the user chose it.
    void remove(uint key, const std::string& listedName)
    {
        if (isKeptKey(key)) {
            drop(m_added, key);
            return;
        }
        std::string shownName = listedName;
        for (const Kept& item : m_changed) {
            if (item.key == key)
                shownName = item.shownName;
        }
        drop(m_changed, key);
        m_removed.push_back({key, shownName});
    }

    // The save's checks, before anything of it is written: a removed record in use by now (inUseMessage), a changed
    // record that is gone or holds another name by now (replacedRecordText), a field of it that another program
    // changed too (changedByBothText), a new or changed name that another record will hold once the save's
    // removals and renames are written (nameTaken). False after the refusal, shown over owner.
    bool check(QWidget* owner, const std::function<bool(dbReference<Category>)>& inUse, const QString& inUseMessage,
               const QString& nameTaken)
    {
        for (const Removed& item : m_removed) {
            if (isShownRecord(item.id, item.name) && inUse && inUse(dbReference<Category>(item.id))) {
                showMessageBox(inUseMessage, owner);
                return false;
            }
        }
        for (Kept& item : m_changed) {
            zorvoCursor<Category> cursor;
            const Category* now = cursor.at(dbReference<Category>(item.key));
            if (now == nullptr || item.shownName != now->name) {
                showMessageBox(replacedRecordText(), owner);
                return false;
            }
            Category merged = *now;
            if (const std::optional<QString> refusal = mergeTyped(m_fields, item.shown, item.record, merged)) {
                showMessageBox(*refusal, owner);
                return false;
            }
        }
        // Names as they will stand once the save is written: a name removed or renamed by it is free again.
        std::vector<std::string> names;
        zorvoCursor<Category> cursor;
        if (cursor.select() > 0) {
            do {
                const oid_t id = cursor.currentId().getOid();
                if (removesShownRecord(id, cursor->name))
                    continue;
                const auto changed = findKept(m_changed, id);
                names.emplace_back(changed != m_changed.end() ? changed->record.name : cursor->name);
            } while (cursor.next());
        }
        for (const Kept& item : m_added)
            names.emplace_back(item.record.name);
        const auto heldTwice = [&names](const char* name) { return std::count(names.begin(), names.end(), name) > 1; };
        for (const Kept& item : m_added) {
            if (heldTwice(item.record.name)) {
                showMessageBox(nameTaken, owner);
                return false;
            }
        }
        for (const Kept& item : m_changed) {
            if (item.shownName != item.record.name && heldTwice(item.record.name)) {
                showMessageBox(nameTaken, owner);
                return false;
            }
        }
        return true;
    }
    // The save's writes, inside its transaction, after check passed in it: the removed records go, the changed ones
    // take the fields the user changed, the new ones are inserted and their items in combo carry their record ids.
    void write(QComboBox* combo)
    {
        for (const Removed& item : m_removed) {
            // One gone or replaced meanwhile is not the one the user removed: nothing of it is left to remove.
            zorvoCursor<Category> cursor(dbCursorForUpdate);
            const Category* now = cursor.at(dbReference<Category>(item.id));
            if (now != nullptr && item.name == now->name)
                cursor.remove();
        }
        for (Kept& item : m_changed) {
            zorvoCursor<Category> cursor(dbCursorForUpdate);
            if (Category* now = cursor.at(dbReference<Category>(item.key))) {
                mergeTyped(m_fields, item.shown, item.record, *now); // check refused a change that fails here
                cursor.update();
            }
        }
        for (const Kept& item : m_added) {
            const oid_t id = insertRecord(item.record).getOid();
            m_stored.emplace_back(item.key, id);
            combo->setItemData(combo->findData(QVariant::fromValue<uint>(item.key)), QVariant::fromValue<uint>(id));
        }
        m_written = true;
    }
    // After the save: when its writes stay (committed, or left in the caller's open transaction), what write wrote
    // is forgotten here; otherwise (rolled back) it stays kept and the new records' items carry their keys again.
    void afterSave(QComboBox* combo, bool writesStay)
    {
        if (writesStay && m_written) {
            m_added.clear();
            m_changed.clear();
            m_removed.clear();
        } else {
            for (const auto& [key, id] : m_stored)
                combo->setItemData(combo->findData(QVariant::fromValue<uint>(id)), QVariant::fromValue<uint>(key));
        }
        m_stored.clear();
        m_written = false;
    }

private:
    struct Kept
    {
        uint key; // the record id of a stored record
        Category record;
        std::vector<FieldValue> shown = {}; // a change: the fields as the user saw them before it
        std::string shownName = {};         // ... and the name the record was known by
    };
    struct Removed
    {
        oid_t id;
        std::string name; // as the user saw it
    };

    static std::vector<FieldMerge<Category>> nameOnly()
    {
        return {mergeField<Category>(QStringLiteral("名稱"), &Category::name)};
    }
    static void drop(std::vector<Kept>& kept, uint key)
    {
        kept.erase(std::remove_if(kept.begin(), kept.end(), [key](const Kept& item) { return item.key == key; }),
                   kept.end());
    }
    static typename std::vector<Kept>::const_iterator findKept(const std::vector<Kept>& kept, uint key)
    {
        return std::find_if(kept.begin(), kept.end(), [key](const Kept& item) { return item.key == key; });
    }
    static bool isShownRecord(oid_t id, const std::string& name)
    {
        zorvoCursor<Category> cursor;
        const Category* now = cursor.at(dbReference<Category>(id));
        return now != nullptr && name == now->name;
    }
    // Whether the save removes the stored record id, now named name.
    bool removesShownRecord(oid_t id, const char* name) const
    {
        return std::any_of(m_removed.begin(), m_removed.end(),
                           [&](const Removed& item) { return item.id == id && item.name == name; });
    }

    // Calls visit(key, record) for every listed record in table order, the new ones last.
    template <class Visit> void forEach(Visit visit) const
    {
        zorvoCursor<Category> cursor;
        if (cursor.select() > 0) {
            do {
                const uint id = cursor.currentId().getOid();
                if (std::any_of(m_removed.begin(), m_removed.end(),
                                [id](const Removed& item) { return item.id == id; }))
                    continue;
                const auto changed = findKept(m_changed, id);
                visit(id, changed != m_changed.end() ? changed->record : *cursor.get());
            } while (cursor.next());
        }
        for (const Kept& item : m_added)
            visit(item.key, item.record);
    }

    std::vector<FieldMerge<Category>> m_fields;
    std::vector<Kept> m_added;
    std::vector<Kept> m_changed;
    std::vector<Removed> m_removed;
    std::vector<std::pair<uint, oid_t>> m_stored; // new records written by the save under way
    bool m_written = false;                       // write wrote the changes
    uint m_nextKey = 0;
    zorvoBuffer m_arena;
};

// Where an editor's category changes go.
enum class CategoryChanges {
    written, // into the caller's open transaction at once (the caller commits or rolls back)
    kept,    // kept as plain data (KeptCategories) until the editor's record is stored: store, afterSave
};

// "加入類別", "更改類別" and "刪除類別" of an editor over its category list; nothing here commits or rolls back
// (a caller's storeWrites may).
// The caller's dialog is made and read by its Steps; categories that are a name alone are asked for through the
// text input box instead (addNamedCategory, renameCategory: written changes only).
template <class Category> class CategoryComboEditor
{
public:
    struct Steps
    {
        // The caller's dialog, filled from stored when one is given (a change), with its designed texts otherwise.
        std::function<std::unique_ptr<QDialog>(QWidget* owner, const Category* stored)> makeDialog;
        // Reads the accepted dialog into record, texts into arena; false after it has shown why not (the dialog is
        // then shown again with the input).
        std::function<bool(QDialog& dialog, Category& record, zorvoBuffer& arena)> readDialog;
        // Whether a category is still used, and the message that refuses its deletion then.
        std::function<bool(dbReference<Category>)> inUse;
        QString inUseMessage;
        // The editor's own handling of a new choice (a proposed code, a discount shown); may be empty.
        std::function<void()> choiceChanged;
        // Written changes: runs writes and returns true once they are stored, false after a refusal it has shown
        // over owner (the dialog then comes back with its input). Empty: writes go into the caller's transaction.
        std::function<bool(QWidget* owner, const std::function<void()>& writes)> storeWrites;
        // The dialog's fields, labelled, as a change writes them (only those the user changed). Empty: the name
        // alone for kept changes; a written change writes the record whole.
        std::vector<FieldMerge<Category>> fields;
    };

    // combo and owner are not owned and must outlive this object.
    CategoryComboEditor(QComboBox* combo, QWidget* owner, Steps steps,
                        CategoryChanges changes = CategoryChanges::written)
        : m_combo(combo), m_owner(owner), m_steps(std::move(steps)), m_keep(changes == CategoryChanges::kept),
          m_kept(m_steps.fields)
    {}

    // Refills the list from the table (with the kept changes), keeping the chosen record when it is still there.
    void fill()
    {
        if (m_keep)
            m_kept.fill(m_combo, chosenCategoryId(m_combo));
        else
            fillCategoryCombo(m_combo, chosenCategory<Category>(m_combo));
    }
    dbReference<Category> chosen() const { return chosenCategory<Category>(m_combo); }
    // The chosen category as listed (a kept one too; texts valid until the transaction ends); nothing when none is.
    std::optional<Category> chosenRecord() const
    {
        const oid_t key = chosenCategoryId(m_combo);
        if (m_keep)
            return m_kept.listed(key);
        zorvoCursor<Category> cursor;
        const Category* stored = key == 0 ? nullptr : cursor.at(dbReference<Category>(key));
        return stored != nullptr ? std::optional<Category>(*stored) : std::nullopt;
    }

    // Kept changes only: the save's checks of them, before it writes anything (KeptCategories::check, "這類別已存在."
    // for a name another record will hold, the in-use message for a category used by now), its writes, and what
    // follows the save's end.
    bool check() { return m_kept.check(m_owner, m_steps.inUse, m_steps.inUseMessage, kNameTaken); }
    void write() { m_kept.write(m_combo); }
    void afterSave(bool writesStay) { m_kept.afterSave(m_combo, writesStay); }

    // True once a category was stored or removed through this object.
    bool changed() const { return m_changed; }

    // The dialog until a new name is stored ("這類別已存在." for a name in use) or it is closed; the new category
    // is then chosen, the choice handled and the list focused. True when one was stored.
    bool addCategory()
    {
        std::unique_ptr<QDialog> dialog = m_steps.makeDialog(m_owner, nullptr);
        while (dialog->exec() == QDialog::Accepted) {
            zorvoBuffer arena;
            Category record{};
            if (!m_steps.readDialog(*dialog, record, m_keep ? m_kept.arena() : arena))
                continue;
            if (storeNew(record, dialog.get()))
                return true;
        }
        return false;
    }

    // The chosen category through the dialog; a new name is checked, an unchanged one is not. The choice is handled
    // afterwards, stored or not. True when it was stored.
    bool changeCategory()
    {
        const dbReference<Category> ref = chosen();
        const std::optional<Category> current = chosenRecord();
        if (!current) {
            showMessageBox(QStringLiteral("請先選擇要更改的類別."), m_owner);
            return false;
        }
        // Every text field is bound in the dialog, so a record read from it holds none of the stored texts. What it
        // showed is kept before the dialog waits: the save compares it with what is stored then.
        const Category before = *current;
        const std::string beforeName = before.name;
        const std::vector<FieldMerge<Category>>& fields = m_keep ? m_kept.fields() : m_steps.fields;
        std::vector<FieldValue> shown = fieldValues(fields, before);
        bool stored_ = false;
        {
            std::unique_ptr<QDialog> dialog = m_steps.makeDialog(m_owner, &before);
            zorvoBuffer arena;
            while (!stored_ && dialog->exec() == QDialog::Accepted) {
                Category record = before;
                if (!m_steps.readDialog(*dialog, record, m_keep ? m_kept.arena() : arena))
                    continue;
                const bool renamed = beforeName != record.name;
                if (m_keep) {
                    if (renamed && m_kept.nameListed(record.name, ref.getOid())) {
                        showMessageBox(kNameTaken, m_owner);
                        continue;
                    }
                    m_kept.change(ref.getOid(), record, shown, beforeName);
                    m_kept.fill(m_combo, ref.getOid());
                    m_changed = stored_ = true;
                    break;
                }
                bool taken = false;
                bool replaced = false;
                std::optional<QString> changedByBoth;
                // The name is checked in the write's own step: a read may wait for another program too. Only the
                // record shown is written: one gone, or another under its id, is not.
                if (!write(dialog.get(), [&] {
                        taken = renamed && nameTaken(record.name);
                        if (taken)
                            return;
                        zorvoCursor<Category> cursor(dbCursorForUpdate);
                        Category* target = cursor.at(ref);
                        replaced = target == nullptr || beforeName != target->name;
                        if (replaced)
                            return;
                        if (fields.empty())
                            *target = record;
                        else if ((changedByBoth = mergeTyped(fields, shown, record, *target)))
                            return;
                        cursor.update();
                    }))
                    continue;
                if (taken || changedByBoth) {
                    showMessageBox(taken ? kNameTaken : *changedByBoth, m_owner);
                    continue;
                }
                if (replaced) {
                    showMessageBox(replacedRecordText(), m_owner);
                    break;
                }
                fillCategoryCombo(m_combo, ref);
                m_changed = true;
                stored_ = true;
            }
        }
        choiceChanged();
        return stored_;
    }

    // A category that is a name alone, asked through the text input box under prompt: a new name is stored,
    // chosen and focused; a name in use ("這類別已存在.") or one with a character Big5 lacks ends the action. True
    // when one was stored.
    bool addNamedCategory(const QString& prompt)
    {
        QString typed;
        std::string name;
        if (!inputTextBox(prompt, typed, m_owner) || !acceptNewName(typed, name))
            return false;
        Category record{};
        record.name = name.c_str();
        return storeNew(record, m_owner);
    }

    // The chosen category's name through the text input box, starting with the stored name: the same name again
    // changes nothing; a name in use or one Big5 cannot hold ends the action as in addNamedCategory. True when
    // the new name was stored.
    bool renameCategory(const QString& prompt)
    {
        const dbReference<Category> ref = chosen();
        const std::optional<Category> current = chosenRecord();
        if (!current) {
            showMessageBox(QStringLiteral("請先選擇要更改的類別."), m_owner);
            return false;
        }
        const std::string stored = current->name;
        QString typed = fromBig5(stored);
        std::string name;
        if (!inputTextBox(prompt, typed, m_owner) || typed == fromBig5(stored) || !acceptNewName(typed, name))
            return false;
        // Written only now: no write lock while the user types. Only the category shown is renamed.
        zorvoCursor<Category> cursor(dbCursorForUpdate);
        const Category* now = cursor.at(ref);
        if (now == nullptr || stored != now->name) {
            showMessageBox(replacedRecordText(), m_owner);
            return false;
        }
        cursor->name = name.c_str();
        cursor.update();
        fillCategoryCombo(m_combo, ref);
        m_changed = true;
        choiceChanged();
        return true;
    }

    // Asks "刪除這個類別?"; on yes removes the chosen category unless it is in use (the in-use message, and the
    // list stays as it is). Then, whatever the answer, the first category is chosen and the choice handled.
    bool deleteCategory()
    {
        const dbReference<Category> ref = chosen();
        if (ref.getOid() == 0) {
            showMessageBox(QStringLiteral("請先選擇要刪除的類別."), m_owner);
            return false;
        }
        bool removed = false;
        // The category as listed, read before the question waits: only that one is removed.
        const std::optional<Category> listed = chosenRecord();
        const std::string listedName = listed ? listed->name : "";
        if (confirmBox(QStringLiteral("刪除這個類別?"), m_owner)) {
            const bool kept = m_keep && KeptCategories<Category>::isKeptKey(ref.getOid());
            if (!kept && m_steps.inUse && m_steps.inUse(ref)) {
                showMessageBox(m_steps.inUseMessage, m_owner);
                return false;
            }
            if (m_keep) {
                m_kept.remove(ref.getOid(), listedName);
                removed = m_changed = true;
            } else {
                zorvoCursor<Category> cursor(dbCursorForUpdate);
                const Category* now = cursor.at(ref);
                if (now != nullptr && listedName == now->name) {
                    cursor.remove();
                    removed = m_changed = true;
                } else {
                    showMessageBox(replacedRecordText(), m_owner);
                }
            }
        }
        if (m_keep)
            m_kept.fill(m_combo, 0);
        else
            fillCategoryCombo<Category>(m_combo);
        m_combo->setCurrentIndex(m_combo->count() > 0 ? 0 : -1);
        choiceChanged();
        return removed;
    }

private:
    // Inserts record unless its name is taken ("這類別已存在."), then chooses it, handles the choice and focuses the
    // list. False after a refusal, shown over owner.
    bool storeNew(const Category& record, QWidget* owner)
    {
        bool taken = false;
        if (m_keep) {
            taken = m_kept.nameListed(record.name);
            if (!taken)
                m_kept.fill(m_combo, m_kept.add(record));
        } else {
            // The name is checked in the write's own step: a read may wait for another program too.
            dbReference<Category> added;
            if (!write(owner, [&] {
                    taken = nameTaken(record.name);
                    if (!taken)
                        added = insertRecord(record);
                }))
                return false;
            if (!taken)
                fillCategoryCombo(m_combo, added);
        }
        if (taken) {
            showMessageBox(kNameTaken, m_owner);
            return false;
        }
        m_changed = true;
        choiceChanged();
        m_combo->setFocus();
        return true;
    }
    bool write(QWidget* owner, const std::function<void()>& writes)
    {
        if (m_steps.storeWrites)
            return m_steps.storeWrites(owner, writes);
        writes();
        return true;
    }
    // typed in Big5 when it can be held and no category has that name yet; otherwise says why not.
    bool acceptNewName(const QString& typed, std::string& big5Name) const
    {
        const Big5Result converted = toBig5(typed);
        if (!converted.ok) {
            showMessageBox(big5RefusalText(converted), m_owner);
            return false;
        }
        if (nameTaken(converted.bytes.c_str())) {
            showMessageBox(kNameTaken, m_owner);
            return false;
        }
        big5Name = converted.bytes;
        return true;
    }
    static bool nameTaken(const char* big5Name)
    {
        dbQuery query;
        query = "name=", big5Name;
        zorvoCursor<Category> cursor;
        return cursor.select(query) > 0;
    }
    void choiceChanged()
    {
        if (m_steps.choiceChanged)
            m_steps.choiceChanged();
    }

    inline static const QString kNameTaken = QStringLiteral("這類別已存在.");

    QComboBox* m_combo;
    QWidget* m_owner;
    Steps m_steps;
    bool m_keep;
    KeptCategories<Category> m_kept;
    bool m_changed = false;
};
