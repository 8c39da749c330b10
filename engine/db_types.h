#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// The scalar kinds that records hold, named by their width in bytes. A member of one of these types is described
// with the kind of that name.
using int1 = int8_t; // signed char: byte arrays are dbArray<int1>
using int2 = int16_t;
using int4 = int32_t;
using int8 = int64_t;
using real4 = float;
using real8 = double;

// A real truncated toward zero to a 64-bit integer; a value outside that range takes the nearest end and NaN
// gives 0, so no conversion is undefined.
inline int8 realToInt8(real8 d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<int8>::max();
    if (d < -9223372036854775808.0)
        return std::numeric_limits<int8>::min();
    return int8(d);
}

static_assert(sizeof(real4) == 4 && sizeof(real8) == 8 && sizeof(bool) == 1);
