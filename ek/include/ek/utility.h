// Small value types of the utility component: a typed wrapper around a plain value, and a constant
// table indexed by an enumeration.
#ifndef EK_UTILITY_H
#define EK_UTILITY_H

#include <ek/debug.h>

namespace korvek {

// Keeps values of different meaning but equal representation (a system key, a pointer to one)
// apart in the type system.
template <typename TValueType>
class CTypeSimpleWrapper {
public:
    typedef TValueType value_type;

    CTypeSimpleWrapper() : m_tValue() {}
    explicit CTypeSimpleWrapper(const TValueType &tValue) : m_tValue(tValue) {}

    operator TValueType() const { return m_tValue; }
    const TValueType &GetValue() const { return m_tValue; }

    bool operator==(const CTypeSimpleWrapper &wOther) const { return m_tValue == wOther.m_tValue; }
    bool operator!=(const CTypeSimpleWrapper &wOther) const { return m_tValue != wOther.m_tValue; }

private:
    TValueType m_tValue;
};

// One element per enumerator from 0 to tEnumMax - 1, in enumerator order; looking up a value
// outside that range is a failed assertion.
template <typename TEnumType, TEnumType tEnumMax, typename TElementType>
struct CEnumUnsortedElementArray {
    const TElementType &Encode(TEnumType tValue) const
    {
        EK_ASSERT((unsigned int)tValue < (unsigned int)tEnumMax);
        return m_atElements[(unsigned int)tValue];
    }

    TElementType m_atElements[tEnumMax];
};

} // namespace korvek

#endif
