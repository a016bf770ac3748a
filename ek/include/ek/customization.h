// The two customisation points of the utility component: where its memory comes from and where its
// failed checks are reported. Both are plain process-wide slots, written only while no other
// thread uses the component (library start-up and shutdown), and read on every use.
#ifndef EK_CUSTOMIZATION_H
#define EK_CUSTOMIZATION_H

#include <ek/platform.h>

namespace korvek {

enum EASSERTIONFAILURESEVERITY {
    AFS__MIN,
    AFS_ASSERT = AFS__MIN, // an inconsistency; the operation goes on when the procedure returns
    AFS_CHECK,             // a system call that must not fail; the process stops in any case
    AFS__MAX,
};

typedef void CAssertionFailedProcedure(EASSERTIONFAILURESEVERITY fsFailureSeverity,
                                       const char *szAssertionExpression,
                                       const char *szAssertionFileName,
                                       unsigned int uiAssertionSourceLine);

typedef void *CMemoryAllocationProcedure(size_t nBlockSize);
typedef void *CMemoryReallocationProcedure(void *pv_ExistingBlock, size_t nNewBlockSize);
typedef void CMemoryDeallocationProcedure(void *pv_ExistingBlock);

class CAssertionCheckCustomization {
public:
    // Null removes the procedure: failed checks then go to the system's assertion routine.
    static void CustomizeAssertionChecks(CAssertionFailedProcedure *fnAssertionFailureProcedure)
    {
        g_fnAssertFailureHandler = fnAssertionFailureProcedure;
    }

    static CAssertionFailedProcedure *GetAssertFailureCustomHandler()
    {
        return g_fnAssertFailureHandler;
    }

private:
    static CAssertionFailedProcedure *g_fnAssertFailureHandler;
};

class CMemoryManagerCustomization {
public:
    // Each procedure may be null; a null one falls back to the C runtime.
    static void CustomizeMemoryManager(CMemoryAllocationProcedure *fnAllocationProcedure,
                                       CMemoryReallocationProcedure *fnReallocationProcedure,
                                       CMemoryDeallocationProcedure *fnDeallocationProcedure)
    {
        g_fnMemoryAllocationProcedure = fnAllocationProcedure;
        g_fnMemoryReallocationProcedure = fnReallocationProcedure;
        g_fnMemoryDeallocationProcedure = fnDeallocationProcedure;
    }

    static CMemoryAllocationProcedure *GetMemoryAllocationCustomProcedure()
    {
        return g_fnMemoryAllocationProcedure;
    }
    static CMemoryReallocationProcedure *GetMemoryReallocationCustomProcedure()
    {
        return g_fnMemoryReallocationProcedure;
    }
    static CMemoryDeallocationProcedure *GetMemoryDeallocationCustomProcedure()
    {
        return g_fnMemoryDeallocationProcedure;
    }

private:
    static CMemoryAllocationProcedure *g_fnMemoryAllocationProcedure;
    static CMemoryReallocationProcedure *g_fnMemoryReallocationProcedure;
    static CMemoryDeallocationProcedure *g_fnMemoryDeallocationProcedure;
};

} // namespace korvek

#endif
