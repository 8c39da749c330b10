#pragma once

// A drop-down list of the records of a category table (product, customer, payment, expense categories, units):
// the names in table order, each item carrying its record id as its data, so that a choice names its record
// however the list and the table have drifted apart. CategoryComboEditor adds the add, change and delete
// buttons' protocol over such a list and the caller's own category dialog. Texts are Big5 in the records and
// Unicode in the list. User-interface thread only; the database is open.

#include "platform/big5.h"
#include "shop/records.h"
#include "shop/zorvo_buffer.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_insert.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <string>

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

// "加入類別", "更改類別" and "刪除類別" of an editor over its category list, writing into the caller's open
// transaction; nothing here commits or rolls back. The caller's dialog is made and read by its Steps; categories
// that are a name alone are asked for through the text input box instead (addNamedCategory, renameCategory).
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
    };

    // combo and owner are not owned and must outlive this object.
    CategoryComboEditor(QComboBox* combo, QWidget* owner, Steps steps)
        : m_combo(combo), m_owner(owner), m_steps(std::move(steps))
    {}

    // Refills the list from the table, keeping the chosen record when it is still there.
    void fill() { fillCategoryCombo(m_combo, chosenCategory<Category>(m_combo)); }
    dbReference<Category> chosen() const { return chosenCategory<Category>(m_combo); }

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
            if (!m_steps.readDialog(*dialog, record, arena))
                continue;
            if (nameTaken(record.name)) {
                showMessageBox(QStringLiteral("這類別已存在."), m_owner);
                continue;
            }
            storeNew(record);
            return true;
        }
        return false;
    }

    // The chosen category through the dialog; a new name is checked, an unchanged one is not. The choice is handled
    // afterwards, stored or not. True when it was stored.
    bool changeCategory()
    {
        const dbReference<Category> ref = chosen();
        zorvoCursor<Category> stored;
        const Category* current = ref.getOid() == 0 ? nullptr : stored.at(ref);
        if (current == nullptr) {
            showMessageBox(QStringLiteral("請先選擇要更改的類別."), m_owner);
            return false;
        }
        const Category before = *current;
        const std::string beforeName = before.name;
        bool stored_ = false;
        {
            std::unique_ptr<QDialog> dialog = m_steps.makeDialog(m_owner, &before);
            zorvoBuffer arena;
            while (!stored_ && dialog->exec() == QDialog::Accepted) {
                Category record = before;
                if (!m_steps.readDialog(*dialog, record, arena))
                    continue;
                if (beforeName != record.name && nameTaken(record.name)) {
                    showMessageBox(QStringLiteral("這類別已存在."), m_owner);
                    continue;
                }
                zorvoCursor<Category> cursor(dbCursorForUpdate);
                Category* target = cursor.at(ref);
                if (target == nullptr) { // removed meanwhile
                    showMessageBox(QStringLiteral("請先選擇要更改的類別."), m_owner);
                    break;
                }
                *target = record;
                cursor.update();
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
        storeNew(record);
        return true;
    }

    // The chosen category's name through the text input box, starting with the stored name: the same name again
    // changes nothing; a name in use or one Big5 cannot hold ends the action as in addNamedCategory. True when
    // the new name was stored.
    bool renameCategory(const QString& prompt)
    {
        const dbReference<Category> ref = chosen();
        std::string stored;
        {
            zorvoCursor<Category> reading;
            const Category* record = ref.getOid() != 0 ? reading.at(ref) : nullptr;
            if (record == nullptr) {
                showMessageBox(QStringLiteral("請先選擇要更改的類別."), m_owner);
                return false;
            }
            stored = record->name;
        }
        QString typed = fromBig5(stored);
        std::string name;
        if (!inputTextBox(prompt, typed, m_owner) || typed == fromBig5(stored) || !acceptNewName(typed, name))
            return false;
        // Read again: the question may have ended the read, and another till may have removed it meanwhile.
        zorvoCursor<Category> cursor(dbCursorForUpdate);
        if (cursor.at(ref) == nullptr)
            return false;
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
        if (confirmBox(QStringLiteral("刪除這個類別?"), m_owner)) {
            if (m_steps.inUse && m_steps.inUse(ref)) {
                showMessageBox(m_steps.inUseMessage, m_owner);
                return false;
            }
            zorvoCursor<Category> cursor(dbCursorForUpdate);
            if (cursor.at(ref) != nullptr) {
                cursor.remove();
                removed = m_changed = true;
            }
        }
        fillCategoryCombo<Category>(m_combo);
        m_combo->setCurrentIndex(m_combo->count() > 0 ? 0 : -1);
        choiceChanged();
        return removed;
    }

private:
    // Inserts record, then chooses it, handles the choice and focuses the list.
    void storeNew(const Category& record)
    {
        const dbReference<Category> added = insertRecord(record);
        fillCategoryCombo(m_combo, added);
        m_changed = true;
        choiceChanged();
        m_combo->setFocus();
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
            showMessageBox(QStringLiteral("這類別已存在."), m_owner);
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

    QComboBox* m_combo;
    QWidget* m_owner;
    Steps m_steps;
    bool m_changed = false;
};
