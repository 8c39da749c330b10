#include "catalogue/customer_editing.h"

#include "catalogue/customer_form.h"
#include "platform/big5.h"
#include "platform/dialogs.h"
#include "shop/listed_record.h"
#include "shop/transaction_scope.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"
#include "shop/zorvo_query.h"
#include "ui/dialogs.h"
#include "ui/record_editor.h"

#include <QLineEdit>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Whether a customer has the code; the code is bound, never pasted into the condition.
bool codeInUse(const std::string& big5)
{
    dbQuery query;
    query = "id=", big5.c_str();
    zorvoCursor<Customer> customers;
    return customers.select(query) > 0;
}

} // namespace

// Every check and refusal comes before the first write: a refused save has written nothing, so it holds no write
// lock while its message waits and leaves nothing in a caller's transaction.
dbReference<Customer> storeCustomer(TCustomerForm& form, QWidget* owner)
{
    const bool isNew = form.customer.getOid() == 0;
    zorvoCursor<Customer> stored;
    const Customer* current = isNew ? nullptr : stored.at(form.customer);
    if (!isNew && (current == nullptr || !form.isShownCustomer(*current))) {
        showMessageBox(replacedRecordText(), owner); // another program removed it, or its id is another's now
        return {};
    }
    // A code Big5 cannot hold finds no customer here and is refused by formToCustomer, naming the character.
    const std::string code = toBig5(form.id->text()).bytes;
    if ((isNew || code != current->id) && codeInUse(code)) {
        showMessageBox(QStringLiteral("客戶編號已存在"), owner);
        return {};
    }
    if (!form.checkKeptChanges())
        return {};
    Customer typed = isNew ? Customer{} : *current;
    if (!form.formToCustomer(typed))
        return {};
    if (!isNew) {
        Customer merged = *current;
        if (const std::optional<QString> refusal = form.mergeInto(typed, merged)) {
            showMessageBox(*refusal, &form);
            return {};
        }
    }

    // The writes. The form is read again once its new categories carry their record ids.
    form.writeKeptChanges();
    if (!isNew) {
        zorvoCursor<Customer> customer(dbCursorForUpdate);
        Customer* target = customer.at(form.customer);
        typed = *target;
        if (!form.formToCustomer(typed) || form.mergeInto(typed, *target))
            throw std::logic_error("a checked customer refused at its write");
        customer.update();
        return form.customer;
    }
    Customer fresh{};
    if (!form.formToCustomer(fresh))
        throw std::logic_error("a checked customer refused at its write");
    const dbReference<Customer> added = insertRecord(fresh);
    zorvoCursor<CustomerCategory> category(dbCursorForUpdate);
    if (category.at(fresh.category) != nullptr) {
        category->count += 1;
        category.update();
    }
    return added;
}

dbReference<Customer> runCustomerEditor(TCustomerForm& form, QWidget* owner, CustomerSave save)
{
    while (form.exec() == QDialog::Accepted) {
        dbReference<Customer> stored;
        if (save == CustomerSave::ownCommit) {
            stored =
                dbReference<Customer>(storeInOneCommit(&form, [&] { return storeCustomer(form, owner).getOid(); }));
            form.afterSave(stored.getOid() != 0);
        } else {
            // Nothing of the sale written yet: a refused write (another program's lock, a wait left) undoes the
            // customer's own writes only, and the editor comes back with its input. Once the sale has written, its
            // transaction holds the write lock; an error half way then ends it all, as every action's does.
            const bool saleWritten = database.hasChanges();
            try {
                zorvoTransactionScope customerWrites(database, ScopeEnd::rollbackOnException);
                stored = storeCustomer(form, owner);
            } catch (const std::exception& error) {
                if (saleWritten)
                    throw;
                showException(error, &form);
                form.afterSave(false);
                continue;
            }
            // What was written stays in the sale's transaction: its commit or rollback decides. A refusal wrote
            // nothing, so the next save still finds the sale as it was.
            form.afterSave(stored.getOid() != 0);
        }
        if (stored.getOid() != 0)
            return stored;
    }
    return {};
}
