#pragma once

#include <cstdint>

class dbTableDescriptor;

// One element of a query's chain: a piece of condition text or a parameter bound by address. The compiler reads
// the chain in order as one condition in which the end of each text piece ends a token.
struct dbQueryElement
{
    // Element kinds: 0 text, the rest parameters.
    enum Kind : uint8_t {
        qText = 0,
        qVarBool = 1,
        qVarInt1 = 2,
        qVarInt2 = 3,
        qVarInt4 = 4,
        qVarInt8 = 5,
        qVarReal4 = 6,
        qVarReal8 = 7,
        qVarString = 8,    // value is the text pointer itself, read when the query runs
        qVarStringPtr = 9, // value is the address of a variable holding a text pointer
        qVarReference = 10,
        qVarArrayOfRef = 11,
        qVarArrayOfRefPtr = 12,
        qVarRawBinary = 13,
    };

    dbQueryElement* next;
    const void* value; // the text, or the bound variable's address; not owned
    Kind kind;
    dbTableDescriptor* table; // kinds 10 to 12: the table the references point into; else null
};
