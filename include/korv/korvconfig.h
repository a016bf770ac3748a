/* Build configuration of the library: precision, fixed-width integers and the interface linkage. */
#ifndef KORV_KORVCONFIG_H
#define KORV_KORVCONFIG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KORV_EXTERN_C_BEGIN extern "C" {
#define KORV_EXTERN_C_END }
#else
#define KORV_EXTERN_C_BEGIN
#define KORV_EXTERN_C_END
#endif

/* The DLLs export exactly the interface list through a module definition file, so no symbol needs
   an attribute of its own; the macro marks what belongs to the interface. */
#define KORV_API

/* All reals are single precision. */
#define dSINGLE 1

typedef int32_t dint32;
typedef uint32_t duint32;
typedef int16_t dint16;
typedef uint16_t duint16;
typedef int8_t dint8;
typedef uint8_t duint8;
typedef intptr_t dintptr;
typedef uintptr_t duintptr;
typedef ptrdiff_t ddiffint;
typedef size_t dsizeint;

#define dInfinity (__builtin_inff())
#define dNaN (__builtin_nanf(""))

#endif
