// Growth of dArrayBase: capacity goes up in powers of two and never comes down. A refused growth
// leaves the old block in place (a failed reallocation does not release it).

#include <korv/error.h>
#include <korv/memory.h>
#include "array.h"
#include "checks.h"

bool dArrayBase::_setSize(int newsize, int sizeofT)
{
    if (newsize < 0) {
        return true;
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
        const size_t newbytes = (size_t)newanum * (size_t)sizeofT;
        void *grown = _data != NULL ? dRealloc(_data, (size_t)_anum * (size_t)sizeofT, newbytes) : dAlloc(newbytes);
        if (grown == NULL) {
            return false;
        }
        _data = grown;
        _anum = newanum;
    }
    _size = newsize;
    return true;
}

void dArrayBase::_freeAll(int sizeofT)
{
    if (_data != NULL && !isLocal()) {
        dFree(_data, (size_t)_anum * (size_t)sizeofT);
    }
}
