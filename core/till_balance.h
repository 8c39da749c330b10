#pragma once
// The till balance (Config `cash`, an 8-byte float) and the drawer that goes with it. Amounts kept in 4 bytes (an
// expense, a cash movement) move the till by their own shortest decimal, so that 100 less a stored 25.1 leaves
// 74.9 and not 74.8999996. User-interface thread; the database is open.

#include "engine/db_types.h"

// The 4-byte amount as the decimal it was typed as: its shortest text read back as 8 bytes (25.1f gives 25.1).
real8 tillAmount(real4 amount);

// The till before and after a move.
struct TillChange
{
    real8 before = 0;
    real8 after = 0;
    // Whether the balance moved by 0.01 or more (what opens the drawer after a change).
    bool moved() const;
};

// Config's till balance moved by delta inside the calling thread's open transaction; nothing is committed. Without
// a Config record nothing moves and both sides are 0.
TillChange moveTillBalance(real8 delta);

// Setting's drawer type (`cashier_port`) for openCashDrawer; 0 (no drawer) without a Setting record.
int settingDrawerType();
