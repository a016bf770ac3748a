// Growth of dArrayBase: capacity goes up in powers of two and never comes down.

#include <korv/error.h>
#include <korv/memory.h>
#include "array.h"
#include "checks.h"

void dArrayBase::_setSize(int newsize, int sizeofT)
{
    if (newsize < 0) {
        return;
    }
    if (newsize > _anum) {
        if (isLocal()) {
            dDebug(0, "setSize() out of space in LOCAL array");
        }
        // Doubling past 2^30 would overflow an int.
        dIASSERT(newsize <= (1 << 30));
        int newanum = 1;
        while (newanum < newsize) {
            newanum <<= 1;
        }
        if (_data != NULL) {
            _data = dRealloc(_data, (size_t)_anum * (size_t)sizeofT, (size_t)newanum * (size_t)sizeofT);
        } else {
            _data = dAlloc((size_t)newanum * (size_t)sizeofT);
        }
        _anum = newanum;
    }
    _size = newsize;
}

void dArrayBase::_freeAll(int sizeofT)
{
    if (_data != NULL && !isLocal()) {
        dFree(_data, (size_t)_anum * (size_t)sizeofT);
    }
}
