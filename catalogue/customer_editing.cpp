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
#include "ui/editor_save.h"
#include "ui/record_editor.h"

#include <QLineEdit>

#include <exception>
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

dbReference<Customer> storeCustomer(TCustomerForm& form, QWidget* owner)
{
    EditorSave<Customer> save;
    save.id = form.customer.getOid();
    save.shown = form.shownKey();
    save.owner = owner;
    save.check = [&](const Customer* current) {
        form.renewProposedCode([](const QString& code) { return codeInUse(toBig5(code).bytes); });
        // A code Big5 cannot hold finds no customer here and is refused by formToCustomer, naming the character.
        const std::string code = toBig5(form.id->text()).bytes;
        if ((current == nullptr || code != current->id) && codeInUse(code)) {
            showMessageBox(QStringLiteral("客戶編號已存在"), owner);
            return false;
        }
        return form.checkKeptChanges();
    };
    save.read = [&](Customer& record) { return form.formToCustomer(record); };
    save.merge = [&](const Customer& typed, Customer& stored) { return form.mergeInto(typed, stored); };
    // The form is read again once its new categories carry their record ids.
    save.writeKept = [&](const Customer*) { form.writeKeptChanges(); };
    save.write = [](oid_t id, const Customer& record) {
        const oid_t stored = storeRecord(id, record);
        zorvoCursor<CustomerCategory> category(dbCursorForUpdate);
        if (id == 0 && category.at(record.category) != nullptr) {
            category->count += 1;
            category.update();
        }
        return stored;
    };
    return dbReference<Customer>(saveAfterWait(save));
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
