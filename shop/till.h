#pragma once
// The till balance, Config's `cash` (8 bytes), and how a movement of a single record (4 bytes: a cash movement,
// an expense) moves it, and the drawer that goes with it. The writes go into the calling thread's open
// transaction; committing is the caller's. User-interface thread; the database open.

#include "engine/db_types.h"

// Config's cash; 0 when there is no Config record.
real8 tillBalance();

// The till before and after a move.
struct TillChange
{
    real8 before = 0;
    real8 after = 0;
    // Whether the balance moved by 0.01 or more (what opens the drawer after a change).
    bool moved() const;
};

// Config's cash moved by delta; without a Config record nothing moves and both sides are 0.
TillChange moveTillBalance(real8 delta);

// Config's cash += amount. Returns the new balance; without a Config record nothing is written and 0 returned.
real8 moveTill(real8 amount);

// What a 4-byte amount moves the till by: the float's own shortest decimal as an 8-byte number, so that 25.1
// moves it by 25.1 and not by the widened 25.100000381..., and taking an amount out gives back exactly what
// putting it in added.
real8 tillAmount(real4 amount);

// Setting's drawer type (`cashier_port`) for openCashDrawer; 0 (no drawer) without a Setting record.
int settingDrawerType();

// Opens the cash drawer by Setting's drawer type (shop/counter_devices). Returns what openCashDrawer returns.
bool openTillDrawer();
