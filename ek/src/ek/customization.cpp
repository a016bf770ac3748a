// Storage of the customisation slots and the fallback of a failed check.

// The system routine is called directly, so the library's checks stay on in builds that define
// NDEBUG; its declaration depends on NDEBUG being clear.
#undef NDEBUG
#include <assert.h>
#include <stdlib.h>

#include <ek/debug.h>

namespace korvek {

CAssertionFailedProcedure *CAssertionCheckCustomization::g_fnAssertFailureHandler = NULL;

CMemoryAllocationProcedure *CMemoryManagerCustomization::g_fnMemoryAllocationProcedure = NULL;
CMemoryReallocationProcedure *CMemoryManagerCustomization::g_fnMemoryReallocationProcedure = NULL;
CMemoryDeallocationProcedure *CMemoryManagerCustomization::g_fnMemoryDeallocationProcedure = NULL;

void HandleAssertionFailure(EASSERTIONFAILURESEVERITY fsFailureSeverity,
                            const char *szAssertionExpression, const char *szSystemRoutineText,
                            const char *szAssertionFileName, unsigned int uiAssertionSourceLine,
                            const char *szFunctionSignature)
{
    CAssertionFailedProcedure *fnHandler = CAssertionCheckCustomization::GetAssertFailureCustomHandler();
    if (fnHandler != NULL) {
        fnHandler(fsFailureSeverity, szAssertionExpression, szAssertionFileName, uiAssertionSourceLine);
        if (fsFailureSeverity == AFS_CHECK) {
            abort();
        }
        return;
    }

#if EK_WINDOWS
    (void)szFunctionSignature;
    _assert(szSystemRoutineText, szAssertionFileName, uiAssertionSourceLine);
    // The C runtime's routine may return when a debugger chooses to ignore the failure.
    abort();
#else
    __assert_fail(szSystemRoutineText, szAssertionFileName, uiAssertionSourceLine, szFunctionSignature);
#endif
}

} // namespace korvek
