#pragma once

// What the callers of the customer editor do with it: the customer list's "加入 F2" and "更改 F3" and the sale
// screen's add-customer. User-interface thread only; the database is open.

#include "shop/records.h"

class QWidget;
class TCustomerForm;

// One save of an editor that closed with OK. First its checks: the customer changed still the one shown (its code;
// "這筆資料已被另一個程式刪除或更改" when another program removed it or gave its id to another), the code kept unique
// ("客戶編號已存在", checked for a new customer and for a changed code only), the form's kept category changes,
// formToCustomer, and no field the user changed that another program changed too. Then its writes: the kept
// category changes, and the insert with its category's count raised by 1 (form.customer null) or, onto
// form.customer as stored now, the fields the user changed. Returns the stored customer; null after a refusal
// (shown over owner, or over the form), nothing written. Neither commits nor rolls back.
dbReference<Customer> storeCustomer(TCustomerForm& form, QWidget* owner);

// Where the customer's save goes.
enum class CustomerSave {
    ownCommit,         // each save is one commit (the customer list): a refused save stores nothing
    callerTransaction, // into the caller's open transaction (the sale's), which commits or rolls back
};

// The callers' save sequence: shows form until its input is stored or it is cancelled, the input kept after each
// refusal, a refusal by another program's lock included (ownCommit, and callerTransaction while the caller's
// transaction has written nothing: then only the customer's writes are undone; an error once it has written
// rolls it all back and goes on). Returns the stored customer, null when cancelled. The category changes made from the
// form are written with the customer.
dbReference<Customer> runCustomerEditor(TCustomerForm& form, QWidget* owner, CustomerSave save);
