#include "engine/db_field_descriptor.h"

#include "engine/db_exception.h"
#include "engine/symbol_table.h"

#include <bit>
#include <cstring>

// Stored record layout. A record is a 12-byte dbRecord header (size, next, prev), then the fixed part: every
// field that is not a structure at its storedOffset, packed in describe order, each at the next multiple of its
// alignment (a structure's fields simply follow in line). Then the varying part, in field order: a string's bytes
// with their zero (a null string is stored empty), an array's elements at the element's alignment, each element
// a fixed part of storedSize bytes whose own strings and arrays follow all the elements, at offsets counted from
// that element's start. String and array fields hold a dbStoredVarying: size or count, then offset. Integers are
// little-endian; alignment gaps mean nothing. The table layout (dbTableDescriptor) fixes the offsets; the walk
// below fills them.
static_assert(std::endian::native == std::endian::little, "the data file holds little-endian integers");

namespace {

size_t roundUp(size_t n, size_t alignment)
{
    return alignment <= 1 ? n : (n + alignment - 1) / alignment * alignment;
}

// Offsets and sizes in the stored record are 32-bit.
uint32_t fits32(size_t n)
{
    dbAssert(n <= UINT32_MAX);
    return static_cast<uint32_t>(n);
}

const char* internedOrNull(const char* name)
{
    if (name != nullptr)
        dbSymbolTable::intern(name, 0, false);
    return name;
}

} // namespace

int dbByteCompare(const void* a, const void* b, size_t size)
{
    return std::memcmp(a, b, size);
}

dbFieldDescriptor::dbFieldDescriptor(const char* name, size_t appOffset, size_t size, uint32_t indexFlags,
                                     const char* inverseName, dbFieldDescriptor* components)
    : next(this), prev(this), name(internedOrNull(name)), inverseName(internedOrNull(inverseName)),
      indexFlags(indexFlags), appOffset(static_cast<int32_t>(appOffset)), components(components),
      storedSize(static_cast<int32_t>(size)), appSize(static_cast<int32_t>(size)), alignment(static_cast<int32_t>(size))
{}

dbFieldDescriptor::dbFieldDescriptor(const char* name) : dbFieldDescriptor(name, 0, 0, 0)
{
    layoutFlags = sameLayout;
}

dbFieldDescriptor::~dbFieldDescriptor()
{
    if (components == nullptr || isMethod())
        return; // a method's components are its structure's fields, owned by the structure
    dbFieldDescriptor* fd = components;
    do {
        dbFieldDescriptor* following = fd->next;
        delete fd;
        fd = following;
    } while (fd != components);
}

dbFieldDescriptor &dbFieldDescriptor::operator,(dbFieldDescriptor&other)
{
    dbFieldDescriptor* last = prev;
    dbFieldDescriptor* otherLast = other.prev;
    last->next = &other;
    other.prev = last;
    otherLast->next = this;
    prev = otherLast;
    return *this;
}

void dbFieldDescriptor::setStringKind()
{
    storedSize = sizeof(dbStoredVarying);
    alignment = 4;
    auto* element = new dbFieldDescriptor("[]", 0, 1, 0);
    element->type = element->appType = dbInt1Type;
    components = element;
}

void dbFieldDescriptor::setArrayKind(dbArrayAssigner assigner, dbFieldDescriptor* element)
{
    storedSize = sizeof(dbStoredVarying);
    alignment = 4;
    arrayAssigner = assigner;
    components = element;
}

dbFieldDescriptor* dbFieldDescriptor::describeRaw()
{
    type = appType = dbRawBinaryType;
    return this;
}

void dbFieldDescriptor::shiftOffsets(int32_t delta)
{
    dbFieldDescriptor* fd = this;
    do {
        fd->appOffset += delta;
        fd = fd->next;
    } while (fd != this);
}

dbFieldDescriptor* dbFieldDescriptor::findComponent(const char* internedName) const
{
    dbFieldDescriptor* fd = components;
    if (fd == nullptr)
        return nullptr;
    do {
        if (fd->name == internedName)
            return fd;
        fd = fd->next;
    } while (fd != components);
    return nullptr;
}

size_t dbFieldDescriptor::measureRecord(const void* app, size_t size) const
{
    return packFields(nullptr, static_cast<const uint8_t*>(app), size);
}

size_t dbFieldDescriptor::storeFields(void* stored, const void* app, size_t free) const
{
    return packFields(static_cast<uint8_t*>(stored), static_cast<const uint8_t*>(app), free);
}

// Measuring and storing are one walk, so that they cannot disagree about a record's size: with frame nullptr it
// only advances the free offset. frame is the record, or the array element, that stored offsets count from.
size_t dbFieldDescriptor::packFields(uint8_t* frame, const uint8_t* app, size_t free) const
{
    const dbFieldDescriptor* fd = this;
    do {
        if (fd->isMethod())
            break;
        const uint8_t* src = app + fd->appOffset;
        switch (fd->appType) {
        case dbStringType:
            free = fd->packString(frame, src, free);
            break;
        case dbArrayType:
            free = fd->packArray(frame, src, free);
            break;
        case dbStructureType: // components count stored offsets from the same frame
            free = fd->components->packFields(frame, src, free);
            break;
        default: // scalars, references and raw bytes: the same bytes in both forms
            if (frame != nullptr)
                std::memcpy(frame + fd->storedOffset, src, fd->storedSize);
            break;
        }
        fd = fd->next;
    } while (fd != this);
    return free;
}

size_t dbFieldDescriptor::packString(uint8_t* frame, const uint8_t* app, size_t free) const
{
    const char* text = *reinterpret_cast<const char* const*>(app);
    const size_t size = text != nullptr ? std::strlen(text) + 1 : 1; // a null text is stored empty
    if (frame != nullptr) {
        const dbStoredVarying word{fits32(size), fits32(free)};
        std::memcpy(frame + storedOffset, &word, sizeof word);
        std::memcpy(frame + free, text != nullptr ? text : "", size);
    }
    fits32(free + size);
    return free + size;
}

size_t dbFieldDescriptor::packArray(uint8_t* frame, const uint8_t* app, size_t free) const
{
    const dbAnyArray& array = *reinterpret_cast<const dbAnyArray*>(app);
    const dbFieldDescriptor* element = components;
    const size_t count = array.length();
    const size_t body = roundUp(free, element->alignment);
    free = body + count * element->storedSize;
    fits32(free);
    if (frame != nullptr) {
        const dbStoredVarying word{fits32(count), fits32(body)};
        std::memcpy(frame + storedOffset, &word, sizeof word);
    }
    if (count == 0)
        return free;
    const auto* elements = static_cast<const uint8_t*>(array.getData());
    if (layoutFlags & sameLayout) {
        if (frame != nullptr)
            std::memcpy(frame + body, elements, count * element->storedSize);
        return free;
    }
    // Each element is a frame of its own: its varying data follows all the elements, at offsets from its start.
    for (size_t i = 0; i < count; ++i) {
        const size_t at = body + i * element->storedSize;
        uint8_t* elementFrame = frame != nullptr ? frame + at : nullptr;
        free = at + element->packFields(elementFrame, elements + i * element->appSize, free - at);
    }
    fits32(free);
    return free;
}

const uint8_t* dbVaryingPart(const uint8_t* frame, const uint8_t* end, dbStoredVarying word, size_t elementSize,
                             bool text)
{
    const uint64_t room = uint64_t(end - frame);
    dbAssert(end >= frame && word.offset <= room && uint64_t(word.size) * elementSize <= room - word.offset);
    if (text)
        dbAssert(word.size >= 1 && frame[word.offset + word.size - 1] == '\0');
    return frame + word.offset;
}

void dbFieldDescriptor::fetchFields(void* app, const void* stored, size_t size) const
{
    const auto* frame = static_cast<const uint8_t*>(stored);
    fetchList(static_cast<uint8_t*>(app), frame, frame + size);
}

void dbFieldDescriptor::fetchList(uint8_t* to, const uint8_t* frame, const uint8_t* end) const
{
    const dbFieldDescriptor* fd = this;
    do {
        if (fd->isMethod() || fd->appType > dbRawBinaryType)
            break;
        uint8_t* dst = to + fd->appOffset;
        if (fd->appType != dbStructureType) // every fixed field lies inside the record too
            dbAssert(fd->storedOffset >= 0 && uint64_t(fd->storedOffset) + fd->storedSize <= uint64_t(end - frame));
        switch (fd->appType) {
        case dbStringType: {
            dbStoredVarying word;
            std::memcpy(&word, frame + fd->storedOffset, sizeof word);
            *reinterpret_cast<const char**>(dst) =
                reinterpret_cast<const char*>(dbVaryingPart(frame, end, word, 1, true));
            break;
        }
        case dbArrayType:
            fd->fetchArray(dst, frame, end);
            break;
        case dbStructureType:
            fd->components->fetchList(dst, frame, end);
            break;
        case dbBoolType: // any byte but 0 is true; a bool must never hold another value
            *reinterpret_cast<bool*>(dst) = frame[fd->storedOffset] != 0;
            break;
        default:
            std::memcpy(dst, frame + fd->storedOffset, fd->storedSize);
            break;
        }
        fd = fd->next;
    } while (fd != this);
}

void dbFieldDescriptor::fetchArray(uint8_t* app, const uint8_t* frame, const uint8_t* end) const
{
    dbStoredVarying word;
    std::memcpy(&word, frame + storedOffset, sizeof word);
    dbAnyArray& array = *reinterpret_cast<dbAnyArray*>(app);
    const dbFieldDescriptor* element = components;
    // Borrowed elements are never written through the array, so dropping const here is safe.
    auto* body = const_cast<uint8_t*>(dbVaryingPart(frame, end, word, element->storedSize, false));
    if (layoutFlags & sameLayout) {
        arrayAssigner(array, body, word.size);
        return;
    }
    arrayAssigner(array, nullptr, word.size);
    auto* elements = static_cast<uint8_t*>(const_cast<void*>(array.getData()));
    for (size_t i = 0; i < word.size; ++i)
        element->fetchList(elements + i * element->appSize, body + i * element->storedSize, end);
}

void dbFieldDescriptor::markChangedFields(const void* stored, const void* app)
{
    const auto* frame = static_cast<const uint8_t*>(stored);
    const auto* from = static_cast<const uint8_t*>(app);
    dbFieldDescriptor* fd = this;
    do {
        if (fd->isMethod())
            break;
        if (fd->appType == dbStructureType)
            fd->components->markChangedFields(frame, from + fd->appOffset);
        else if ((fd->indexFlags & (hashIndexed | treeIndexed)) && !fd->sameValue(frame, from + fd->appOffset))
            fd->layoutFlags |= changed;
        fd = fd->next;
    } while (fd != this);
}

// Compares one scalar, reference, string or raw field of a stored frame with its application value.
bool dbFieldDescriptor::sameValue(const uint8_t* frame, const uint8_t* app) const
{
    const uint8_t* stored = frame + storedOffset;
    switch (appType) {
    case dbReal4Type: {
        real4 a, b;
        std::memcpy(&a, stored, sizeof a);
        std::memcpy(&b, app, sizeof b);
        return a == b;
    }
    case dbReal8Type: {
        real8 a, b;
        std::memcpy(&a, stored, sizeof a);
        std::memcpy(&b, app, sizeof b);
        return a == b;
    }
    case dbStringType: {
        dbStoredVarying word;
        std::memcpy(&word, stored, sizeof word);
        const char* text = *reinterpret_cast<const char* const*>(app);
        return std::strcmp(reinterpret_cast<const char*>(frame + word.offset), text != nullptr ? text : "") == 0;
    }
    case dbArrayType:
        return true;
    default: // integers, references, raw bytes: compared as bytes
        return std::memcmp(stored, app, storedSize) == 0;
    }
}
