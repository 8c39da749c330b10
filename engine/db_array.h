#pragma once

#include "engine/db_exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The part of every array field that the engine reads without knowing the element type: the element count and
// where the elements are. An array either owns its buffer (allocated != 0) or borrows it (allocated == 0): a
// fetched record's array borrows the elements inside the mapped data file, and a borrowed buffer is never
// written; the first change makes a private copy.
class dbAnyArray
{
public:
    size_t length() const { return m_length; }
    // The elements (borrowed or owned), or nullptr when there are none.
    const void* getData() const { return m_data; }
    bool ownsData() const { return m_allocated != 0; }

protected:
    dbAnyArray() = default;
    ~dbAnyArray() = default;

    uint32_t m_length = 0;
    uint32_t m_allocated = 0; // capacity of an owned buffer; 0 when the elements are borrowed or absent
    void* m_data = nullptr;
};

// Sets an array to count elements: it frees what the array owned, then borrows elements (also when count is 0),
// or, when elements is nullptr, gives the array count fresh value-initialised elements of its own.
using dbArrayAssigner = void (*)(dbAnyArray& array, void* elements, size_t count);

// A variable array of T, the array fields of records: references (dbArray<dbReference<X>>) or bytes
// (dbArray<int1>). A value: copying copies the elements into a buffer of the copy's own, so that no two arrays
// free the same buffer, and nothing ever writes into borrowed elements. Not thread-safe.
template <class T> class dbArray : public dbAnyArray
{
public:
    dbArray() = default;
    dbArray(const T* elements, size_t count) { assign(elements, count); }
    dbArray(const dbArray& other) { assign(other.get(), other.length()); }
    dbArray(dbArray&& other) noexcept { take(other); }
    ~dbArray() { release(); }

    dbArray& operator=(const dbArray& other)
    {
        if (this != &other)
            assign(other.get(), other.length());
        return *this;
    }
    dbArray& operator=(dbArray&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    // Replaces the elements by a private copy of count elements (bytes of a font or picture, for instance).
    void assign(const T* elements, size_t count)
    {
        dbAssert(count <= UINT32_MAX);
        T* copy = count != 0 ? new T[count] : nullptr;
        std::copy(elements, elements + count, copy);
        release();
        m_data = copy;
        m_length = m_allocated = static_cast<uint32_t>(count);
    }

    const T* get() const { return static_cast<const T*>(m_data); }

    // Throws dbException (code 0) when i >= length().
    const T& operator[](size_t i) const
    {
        dbAssert(i < m_length);
        return get()[i];
    }
    // Writable access: a borrowed array takes a private copy first. Throws dbException (code 0) when i >= length().
    T& operator[](size_t i)
    {
        dbAssert(i < m_length);
        if (m_allocated == 0)
            assign(get(), m_length);
        return data()[i];
    }

    void append(const T& value) { insert(value, m_length); }

    // Inserts value before the element at index. REQUIRES: index <= length() (else throws, code 0).
    void insert(const T& value, size_t index)
    {
        dbAssert(index <= m_length && m_length < UINT32_MAX);
        if (m_length < m_allocated) {
            const T copy = value; // value may be one of the elements that move
            std::copy_backward(data() + index, data() + m_length, data() + m_length + 1);
            data()[index] = copy;
        } else {
            const size_t capacity = m_length == 0 ? 8 : std::min<size_t>(size_t(2) * m_length, UINT32_MAX);
            T* fresh = new T[capacity];
            std::copy(get(), get() + index, fresh);
            fresh[index] = value;
            std::copy(get() + index, get() + m_length, fresh + index + 1);
            release(false);
            m_data = fresh;
            m_allocated = static_cast<uint32_t>(capacity);
        }
        ++m_length;
    }

    // Removes the element at index. REQUIRES: index < length() (else throws, code 0).
    void remove(size_t index)
    {
        dbAssert(index < m_length);
        const size_t newLength = m_length - 1;
        if (m_allocated != 0 || index == newLength) {
            if (m_allocated != 0)
                std::copy(data() + index + 1, data() + m_length, data() + index);
            m_length = static_cast<uint32_t>(newLength);
            return;
        }
        T* fresh = new T[newLength];
        std::copy(get(), get() + index, fresh);
        std::copy(get() + index + 1, get() + m_length, fresh + index);
        m_data = fresh;
        m_length = m_allocated = static_cast<uint32_t>(newLength);
    }

    // The assigner that fetching a record uses for arrays of T (see dbArrayAssigner).
    static void arrayAssigner(dbAnyArray& array, void* elements, size_t count)
    {
        dbAssert(count <= UINT32_MAX);
        dbArray& self = static_cast<dbArray&>(array);
        self.release();
        if (elements != nullptr || count == 0) {
            self.m_data = elements;
        } else {
            self.m_data = new T[count]();
            self.m_allocated = static_cast<uint32_t>(count);
        }
        self.m_length = static_cast<uint32_t>(count);
    }

private:
    T* data() { return static_cast<T*>(m_data); }

    // Frees an owned buffer; with reset, leaves the array empty.
    void release(bool reset = true)
    {
        if (m_allocated != 0)
            delete[] data();
        m_allocated = 0;
        if (reset) {
            m_data = nullptr;
            m_length = 0;
        }
    }

    void take(dbArray& other)
    {
        m_data = other.m_data;
        m_length = other.m_length;
        m_allocated = other.m_allocated;
        other.m_data = nullptr;
        other.m_length = other.m_allocated = 0;
    }
};
