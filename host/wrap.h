#pragma once
// Wrapping 32-bit console arithmetic: the sum, difference, product or negation the console's
// registers give, worked out in unsigned form so that it never overflows a signed int.
#include "host/types.h"

inline s32 wrap_add(s32 a, s32 b) {
    return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b));
}
inline s32 wrap_sub(s32 a, s32 b) {
    return static_cast<s32>(static_cast<u32>(a) - static_cast<u32>(b));
}
inline s32 wrap_mul(s32 a, s32 b) {
    return static_cast<s32>(static_cast<u32>(a) * static_cast<u32>(b));
}
inline s32 wrap_neg(s32 a) {
    return static_cast<s32>(0u - static_cast<u32>(a));
}
