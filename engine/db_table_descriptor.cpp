#include "engine/db_table_descriptor.h"

#include "engine/db_array.h"
#include "engine/db_exception.h"
#include "engine/symbol_table.h"

#include <algorithm>
#include <cstdio>

namespace {

int32_t roundUp(int32_t n, int32_t alignment)
{
    return alignment <= 1 ? n : (n + alignment - 1) / alignment * alignment;
}

// Application alignment of a structure laid out with the given stored alignment: a pointer inside it (a string
// or an array) raises it to the platform's pointer alignment.
int32_t appAlignmentOf(int32_t storedAlignment, uint32_t layout)
{
    constexpr int32_t kPointerAlignment = alignof(void*);
    if ((layout & dbFieldDescriptor::hasVarying) && storedAlignment < kPointerAlignment)
        return kPointerAlignment;
    return storedAlignment;
}

void deleteList(dbFieldDescriptor* first)
{
    if (first == nullptr)
        return;
    dbFieldDescriptor* fd = first;
    do {
        dbFieldDescriptor* following = fd->next;
        delete fd;
        fd = following;
    } while (fd != first);
}

} // namespace

dbTableDescriptor::dbTableDescriptor(const char* name, dbDatabase* database, size_t structureSize,
                                     dbDescribeFunction describe, dbTableDescriptor* cloneOf)
    : name(name), database(database), fixedDatabase(database != nullptr), cloneOf(cloneOf), describe(describe)
{
    if (cloneOf == nullptr) {
        nextDescriptor = firstDescriptor;
        firstDescriptor = this;
    }
    try {
        dbSymbolTable::intern(this->name, 0, false);
        columns = describe();
        uint32_t layout = dbFieldDescriptor::sameLayout;
        const int32_t maxAlignment =
            layoutComponents(columns, std::string(), sizeof(dbRecord),
                             dbFieldDescriptor::hashIndexed | dbFieldDescriptor::treeIndexed, layout);
        appSize = roundUp(appSize, appAlignmentOf(maxAlignment, layout));
        if (size_t(appSize) < structureSize)
            std::fprintf(stderr, "Warning: may be not all fields of the class '%s' were described\n", this->name);
        *lastFieldLink = nullptr;
    } catch (...) {
        deleteList(columns);
        unlink();
        throw;
    }
}

dbTableDescriptor::~dbTableDescriptor()
{
    unlink();
    deleteList(columns);
}

void dbTableDescriptor::unlink()
{
    for (dbTableDescriptor** link = &firstDescriptor; *link != nullptr; link = &(*link)->nextDescriptor) {
        if (*link == this) {
            *link = nextDescriptor;
            return;
        }
    }
}

dbFieldDescriptor* dbTableDescriptor::findColumn(const char* internedName) const
{
    dbFieldDescriptor* fd = columns;
    do {
        if (fd->name == internedName)
            return fd;
        fd = fd->next;
    } while (fd != columns);
    return nullptr;
}

std::unique_ptr<dbTableDescriptor> dbTableDescriptor::clone()
{
    return std::make_unique<dbTableDescriptor>(name, cloneMarker(), size_t(appSize), describe, this);
}

dbDatabase* dbTableDescriptor::getDatabase() const
{
    dbAssert(database != cloneMarker());
    return database;
}

// Lays out one component list in describe order and returns its largest stored alignment (at least 1). base is
// where the list's application structure would start if the record were stored as it lies in memory: equal
// stored and application offsets from there keep `sameLayout` in layout, the enclosing field's layout word.
int32_t dbTableDescriptor::layoutComponents(dbFieldDescriptor* first, const std::string& prefix, int32_t base,
                                            uint32_t indexMask, uint32_t& layout)
{
    int32_t maxAlignment = 1;
    dbFieldDescriptor* fd = first;
    do {
        if (fd->isMethod()) {
            layoutMethods(first, fd, layout);
            break;
        }
        layoutField(fd, prefix, base, indexMask, layout);
        maxAlignment = std::max(maxAlignment, fd->alignment);
        fd = fd->next;
    } while (fd != first);
    return maxAlignment;
}

// Methods close a component list: each works on the structure that starts with the list's first field, and
// calls straight into the stored bytes when the structure is stored as it lies in memory.
void dbTableDescriptor::layoutMethods(dbFieldDescriptor* first, dbFieldDescriptor* method, uint32_t layout)
{
    dbAssert(method != first);
    do {
        dbAssert(method->isMethod());
        const int32_t resultKind = method->type - dbMethodType;
        dbAssert(resultKind >= 0 && resultKind < dbArrayType);
        method->storedOffset = first->storedOffset;
        method->components = first;
        if (layout & dbFieldDescriptor::sameLayout)
            method->trampoline = method->trampoline->optimize();
        method = method->next;
    } while (method != first);
}

void dbTableDescriptor::layoutField(dbFieldDescriptor* fd, const std::string& prefix, int32_t base, uint32_t indexMask,
                                    uint32_t& layout)
{
    constexpr uint32_t kIndexBits = dbFieldDescriptor::hashIndexed | dbFieldDescriptor::treeIndexed;
    if (prefix.empty()) {
        fd->pathName = fd->name;
        nColumns += 1;
    } else {
        fd->pathName = prefix + fd->name;
    }
    fd->ownerTable = this;
    fd->indexFlags &= indexMask | ~kIndexBits;
    fd->layoutFlags = (layout & dbFieldDescriptor::inArray) | dbFieldDescriptor::sameLayout;
    if (fd->inverseName != nullptr) {
        const bool toRecords =
            fd->type == dbReferenceType || (fd->type == dbArrayType && fd->components->type == dbReferenceType);
        dbAssert(toRecords && !(layout & dbFieldDescriptor::inArray));
        fd->nextInverse = inverseFields;
        inverseFields = fd;
    }
    *lastFieldLink = fd;
    lastFieldLink = &fd->nextInTable;
    fd->fieldNumber = nFields++;

    switch (fd->type) {
    case dbStructureType:
        layoutStructure(fd, base, layout);
        return; // placed by its components
    case dbArrayType:
        layoutArray(fd, layout);
        break;
    case dbStringType:
        layout = (layout | dbFieldDescriptor::hasVarying) & ~dbFieldDescriptor::sameLayout;
        [[fallthrough]];
    default:
        appSize = roundUp(appSize, fd->appSize) + fd->appSize;
        break;
    }
    placeField(fd, base, layout);
}

// Gives a field that is not a structure its place at the end of the fixed part, and its index lists.
void dbTableDescriptor::placeField(dbFieldDescriptor* fd, int32_t base, uint32_t& layout)
{
    fixedSize = roundUp(fixedSize, fd->alignment);
    fd->storedOffset = fixedSize;
    fixedSize += fd->storedSize;
    if (base + fd->appOffset != fd->storedOffset)
        layout &= ~dbFieldDescriptor::sameLayout;
    if (fd->indexFlags == 0)
        return;
    dbAssert(!(layout & dbFieldDescriptor::inArray));
    if (fd->indexFlags & dbFieldDescriptor::hashIndexed) {
        fd->nextHashed = hashedFields;
        hashedFields = fd;
    }
    if (fd->indexFlags & dbFieldDescriptor::treeIndexed) {
        fd->nextTree = treeFields;
        treeFields = fd;
    }
}

// An array's element is laid out as a fixed part of its own, from offset 0, without indexes.
void dbTableDescriptor::layoutArray(dbFieldDescriptor* fd, uint32_t& layout)
{
    const int32_t savedFixedSize = fixedSize;
    const int32_t savedAppSize = appSize;
    fixedSize = 0;
    layout = (layout | dbFieldDescriptor::hasVarying) & ~dbFieldDescriptor::sameLayout;
    fd->layoutFlags |= dbFieldDescriptor::inArray;
    dbFieldDescriptor* element = fd->components;
    layoutComponents(element, fd->pathName, 0, 0, fd->layoutFlags);
    if (element->storedSize != element->appSize)
        fd->layoutFlags &= ~dbFieldDescriptor::sameLayout;
    fixedSize = savedFixedSize;
    appSize = roundUp(savedAppSize, alignof(dbAnyArray)) + int32_t(sizeof(dbAnyArray));
}

void dbTableDescriptor::layoutStructure(dbFieldDescriptor* fd, int32_t base, uint32_t& layout)
{
    const int32_t savedFixedSize = fixedSize;
    const int32_t savedAppSize = appSize;
    appSize = 0;
    fd->alignment =
        layoutComponents(fd->components, fd->pathName + ".", base + fd->appOffset, fd->indexFlags, fd->layoutFlags);
    fd->storedOffset = fd->components->storedOffset;
    layout |= fd->layoutFlags & dbFieldDescriptor::hasVarying;
    if (!(fd->layoutFlags & dbFieldDescriptor::sameLayout))
        layout &= ~dbFieldDescriptor::sameLayout;
    fd->storedSize = roundUp(fixedSize - savedFixedSize, fd->alignment);
    const int32_t appAlignment = appAlignmentOf(fd->alignment, fd->layoutFlags);
    appSize = roundUp(appSize, appAlignment) + roundUp(savedAppSize, appAlignment);
}
