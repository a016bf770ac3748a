// The utility component's hooks into the library.

#include <korv/error.h>
#include <korv/memory.h>
#include <ek/atomic.h>
#include <ek/customization.h>
#include <ek/utility.h>
#include "korvek.h"

using namespace korvek;

// Adapters with the component's signatures pass its heap requests and failed checks to the
// library's handlers, and CKorvEk's members install or remove them. Start-up installs these hooks
// before initialising atomics, and shutdown finalises atomics before removing them. The name table
// is positional: its entries follow the enumerators' order.
static const CEnumUnsortedElementArray<EASSERTIONFAILURESEVERITY, AFS__MAX, const char *>
    g_aszAssertionFailureSeverityNames = {{
        "assert", // AFS_ASSERT
        "check",  // AFS_CHECK
    }};

static void *ForwardEKMemoryAlloc(size_t nBlockSize)
{
    return dAlloc(nBlockSize);
}

// The component's interface carries no block sizes, so a host handler sees 0 as the old size of
// the component's blocks and as their release size.
static void *ForwardEKMemoryRealloc(void *pv_ExistingBlock, size_t nBlockNewSize)
{
    return dRealloc(pv_ExistingBlock, 0, nBlockNewSize);
}

static void ForwardEKMemoryFree(void *pv_ExistingBlock)
{
    dFree(pv_ExistingBlock, 0);
}

static void ForwardEKAssertionFailure(EASSERTIONFAILURESEVERITY fsFailureSeverity,
                                      const char *szAssertionExpression,
                                      const char *szAssertionFileName,
                                      unsigned int uiAssertionSourceLine)
{
    dDebug(d_ERR_IASSERT,
           "Assertion failure in EK Library. Kind: %s, expression: \"%s\", file: \"%s\", line: %u",
           g_aszAssertionFailureSeverityNames.Encode(fsFailureSeverity), szAssertionExpression,
           szAssertionFileName, uiAssertionSourceLine);
}

bool CKorvEk::DoEKCustomizations()
{
    CMemoryManagerCustomization::CustomizeMemoryManager(&ForwardEKMemoryAlloc, &ForwardEKMemoryRealloc,
                                                        &ForwardEKMemoryFree);
    CAssertionCheckCustomization::CustomizeAssertionChecks(&ForwardEKAssertionFailure);
    // InitKORVForMode ignores this result, so a failure added here would need a test there.
    return true;
}

void CKorvEk::UndoEKCustomizations()
{
    CAssertionCheckCustomization::CustomizeAssertionChecks(NULL);
    // Blocks from ForwardEKMemoryAlloc must be released before this, as later frees no longer
    // reach dFree.
    CMemoryManagerCustomization::CustomizeMemoryManager(NULL, NULL, NULL);
}

// On false, start-up undoes the customizations without calling FinalizeAtomics.
bool CKorvEk::InitializeAtomics()
{
    return InitializeAtomicAPI();
}

// Runs at shutdown, or when a start-up step after successful atomics initialisation fails.
void CKorvEk::FinalizeAtomics()
{
    FinalizeAtomicAPI();
}
