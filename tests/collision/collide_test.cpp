// The collider table and dCollide: the start-up table against the published one, dispatch with
// reversed entries turned back bit for bit, overrides, the space collider's shared budget, the
// checks, and the contact addressing of SAFECONTACT.

#include <string.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <korv/collision.h>
#include <korv/korvinit.h>
#include <korv/objects.h>
#include "collision_kernel.h"
#include "collision_std.h"
#include "collision_util.h"
#include "support/collider_invariants.h"
#include "support/reports.h"
#include "support/space_oracle.h"
#include "support/vector_checks.h"
#include "fixtures.h"

using namespace collisiontest;

namespace {

// The table after start-up, rows o1's class and columns o2's; ' marks a reversed entry, - an empty
// one. The user classes' rows and columns stay empty until a class is registered.
const char *const kStartUpTable[dGeomNumClasses] = {
    "SS SB CS' YS' SP RS' XS GT' TS' HF' SG' SG' SG' SG' - - - -",
    "SB' BB CB' YB' BP RB' XB' GT' TB' HF' SG' SG' SG' SG' - - - -",
    "CS CB CC - CP RC' XC' GT' TC' HF' SG' SG' SG' SG' - - - -",
    "YS YB - - YP RY' - GT' YT HF' SG' SG' SG' SG' - - - -",
    "SP' BP' CP' YP' - RP' XP' GT' TP' - SG' SG' SG' SG' - - - -",
    "RS RB RC RY RP - XR GT' TR' HF' SG' SG' SG' SG' - - - -",
    "XS' XB XC - XP XR' XX GT' XT HF' SG' SG' SG' SG' - - - -",
    "GT GT GT GT GT GT GT GT GT GT SG' SG' SG' SG' GT GT GT GT",
    "TS TB TC YT' TP TR XT' GT' TT HF' SG' SG' SG' SG' - - - -",
    "HF HF HF HF - HF HF GT' HF - SG' SG' SG' SG' - - - -",
    "SG SG SG SG SG SG SG SG SG SG SG SG SG SG SG SG SG SG",
    "SG SG SG SG SG SG SG SG SG SG SG' SG SG SG SG SG SG SG",
    "SG SG SG SG SG SG SG SG SG SG SG' SG' SG SG SG SG SG SG",
    "SG SG SG SG SG SG SG SG SG SG SG' SG' SG' SG SG SG SG SG",
    "- - - - - - - GT' - - SG' SG' SG' SG' - - - -",
    "- - - - - - - GT' - - SG' SG' SG' SG' - - - -",
    "- - - - - - - GT' - - SG' SG' SG' SG' - - - -",
    "- - - - - - - GT' - - SG' SG' SG' SG' - - - -",
};

std::map<std::string, dColliderFn *> colliderCodes()
{
    return {
        {"SS", &dCollideSphereSphere}, {"SB", &dCollideSphereBox},      {"SP", &dCollideSpherePlane},
        {"BB", &dCollideBoxBox},       {"BP", &dCollideBoxPlane},       {"CS", &dCollideCapsuleSphere},
        {"CB", &dCollideCapsuleBox},   {"CC", &dCollideCapsuleCapsule}, {"CP", &dCollideCapsulePlane},
        {"RS", &dCollideRaySphere},    {"RB", &dCollideRayBox},         {"RC", &dCollideRayCapsule},
        {"RP", &dCollideRayPlane},     {"RY", &dCollideRayCylinder},    {"XR", &dCollideRayConvex},
        {"XS", &dCollideSphereConvex}, {"XB", &dCollideConvexBox},      {"XC", &dCollideConvexCapsule},
        {"XP", &dCollideConvexPlane},  {"XX", &dCollideConvexConvex},   {"YB", &dCollideCylinderBox},
        {"YS", &dCollideCylinderSphere}, {"YP", &dCollideCylinderPlane}, {"HF", &dCollideHeightfield},
        {"GT", &dCollideTransform},    {"SG", &dCollideSpaceGeom},      {"TS", &dCollideSTL},
        {"TB", &dCollideBTL},          {"TC", &dCollideCCTL},           {"TR", &dCollideRTL},
        {"TP", &dCollideTrimeshPlane}, {"TT", &dCollideTTL},            {"YT", &dCollideCylinderTrimesh},
        {"XT", &dCollideConvexTrimesh},
    };
}

// A test collider that writes `count` contacts, each with distinct values in every field, and
// remembers how it was called.
struct Probe {
    int calls = 0;
    dGeomID o1 = NULL, o2 = NULL;
    int flags = 0;
    int count = 3;
};
Probe probe;

int probeCollider(dGeomID o1, dGeomID o2, int flags, dContactGeom *contact, int skip)
{
    probe.calls++;
    probe.o1 = o1;
    probe.o2 = o2;
    probe.flags = flags;
    const int n = probe.count < (flags & NUMC_MASK) ? probe.count : (flags & NUMC_MASK);
    for (int k = 0; k < n; k++) {
        dContactGeom *c = SAFECONTACT(flags, contact, k, skip);
        for (int i = 0; i < 4; i++) {
            c->pos[i] = REAL(0.25) * (k + 1) + i;
            c->normal[i] = REAL(0.125) * (k + 1) - i;
        }
        c->depth = REAL(0.5) * k;
        c->g1 = o1;
        c->g2 = o2;
        c->side1 = 10 + k;
        c->side2 = 20 + k;
    }
    return n;
}

} // namespace

typedef Collision CollideTable;

TEST_F(CollideTable, StartUpTableIsTheFillRulesTable)
{
    const std::map<std::string, dColliderFn *> codes = colliderCodes();
    for (int i = 0; i < dGeomNumClasses; i++) {
        std::istringstream row(kStartUpTable[i]);
        for (int j = 0; j < dGeomNumClasses; j++) {
            std::string cell;
            ASSERT_TRUE(row >> cell);
            const bool reversed = cell.back() == '\'';
            const std::string code = reversed ? cell.substr(0, cell.size() - 1) : cell;
            const dColliderEntry &e = dGetColliderEntry(i, j);
            if (code == "-") {
                EXPECT_EQ(e.fn, nullptr) << "entry " << i << ", " << j;
                continue;
            }
            ASSERT_TRUE(codes.count(code)) << code;
            EXPECT_EQ(e.fn, codes.at(code)) << "entry " << i << ", " << j << " should be " << cell;
            EXPECT_EQ(e.reverse != 0, reversed) << "entry " << i << ", " << j << " should be " << cell;
        }
    }
}

// A new start-up clears the table, so overrides do not survive a close.
TEST_F(CollideTable, OverridesAreDroppedByTheNextStartUp)
{
    dSetColliderOverride(dPlaneClass, dPlaneClass, &probeCollider);
    EXPECT_EQ(dGetColliderEntry(dPlaneClass, dPlaneClass).fn, &probeCollider);
    dCloseKORV();
    ASSERT_TRUE(dInitKORV2(0));
    EXPECT_EQ(dGetColliderEntry(dPlaneClass, dPlaneClass).fn, nullptr);
}

// (box, sphere) runs the sphere-first override with the geoms swapped; the contacts come back
// with the normal negated and g1/g2 and side1/side2 swapped, every other byte as written.
TEST_F(CollideTable, AReversedPairIsTurnedBackBitForBit)
{
    TestBox *sphere = new TestBox(NULL, 1, 1, 1, dSphereClass), *box = new TestBox(NULL, 1, 1, 1, dBoxClass);
    dSetColliderOverride(dSphereClass, dBoxClass, &probeCollider);
    const int skip = (int)sizeof(dContactGeom) + 16;  // keeps the records aligned
    std::vector<unsigned char> direct(skip * 4, 0x5A), reversed(skip * 4, 0x5A);

    probe = Probe();
    ASSERT_EQ(dCollide(sphere, box, 4, (dContactGeom *)direct.data(), skip), 3);
    EXPECT_EQ(probe.o1, sphere);
    probe = Probe();
    ASSERT_EQ(dCollide(box, sphere, 4, (dContactGeom *)reversed.data(), skip), 3);
    EXPECT_EQ(probe.o1, sphere);
    EXPECT_EQ(probe.o2, box);

    for (int k = 0; k < 3; k++) {
        dContactGeom d, r;
        memcpy(&d, direct.data() + k * skip, sizeof(d));
        memcpy(&r, reversed.data() + k * skip, sizeof(r));
        EXPECT_EQ(r.g1, box);
        EXPECT_EQ(r.g2, sphere);
        EXPECT_EQ(r.side1, d.side2);
        EXPECT_EQ(r.side2, d.side1);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(r.normal[i], -d.normal[i]);
        }
        // Everything else, the fourth components included, is untouched.
        r.normal[0] = d.normal[0];
        r.normal[1] = d.normal[1];
        r.normal[2] = d.normal[2];
        r.g1 = d.g1;
        r.g2 = d.g2;
        r.side1 = d.side1;
        r.side2 = d.side2;
        EXPECT_EQ(memcmp(&r, &d, sizeof(d)), 0) << "contact " << k;
    }
    // Nothing beyond the contacts written, the gaps between records included.
    for (size_t i = 0; i < reversed.size(); i++) {
        if ((int)(i / skip) >= 3 || (int)(i % skip) >= (int)sizeof(dContactGeom)) {
            ASSERT_EQ(reversed[i], 0x5A) << "byte " << i;
        }
    }
    dGeomDestroy(sphere);
    dGeomDestroy(box);
}

// An override of a class with itself ends up reversed: it is called with the geoms swapped, and the
// contacts still name o1 first. The flags reach the collider unchanged.
TEST_F(CollideTable, ASelfOverrideIsCalledSwappedAndTheFlagsPassThrough)
{
    TestBox *a = new TestBox(NULL, 1, 1, 1), *b = new TestBox(NULL, 1, 1, 1);
    dSetColliderOverride(kTestBoxClass, kTestBoxClass, &probeCollider);
    EXPECT_NE(dGetColliderEntry(kTestBoxClass, kTestBoxClass).reverse, 0);
    dContactGeom contacts[2];
    probe = Probe();
    const int flags = (int)(CONTACTS_UNIMPORTANT | 0x120000 | 2);
    ASSERT_EQ(dCollide(a, b, flags, contacts, (int)sizeof(dContactGeom)), 2);
    EXPECT_EQ(probe.o1, b);
    EXPECT_EQ(probe.o2, a);
    EXPECT_EQ(probe.flags, flags);
    EXPECT_EQ(contacts[0].g1, a);
    EXPECT_EQ(contacts[1].g2, b);

    // A null override removes the pair in both orders.
    dSetColliderOverride(kTestBoxClass, kTestBoxClass, NULL);
    probe = Probe();
    EXPECT_EQ(dCollide(a, b, 1, contacts, (int)sizeof(dContactGeom)), 0);
    EXPECT_EQ(probe.calls, 0);
    dGeomDestroy(a);
    dGeomDestroy(b);
}

// One geom twice, two geoms on one body and a pair without collider answer 0 without touching the
// array; two geoms without a body do collide.
TEST_F(CollideTable, PairsThatAnswerZero)
{
    dSetColliderOverride(kTestBoxClass, kTestBoxClass, &probeCollider);
    dWorldID w = dWorldCreate();
    dBodyID body = dBodyCreate(w);
    TestBox *a = new TestBox(NULL, 1, 1, 1), *b = new TestBox(NULL, 1, 1, 1);
    dContactGeom contacts[4];
    memset(contacts, 0x77, sizeof(contacts));
    probe = Probe();
    EXPECT_EQ(dCollide(a, a, 4, contacts, (int)sizeof(dContactGeom)), 0);
    EXPECT_EQ(dCollide(a, b, 4, contacts, (int)sizeof(dContactGeom)), 3);
    memset(contacts, 0x77, sizeof(contacts));
    dGeomSetBody(a, body);
    dGeomSetBody(b, body);
    EXPECT_EQ(dCollide(a, b, 4, contacts, (int)sizeof(dContactGeom)), 0);
    EXPECT_EQ(probe.calls, 1);
    TestBox *p1 = new TestBox(NULL, 1, 1, 1, dPlaneClass), *p2 = new TestBox(NULL, 1, 1, 1, dPlaneClass);
    EXPECT_EQ(dCollide(p1, p2, 4, contacts, (int)sizeof(dContactGeom)), 0);
    for (size_t i = 0; i < sizeof(contacts); i++) {
        ASSERT_EQ(((unsigned char *)contacts)[i], 0x77);
    }
    for (dGeomID g : {(dGeomID)a, (dGeomID)b, (dGeomID)p1, (dGeomID)p2}) {
        dGeomDestroy(g);
    }
    dWorldDestroy(w);
}

// dCollide brings both poses up to date before the collider reads them.
TEST_F(CollideTable, PosesAreCurrentWhenTheColliderRuns)
{
    static dReal seen[3];
    dSetColliderOverride(kTestBoxClass, kTestBallClass, [](dGeomID o1, dGeomID, int, dContactGeom *, int) {
        memcpy(seen, o1->final_posr->pos, sizeof(seen));
        EXPECT_EQ(o1->gflags & GEOM_POSR_BAD, 0);
        return 0;
    });
    dWorldID w = dWorldCreate();
    dBodyID body = dBodyCreate(w);
    TestBox *a = new TestBox(NULL, 1, 1, 1);
    TestBall *b = new TestBall(NULL, 1);
    dGeomSetBody(a, body);
    a->final_posr = dAllocPosr();
    a->offset_posr = dAllocPosr();
    memset(a->offset_posr, 0, sizeof(dxPosR));
    dRSetIdentity(a->offset_posr->R);
    a->offset_posr->pos[2] = 2;
    dBodySetPosition(body, 1, 0, 0);  // marks the offset pose stale
    ASSERT_TRUE(a->gflags & GEOM_POSR_BAD);
    dContactGeom c;
    dCollide(a, b, 1, &c, (int)sizeof(c));
    EXPECT_VEC3_NEAR(seen, 1, 0, 2, 0);
    dGeomDestroy(a);
    dGeomDestroy(b);
    dWorldDestroy(w);
}

// The space collider shares one budget over all pairs: contacts of later pairs follow those of
// earlier ones `skip` bytes apart, and once the budget is spent no further pair is collided.
TEST_F(CollideTable, TheSpaceColliderSharesOneBudget)
{
    dSetColliderOverride(kTestBoxClass, kTestBallClass, &probeCollider);
    dSpaceID space = dSimpleSpaceCreate(NULL);
    TestBox *a = new TestBox(space, 1, 1, 1), *b = new TestBox(space, 1, 1, 1);
    TestBall *ball = new TestBall(NULL, 1);
    dContactGeom contacts[8];

    probe = Probe();
    EXPECT_EQ(dCollide(space, ball, 3, contacts, (int)sizeof(dContactGeom)), 3);
    EXPECT_EQ(probe.calls, 1);

    probe = Probe();
    probe.count = 2;
    const int flags = (int)(CONTACTS_UNIMPORTANT | 5);
    EXPECT_EQ(dCollide(ball, space, flags, contacts, (int)sizeof(dContactGeom)), 4);
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(probe.flags, (int)(CONTACTS_UNIMPORTANT | 3));  // the second pair got what was left
    // The pairs come back with the ball first, and the members in list order (b was added last).
    EXPECT_EQ(contacts[0].g1, ball);
    EXPECT_EQ(contacts[0].g2, b);
    EXPECT_EQ(contacts[2].g2, a);
    EXPECT_EQ(contacts[3].g1, ball);
    EXPECT_EQ(contacts[1].normal[0], -REAL(0.25));

    dGeomDestroy(ball);
    dSpaceDestroy(space);
}

// SAFECONTACT steps `stride` bytes per index.
TEST(SafeContact, AddressesRecordsStrideBytesApart)
{
    unsigned char buffer[4 * 80];
    dContactGeom *base = (dContactGeom *)buffer;
    EXPECT_EQ((unsigned char *)SAFECONTACT(4, base, 0, 80), buffer);
    EXPECT_EQ((unsigned char *)SAFECONTACT(4 | (int)CONTACTS_UNIMPORTANT, base, 3, 80), buffer + 240);
}

TEST(CollideDeathTest, ChecksOfDCollide)
{
    dContactGeom c;
    EXPECT_KORV_DEBUG(dCollide(new TestBox(NULL, 1, 1, 1), new TestBox(NULL, 1, 1, 1), 1, &c, (int)sizeof(c)), 2,
                      "Please call KORV initialization (dInitKORV() or similar) before using the library in dCollide()");
    EXPECT_KORV_DEBUG(
        {
            dInitKORV2(0);
            TestBox *g = new TestBox(NULL, 1, 1, 1);
            dCollide(g, new TestBox(NULL, 1, 1, 1), (int)CONTACTS_UNIMPORTANT, &c, (int)sizeof(c));
        },
        2, "no contacts requested in dCollide()");
    EXPECT_KORV_DEBUG(
        {
            dInitKORV2(0);
            TestBox *g = new TestBox(NULL, 1, 1, 1, dGeomNumClasses);
            dCollide(new TestBox(NULL, 1, 1, 1), g, 1, &c, (int)sizeof(c));
        },
        2, "bad o2 class number in dCollide()");
}

// A negative class would index outside the table; one above the last is refused too.
TEST(CollideDeathTest, OverrideRefusesClassesOutsideTheTable)
{
    EXPECT_KORV_DEBUG(
        {
            dInitKORV2(0);
            dSetColliderOverride(-1, dSphereClass, &probeCollider);
        },
        2, "Bad argument(s) in dSetColliderOverride()");
    EXPECT_KORV_DEBUG(
        {
            dInitKORV2(0);
            dSetColliderOverride(dSphereClass, dGeomNumClasses, &probeCollider);
        },
        2, "Bad argument(s) in dSetColliderOverride()");
    EXPECT_KORV_DEBUG(dSetColliderOverride(0, 0, &probeCollider), 1,
                      "assertion \"colliders_initialized\" failed in dSetColliderOverride() [korv/src/collision_kernel:");
}

// The index must lie inside the caller's budget.
TEST(CollideDeathTest, SafeContactChecksTheIndex)
{
    dContactGeom c[2];
    EXPECT_KORV_DEBUG(SAFECONTACT(2, c, 2, (int)sizeof(dContactGeom)), 1,
                      "assertion \"Index >= 0 && Index < (Flags & NUMC_MASK)\" failed in SAFECONTACT() "
                      "[korv/src/collision_util:");
}

// The registered colliders that wait for their shapes still check their arguments.
TEST(CollideDeathTest, RegisteredCollidersCheckTheirArguments)
{
    dContactGeom c;
    EXPECT_KORV_DEBUG(
        {
            dInitKORV2(0);
            dCollide(new TestBox(NULL, 1, 1, 1, dRayClass), new TestBox(NULL, 1, 1, 1, dCapsuleClass), 1, &c,
                     (int)sizeof(c) - 4);
        },
        1, "assertion \"skip >= (int)sizeof(dContactGeom)\" failed in dCollideRayCapsule() [korv/src/ray:");
}

namespace {

std::vector<dContactGeom> collideInto(dGeomID a, dGeomID b, int budget)
{
    std::vector<dContactGeom> contacts(budget);
    const int n = dCollide(a, b, budget, contacts.data(), (int)sizeof(dContactGeom));
    contacts.resize(n);
    return contacts;
}

} // namespace

// A space against a geom gives, in member order, the contacts of every member pair the space
// reports, nested spaces opened in turn; in the other order the same contacts turned around.
TEST_F(CollideTable, ASpaceCollidesAsItsMembersDo)
{
    dSpaceID outer = dSimpleSpaceCreate(NULL), inner = dSimpleSpaceCreate(outer);
    dGeomID box = dCreateBox(outer, 2, 2, 2), far = dCreateSphere(outer, 1);
    dGeomID s1 = dCreateSphere(inner, REAL(0.5)), s2 = dCreateCapsule(inner, REAL(0.3), 1);
    dGeomSetPosition(box, 0, 0, -REAL(0.9));
    dGeomSetPosition(far, 10, 0, 0);
    dGeomSetPosition(s1, REAL(0.7), 0, REAL(0.6));
    dGeomSetPosition(s2, -REAL(0.6), 0, REAL(0.5));
    dGeomID probe = dCreateSphere(NULL, 1);
    dGeomSetPosition(probe, 0, 0, REAL(0.8));

    // The members' own contacts, in the order the search reaches them.
    std::vector<dContactGeom> expected;
    std::vector<dGeomID> order;
    for (int i = 0; i < dSpaceGetNumGeoms(outer); i++) {
        dGeomID m = dSpaceGetGeom(outer, i);
        if (m == inner) {
            for (int j = 0; j < dSpaceGetNumGeoms(inner); j++) {
                order.push_back(dSpaceGetGeom(inner, j));
            }
        } else {
            order.push_back(m);
        }
    }
    for (dGeomID m : order) {
        for (const dContactGeom &c : collideInto(m, probe, 8)) {
            expected.push_back(c);
        }
    }
    ASSERT_EQ(expected.size(), 3u);  // one each from the box and both inner members

    const std::vector<dContactGeom> got = collideInto(outer, probe, 16);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); k++) {
        EXPECT_EQ(memcmp(&got[k], &expected[k], sizeof(dContactGeom)), 0) << "contact " << k;
    }
    const std::vector<dContactGeom> back = collideInto(probe, outer, 16);
    ASSERT_EQ(back.size(), expected.size());
    for (size_t k = 0; k < back.size(); k++) {
        EXPECT_EQ(back[k].g1, probe);
        EXPECT_EQ(back[k].g2, expected[k].g1);
        EXPECT_EQ(back[k].depth, expected[k].depth);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(back[k].normal[i], -expected[k].normal[i]);
            EXPECT_EQ(back[k].pos[i], expected[k].pos[i]);
        }
    }
    // A budget smaller than the total stops after the contacts that fit.
    EXPECT_EQ(collideInto(outer, probe, 2).size(), 2u);
    dGeomDestroy(probe);
    dSpaceDestroy(outer);
}
