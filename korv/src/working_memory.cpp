// The interface to a world's step working memory: sharing it between worlds, giving its memory
// back, and its two policies (reservation and memory manager). The working memory itself, the
// processing context and the arenas are in util.

#include <korv/objects.h>
#include "checks.h"
#include "objects.h"
#include "util.h"

extern "C" int dWorldUseSharedWorkingMemory(dxWorld *w, dxWorld *from_world)
{
    dUASSERT(w, "bad world argument");

    if (from_world == NULL) {
        // Synchronisation objects made through w's threading go with w, so that a world that keeps
        // the working memory never reaches w (or its implementation) after it has left.
        dxReleaseWorkingMemoryOfWorld(w);
        return 1;
    }

    dUASSERT(w->wmem == NULL, "world does already have working memory allocated");

    // With from_world equal to w this makes w's own working memory, already holding w's reference.
    dxStepWorkingMemory *wmem = AllocateOnDemand(from_world->wmem);
    if (wmem == NULL) {
        return 0;
    }
    if (from_world != w) {
        wmem->Addref();
        w->wmem = wmem;
    }
    return 1;
}

extern "C" void dWorldCleanupWorkingMemory(dxWorld *w)
{
    dUASSERT(w, "bad world argument");
    if (w->wmem != NULL) {
        w->wmem->CleanupMemory();
    }
}

extern "C" int dWorldSetStepMemoryReservationPolicy(dxWorld *w, const dWorldStepReserveInfo *policyinfo)
{
    dUASSERT(w, "bad world argument");
    // A NaN factor fails the comparison too.
    dUASSERT(policyinfo == NULL ||
                 (policyinfo->struct_size >= sizeof(*policyinfo) && policyinfo->reserve_factor >= 1.0f),
             "Bad policy info");

    if (policyinfo == NULL) {
        if (w->wmem != NULL) {
            w->wmem->ResetMemoryReserveInfoToDefault();
        }
        return 1;
    }

    dxStepWorkingMemory *wmem = AllocateOnDemand(w->wmem);
    if (wmem == NULL) {
        return 0;
    }
    wmem->SetMemoryReserveInfo(policyinfo->reserve_factor, policyinfo->reserve_minimum);
    return wmem->GetMemoryReserveInfo() != NULL;
}

extern "C" int dWorldSetStepMemoryManager(dxWorld *w, const dWorldStepMemoryFunctionsInfo *memfuncs)
{
    dUASSERT(w, "bad world argument");
    dUASSERT(memfuncs == NULL || memfuncs->struct_size >= sizeof(*memfuncs), "Bad memory functions info");

    if (memfuncs == NULL) {
        if (w->wmem != NULL) {
            w->wmem->ResetMemoryManagerToDefault();
        }
        return 1;
    }

    dxStepWorkingMemory *wmem = AllocateOnDemand(w->wmem);
    if (wmem == NULL) {
        return 0;
    }
    wmem->SetMemoryManager(memfuncs->alloc_block, memfuncs->shrink_block, memfuncs->free_block);
    return wmem->GetMemoryManager() != NULL;
}
