#pragma once
// Opening the sale screen: from the main menu ("銷售貨品 F2") and, through the screen openers, from the sale list,
// with the cashier's settings that every path into a new sale applies. User-interface thread; the database open.

#include "shop/permissions.h"
#include "shop/records.h"

class QWidget;
class TSOForm;

// Sets up a newly constructed sale screen as the main menu hands it over: the sales-brief button by bit 10 of
// words.permission; the date fixed and its time hidden; the next sale number from Setting; the first payment
// category chosen; the cashier's settings (applyCashierSettings). Writes nothing.
void setUpSaleScreenFromMenu(TSOForm& form, const PermissionWords& words);

// What every path into a new sale applies for the cashier at the till: the logged-in employee shown as the
// salesperson and that employee's own rights applied to the category buttons, the sale number, the date, the
// print action (bit 2 of its permission) and the salesperson (update bit 6); and the print action off while
// receipts print by themselves. With nobody logged in (the first run) only the printing rule applies.
void applyCashierSettings(TSOForm& form);

// The logged-in employee shown as the salesperson, its four words into words; false with nobody logged in (or a
// record gone since), nothing shown.
bool showLoggedInEmployee(TSOForm& form, PermissionWords& words);
// The salesperson stays as shown: its number read-only, its picker hidden.
void lockSalesperson(TSOForm& form);
// The sales-brief key and button by bit 10 of permission.
void showSalesBriefButton(TSOForm& form, int4 permission);

// The main menu's opener: constructs the sale screen over owner, sets it up as above, commits so that the open
// transaction holds nothing but the screen's own work, shows it modally and destroys it.
void openSaleScreen(QWidget* owner, const PermissionWords& words);

// The sale list's openers (ScreenOpeners::newSaleFromList and storedSale): the sale screen over owner for a new
// sale, or for the stored sale, whose save stores the change itself (TSOForm::loadSaleOrder); true once it did.
bool openNewSaleFromList(QWidget* owner, int4 permission, oid_t categoryId);
bool openStoredSale(QWidget* owner, dbReference<SaleOrder> sale, const PermissionWords& words);
