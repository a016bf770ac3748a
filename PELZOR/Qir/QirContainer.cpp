// The growable array of 32-bit entries: growth, shrinking, search and removal.

#include "QirContainer.h"

#include <new>
#include <stddef.h>
#include <stdint.h>

namespace QirCore {

udword Container::mNbContainers = 0;
udword Container::mUsedRam = 0;

Container::Container() : mMaxNbEntries(0), mCurNbEntries(0), mEntries(nullptr), mGrowthFactor(2.0f)
{
    mNbContainers++;
    mUsedRam += udword(sizeof(Container));
}

Container::Container(udword size, float growth_factor)
    : mMaxNbEntries(0), mCurNbEntries(0), mEntries(nullptr), mGrowthFactor(growth_factor)
{
    mNbContainers++;
    mUsedRam += udword(sizeof(Container));
    SetSize(size);
}

Container::~Container()
{
    Empty();
    mNbContainers--;
    mUsedRam -= GetUsedRam();
}

udword Container::GetUsedRam() const
{
    return udword(sizeof(Container)) + mMaxNbEntries * udword(sizeof(udword));
}

Container &Container::Empty()
{
    mUsedRam -= mMaxNbEntries * udword(sizeof(udword));
    delete[] mEntries;
    mEntries = nullptr;
    mMaxNbEntries = 0;
    mCurNbEntries = 0;
    return *this;
}

// A block of `count` entries, or null when it cannot be had (including counts whose byte size
// does not fit the address space of a 32-bit build).
static udword *allocateEntries(udword count)
{
    if (size_t(count) > SIZE_MAX / sizeof(udword)) {
        return nullptr;
    }
    return new (std::nothrow) udword[count];
}

// Geometric growth keeps appends amortised constant: the capacity is multiplied by the growth
// factor (in single precision, truncated), starting from 2, and raised to count + needed when that
// is more. The new block is obtained before anything changes, so a refused allocation leaves the
// capacity, the count, the block and the statistics as they were.
bool Container::Resize(udword needed)
{
    if (needed > 0xFFFFFFFFu - mCurNbEntries) {
        return false;
    }
    udword newMax = mMaxNbEntries ? udword(float(mMaxNbEntries) * mGrowthFactor) : 2u;
    if (newMax < mCurNbEntries + needed) {
        newMax = mCurNbEntries + needed;
    }
    udword *newEntries = allocateEntries(newMax);
    if (!newEntries) {
        return false;
    }
    for (udword i = 0; i < mCurNbEntries; i++) {
        newEntries[i] = mEntries[i];
    }
    delete[] mEntries;
    mUsedRam -= mMaxNbEntries * udword(sizeof(udword));
    mUsedRam += newMax * udword(sizeof(udword));
    mEntries = newEntries;
    mMaxNbEntries = newMax;
    return true;
}

Container &Container::Add(const udword *entries, udword nb)
{
    if (mCurNbEntries + nb < mCurNbEntries || mCurNbEntries + nb > mMaxNbEntries) {
        if (!Resize(nb)) {
            return *this;
        }
    }
    for (udword i = 0; i < nb; i++) {
        mEntries[mCurNbEntries + i] = entries[i];
    }
    mCurNbEntries += nb;
    return *this;
}

bool Container::SetSize(udword nb)
{
    Empty();
    if (!nb) {
        return false;
    }
    udword *block = allocateEntries(nb);
    if (!block) {
        return false;
    }
    mEntries = block;
    mMaxNbEntries = nb;
    mUsedRam += nb * udword(sizeof(udword));
    return true;
}

// Shrinks the block to the count. An empty container keeps its block (freed by the next growth,
// Empty or the destructor) but reports capacity 0, so nothing can be stored in it meanwhile.
bool Container::Refit()
{
    mUsedRam -= mMaxNbEntries * udword(sizeof(udword));
    mMaxNbEntries = mCurNbEntries;
    if (!mMaxNbEntries) {
        return false;
    }
    udword *block = allocateEntries(mMaxNbEntries);
    if (!block) {
        // The old block is at least as large; keep it at the reduced capacity.
        mUsedRam += mMaxNbEntries * udword(sizeof(udword));
        return false;
    }
    mUsedRam += mMaxNbEntries * udword(sizeof(udword));
    for (udword i = 0; i < mCurNbEntries; i++) {
        block[i] = mEntries[i];
    }
    delete[] mEntries;
    mEntries = block;
    return true;
}

bool Container::Contains(udword entry, udword *location) const
{
    for (udword i = 0; i < mCurNbEntries; i++) {
        if (mEntries[i] == entry) {
            if (location) {
                *location = i;
            }
            return true;
        }
    }
    return false;
}

// The last entry fills the hole: constant time, order not kept.
bool Container::Delete(udword entry)
{
    udword location;
    if (!Contains(entry, &location)) {
        return false;
    }
    mEntries[location] = mEntries[--mCurNbEntries];
    return true;
}

bool Container::DeleteKeepingOrder(udword entry)
{
    udword location;
    if (!Contains(entry, &location)) {
        return false;
    }
    mCurNbEntries--;
    for (udword i = location; i < mCurNbEntries; i++) {
        mEntries[i] = mEntries[i + 1];
    }
    return true;
}

Container &Container::FindNext(udword &entry, FindMode find_mode)
{
    udword location;
    if (Contains(entry, &location)) {
        location++;
        if (location == mCurNbEntries) {
            location = find_mode == FIND_WRAP ? 0 : mCurNbEntries - 1;
        }
        entry = mEntries[location];
    }
    return *this;
}

Container &Container::FindPrev(udword &entry, FindMode find_mode)
{
    udword location;
    if (Contains(entry, &location)) {
        if (location == 0) {
            location = find_mode == FIND_WRAP ? mCurNbEntries - 1 : 0;
        } else {
            location--;
        }
        entry = mEntries[location];
    }
    return *this;
}

} // namespace QirCore
