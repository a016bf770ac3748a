// Flag words of the utility component: CAtomicFlags, changed only through the atomic And and Or
// so that several threads may set and clear bits of one word, and CSimpleFlagsTemplate, a plain
// word for data that one thread owns at a time.
#ifndef EK_FLAGS_H
#define EK_FLAGS_H

#include <ek/atomic.h>
#include <ek/debug.h>

namespace korvek {

class CAtomicFlags {
public:
    CAtomicFlags() : m_aoFlagsValue(0) {}

    void DropFlagsMaskValue(atomicord32 aoFlagsMask) { AtomicAndNoResult(&m_aoFlagsValue, ~aoFlagsMask); }

    // Sets or clears one bit; true when its state changed, so of several threads setting the same
    // bit exactly one sees true.
    bool ModifySingleFlagValue(atomicord32 aoSingleFlag, bool bFlagValue)
    {
        EK_ASSERT(IsSingleFlag(aoSingleFlag));
        atomicord32 aoOldFlags = bFlagValue ? AtomicOr(&m_aoFlagsValue, aoSingleFlag)
                                            : AtomicAnd(&m_aoFlagsValue, ~aoSingleFlag);
        return bFlagValue ? (aoOldFlags & aoSingleFlag) == 0 : (aoOldFlags & aoSingleFlag) != 0;
    }

    bool GetFlagsMaskValue(atomicord32 aoFlagsMask) const { return QueryFlagsByMask(aoFlagsMask) != 0; }

    // Read through the atomic Or with nothing, so the read is ordered with the other threads'
    // changes like any other operation on the word.
    atomicord32 QueryFlagsByMask(atomicord32 aoFlagsMask) const
    {
        return AtomicOr(const_cast<volatile atomicord32 *>(&m_aoFlagsValue), 0) & aoFlagsMask;
    }

    // The bit aoStartingFlag << uiEnumeratedValue of a run of uiEnumeratedMaximum bits.
    bool EnumModifyEnumeratedFlagValue(atomicord32 aoStartingFlag, unsigned int uiEnumeratedValue,
                                       unsigned int uiEnumeratedMaximum, bool bFlagValue)
    {
        return ModifySingleFlagValue(EnumeratedFlag(aoStartingFlag, uiEnumeratedValue, uiEnumeratedMaximum), bFlagValue);
    }

    void EnumDropEnumeratedFlagValue(atomicord32 aoStartingFlag, unsigned int uiEnumeratedValue,
                                     unsigned int uiEnumeratedMaximum)
    {
        DropFlagsMaskValue(EnumeratedFlag(aoStartingFlag, uiEnumeratedValue, uiEnumeratedMaximum));
    }

    bool EnumGetEnumeratedFlagValue(atomicord32 aoStartingFlag, unsigned int uiEnumeratedValue,
                                    unsigned int uiEnumeratedMaximum) const
    {
        return GetFlagsMaskValue(EnumeratedFlag(aoStartingFlag, uiEnumeratedValue, uiEnumeratedMaximum));
    }

    atomicord32 EnumAllQueryEnumeratedFlags(atomicord32 aoStartingFlag, unsigned int uiEnumeratedMaximum) const
    {
        return QueryFlagsByMask(EnumeratedRunMask(aoStartingFlag, uiEnumeratedMaximum));
    }

    bool EnumAnyGetEnumeratedFlagValue(atomicord32 aoStartingFlag, unsigned int uiEnumeratedMaximum) const
    {
        return EnumAllQueryEnumeratedFlags(aoStartingFlag, uiEnumeratedMaximum) != 0;
    }

private:
    static bool IsSingleFlag(atomicord32 aoFlag)
    {
        uint32ek uiFlag = (uint32ek)aoFlag;
        return uiFlag != 0 && (uiFlag & (uiFlag - 1)) == 0;
    }

    // The run must fit the 32-bit word: its last bit, aoStartingFlag << (maximum - 1), must not
    // be shifted out.
    static bool IsEnumeratedRunValid(atomicord32 aoStartingFlag, unsigned int uiEnumeratedMaximum)
    {
        return IsSingleFlag(aoStartingFlag) && uiEnumeratedMaximum <= 32U &&
               ((uint64ek)(uint32ek)aoStartingFlag << uiEnumeratedMaximum) <= ((uint64ek)1 << 32);
    }

    static atomicord32 EnumeratedFlag(atomicord32 aoStartingFlag, unsigned int uiEnumeratedValue,
                                      unsigned int uiEnumeratedMaximum)
    {
        EK_ASSERT(uiEnumeratedValue < uiEnumeratedMaximum);
        EK_ASSERT(IsEnumeratedRunValid(aoStartingFlag, uiEnumeratedMaximum));
        return (atomicord32)((uint32ek)aoStartingFlag << uiEnumeratedValue);
    }

    static atomicord32 EnumeratedRunMask(atomicord32 aoStartingFlag, unsigned int uiEnumeratedMaximum)
    {
        EK_ASSERT(IsEnumeratedRunValid(aoStartingFlag, uiEnumeratedMaximum));
        // start * (2^maximum - 1): the maximum bits from the starting one upwards.
        return (atomicord32)(uint32ek)((uint64ek)(uint32ek)aoStartingFlag * (((uint64ek)1 << uiEnumeratedMaximum) - 1));
    }

    volatile atomicord32 m_aoFlagsValue;
};

template <typename ContainerType>
class CSimpleFlagsTemplate {
public:
    typedef ContainerType value_type;

    CSimpleFlagsTemplate() : m_ctFlagsValue(0) {}
    explicit CSimpleFlagsTemplate(value_type ctFlagsValue) : m_ctFlagsValue(ctFlagsValue) {}

    void SignalFlagsMaskValue(value_type ctFlagsMask) { m_ctFlagsValue |= ctFlagsMask; }
    void DropFlagsMaskValue(value_type ctFlagsMask) { m_ctFlagsValue &= ~ctFlagsMask; }
    bool GetFlagsMaskValue(value_type ctFlagsMask) const { return (m_ctFlagsValue & ctFlagsMask) != 0; }
    value_type QueryFlagsAllValues() const { return m_ctFlagsValue; }

    // Replaces the masked bits by those of the value; returns the word as it was.
    value_type AssignFlagsByMask(value_type ctFlagsMask, value_type ctFlagsValue)
    {
        value_type ctOldFlags = m_ctFlagsValue;
        m_ctFlagsValue = (ctOldFlags & ~ctFlagsMask) | (ctFlagsValue & ctFlagsMask);
        return ctOldFlags;
    }

    // A small number kept in a field of the word: the field is ctValueMask at bit uiValueShift.
    void StoreFlagsEnumeratedValue(value_type ctValueMask, unsigned int uiValueShift, value_type ctEnumeratedValue)
    {
        EK_ASSERT(ctValueMask != 0);
        EK_ASSERT((ctEnumeratedValue & ~ctValueMask) == 0);
        m_ctFlagsValue = (m_ctFlagsValue & ~(ctValueMask << uiValueShift)) | (ctEnumeratedValue << uiValueShift);
    }

    value_type RetrieveFlagsEnumeratedValue(value_type ctValueMask, unsigned int uiValueShift) const
    {
        return (m_ctFlagsValue >> uiValueShift) & ctValueMask;
    }

private:
    value_type m_ctFlagsValue;
};

typedef CSimpleFlagsTemplate<unsigned int> CSimpleFlags;

} // namespace korvek

#endif
