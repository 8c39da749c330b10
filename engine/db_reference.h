#pragma once

#include "engine/db_record.h"

// A record id without its table: 0 is the null reference. Plain value, 4 bytes, like the stored form.
class dbAnyReference
{
public:
    explicit constexpr dbAnyReference(oid_t oid = 0) : m_oid(oid) {}

    constexpr oid_t getOid() const { return m_oid; }

protected:
    oid_t m_oid;
};

// A reference to a record of table T: the reference fields of records, query parameters and globals such as the
// current employee. Copying copies the id; nothing is owned.
template <class T> class dbReference : public dbAnyReference
{
public:
    constexpr dbReference(oid_t oid = 0) : dbAnyReference(oid) {}

    constexpr bool operator==(const dbReference& other) const { return m_oid == other.m_oid; }
    constexpr bool operator!=(const dbReference& other) const { return m_oid != other.m_oid; }
};

static_assert(sizeof(dbAnyReference) == sizeof(oid_t));
