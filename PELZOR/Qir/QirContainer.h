// The collision-tree component's growable array of 32-bit entries (indices or float bit patterns),
// and the pair of identifiers that lists of triangle pairs are made of.
//
// The record holds no pointer to itself, so it stays valid when its bytes are moved elsewhere (the
// mesh caches keep containers inside a growable array that relocates by copying bytes). Copying is
// refused: a copy would share the block and both would free it.
#ifndef PELZOR_QIR_QIRCONTAINER_H
#define PELZOR_QIR_QIRCONTAINER_H

#include "QirUtils.h"

namespace QirCore {

// Two 32-bit identifiers (a pair of triangle indices); left unset by the default constructor.
class Pair {
public:
    Pair() {}
    Pair(udword i0, udword i1) : id0(i0), id1(i1) {}

    udword id0;
    udword id1;
};

enum FindMode {
    FIND_CLAMP = 0,
    FIND_WRAP = 1,
    FIND_FORCE_DWORD = 0x7FFFFFFF
};

class Container {
public:
    Container();
    Container(udword size, float growth_factor);
    ~Container();
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;

    // Appends one entry, growing the block first when it is full. When the block cannot grow the
    // entry is dropped and the container keeps what it held.
    Container &Add(udword entry)
    {
        if (mCurNbEntries == mMaxNbEntries && !Resize(1)) {
            return *this;
        }
        mEntries[mCurNbEntries++] = entry;
        return *this;
    }
    Container &Add(float entry) { return Add(IR(entry)); }
    // Appends nb entries at once (all or, when the block cannot grow, none).
    Container &Add(const udword *entries, udword nb);

    void Reset() { mCurNbEntries = 0; }
    Container &Empty();
    bool Resize(udword needed = 1);
    bool SetSize(udword nb);
    bool Refit();

    bool Contains(udword entry, udword *location = nullptr) const;
    bool Delete(udword entry);
    bool DeleteKeepingOrder(udword entry);
    Container &FindNext(udword &entry, FindMode find_mode = FIND_CLAMP);
    Container &FindPrev(udword &entry, FindMode find_mode = FIND_CLAMP);

    udword GetNbEntries() const { return mCurNbEntries; }
    udword *GetEntries() const { return mEntries; }
    udword GetEntry(udword i) const { return mEntries[i]; }
    udword operator[](udword i) const { return mEntries[i]; }
    udword GetCapacity() const { return mMaxNbEntries; }
    float GetGrowthFactor() const { return mGrowthFactor; }
    udword GetUsedRam() const;

    // Class-wide statistics: live containers and the bytes attributed to them (record sizes plus
    // 4 bytes per capacity slot). Plain globals, wrapping silently, read by nothing in the library.
    static udword GetNbContainers() { return mNbContainers; }
    static udword GetTotalBytes() { return mUsedRam; }

private:
    udword mMaxNbEntries;
    udword mCurNbEntries;
    udword *mEntries;
    float mGrowthFactor;

    static udword mNbContainers;
    static udword mUsedRam;
};

} // namespace QirCore

#endif
