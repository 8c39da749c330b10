#pragma once

#include "engine/db_reference.h"
#include "platform/big5.h"
#include "shop/zorvo_cursor.h"

#include <QString>

// The name of the record ref names (a category, a unit, an employee); empty for a null reference or a record
// removed since.
template <class T> QString referencedName(dbReference<T> const& ref)
{
    if (ref.getOid() == 0)
        return {};
    zorvoCursor<T> cursor(dbCursorViewOnly);
    const T* record = cursor.at(ref);
    return record ? fromBig5(record->name) : QString();
}
