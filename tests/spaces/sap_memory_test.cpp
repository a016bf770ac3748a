// The sweep-and-prune space when the host's allocator or the global new refuses memory: every
// refusal during creation, adding, the pair search and destruction is survived and reported as a
// warning, the space stays usable (a later search reports the oracle's pairs) and all memory comes
// back by the library's shutdown.

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include "collision_kernel.h"
#include "support/global_new.h"
#include "support/memory.h"
#include "support/reports.h"
#include "support/space_oracle.h"
#include "spaces_fixtures.h"

using namespace spacestest;
using korvtest::CountingAllocator;
using korvtest::GeomPair;
using korvtest::MessageRecorder;
using korvtest::PairRecorder;

namespace {

enum Phase { kCreate, kAdd, kCollide, kDestroy };
const char *const kPhaseNames[] = {"create", "add", "collide", "destroy"};

int lockCount(dSpaceID s) { return ((dxSpace *)s)->lock_count; }

size_t outOfMemoryReports(const MessageRecorder &messages, const char *function)
{
    size_t n = 0;
    for (const korvtest::Report &r : messages.reports()) {
        n += r.num == 2 && r.text.find(std::string("out of memory")) != std::string::npos &&
             r.text.find(std::string(" in ") + function + "() [korv/src/collision_sapspace:") != std::string::npos;
    }
    return n;
}

// A search that met a refusal reports nothing and says so; one that did not reports the oracle's
// pairs, each once.
void expectAllOrNothing(dSpaceID s, const PairRecorder &rec, size_t reportsBefore, const MessageRecorder &messages,
                        const std::string &where)
{
    const std::set<GeomPair> expected = korvtest::OracleSpacePairs(s, 0);
    if (outOfMemoryReports(messages, "collide") > reportsBefore) {
        EXPECT_TRUE(rec.pairs.empty()) << where;
    } else {
        EXPECT_EQ(rec.unordered(), expected) << where;
        EXPECT_FALSE(rec.hasRepeats()) << where;
    }
}

// An outer space with a nested one, both sorting on x: overlapping boxes in a row, a geom
// unbounded on x, a disabled geom, and a few boxes in the nested space. The allocator refuses from
// the n-th allocation of `phase` on (n = -1: never). Returns the allocations the phase made.
size_t runScene(Phase phase, long n)
{
    const std::string where = std::string(kPhaseNames[phase]) + " refusing from allocation " + std::to_string(n);
    dCloseKORV();
    std::unique_ptr<CountingAllocator> memory(new CountingAllocator);
    EXPECT_TRUE(dInitKORV2(0));
    RegisterUserClasses();
    size_t phaseAllocations = 0;
    {
        MessageRecorder messages;
        auto refuse = [&](Phase p) {
            if (p == phase) {
                phaseAllocations = memory->allocations();
                memory->failAfter(n);
            }
        };
        auto restore = [&](Phase p) {
            if (p == phase) {
                memory->failAfter(-1);
                phaseAllocations = memory->allocations() - phaseAllocations;
            }
        };

        std::vector<dGeomID> outerGeoms, innerGeoms;
        for (int i = 0; i < 8; i++) {
            outerGeoms.push_back(CreateBoundsGeom(NULL, i, i + 1.5, 0, 1, 0, 1));
        }
        outerGeoms.push_back(CreateBoundsGeom(NULL, -INFINITY, INFINITY, 0.5, 0.6, 0, 1));
        outerGeoms.push_back(CreateBoundsGeom(NULL, 2, 3, 0, 1, 0, 1));
        dGeomDisable(outerGeoms.back());
        for (int i = 0; i < 3; i++) {
            innerGeoms.push_back(CreateBoundsGeom(NULL, 0.5 * i, 0.5 * i + 1, 0, 1, 0, 1));
        }

        refuse(kCreate);
        dSpaceID outer = dSweepAndPruneSpaceCreate(NULL, kAxesXYZ);
        dSpaceID inner = outer != NULL ? dSweepAndPruneSpaceCreate(outer, kAxesXYZ) : NULL;
        restore(kCreate);
        if (inner != NULL) {
            EXPECT_EQ(dGeomGetSpace((dGeomID)inner), outer) << where;
        }
        if (outer == NULL) {
            outer = dSweepAndPruneSpaceCreate(NULL, kAxesXYZ);
        }
        if (inner == NULL) {
            EXPECT_EQ(dSpaceGetNumGeoms(outer), 0) << where;
            inner = dSweepAndPruneSpaceCreate(outer, kAxesXYZ);
        }
        if (outer == NULL || inner == NULL) {
            ADD_FAILURE() << "no space with memory restored, " << where;
            return 0;
        }

        const size_t addReportsBefore = outOfMemoryReports(messages, "add");
        refuse(kAdd);
        for (dGeomID g : outerGeoms) {
            dSpaceAdd(outer, g);
        }
        for (dGeomID g : innerGeoms) {
            dSpaceAdd(inner, g);
        }
        restore(kAdd);
        // A geom that could not be listed is in no space, reported, and can be added again.
        int left = 0;
        for (dGeomID g : outerGeoms) {
            if (dGeomGetSpace(g) == NULL) {
                left++;
                dSpaceAdd(outer, g);
            }
        }
        for (dGeomID g : innerGeoms) {
            if (dGeomGetSpace(g) == NULL) {
                left++;
                dSpaceAdd(inner, g);
            }
        }
        EXPECT_EQ(outOfMemoryReports(messages, "add") - addReportsBefore, (size_t)left) << where;
        EXPECT_EQ(dSpaceGetNumGeoms(outer), 1 + (int)outerGeoms.size()) << where;
        EXPECT_EQ(dSpaceGetNumGeoms(inner), (int)innerGeoms.size()) << where;

        refuse(kCollide);
        SetBounds(outerGeoms[5], 5.1, 6.4, 0, 1, 0, 1);
        const size_t before = outOfMemoryReports(messages, "collide");
        PairRecorder outerRec, innerRec;
        dSpaceCollide(outer, &outerRec, &PairRecorder::callback);
        expectAllOrNothing(outer, outerRec, before, messages, where);
        const size_t between = outOfMemoryReports(messages, "collide");
        dSpaceCollide(inner, &innerRec, &PairRecorder::callback);
        expectAllOrNothing(inner, innerRec, between, messages, where);
        restore(kCollide);
        EXPECT_EQ(lockCount(outer), 0) << where;
        EXPECT_EQ(lockCount(inner), 0) << where;
        // Memory back: moving a geom and searching again gives the oracle's pairs.
        SetBounds(outerGeoms[3], 3.2, 4.4, 0, 1, 0, 1);
        PairRecorder again, innerAgain;
        dSpaceCollide(outer, &again, &PairRecorder::callback);
        EXPECT_EQ(again.unordered(), korvtest::OracleSpacePairs(outer, 0)) << where;
        EXPECT_GE(again.pairs.size(), 10u) << where;
        dSpaceCollide(inner, &innerAgain, &PairRecorder::callback);
        EXPECT_EQ(innerAgain.unordered(), korvtest::OracleSpacePairs(inner, 0)) << where;
        EXPECT_EQ(innerAgain.pairs.size(), 3u) << where;

        refuse(kDestroy);
        dSpaceDestroy(outer);
        restore(kDestroy);
    }
    EXPECT_EQ(memory->sizeMismatches(), 0u) << kPhaseNames[phase] << " " << n;
    dCloseKORV();
    EXPECT_EQ(memory->liveBlocks(), 0u) << kPhaseNames[phase] << " " << n;
    memory.reset();
    EXPECT_TRUE(dInitKORV2(0));
    RegisterUserClasses();
    return phaseAllocations;
}

// Each allocation of each phase refused in turn, and every one after it.
TEST_F(SpacesTest, SweepAndPruneSurvivesEveryRefusedAllocation)
{
    for (Phase phase : {kCreate, kAdd, kCollide, kDestroy}) {
        const size_t needed = runScene(phase, -1);
        if (phase != kDestroy) {
            EXPECT_GT(needed, 0u) << kPhaseNames[phase];
        }
        for (long n = 0; n <= (long)needed; n++) {
            runScene(phase, n);
            if (HasFailure()) {
                return;  // one failing setting says enough
            }
        }
    }
}

// Counts the warnings without allocating (the global new refuses while it runs).
int g_warnings = 0;
char g_lastWarning[256];
void countWarning(int, const char *msg, va_list ap)
{
    g_warnings++;
    vsnprintf(g_lastWarning, sizeof(g_lastWarning), msg, ap);
}

// The rank buffers come from the global new: refused on the first search and when the search
// grows them, the search reports and leaves the space unlocked, and nothing leaks.
TEST_F(SpacesTest, SweepAndPruneSurvivesARefusedSortBuffer)
{
    const long liveBefore = korvtest::GlobalNew::liveBlocks();
    dMessageFunction *previous = dGetMessageHandler();
    dSetMessageHandler(&countWarning);
    g_warnings = 0;
    dSpaceID sap = dSweepAndPruneSpaceCreate(NULL, kAxesXYZ);
    for (int i = 0; i < 6; i++) {
        CreateBoundsGeom(sap, i, i + 1.5, 0, 1, 0, 1);
    }
    for (int round = 0; round < 2; round++) {
        {
            korvtest::ScopedNewFailure refuse;
            PairRecorder rec;
            dSpaceCollide(sap, &rec, &PairRecorder::callback);
            EXPECT_TRUE(rec.pairs.empty()) << round;
        }
        EXPECT_EQ(g_warnings, round + 1);
        EXPECT_NE(strstr(g_lastWarning, "out of memory"), (char *)NULL) << g_lastWarning;
        EXPECT_NE(strstr(g_lastWarning, " in collide() [korv/src/collision_sapspace:"), (char *)NULL) << g_lastWarning;
        EXPECT_EQ(lockCount(sap), 0);
        PairRecorder rec;
        dSpaceCollide(sap, &rec, &PairRecorder::callback);
        EXPECT_EQ(rec.unordered(), korvtest::OracleSpacePairs(sap, 0)) << round;
        EXPECT_GE(rec.pairs.size(), 5u);
        // More geoms than the buffer holds: the next search must grow it.
        for (int i = 0; i < 20; i++) {
            CreateBoundsGeom(sap, 10 + i, 11.5 + i, 0, 1, 0, 1);
        }
    }
    dSpaceDestroy(sap);
    dSetMessageHandler(previous);
    EXPECT_EQ(korvtest::GlobalNew::liveBlocks(), liveBefore);
}

} // namespace
