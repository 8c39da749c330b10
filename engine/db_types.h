#pragma once

#include <cstdint>

// The scalar kinds that records hold, named by their width in bytes. A member of one of these types is described
// with the kind of that name.
using int1 = int8_t; // signed char: byte arrays are dbArray<int1>
using int2 = int16_t;
using int4 = int32_t;
using int8 = int64_t;
using real4 = float;
using real8 = double;

static_assert(sizeof(real4) == 4 && sizeof(real8) == 8 && sizeof(bool) == 1);
