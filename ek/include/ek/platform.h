// Build platform and fixed-width integers of the utility component.
#ifndef EK_PLATFORM_H
#define EK_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define EK_WINDOWS 1
#else
#define EK_WINDOWS 0
#endif

namespace korvek {

typedef int8_t int8ek;
typedef uint8_t uint8ek;
typedef int16_t int16ek;
typedef uint16_t uint16ek;
typedef int32_t int32ek;
typedef uint32_t uint32ek;
typedef int64_t int64ek;
typedef uint64_t uint64ek;

} // namespace korvek

#endif
