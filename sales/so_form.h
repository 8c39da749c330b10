#pragma once

// The sale screen: the till. A cashier rings up one sale after another; every line is a SaleItem written at once
// (with its product's stock) into the thread's open transaction, the save commits the sale with everything it
// touched, and any other close rolls it back, so an unsaved sale leaves no trace. The same screen shows one stored
// sale for the sale list (the line panel hidden), whose customer, salesperson, payment category and remark may
// change there: nothing is written while it waits (a member's prices are only shown), and its save stores the
// change in one commit, refused when another program changed or replaced the sale since it was read.
//
// The sale itself is `basket` (lines, prices, stock, totals, received amount and change as numbers); the rules and
// the save never read the grid or the total edits back. The printouts do: the A4 receipt takes its lines from the
// grid by its columns, as its layout is defined, and the receipts, the invoice and the pole display's TOTAL take
// their totals from the edits, which show the basket as its texts. The handlers apply the basket's rules, store
// what they changed and show the basket, so that tests fill controls, call a handler and check the database and the
// messages shown. The handlers are defined in four files: so_form.cpp (the screen, saving, closing, the received
// amount, the keys and the receipt), so_lines.cpp (lines and pricing), so_packages.cpp (packages) and so_customer.cpp
// (customer, salesperson and payment categories). Texts are Unicode on screen and Big5 in the records. User-interface
// thread only; the database must be open.

#include "platform/form_dialog.h"
#include "shop/records.h"
#include "shop/sale_basket.h"
#include "shop/sale_history.h"
#include "shop/zorvo_buffer.h"
#include "ui/transaction_free_wait.h"

#include <optional>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class StringGrid;
struct SaleDraft;
class TProductListForm;

// The sale screen's controls, each named after its member (tests find them by those names). TSOForm holds them
// privately; the screen's own files reach them through widgets(form).
struct SaleScreenWidgets
{
    // The line grid: 8 columns ("ID" hidden, code, name, unit, quantity, unit price, amount at sale price,
    // charged amount); column 0 holds each row's SaleItem record id.
    StringGrid* itemList = nullptr;

    // Totals.
    QLineEdit* orgAmount = nullptr;   // "總額:" sum at sale prices
    QLineEdit* totalAmount = nullptr; // "應收:" amount due
    QLineEdit* receive = nullptr;     // "收取:" amount received
    QLineEdit* change = nullptr;      // "找贖:"
    QLineEdit* totalCount = nullptr;  // "總數量:" on the first tab

    // The line panel; hidden in the stored-sale state.
    QWidget* actionPanel = nullptr;
    QLineEdit* barcode = nullptr;
    QLineEdit* quantity = nullptr;
    QLineEdit* remain = nullptr; // stock of the product last added or removed
    QPushButton* insertItemButton = nullptr;
    QPushButton* deleteItemButton = nullptr;
    QPushButton* updateItemButton = nullptr;
    QPushButton* savePackage = nullptr;
    QPushButton* loadPackage = nullptr;

    QTabWidget* PageControl1 = nullptr;
    // Tab 0 "銷售資料".
    QComboBox* category = nullptr; // payment categories in table order
    QPushButton* addCat = nullptr;
    QPushButton* editCat = nullptr;
    QPushButton* deleteCat = nullptr;
    QLineEdit* id = nullptr; // sale number
    QDateTimeEdit* transDate = nullptr;
    QLineEdit* timeEdit = nullptr; // hidden, read-only: the time of transDate
    QLineEdit* payMethod = nullptr;
    // Tab 1 "客戶資料".
    QLineEdit* customerId = nullptr;
    QPushButton* selectButton = nullptr;
    QPushButton* addCustomerButton = nullptr;
    QLineEdit* customer = nullptr;
    QPlainTextEdit* address = nullptr;
    QLineEdit* mark = nullptr; // the customer's running purchase total
    QLineEdit* telephone = nullptr;
    // Tab 2 "其他資料".
    QLineEdit* employeeId = nullptr;
    QLineEdit* employee = nullptr;
    QPushButton* selectEmployeeButton = nullptr;
    QComboBox* receiptType = nullptr; // "POS 列印機", "A4 列印機"
    QCheckBox* printReceipt = nullptr;
    QLineEdit* discountPrice = nullptr; // discount amount
    QLineEdit* discount = nullptr;      // discount percentage
    // Tab 3 "備註".
    QPlainTextEdit* remark = nullptr;

    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* poPrint = nullptr;
    QPushButton* helpButton = nullptr;
    QPushButton* insertButton = nullptr;
    QPushButton* saleReportButton = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLabel* Label16 = nullptr; // "收取:", opens the keypad
    QLabel* Label7 = nullptr;  // "貨品條碼:"
    QLabel* Label5 = nullptr;  // "數量:"

    QAction* helpAction = nullptr;           // F1
    QAction* insertItemAction = nullptr;     // F2
    QAction* selectCustomerAction = nullptr; // F3
    QAction* historyAction = nullptr;        // F4
    QAction* reportAction = nullptr;         // F5
    QAction* drawerAction = nullptr;         // F6
    QAction* saveAction = nullptr;           // F8
    QAction* printAction = nullptr;          // F11
    QAction* cancelAction = nullptr;         // F12
};

class TSOForm : public FormDialog, private SaleScreenWidgets
{
    Q_OBJECT

public:
    // Builds the screen for a new sale. The caller then sets the sale number and the permission-dependent
    // controls, commits, shows the screen modally and destroys it.
    explicit TSOForm(QWidget* owner);
    ~TSOForm() override;

    // The controls, for the sale screen's own files.
    friend SaleScreenWidgets& widgets(TSOForm& form) { return form; }
    friend const SaleScreenWidgets& widgets(const TSOForm& form) { return form; }

    // The basket into the grid (one row per line) and the totals, received amount and change.
    void showBasket();

    // Shows a stored sale (the stored-sale state). With its ref, the save stores what the cashier changed (the
    // payment category, customer with the lines' prices, salesperson and remark) in one commit of its own, only
    // while the sale at ref is still as read here; without it the save stores nothing.
    void loadSaleOrder(const SaleOrder& sale, dbReference<SaleOrder> ref = {});
    // What the screen holds, for the save (shop/sale_save).
    SaleDraft saleDraft() const;
    // Shows number as the sale's. While the text stays as shown, the number is the screen's proposal: when another
    // till stores a sale under it first, the save takes the next free one instead of refusing it.
    void proposeSaleNumber(int4 number);
    // Whether a payment category was added, changed or deleted while the screen was open (the sale list then
    // refills its own).
    bool paymentCategoriesChanged() const { return categoriesChanged; }
    // Prints one copy of the receipt of the sale shown.
    void printSaleReceipt();

    // The sale screen (so_form.cpp).
    void saveActionExecute();
    void cancelActionExecute();
    void receiveKeyPress();
    void quantityKeyPress();
    void categoryKeyPress();
    void historyActionExecute();
    void reportActionExecute();
    void drawerActionExecute();
    void printActionExecute();
    void helpActionExecute();
    void Label16Click();
    void Label7Click();
    void Label5Click();
    // Closing: in the sale state with lines asks "取消此單嗎?" (false: the screen stays open); unless closed
    // with OK, rolls the transaction back.
    bool FormClose();

    // Lines and pricing (so_lines.cpp).
    void addSaleLine(SaleItem line);
    void barcodeKeyPress();
    void insertItemActionExecute();
    void updateItemButtonClick();
    void deleteItemButtonClick();
    void discountKeyPress();
    void discountPriceKeyPress();
    // The percentage in `discount`, read wherever it prices or is stored: a whole number from 0 to 100. Any other
    // text gives "折扣錯誤." with the "其他資料" tab shown and the text selected, and nothing.
    std::optional<int> readDiscount();

    // Packages (so_packages.cpp). "存": the lines stored as a new package, the unsaved sale rolled back and the
    // screen cleared. "取": into a sale without lines, the picked package's lines through addSaleLine.
    void savePackageClick();
    void loadPackageClick();

    // Customer, salesperson and payment categories (so_customer.cpp).
    void setSaleCustomer(dbReference<Customer> customer);
    // The sale without customer: the customer's fields emptied and both discounts "0"; the lines keep their prices.
    void dropSaleCustomer();
    void customerIdKeyPress();
    void selectCustomerActionExecute();
    void addCustomerButtonClick();
    void employeeIdKeyPress();
    void selectEmployeeButtonClick();
    // The sale's salesperson (null: none), known by its number from here on; shown when there is one.
    void setSaleEmployee(dbReference<Employee> employee);
    void categoryChange();
    void addCatClick();
    void editCatClick();
    void deleteCatClick();

protected:
    void showEvent(QShowEvent* event) override;   // FormShow
    void closeEvent(QCloseEvent* event) override; // FormClose
    void done(int result) override;               // every close passes FormClose

private:
    // The screen's steps that its handler files share (so_form_parts.h).
    friend int saleLineCount(const TSOForm& form);
    friend void resetForNextSale(TSOForm& form);

    bool saleState() const; // the line panel shown: a new sale, not a stored one
    bool storeStoredSaleChange();
    void copySetting(); // the first Setting record's choices into the copies below and the receipt controls

    // What the screen holds besides its controls. Others see it through saleDraft() and what the screen shows.
    // Copies of the first Setting record taken at construction (0 or false without one).
    int1 cashier_port = 0;
    int1 display_port = 0;
    int1 priceDisplay = 0;
    int1 printCount = 0;
    bool allowNegative = false;

    TProductListForm* productPicker = nullptr; // created at the first F2, kept for the screen's life
    dbReference<Customer> saleCustomer;
    std::string m_customerCode; // Big5: saleCustomer's code when it was chosen, checked at the save
    dbReference<Employee> saleEmployee;
    int4 m_employeeNumber = 0; // saleEmployee's number when it was chosen, checked at the save
    QString m_proposedNumber;  // the sale number as the screen proposed it; empty when it proposed none
    bool categoriesChanged = false;
    bool shownSaleVoided = false;
    SaleBasket basket;                   // the sale shown; each line's SaleItem id in its `item`
    double m_storedReceive = 0;          // a stored sale's received amount, as loaded
    dbReference<SaleOrder> m_storedSale; // the stored sale shown for a change; null otherwise
    SaleSeen m_seenSale;                 // that sale as loaded
    // The open sale's writes (its lines lowered the stock; a customer added for it) stay open while the cashier
    // looks: they are stored with the sale, or dropped with it.
    bool holdsOpenSale() const;
    KeptTransaction m_openSale{[this] { return holdsOpenSale(); }};
};
