/*
 * Collects the sale screen's controls that a test script drives into one struct of pointers.
 * namedControl does the lookup for one name and type. The SaleScreenControls constructor calls it
 * once per member, so building the struct stops the test at the first missing or mistyped control.
 * The pointers do not own their widgets and stay valid only while the form keeps those children,
 * so take a fresh set with controls() after the form changes.
 */
#pragma once

// The sale screen's controls as a script finds them: by their object names, each named after its control. A
// control that is missing, or of another type, throws std::logic_error naming it.

#include "platform/grid.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include <stdexcept>
#include <string>

// Searches all of form's descendants, not only its direct children (findChild's default). The cast
// is done with qobject_cast, so an object with the right name but another type comes back null and
// takes the same throw. The message names only the control, never the type that was expected.
template <class T> T* namedControl(const QObject& form, const char* name)
{
    T* found = form.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr)
        throw std::logic_error(std::string("the sale screen has no control named ") + name);
    return found;
}

struct SaleScreenControls
{
    // Members are initialized in declaration order, which this list follows. Each lookup is
    // independent of the others, so the order only decides which control is reported when several
    // are missing.
    explicit SaleScreenControls(const QObject& form)
        : itemList(namedControl<StringGrid>(form, "itemList")), orgAmount(namedControl<QLineEdit>(form, "orgAmount")),
          totalAmount(namedControl<QLineEdit>(form, "totalAmount")), receive(namedControl<QLineEdit>(form, "receive")),
          change(namedControl<QLineEdit>(form, "change")), totalCount(namedControl<QLineEdit>(form, "totalCount")),
          actionPanel(namedControl<QWidget>(form, "actionPanel")), barcode(namedControl<QLineEdit>(form, "barcode")),
          quantity(namedControl<QLineEdit>(form, "quantity")), remain(namedControl<QLineEdit>(form, "remain")),
          insertItemButton(namedControl<QPushButton>(form, "insertItemButton")),
          deleteItemButton(namedControl<QPushButton>(form, "deleteItemButton")),
          updateItemButton(namedControl<QPushButton>(form, "updateItemButton")),
          savePackage(namedControl<QPushButton>(form, "savePackage")),
          loadPackage(namedControl<QPushButton>(form, "loadPackage")),
          PageControl1(namedControl<QTabWidget>(form, "PageControl1")),
          category(namedControl<QComboBox>(form, "category")), addCat(namedControl<QPushButton>(form, "addCat")),
          editCat(namedControl<QPushButton>(form, "editCat")), deleteCat(namedControl<QPushButton>(form, "deleteCat")),
          id(namedControl<QLineEdit>(form, "id")), transDate(namedControl<QDateTimeEdit>(form, "transDate")),
          timeEdit(namedControl<QLineEdit>(form, "timeEdit")), payMethod(namedControl<QLineEdit>(form, "payMethod")),
          customerId(namedControl<QLineEdit>(form, "customerId")),
          selectButton(namedControl<QPushButton>(form, "selectButton")),
          addCustomerButton(namedControl<QPushButton>(form, "addCustomerButton")),
          customer(namedControl<QLineEdit>(form, "customer")), address(namedControl<QPlainTextEdit>(form, "address")),
          mark(namedControl<QLineEdit>(form, "mark")), telephone(namedControl<QLineEdit>(form, "telephone")),
          employeeId(namedControl<QLineEdit>(form, "employeeId")), employee(namedControl<QLineEdit>(form, "employee")),
          selectEmployeeButton(namedControl<QPushButton>(form, "selectEmployeeButton")),
          receiptType(namedControl<QComboBox>(form, "receiptType")),
          printReceipt(namedControl<QCheckBox>(form, "printReceipt")),
          discountPrice(namedControl<QLineEdit>(form, "discountPrice")),
          discount(namedControl<QLineEdit>(form, "discount")), remark(namedControl<QPlainTextEdit>(form, "remark")),
          saveButton(namedControl<QPushButton>(form, "saveButton")),
          cancelButton(namedControl<QPushButton>(form, "cancelButton")),
          poPrint(namedControl<QPushButton>(form, "poPrint")),
          helpButton(namedControl<QPushButton>(form, "helpButton")),
          insertButton(namedControl<QPushButton>(form, "insertButton")),
          saleReportButton(namedControl<QPushButton>(form, "saleReportButton")),
          BitBtn1(namedControl<QPushButton>(form, "BitBtn1")), Label16(namedControl<QLabel>(form, "Label16")),
          Label7(namedControl<QLabel>(form, "Label7")), Label5(namedControl<QLabel>(form, "Label5")),
          helpAction(namedControl<QAction>(form, "helpAction")),
          insertItemAction(namedControl<QAction>(form, "insertItemAction")),
          selectCustomerAction(namedControl<QAction>(form, "selectCustomerAction")),
          historyAction(namedControl<QAction>(form, "historyAction")),
          reportAction(namedControl<QAction>(form, "reportAction")),
          drawerAction(namedControl<QAction>(form, "drawerAction")),
          saveAction(namedControl<QAction>(form, "saveAction")),
          printAction(namedControl<QAction>(form, "printAction")),
          cancelAction(namedControl<QAction>(form, "cancelAction"))
    {}

    // None of these owns its control: each points at a child of the form that was passed in and
    // dangles once the form deletes it. None is null after the constructor returns.
    StringGrid* itemList;
    QLineEdit* orgAmount;
    QLineEdit* totalAmount;
    QLineEdit* receive;
    QLineEdit* change;
    QLineEdit* totalCount;
    QWidget* actionPanel;
    QLineEdit* barcode;
    QLineEdit* quantity;
    QLineEdit* remain;
    QPushButton* insertItemButton;
    QPushButton* deleteItemButton;
    QPushButton* updateItemButton;
    QPushButton* savePackage;
    QPushButton* loadPackage;
    // Names such as PageControl1, BitBtn1 and Label16 are the exact object names findChild must
    // match, case included.
    QTabWidget* PageControl1;
    QComboBox* category;
    QPushButton* addCat;
    QPushButton* editCat;
    QPushButton* deleteCat;
    QLineEdit* id;
    QDateTimeEdit* transDate;
    QLineEdit* timeEdit;
    QLineEdit* payMethod;
    QLineEdit* customerId;
    QPushButton* selectButton;
    QPushButton* addCustomerButton;
    QLineEdit* customer;
    QPlainTextEdit* address;
    QLineEdit* mark;
    QLineEdit* telephone;
    QLineEdit* employeeId;
    QLineEdit* employee;
    QPushButton* selectEmployeeButton;
    QComboBox* receiptType;
    QCheckBox* printReceipt;
    QLineEdit* discountPrice;
    QLineEdit* discount;
    QPlainTextEdit* remark;
    QPushButton* saveButton;
    QPushButton* cancelButton;
    QPushButton* poPrint;
    QPushButton* helpButton;
    QPushButton* insertButton;
    QPushButton* saleReportButton;
    QPushButton* BitBtn1;
    QLabel* Label16;
    QLabel* Label7;
    QLabel* Label5;
    // Actions are found the same way as widgets, so each must be a QObject descendant of form. An
    // action that is only added to a widget's action list and parented elsewhere throws.
    QAction* helpAction;
    QAction* insertItemAction;
    QAction* selectCustomerAction;
    QAction* historyAction;
    QAction* reportAction;
    QAction* drawerAction;
    QAction* saveAction;
    QAction* printAction;
    QAction* cancelAction;
};

// The controls of form, found afresh.
inline SaleScreenControls controls(const QObject& form)
{
    // Returns by value, and each call runs every lookup again. A control replaced since the last
    // call is picked up, while a set taken earlier keeps pointing at the old one.
    return SaleScreenControls(form);
}
