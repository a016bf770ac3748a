// Worlds: defaults and settings, the object lists and their consistency check, destruction, and
// the world's part of the threading set-up.
#include <float.h>
#include <limits.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>
#include <korv/objects.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include <korv/threading_impl.h>
#include "objects.h"
#include "support/memory.h"
#include "support/reports.h"

TEST(World, NewWorldHasTheDefaults)
{
    dWorldID w = dWorldCreate();
    ASSERT_NE(w, nullptr);
    dVector3 g = {9, 9, 9, 9};
    dWorldGetGravity(w, g);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], 0);
    EXPECT_EQ(g[2], 0);
    EXPECT_EQ(g[3], 9); // three elements are written
    EXPECT_EQ(w->gravity[3], 0);
    EXPECT_FLOAT_EQ(dWorldGetERP(w), 0.2f);
    EXPECT_FLOAT_EQ(dWorldGetCFM(w), 1e-5f);
    EXPECT_FLOAT_EQ(dWorldGetAutoDisableLinearThreshold(w), 0.01f);
    EXPECT_FLOAT_EQ(dWorldGetAutoDisableAngularThreshold(w), 0.01f);
    EXPECT_FLOAT_EQ(w->adis.linear_average_threshold, 1e-4f);
    EXPECT_FLOAT_EQ(w->adis.angular_average_threshold, 1e-4f);
    EXPECT_EQ(dWorldGetAutoDisableSteps(w), 10);
    EXPECT_EQ(dWorldGetAutoDisableTime(w), 0);
    EXPECT_EQ(dWorldGetAutoDisableAverageSamplesCount(w), 1);
    EXPECT_EQ(dWorldGetAutoDisableFlag(w), 0);
    EXPECT_EQ(dWorldGetLinearDamping(w), 0);
    EXPECT_EQ(dWorldGetAngularDamping(w), 0);
    EXPECT_FLOAT_EQ(dWorldGetLinearDampingThreshold(w), 0.01f);
    EXPECT_FLOAT_EQ(dWorldGetAngularDampingThreshold(w), 0.01f);
    EXPECT_FLOAT_EQ(w->dampingp.linear_threshold, 1e-4f);
    EXPECT_TRUE(isinf(dWorldGetMaxAngularSpeed(w)) && dWorldGetMaxAngularSpeed(w) > 0);
    EXPECT_EQ(dWorldGetQuickStepNumIterations(w), 20);
    EXPECT_FLOAT_EQ(dWorldGetQuickStepW(w), 1.3f);
    EXPECT_TRUE(isinf(dWorldGetContactMaxCorrectingVel(w)));
    EXPECT_EQ(dWorldGetContactSurfaceLayer(w), 0);
    EXPECT_EQ(dWorldGetStepIslandsProcessingMaxThreadCount(w), 0u);
    EXPECT_EQ(dWorldGetData(w), nullptr);
    EXPECT_EQ(w->body_flags, 0u);
    EXPECT_EQ(w->nb, 0);
    EXPECT_EQ(w->nj, 0);
    EXPECT_EQ(w->wmem, nullptr);
    EXPECT_EQ(w->GetFunctionsInfo(), nullptr);
    EXPECT_EQ(w->GetThreadingImpl(), nullptr);
    dWorldDestroy(w);
}

// The plain setters store their value as given, with no range check: out-of-range ERP, negative
// CFM and iteration counts, zero, infinity and NaN all read back bit for bit (the thresholds, flags,
// damping scales and the angular speed limit, which the setters do transform, have tests below).
TEST(World, SettersStoreWhatGettersReturn)
{
    dWorldID w = dWorldCreate();
    int data;
    dWorldSetData(w, &data);
    EXPECT_EQ(dWorldGetData(w), &data);
    dWorldSetData(w, NULL);
    EXPECT_EQ(dWorldGetData(w), nullptr);
    dWorldSetGravity(w, 1, -2, 3);
    dVector3 g;
    dWorldGetGravity(w, g);
    EXPECT_EQ(g[0], 1);
    EXPECT_EQ(g[1], -2);
    EXPECT_EQ(g[2], 3);

    const struct {
        const char *name;
        void (*set)(dWorldID, dReal);
        dReal (*get)(dWorldID);
    } reals[] = {
        {"ERP", dWorldSetERP, dWorldGetERP},
        {"CFM", dWorldSetCFM, dWorldGetCFM},
        {"AutoDisableTime", dWorldSetAutoDisableTime, dWorldGetAutoDisableTime},
        {"QuickStepW", dWorldSetQuickStepW, dWorldGetQuickStepW},
        {"ContactMaxCorrectingVel", dWorldSetContactMaxCorrectingVel, dWorldGetContactMaxCorrectingVel},
        {"ContactSurfaceLayer", dWorldSetContactSurfaceLayer, dWorldGetContactSurfaceLayer},
    };
    const dReal realValues[] = {0.2f, 1.5f, -1, 0, REAL(-0.0), FLT_MIN / 4, dInfinity, -dInfinity, dNaN};
    for (const auto &r : reals) {
        for (dReal v : realValues) {
            r.set(w, v);
            const dReal back = r.get(w);
            EXPECT_EQ(memcmp(&back, &v, sizeof v), 0) << r.name << " set to " << v << " reads " << back;
        }
    }

    const struct {
        const char *name;
        void (*set)(dWorldID, int);
        int (*get)(dWorldID);
    } ints[] = {
        {"AutoDisableSteps", dWorldSetAutoDisableSteps, dWorldGetAutoDisableSteps},
        {"QuickStepNumIterations", dWorldSetQuickStepNumIterations, dWorldGetQuickStepNumIterations},
    };
    for (const auto &c : ints) {
        for (int v : {3, 0, -4, INT_MAX, INT_MIN}) {
            c.set(w, v);
            EXPECT_EQ(c.get(w), v) << c.name;
        }
    }
    for (unsigned v : {5u, 0u, UINT_MAX}) {
        dWorldSetAutoDisableAverageSamplesCount(w, v);
        EXPECT_EQ((unsigned)dWorldGetAutoDisableAverageSamplesCount(w), v);
        dWorldSetStepIslandsProcessingMaxThreadCount(w, v); // 0: no limit
        EXPECT_EQ(dWorldGetStepIslandsProcessingMaxThreadCount(w), v);
    }
    dWorldDestroy(w);
}

// Each threshold setter stores the square; each getter answers the root, so a negative value
// reads back as its magnitude.
TEST(World, ThresholdsAreStoredSquared)
{
    dWorldID w = dWorldCreate();
    struct {
        void (*set)(dWorldID, dReal);
        dReal (*get)(dWorldID);
        const dReal *stored;
    } cases[] = {
        {dWorldSetAutoDisableLinearThreshold, dWorldGetAutoDisableLinearThreshold, &w->adis.linear_average_threshold},
        {dWorldSetAutoDisableAngularThreshold, dWorldGetAutoDisableAngularThreshold, &w->adis.angular_average_threshold},
        {dWorldSetLinearDampingThreshold, dWorldGetLinearDampingThreshold, &w->dampingp.linear_threshold},
        {dWorldSetAngularDampingThreshold, dWorldGetAngularDampingThreshold, &w->dampingp.angular_threshold},
    };
    for (auto &c : cases) {
        c.set(w, -2);
        EXPECT_EQ(*c.stored, 4);
        EXPECT_EQ(c.get(w), 2);
        c.set(w, 0.25f);
        EXPECT_EQ(*c.stored, 0.0625f);
        EXPECT_EQ(c.get(w), 0.25f);
    }
    dWorldDestroy(w);
}

TEST(World, FlagSettersFollowTheirValues)
{
    dWorldID w = dWorldCreate();
    dWorldSetAutoDisableFlag(w, 5);
    EXPECT_EQ(dWorldGetAutoDisableFlag(w), 16);
    dWorldSetAutoDisableFlag(w, 0);
    EXPECT_EQ(dWorldGetAutoDisableFlag(w), 0);

    dWorldSetLinearDamping(w, 0.5f);
    EXPECT_EQ(w->body_flags, (unsigned)dxBodyLinearDamping);
    EXPECT_EQ(dWorldGetLinearDamping(w), 0.5f);
    dWorldSetLinearDamping(w, 0);
    EXPECT_EQ(w->body_flags, 0u);
    dWorldSetLinearDamping(w, dNaN); // NaN is not 0
    EXPECT_EQ(w->body_flags, (unsigned)dxBodyLinearDamping);
    dWorldSetAngularDamping(w, -1);
    EXPECT_EQ(w->body_flags, (unsigned)(dxBodyLinearDamping | dxBodyAngularDamping));
    dWorldSetDamping(w, 0, 0);
    EXPECT_EQ(w->body_flags, 0u);
    dWorldSetDamping(w, 0.1f, 0.2f);
    EXPECT_EQ(dWorldGetLinearDamping(w), 0.1f);
    EXPECT_EQ(dWorldGetAngularDamping(w), 0.2f);
    EXPECT_EQ(w->body_flags, (unsigned)(dxBodyLinearDamping | dxBodyAngularDamping));
    dWorldSetDamping(w, 0, 0);

    const struct {
        dReal speed;
        unsigned flag;
    } speeds[] = {{1, dxBodyMaxAngularSpeed},        {-3, dxBodyMaxAngularSpeed}, {FLT_MAX, dxBodyMaxAngularSpeed},
                  {dInfinity, 0},                    {dNaN, 0},                   {0, dxBodyMaxAngularSpeed}};
    for (const auto &s : speeds) {
        dWorldSetMaxAngularSpeed(w, s.speed);
        EXPECT_EQ(w->body_flags, s.flag) << s.speed;
    }
    dWorldDestroy(w);
}

TEST(World, ImpulseToForceDividesByTheStep)
{
    dWorldID w = dWorldCreate();
    dVector3 f = {0, 0, 0, 42};
    dWorldImpulseToForce(w, 0.5f, 1, 2, 3, f);
    EXPECT_EQ(f[0], 2);
    EXPECT_EQ(f[1], 4);
    EXPECT_EQ(f[2], 6);
    EXPECT_EQ(f[3], 42);
    dWorldImpulseToForce(w, 0, 1, -1, 0, f);
    EXPECT_TRUE(isinf(f[0]) && f[0] > 0);
    EXPECT_TRUE(isinf(f[1]) && f[1] < 0);
    dWorldDestroy(w);
}

namespace {

// Walks the body list by hand: every body once, each tome pointing at the pointer that points at
// it, the count matching.
void expectBodyListIntact(dxWorld *w, const std::vector<dxBody *> &bodies)
{
    size_t n = 0;
    dObject **expected_tome = (dObject **)&w->firstbody;
    for (dObject *o = w->firstbody; o != NULL; o = o->next) {
        ASSERT_LT(n, bodies.size() + 1);
        EXPECT_EQ(o->tome, expected_tome);
        EXPECT_EQ(o->world, w);
        expected_tome = &o->next;
        n++;
        EXPECT_NE(std::find(bodies.begin(), bodies.end(), (dxBody *)o), bodies.end());
    }
    EXPECT_EQ(n, bodies.size());
    EXPECT_EQ(w->nb, (int)bodies.size());
}

} // namespace

TEST(World, ListsStayConsistentThroughRandomCreationAndDestruction)
{
    dRandSetSeed(12345);
    dWorldID w = dWorldCreate();
    std::vector<dxBody *> bodies;
    for (int round = 0; round < 400; round++) {
        if (bodies.size() < 30 && dRandInt(3) != 0) {
            bodies.push_back(dBodyCreate(w));
        } else if (!bodies.empty()) {
            // Destroy from the head, the tail or the middle of the list alike.
            size_t k = (size_t)dRandInt((int)bodies.size());
            dBodyDestroy(bodies[k]);
            bodies.erase(bodies.begin() + (long)k);
        }
        dWorldCheck(w);
        expectBodyListIntact(w, bodies);
        if (HasFailure()) {
            break;
        }
    }
    // The check stamped a fresh tag on every body.
    const int tag = w->firstbody != NULL ? w->firstbody->tag : 0;
    dWorldCheck(w);
    for (dObject *o = w->firstbody; o != NULL; o = o->next) {
        EXPECT_EQ(o->tag, tag + 1);
    }
    dWorldDestroy(w);
}

// The check counter runs on through the largest int and past the largest unsigned (a self-test
// left running gets there): every check still stamps one fresh tag and finds nothing wrong. The
// sanitizer build stops on a counter that overflows instead.
TEST(World, CheckTagsRunOnPastTheLargestCounts)
{
    const unsigned saved = g_world_check_tag_generator;
    dWorldID w = dWorldCreate();
    dBodyID a = dBodyCreate(w), b = dBodyCreate(w);
    dJointID j = dJointCreateBall(w, NULL);
    dJointAttach(j, a, b);
    for (unsigned start : {(unsigned)INT_MAX - 1, UINT_MAX - 1}) {
        g_world_check_tag_generator = start;
        for (int k = 0; k < 3; k++) {
            dWorldCheck(w);
            const int tag = (int)g_world_check_tag_generator;
            EXPECT_EQ(a->tag, tag);
            EXPECT_EQ(b->tag, tag);
            EXPECT_EQ(reinterpret_cast<dObject *>(j)->tag, tag);
        }
    }
    EXPECT_EQ(g_world_check_tag_generator, 1u);
    dWorldDestroy(w);
    g_world_check_tag_generator = saved;
}

TEST(World, DestroyingAWorldReleasesEverything)
{
    korvtest::CountingAllocator memory;
    dWorldID w = dWorldCreate();
    for (int i = 0; i < 20; i++) {
        dBodyID b = dBodyCreate(w);
        dBodySetAutoDisableAverageSamplesCount(b, (unsigned)i);
    }
    dBodyDestroy(w->firstbody);
    EXPECT_EQ(w->nb, 19);
    EXPECT_EQ(memory.liveBlocks(), 20u); // the world and its bodies
    dWorldDestroy(w);
    EXPECT_EQ(memory.liveBlocks(), 0u);
    EXPECT_EQ(memory.sizeMismatches(), 0u);
    EXPECT_EQ(memory.allocations(), 21u);
}

TEST(World, CreationWithoutMemoryYieldsNull)
{
    korvtest::CountingAllocator memory;
    memory.failAfter(0);
    EXPECT_EQ(dWorldCreate(), nullptr);
    memory.failAfter(1);
    dWorldID w = dWorldCreate();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(dBodyCreate(w), nullptr);
    EXPECT_EQ(w->nb, 0);
    memory.failAfter(-1);
    dWorldDestroy(w);
    EXPECT_EQ(memory.liveBlocks(), 0u);
}

// Between start-up and shutdown a world without an implementation of its own steps with the
// process-wide one; an assigned one takes over until both are cleared again.
TEST(World, ThreadingFallsBackToTheProcessDefault)
{
    ASSERT_NE(dInitKORV2(0), 0);
    dWorldID w = dWorldCreate();
    ASSERT_NE(g_world_default_threading_impl, nullptr);
    dThreadingImplementationID found = NULL;
    const dxThreadingFunctionsInfo *functions = w->FindThreadingImpl(found);
    EXPECT_EQ(found, g_world_default_threading_impl);
    EXPECT_EQ(functions, dThreadingImplementationGetFunctions(g_world_default_threading_impl));
    unsigned active = 0;
    EXPECT_EQ(w->GetThreadingIslandsMaxThreadsCount(&active), 1u);
    EXPECT_EQ(active, 1u);

    dThreadingImplementationID own = dThreadingAllocateSelfThreadedImplementation();
    w->AssignThreadingImpl(dThreadingImplementationGetFunctions(own), own);
    EXPECT_EQ(w->FindThreadingImpl(found), dThreadingImplementationGetFunctions(own));
    EXPECT_EQ(found, own);
    w->AssignThreadingImpl(NULL, NULL);
    w->FindThreadingImpl(found);
    EXPECT_EQ(found, g_world_default_threading_impl);

    dWorldDestroy(w); // does not free an implementation it was given
    dThreadingFreeImplementation(own);
    dCloseKORV();
    EXPECT_EQ(g_world_default_threading_impl, nullptr);
    EXPECT_EQ(g_world_default_threading_functions, nullptr);
}

namespace {
unsigned eightThreads(dThreadingImplementationID)
{
    return 8;
}
} // namespace

// Against an implementation of eight threads, a limit below eight lowers the count and 0 means
// no limit.
TEST(World, IslandThreadLimitLowersTheActiveCount)
{
    dThreadingFunctionsInfo functions = {};
    functions.struct_size = sizeof(functions);
    functions.retrieve_thread_count = &eightThreads;
    int token;
    dWorldID w = dWorldCreate();
    w->AssignThreadingImpl(&functions, (dThreadingImplementationID)&token);
    const struct {
        unsigned limit, expected;
    } cases[] = {{0, 8}, {3, 3}, {8, 8}, {20, 8}, {1, 1}};
    for (const auto &c : cases) {
        dWorldSetStepIslandsProcessingMaxThreadCount(w, c.limit);
        unsigned active = 0;
        EXPECT_EQ(w->GetThreadingIslandsMaxThreadsCount(&active), c.expected) << c.limit;
        EXPECT_EQ(active, 8u);
    }
    EXPECT_EQ(w->GetThreadingIslandsMaxThreadsCount(NULL), 1u);
    dWorldDestroy(w);
}

TEST(WorldDeathTest, ChecksReportTheirTexts)
{
    EXPECT_KORV_DEBUG(dWorldSetGravity(NULL, 0, 0, 0), 2, "Bad argument(s) in dWorldSetGravity()");
    EXPECT_KORV_DEBUG(dWorldDestroy(NULL), 2, "Bad argument(s) in dWorldDestroy()");
    EXPECT_KORV_DEBUG(
        {
            dInitKORV2(0);
            dxWorld::InitializeDefaultThreading();
        },
        1, "assertion \"g_world_default_threading_impl == NULL\" failed in InitializeDefaultThreading() [korv/src/korv:");
}

// A world that has stepped holds objects of the process-wide threading implementation; once the
// last dCloseKORV has taken that away, destroying the world is reported (it used to crash in the
// threading code). A world with its own implementation, or one that never stepped, still goes.
TEST(WorldDeathTest, DestroyingASteppedWorldAfterTheLibraryIsClosedIsReported)
{
    EXPECT_KORV_DEBUG(
        {
            dInitKORV2(0);
            dWorldID w = dWorldCreate();
            dBodyCreate(w);
            dWorldStep(w, REAL(0.01));
            dCloseKORV();
            dWorldDestroy(w);
        },
        2, "world that has stepped must be destroyed before the library is closed in dWorldDestroy()");

    ASSERT_EQ(dInitKORV2(0), 1);
    dWorldID never_stepped = dWorldCreate();
    dBodyCreate(never_stepped);
    dWorldID own_threading = dWorldCreate();
    dBodyCreate(own_threading);
    dThreadingImplementationID own = dThreadingAllocateSelfThreadedImplementation();
    dWorldSetStepThreadingImplementation(own_threading, dThreadingImplementationGetFunctions(own), own);
    ASSERT_EQ(dWorldStep(own_threading, REAL(0.01)), 1);
    dCloseKORV();
    dWorldDestroy(never_stepped);
    dWorldDestroy(own_threading);
    dThreadingFreeImplementation(own);
}

// Each kind of broken list is found, with its own text.
TEST(WorldDeathTest, ConsistencyCheckFindsBrokenLists)
{
    struct Corruption {
        const char *text;
        void (*apply)(dxWorld *w);
    } corruptions[] = {
        {"body list has loops", [](dxWorld *w) { w->firstbody->next->next->next = w->firstbody; }},
        {"bad tome pointer in body list", [](dxWorld *w) { w->firstbody->next->tome = &w->firstbody->next->next; }},
        {"body count incorrect", [](dxWorld *w) { w->nb++; }},
        {"bad world pointer in body list", [](dxWorld *w) { w->firstbody->next->world = NULL; }},
    };
    for (const Corruption &c : corruptions) {
        SCOPED_TRACE(c.text);
        EXPECT_KORV_DEBUG(
            {
                dxWorld *w = dWorldCreate();
                for (int i = 0; i < 4; i++) {
                    dBodyCreate(w);
                }
                dWorldCheck(w);
                c.apply(w);
                dWorldCheck(w);
            },
            0, c.text);
    }
}

#ifndef _WIN32
// The self-test runs until it is stopped; a failed check on the way would abort instead.
TEST(WorldDeathTest, SelfTestRunsWithoutFaultUntilStopped)
{
    EXPECT_EXIT(
        {
            alarm(1);
            dTestDataStructures();
        },
        ::testing::KilledBySignal(SIGALRM), "");
}
#endif
