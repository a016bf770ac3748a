// Step working memory: creation on demand, sharing between worlds, clean-up, the reserve policy
// and the step memory manager.

#include <stdlib.h>
#include <map>
#include <mutex>
#include "fixtures.h"
#include "support/memory.h"
#include "support/reports.h"

namespace steptest {
namespace {

class WorkingMemory : public korvtest::LibraryFixture {};

// Block functions that keep every block they gave out, so that a block coming back through the
// wrong functions, or with another size, is seen. Two independent instances (A and B) exist.
template <int Instance>
struct BlockManager {
    static std::map<void *, size_t> &live()
    {
        static std::map<void *, size_t> blocks;
        return blocks;
    }
    static std::vector<size_t> &requests()
    {
        static std::vector<size_t> sizes;
        return sizes;
    }
    static size_t &foreign()
    {
        static size_t count;
        return count;
    }
    static size_t &shrinks()
    {
        static size_t count;
        return count;
    }
    static bool &refuse()
    {
        static bool value;
        return value;
    }
    static void reset()
    {
        live().clear();
        requests().clear();
        foreign() = 0;
        shrinks() = 0;
        refuse() = false;
    }
    static void *alloc(dsizeint size)
    {
        requests().push_back(size);
        if (refuse()) {
            return NULL;
        }
        void *p = malloc(size);
        live()[p] = size;
        return p;
    }
    static void *shrink(void *p, dsizeint, dsizeint)
    {
        shrinks()++;
        return p;
    }
    static void free_(void *p, dsizeint size)
    {
        auto it = live().find(p);
        if (it == live().end() || it->second != size) {
            foreign()++;
            return;
        }
        live().erase(it);
        free(p);
    }
    static dWorldStepMemoryFunctionsInfo info()
    {
        dWorldStepMemoryFunctionsInfo f;
        f.struct_size = sizeof(f);
        f.alloc_block = &alloc;
        f.shrink_block = &shrink;
        f.free_block = &free_;
        return f;
    }
};
typedef BlockManager<0> ManagerA;
typedef BlockManager<1> ManagerB;

TEST_F(WorkingMemory, IsMadeOnFirstNeedOnly)
{
    dWorldID w = dWorldCreate();
    dWorldCleanupWorkingMemory(w);
    EXPECT_EQ(dWorldSetStepMemoryReservationPolicy(w, NULL), 1);
    EXPECT_EQ(dWorldSetStepMemoryManager(w, NULL), 1);
    EXPECT_EQ(w->wmem, (dxStepWorkingMemory *)NULL);

    dBodyCreate(w);
    ASSERT_EQ(dWorldStep(w, REAL(0.01)), 1);
    ASSERT_NE(w->wmem, (dxStepWorkingMemory *)NULL);
    EXPECT_EQ(w->wmem->GetRefCount(), 1u);
    EXPECT_NE(w->wmem->GetWorldProcessingContext(), (dxWorldProcessContext *)NULL);

    // Clean-up returns to the state before the first step; the next step rebuilds the context.
    dWorldCleanupWorkingMemory(w);
    EXPECT_EQ(w->wmem->GetWorldProcessingContext(), (dxWorldProcessContext *)NULL);
    ASSERT_EQ(dWorldStep(w, REAL(0.01)), 1);
    EXPECT_NE(w->wmem->GetWorldProcessingContext(), (dxWorldProcessContext *)NULL);
    dWorldDestroy(w);
}

TEST_F(WorkingMemory, ReservationPolicy)
{
    dWorldID w = dWorldCreate();
    dBodyCreate(w);
    dWorldStepReserveInfo policy = {12, 1.0f, 0};
    ASSERT_EQ(dWorldSetStepMemoryReservationPolicy(w, &policy), 1);
    ASSERT_NE(w->wmem, (dxStepWorkingMemory *)NULL) << "a policy makes the working memory";
    ASSERT_NE(w->wmem->GetMemoryReserveInfo(), (const dxWorldProcessMemoryReserveInfo *)NULL);
    ASSERT_EQ(dWorldStep(w, REAL(0.01)), 1);

    // Factor 1 and no minimum: the stepper arena is exactly what the largest island needs.
    const size_t islandReq = dxEstimateStepMemoryRequirements(&w->firstbody, 1, NULL, 0);
    const size_t contextReq = sizeof(void *) == 8 ? 96 : 64;
    dxWorldProcessContext *context = w->wmem->GetWorldProcessingContext();
    EXPECT_EQ(context->GetStepperArenasList()->GetMemorySize(), islandReq + contextReq);

    // A policy applies from the next step on to arenas that must grow, with its factor and its
    // minimum; the islands arena is sized with its minimum alone.
    dWorldCleanupWorkingMemory(w);
    policy.reserve_factor = 3.0f;
    policy.reserve_minimum = 1000;
    ASSERT_EQ(dWorldSetStepMemoryReservationPolicy(w, &policy), 1);
    ASSERT_EQ(dWorldStep(w, REAL(0.01)), 1);
    context = w->wmem->GetWorldProcessingContext();
    const size_t stepperReq = islandReq + contextReq;
    const size_t arenaReq = dxWorldProcessMemArena::MakeArenaSize(stepperReq);
    EXPECT_EQ(context->GetStepperArenasList()->GetMemorySize(),
              dxWorldProcessMemArena::AdjustArenaSizeForReserveRequirements(arenaReq, 3.0f, 1000) -
                  (arenaReq - stepperReq));
    EXPECT_EQ(context->GetIslandsMemArena()->GetMemorySize(),
              dxWorldProcessMemArena::AdjustArenaSizeForReserveRequirements(
                  dxWorldProcessMemArena::MakeArenaSize(32), 1.0f, 1000) -
                  dxWorldProcessMemArena::MakeArenaSize(0));

    // Null returns to the process default.
    ASSERT_EQ(dWorldSetStepMemoryReservationPolicy(w, NULL), 1);
    EXPECT_EQ(w->wmem->GetMemoryReserveInfo(), (const dxWorldProcessMemoryReserveInfo *)NULL);
    EXPECT_EQ(w->wmem->SureGetMemoryReserveInfo(), &g_WorldProcessDefaultReserveInfo);
    dWorldDestroy(w);
}

TEST_F(WorkingMemory, BadRecordsStop)
{
    dWorldID w = dWorldCreate();
    dWorldStepReserveInfo policy = {11, 1.0f, 0};
    EXPECT_KORV_DEBUG(dWorldSetStepMemoryReservationPolicy(w, &policy), 2,
                      "Bad policy info in dWorldSetStepMemoryReservationPolicy()");
    policy.struct_size = 12;
    policy.reserve_factor = 0.99f;
    EXPECT_KORV_DEBUG(dWorldSetStepMemoryReservationPolicy(w, &policy), 2,
                      "Bad policy info in dWorldSetStepMemoryReservationPolicy()");
    dWorldStepMemoryFunctionsInfo funcs = ManagerA::info();
    funcs.struct_size = sizeof(funcs) - 1;
    EXPECT_KORV_DEBUG(dWorldSetStepMemoryManager(w, &funcs), 2,
                      "Bad memory functions info in dWorldSetStepMemoryManager()");
    dThreadingFunctionsInfo threading = *dThreadingImplementationGetFunctions(g_world_default_threading_impl);
    threading.struct_size = sizeof(threading) - 1;
    EXPECT_KORV_DEBUG(dWorldSetStepThreadingImplementation(w, &threading, g_world_default_threading_impl), 2,
                      "Bad threading functions info in dWorldSetStepThreadingImplementation()");
    threading.struct_size = sizeof(threading);
    EXPECT_KORV_DEBUG(dWorldSetStepThreadingImplementation(w, &threading, NULL), 2,
                      "Bad argument(s) in AssignThreadingImpl()");
    EXPECT_KORV_DEBUG(dWorldCleanupWorkingMemory(NULL), 2, "bad world argument in dWorldCleanupWorkingMemory()");
    dWorldDestroy(w);
}

TEST_F(WorkingMemory, RecordSizesOfTheBuild)
{
    EXPECT_EQ(sizeof(dWorldStepReserveInfo), 12u);
    EXPECT_EQ(sizeof(dWorldStepMemoryFunctionsInfo), sizeof(void *) == 8 ? 32u : 16u);
    EXPECT_EQ(sizeof(dThreadingFunctionsInfo), sizeof(void *) == 8 ? 104u : 52u);
}

TEST_F(WorkingMemory, SharedBetweenWorlds)
{
    dWorldID a = dWorldCreate(), b = dWorldCreate(), c = dWorldCreate();
    dBodyCreate(a);
    dBodyCreate(b);
    ASSERT_EQ(dWorldStep(a, REAL(0.01)), 1);
    dxStepWorkingMemory *wmem = a->wmem;
    ASSERT_EQ(dWorldUseSharedWorkingMemory(b, a), 1);
    EXPECT_EQ(b->wmem, wmem);
    EXPECT_EQ(wmem->GetRefCount(), 2u);
    ASSERT_EQ(dWorldStep(b, REAL(0.01)), 1);
    ASSERT_EQ(dWorldStep(a, REAL(0.01)), 1);

    // A policy set through either world applies to both.
    dWorldStepReserveInfo policy = {12, 2.0f, 0};
    ASSERT_EQ(dWorldSetStepMemoryReservationPolicy(b, &policy), 1);
    EXPECT_NE(a->wmem->GetMemoryReserveInfo(), (const dxWorldProcessMemoryReserveInfo *)NULL);

    EXPECT_KORV_DEBUG(dWorldUseSharedWorkingMemory(b, c), 2,
                      "world does already have working memory allocated in dWorldUseSharedWorkingMemory()");

    dWorldDestroy(a);
    EXPECT_EQ(b->wmem, wmem);
    EXPECT_EQ(wmem->GetRefCount(), 1u);
    ASSERT_EQ(dWorldStep(b, REAL(0.01)), 1);
    ASSERT_EQ(dWorldUseSharedWorkingMemory(b, NULL), 1);
    EXPECT_EQ(b->wmem, (dxStepWorkingMemory *)NULL);
    // Sharing a world that never stepped makes its working memory for it.
    ASSERT_EQ(dWorldUseSharedWorkingMemory(b, c), 1);
    EXPECT_NE(c->wmem, (dxStepWorkingMemory *)NULL);
    EXPECT_EQ(b->wmem, c->wmem);
    dWorldDestroy(b);
    dWorldDestroy(c);
}

// The world that made the synchronisation objects may leave the working memory and be destroyed
// while another world keeps stepping with it; nothing of the departed world may be reached then.
// Its own objects go with it, and the remaining world makes new ones.
TEST_F(WorkingMemory, DepartedWorldLeavesNothingBehind)
{
    korvtest::CountingAllocator allocator;
    dWorldID a = dWorldCreate(), b = dWorldCreate();
    dBodyCreate(a);
    dBodyCreate(b);
    ASSERT_EQ(dWorldStep(a, REAL(0.01)), 1);
    ASSERT_EQ(dWorldUseSharedWorkingMemory(b, a), 1);
    ASSERT_EQ(dWorldUseSharedWorkingMemory(a, NULL), 1);
    dWorldDestroy(a);
    ASSERT_EQ(dWorldStep(b, REAL(0.01)), 1);
    dWorldDestroy(b);
    EXPECT_EQ(allocator.sizeMismatches(), 0u);
}

TEST_F(WorkingMemory, SharingWithItselfKeepsOneReference)
{
    korvtest::CountingAllocator allocator;
    dWorldID w = dWorldCreate();
    const size_t blocks = allocator.liveBlocks();
    ASSERT_EQ(dWorldUseSharedWorkingMemory(w, w), 1);
    ASSERT_NE(w->wmem, (dxStepWorkingMemory *)NULL);
    EXPECT_EQ(w->wmem->GetRefCount(), 1u);
    EXPECT_EQ(allocator.liveBlocks(), blocks + 1);
    dWorldDestroy(w);
    EXPECT_EQ(allocator.liveBlocks(), 0u);
}

TEST_F(WorkingMemory, ManagerFunctionsServeEveryArena)
{
    ManagerA::reset();
    dWorldID w = dWorldCreate();
    for (int i = 0; i < 5; i++) {
        dBodyCreate(w);
    }
    dWorldStepMemoryFunctionsInfo funcs = ManagerA::info();
    ASSERT_EQ(dWorldSetStepMemoryManager(w, &funcs), 1);
    ASSERT_EQ(dWorldStep(w, REAL(0.01)), 1);
    // The islands arena and one stepper arena, each at least the default minimum.
    ASSERT_EQ(ManagerA::requests().size(), 2u);
    for (size_t size : ManagerA::requests()) {
        EXPECT_GE(size, 65536u);
        EXPECT_EQ(size % 16, 0u);
    }
    ASSERT_EQ(dWorldStep(w, REAL(0.01)), 1);
    EXPECT_EQ(ManagerA::requests().size(), 2u) << "arenas are reused from step to step";
    dWorldDestroy(w);
    EXPECT_TRUE(ManagerA::live().empty());
    EXPECT_EQ(ManagerA::foreign(), 0u);
    EXPECT_EQ(ManagerA::shrinks(), 0u);
}

// Blocks held when the manager changes go back through the functions that gave them out, before
// the change; the next step allocates through the new ones.
TEST_F(WorkingMemory, ManagerChangedWhileMemoryIsHeld)
{
    ManagerA::reset();
    ManagerB::reset();
    dWorldID w = dWorldCreate();
    dBodyCreate(w);
    dWorldStepMemoryFunctionsInfo a = ManagerA::info(), b = ManagerB::info();

    ASSERT_EQ(dWorldSetStepMemoryManager(w, &a), 1);
    ASSERT_EQ(dWorldStep(w, REAL(0.01)), 1);
    EXPECT_EQ(ManagerA::live().size(), 2u);

    ASSERT_EQ(dWorldSetStepMemoryManager(w, &b), 1);
    EXPECT_TRUE(ManagerA::live().empty());
    ASSERT_EQ(dWorldStep(w, REAL(0.01)), 1);
    EXPECT_EQ(ManagerB::live().size(), 2u);

    ASSERT_EQ(dWorldSetStepMemoryManager(w, NULL), 1);
    EXPECT_TRUE(ManagerB::live().empty());
    ASSERT_EQ(dWorldStep(w, REAL(0.01)), 1);

    // Blocks made under the process default stay where they are when a manager is set.
    ASSERT_EQ(dWorldSetStepMemoryManager(w, &a), 1);
    EXPECT_NE(w->wmem->GetWorldProcessingContext(), (dxWorldProcessContext *)NULL);
    ASSERT_EQ(dWorldStep(w, REAL(0.01)), 1);
    dWorldDestroy(w);

    EXPECT_TRUE(ManagerA::live().empty());
    EXPECT_EQ(ManagerA::foreign(), 0u);
    EXPECT_EQ(ManagerB::foreign(), 0u);
}

TEST_F(WorkingMemory, RefusingManagerFailsTheStep)
{
    ManagerA::reset();
    dWorldID w = dWorldCreate();
    dBodyID body = dBodyCreate(w);
    dBodySetLinearVel(body, 1, 0, 0);
    dWorldStepMemoryFunctionsInfo funcs = ManagerA::info();
    ASSERT_EQ(dWorldSetStepMemoryManager(w, &funcs), 1);
    ManagerA::refuse() = true;
    EXPECT_EQ(dWorldStep(w, REAL(0.01)), 0);
    EXPECT_EQ(dBodyGetPosition(body)[0], 0.0f);
    ManagerA::refuse() = false;
    EXPECT_EQ(dWorldStep(w, REAL(0.01)), 1);
    EXPECT_FLOAT_EQ(dBodyGetPosition(body)[0], 0.01f);

    // Refused again when the islands arena must grow for more bodies: the old arena is gone
    // then, and the next step with memory makes a new one and succeeds.
    for (int i = 0; i < 8000; i++) {
        dBodyCreate(w);
    }
    ManagerA::refuse() = true;
    EXPECT_EQ(dWorldStep(w, REAL(0.01)), 0);
    EXPECT_EQ(w->wmem->GetWorldProcessingContext()->GetIslandsMemArena(), (dxWorldProcessMemArena *)NULL);
    EXPECT_EQ(ManagerA::live().size(), 1u) << "only the stepper arena is left";
    ManagerA::refuse() = false;
    EXPECT_EQ(dWorldStep(w, REAL(0.01)), 1);
    EXPECT_FLOAT_EQ(dBodyGetPosition(body)[0], 0.02f);
    dWorldDestroy(w);
    EXPECT_TRUE(ManagerA::live().empty());
    EXPECT_EQ(ManagerA::foreign(), 0u);
}

} // namespace
} // namespace steptest
