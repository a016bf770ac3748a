// A whole frame with contacts, the library used as a host uses it, against a peer engine (Bullet 3,
// single precision, its default sequential-impulse solver) on the same scenes:
//
//   pyramid  1,240 boxes of 2 m in 15 layers on a 100 x 100 x 2 m floor box; layer i a square of
//            (15 - i)^2 boxes, so the odd layers sit half a box off the even ones, the layers
//            2.5 m apart so that each drops 0.5 m onto the one below; 1 kg each;
//   mixed    1,000 spheres, boxes and capsules (a third each) in a 10 x 10 x 10 grid 3 m apart,
//            randomly turned,
//            falling from 3 m and more onto a plane;
//   terrain  convex shapes on a triangle mesh: a 100 x 100 grid of 3 m cells (20,000 triangles),
//            height 5·sin(50i/100)·cos(50j/100) at grid point i, j, and 21 x 21 columns 7.5 m
//            apart, each a box (half extents 0.5, 0.75, 1) dropped from 15 m, a sphere (radius 0.5)
//            from 17 m, a capsule (radius 0.5, half height 0.75) from 19 m and a cylinder (radius
//            0.5, length 1.5) from 21 m, 1,764 bodies; restitution 0.6 and 4 iterations in this
//            scene.
//
// The library's frame: a space (each space kind that exists), dSpaceCollide with a near callback
// that calls dCollide and makes contact joints in a group, dWorldQuickStep, the group emptied.
// Bullet's frame: stepSimulation of one 1/60 s step, its collision stage (broadphase and
// narrowphase, performDiscreteCollisionDetection) timed on its own inside the step. Both at the
// same iteration count, sleeping off in both, friction 0.5 (Bullet's per-body friction set so that
// its product rule gives 0.5), no restitution; each engine's own defaults otherwise (ERP 0.2,
// CFM 1e-5 in the library; Bullet's contact ERP, warm starting, contact margins).
//
// Each scene is stepped 600 steps (10 s), the engines taking turns in blocks of 10 steps; each
// engine's processor time per step is printed as a Markdown table with the collision part, and
// after the 10 s the height of the pyramid's top box (standing: 29 m, its layer's rest height) and
// the mixed shapes' largest height and lowest point.
//
//   korv_bench_collision [--steps N] [--space simple|hash|quadtree|sweep-and-prune] [--stages] [scene]
//
// --stages adds, per row, where the library's frame goes: the host's calls timed here (the space's
// own work, dCollide, making the contact joints, the step, emptying the group) and, inside the
// step, the iterative stepper's stages from the stage timers of the bench build
// (korv/src/stage_timers.h); wall-clock time per step, the mean over the steps.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <chrono>
#include <btBulletDynamicsCommon.h>
#include <korv/collision.h>
#include <korv/collision_space.h>
#include <korv/collision_trimesh.h>
#include <korv/contact.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include <korv/mass.h>
#include <korv/objects.h>
#include "stage_timers.h"
#include "spaces.h"
#include "terrain_mesh.h"
#include "turns.h"

namespace {

const float kStep = 1.0f / 60.0f;
const float kGravity = 9.81f;
const int kIterations = 10; // the terrain scene: 4
const float kFriction = 0.5f;
const int kBlock = 10;
const int kMaxContacts = 8; // per geom pair

bool g_stages = false; // --stages

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The host's side of the stage breakdown: wall-clock seconds summed over the steps.
struct HostStages {
    double collide = 0;    // dSpaceCollide, the near callbacks included
    double callbacks = 0;  // the near callbacks
    double narrow = 0;     // dCollide
    double joints = 0;     // dJointCreateContact and dJointAttach
    double quickStep = 0;  // dWorldQuickStep
    double groupEmpty = 0; // dJointGroupEmpty
};

enum Shape { kSphere, kBox, kCapsule, kCylinder };

struct Body {
    Shape shape;
    float size[3]; // box: side lengths; sphere: radius; capsule, cylinder: radius, length (along z)
    float mass;
    float pos[3];
    float quat[4]; // w, x, y, z
};

struct Scene {
    std::string name;
    bool floorBox; // a 100 x 100 x 2 m box with its top at z = 0; otherwise the plane z = 0
    std::vector<Body> bodies;
    int iterations = kIterations;
    float restitution = 0;
    std::vector<float> groundVertices; // a triangle mesh in place of the plane when not empty
    std::vector<dTriIndex> groundIndices;
    float centre[3], extents[3]; // a box the bodies stay in, for the spaces that need one
};

Scene pyramid()
{
    Scene s;
    s.name = "pyramid";
    s.floorBox = true;
    s.centre[0] = s.centre[1] = 0, s.centre[2] = 20;
    s.extents[0] = s.extents[1] = 100, s.extents[2] = 44;
    for (int layer = 0; layer < 15; ++layer) {
        const int n = 15 - layer;
        const float z = 1.5f + 2.5f * (float)layer;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                // Centred squares: a square of even side sits half a box off one of odd side.
                const float x = 2.0f * ((float)i - 0.5f * (float)(n - 1));
                const float y = 2.0f * ((float)j - 0.5f * (float)(n - 1));
                s.bodies.push_back({kBox, {2, 2, 2}, 1, {x, y, z}, {1, 0, 0, 0}});
            }
        }
    }
    return s;
}

Scene mixed()
{
    Scene s;
    s.name = "mixed";
    s.floorBox = false;
    s.centre[0] = s.centre[1] = 0, s.centre[2] = 16;
    s.extents[0] = s.extents[1] = 40, s.extents[2] = 36;
    std::mt19937 rng(5);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (int i = 0; i < 1000; ++i) {
        Body b = {};
        b.shape = (Shape)(i % 3);
        b.mass = 1;
        if (b.shape == kSphere) {
            b.size[0] = 0.5f;
        } else if (b.shape == kBox) {
            b.size[0] = 1.0f, b.size[1] = 0.8f, b.size[2] = 0.6f;
        } else {
            b.size[0] = 0.3f, b.size[1] = 1.0f;
        }
        b.pos[0] = 3.0f * (float)(i % 10 - 5);
        b.pos[1] = 3.0f * (float)(i / 10 % 10 - 5);
        b.pos[2] = 3.0f + 3.0f * (float)(i / 100);
        float len = 0;
        for (float &c : b.quat) {
            c = gauss(rng);
            len += c * c;
        }
        for (float &c : b.quat) {
            c /= sqrtf(len);
        }
        s.bodies.push_back(b);
    }
    return s;
}

Scene terrain()
{
    Scene s;
    s.name = "terrain";
    s.floorBox = false;
    s.iterations = 4;
    s.restitution = 0.6f;
    s.centre[0] = s.centre[1] = s.centre[2] = 0;
    s.extents[0] = s.extents[1] = 300, s.extents[2] = 44;
    const int cells = 100;
    for (int j = 0; j <= cells; ++j) {
        for (int i = 0; i <= cells; ++i) {
            s.groundVertices.push_back(3.0f * (float)(i - cells / 2));
            s.groundVertices.push_back(3.0f * (float)(j - cells / 2));
            s.groundVertices.push_back(5.0f * sinf(50.0f * (float)i / 100.0f) * cosf(50.0f * (float)j / 100.0f));
        }
    }
    appendGridTriangles(cells, cells, &s.groundIndices);
    for (int i = 0; i < 21; ++i) {
        for (int j = 0; j < 21; ++j) {
            const float x = 7.5f * (float)(i - 10), y = 7.5f * (float)(j - 10);
            s.bodies.push_back({kBox, {1.0f, 1.5f, 2.0f}, 1, {x, y, 15}, {1, 0, 0, 0}});
            s.bodies.push_back({kSphere, {0.5f, 0, 0}, 1, {x, y, 17}, {1, 0, 0, 0}});
            s.bodies.push_back({kCapsule, {0.5f, 1.5f, 0}, 1, {x, y, 19}, {1, 0, 0, 0}});
            s.bodies.push_back({kCylinder, {0.5f, 1.5f, 0}, 1, {x, y, 21}, {1, 0, 0, 0}});
        }
    }
    return s;
}

// ---- The library ----

class KorvWorld {
public:
    KorvWorld(const Scene &s, SpaceKind kind)
    {
        world_ = dWorldCreate();
        dWorldSetGravity(world_, 0, 0, -kGravity);
        dWorldSetQuickStepNumIterations(world_, s.iterations);
        dWorldSetAutoDisableFlag(world_, 0);
        space_ = createSpace(kind, s.centre, s.extents);
        group_ = dJointGroupCreate(0);
        if (s.floorBox) {
            dGeomID floor = dCreateBox(space_, 100, 100, 2);
            dGeomSetPosition(floor, 0, 0, -1);
        } else if (!s.groundIndices.empty()) {
            mesh_ = dGeomTriMeshDataCreate();
            dGeomTriMeshDataBuildSingle(mesh_, s.groundVertices.data(), 3 * sizeof(float),
                                        (int)s.groundVertices.size() / 3, s.groundIndices.data(),
                                        (int)s.groundIndices.size(), 3 * sizeof(dTriIndex));
            dCreateTriMesh(space_, mesh_, nullptr, nullptr, nullptr);
        } else {
            dCreatePlane(space_, 0, 0, 1, 0);
        }
        for (const Body &spec : s.bodies) {
            dBodyID b = dBodyCreate(world_);
            dMass m;
            dGeomID g = nullptr;
            switch (spec.shape) {
            case kSphere:
                dMassSetSphereTotal(&m, spec.mass, spec.size[0]);
                g = dCreateSphere(space_, spec.size[0]);
                break;
            case kBox:
                dMassSetBoxTotal(&m, spec.mass, spec.size[0], spec.size[1], spec.size[2]);
                g = dCreateBox(space_, spec.size[0], spec.size[1], spec.size[2]);
                break;
            case kCapsule:
                dMassSetCapsuleTotal(&m, spec.mass, 3, spec.size[0], spec.size[1]);
                g = dCreateCapsule(space_, spec.size[0], spec.size[1]);
                break;
            case kCylinder:
                dMassSetCylinderTotal(&m, spec.mass, 3, spec.size[0], spec.size[1]);
                g = dCreateCylinder(space_, spec.size[0], spec.size[1]);
                break;
            }
            dBodySetMass(b, &m);
            dGeomSetBody(g, b);
            dBodySetPosition(b, spec.pos[0], spec.pos[1], spec.pos[2]);
            const dQuaternion q = {spec.quat[0], spec.quat[1], spec.quat[2], spec.quat[3]};
            dBodySetQuaternion(b, q);
            bodies_.push_back(b);
        }
        surface_.mode = dContactApprox1 | (s.restitution > 0 ? dContactBounce : 0);
        surface_.mu = kFriction;
        surface_.bounce = s.restitution;
    }
    ~KorvWorld()
    {
        dJointGroupDestroy(group_);
        dSpaceDestroy(space_); // cleanup on: destroys the geoms
        if (mesh_ != nullptr) {
            dGeomTriMeshDataDestroy(mesh_);
        }
        dWorldDestroy(world_);
    }
    KorvWorld(const KorvWorld &) = delete;
    KorvWorld &operator=(const KorvWorld &) = delete;

    bool step()
    {
        contacts = 0;
        const double w0 = g_stages ? wallSeconds() : 0;
        const double t0 = threadSeconds();
        dSpaceCollide(space_, this, &KorvWorld::nearCallback);
        collisionSeconds += threadSeconds() - t0;
        const double w1 = g_stages ? wallSeconds() : 0;
        const bool ok = dWorldQuickStep(world_, kStep) != 0;
        const double w2 = g_stages ? wallSeconds() : 0;
        dJointGroupEmpty(group_);
        if (g_stages) {
            const double w3 = wallSeconds();
            host.collide += w1 - w0;
            host.quickStep += w2 - w1;
            host.groupEmpty += w3 - w2;
        }
        return ok;
    }

    double height(size_t i) const { return dBodyGetPosition(bodies_[i])[2]; }
    size_t size() const { return bodies_.size(); }

    double collisionSeconds = 0;
    long contacts = 0; // made in the last step
    HostStages host;   // with --stages

private:
    static void nearCallback(void *data, dGeomID o1, dGeomID o2)
    {
        KorvWorld &w = *static_cast<KorvWorld *>(data);
        const double w0 = g_stages ? wallSeconds() : 0;
        dContact c[kMaxContacts];
        const int n = dCollide(o1, o2, kMaxContacts, &c[0].geom, sizeof(dContact));
        const double w1 = g_stages ? wallSeconds() : 0;
        dBodyID b1 = dGeomGetBody(o1), b2 = dGeomGetBody(o2);
        for (int i = 0; i < n; ++i) {
            c[i].surface = w.surface_;
            dJointID j = dJointCreateContact(w.world_, w.group_, &c[i]);
            dJointAttach(j, b1, b2);
        }
        w.contacts += n;
        if (g_stages) {
            const double w2 = wallSeconds();
            w.host.narrow += w1 - w0;
            w.host.joints += w2 - w1;
            w.host.callbacks += w2 - w0;
        }
    }

    dWorldID world_ = nullptr;
    dSpaceID space_ = nullptr;
    dJointGroupID group_ = nullptr;
    dTriMeshDataID mesh_ = nullptr;
    dSurfaceParameters surface_ = {};
    std::vector<dBodyID> bodies_;
};

// ---- Bullet ----

// The collision stage timed on its own within the step.
class btTimedWorld : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void performDiscreteCollisionDetection() override
    {
        const double t0 = threadSeconds();
        btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
        collisionSeconds += threadSeconds() - t0;
    }
    double collisionSeconds = 0;
};

class BulletWorld {
public:
    explicit BulletWorld(const Scene &s)
        : dispatcher_(&config_), world_(&dispatcher_, &broadphase_, &solver_, &config_)
    {
        world_.setGravity(btVector3(0, 0, -kGravity));
        world_.getSolverInfo().m_numIterations = s.iterations;
        // The pair's friction and restitution are the products of the two bodies' values.
        const float friction = sqrtf(kFriction);
        restitution_ = sqrtf(s.restitution);
        if (s.floorBox) {
            shapes_.emplace_back(new btBoxShape(btVector3(50, 50, 1)));
            addBody(0, btVector3(0, 0, 0), btTransform(btQuaternion::getIdentity(), btVector3(0, 0, -1)), friction);
        } else if (!s.groundIndices.empty()) {
            mesh_.reset(new btTriangleIndexVertexArray(
                (int)s.groundIndices.size() / 3, reinterpret_cast<int *>(const_cast<dTriIndex *>(s.groundIndices.data())),
                3 * (int)sizeof(dTriIndex), (int)s.groundVertices.size() / 3,
                const_cast<float *>(s.groundVertices.data()), 3 * (int)sizeof(float)));
            shapes_.emplace_back(new btBvhTriangleMeshShape(mesh_.get(), true));
            addBody(0, btVector3(0, 0, 0), btTransform::getIdentity(), friction);
        } else {
            shapes_.emplace_back(new btStaticPlaneShape(btVector3(0, 0, 1), 0));
            addBody(0, btVector3(0, 0, 0), btTransform::getIdentity(), friction);
        }
        for (const Body &spec : s.bodies) {
            switch (spec.shape) {
            case kSphere:
                shapes_.emplace_back(new btSphereShape(spec.size[0]));
                break;
            case kBox:
                shapes_.emplace_back(
                    new btBoxShape(btVector3(0.5f * spec.size[0], 0.5f * spec.size[1], 0.5f * spec.size[2])));
                break;
            case kCapsule:
                shapes_.emplace_back(new btCapsuleShapeZ(spec.size[0], spec.size[1]));
                break;
            case kCylinder:
                shapes_.emplace_back(new btCylinderShapeZ(btVector3(spec.size[0], spec.size[0], 0.5f * spec.size[1])));
                break;
            }
            btVector3 inertia;
            shapes_.back()->calculateLocalInertia(spec.mass, inertia);
            const btQuaternion q(spec.quat[1], spec.quat[2], spec.quat[3], spec.quat[0]);
            addBody(spec.mass, inertia, btTransform(q, btVector3(spec.pos[0], spec.pos[1], spec.pos[2])), friction);
        }
    }
    ~BulletWorld()
    {
        for (auto &b : bodies_) {
            world_.removeRigidBody(b.get());
        }
    }
    BulletWorld(const BulletWorld &) = delete;
    BulletWorld &operator=(const BulletWorld &) = delete;

    bool step() { return world_.stepSimulation(kStep, 0) == 1; }
    // Body 0 is the floor.
    double height(size_t i) const { return bodies_[i + 1]->getCenterOfMassPosition().z(); }
    size_t size() const { return bodies_.size() - 1; }
    double collisionSeconds() const { return world_.collisionSeconds; }
    long contacts() const
    {
        long n = 0;
        for (int i = 0; i < dispatcher_.getNumManifolds(); ++i) {
            n += dispatcher_.getManifoldByIndexInternal(i)->getNumContacts();
        }
        return n;
    }

private:
    void addBody(float mass, const btVector3 &inertia, const btTransform &pose, float friction)
    {
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shapes_.back().get(), inertia);
        info.m_startWorldTransform = pose;
        info.m_friction = friction;
        info.m_restitution = restitution_;
        bodies_.emplace_back(new btRigidBody(info));
        bodies_.back()->setActivationState(DISABLE_DEACTIVATION);
        world_.addRigidBody(bodies_.back().get());
    }

    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btTimedWorld world_;
    std::unique_ptr<btTriangleIndexVertexArray> mesh_;
    float restitution_ = 0;
    std::vector<std::unique_ptr<btCollisionShape>> shapes_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
};

// After the run: the top box's height for the pyramid (the last body), else the highest body.
template <class World> double topHeight(const Scene &s, const World &w)
{
    if (s.name == "pyramid") {
        return w.height(w.size() - 1);
    }
    double top = -1e30;
    for (size_t i = 0; i < w.size(); ++i) {
        top = std::max(top, w.height(i));
    }
    return top;
}

template <class World> double lowest(const World &w)
{
    double low = 1e30;
    for (size_t i = 0; i < w.size(); ++i) {
        low = std::min(low, w.height(i));
    }
    return low;
}

struct Row {
    std::string scene, space;
    double korvStep, korvCollision, bulletStep, bulletCollision;
    double korvTop, bulletTop, korvLow, bulletLow;
    long korvContacts, bulletContacts;
    std::vector<std::pair<std::string, double>> stages; // with --stages: name, µs per step
};

// The library's frame in parts (µs per step): the host's calls, and the step split into the
// stepper's stages, what the stepper does between them, and the world's work around the island
// stepper (auto-disable, islands, step memory).
std::vector<std::pair<std::string, double>> stageBreakdown(const HostStages &h, int steps)
{
    const double us = 1e6 / steps;
    const double *t = g_dxStageTimers.seconds;
    double inStages = 0;
    for (int k = dxTIMER_BODIES; k < dxTIMER_COUNT; ++k) {
        inStages += t[k];
    }
    return {
        {"broadphase (the space's own work)", (h.collide - h.callbacks) * us},
        {"narrowphase (dCollide)", h.narrow * us},
        {"contact joints made", h.joints * us},
        {"step: auto-disable, islands, step memory", (h.quickStep - t[dxTIMER_ISLAND]) * us},
        {"step: bodies (inertia, gyroscopic, gravity)", t[dxTIMER_BODIES] * us},
        {"step: row count (getInfo1)", t[dxTIMER_ROW_COUNT] * us},
        {"step: row set-up (getInfo2, scaling, friction indices)", t[dxTIMER_ROW_SETUP] * us},
        {"step: right-hand side", t[dxTIMER_RHS] * us},
        {"step: iMJ, Ad scaling, first order", t[dxTIMER_SOLVER_SETUP] * us},
        {"step: reshuffles and records into sweep order", t[dxTIMER_REORDER] * us},
        {"step: sweeps", t[dxTIMER_SWEEPS] * us},
        {"step: forces and feedback", t[dxTIMER_FORCES] * us},
        {"step: body integration", t[dxTIMER_INTEGRATION] * us},
        {"step: between the stages", (t[dxTIMER_ISLAND] - inStages) * us},
        {"dJointGroupEmpty", h.groupEmpty * us},
    };
}

bool runScene(const Scene &s, SpaceKind kind, int steps, Row *row)
{
    KorvWorld korv(s, kind);
    BulletWorld bullet(s);
    g_dxStageTimers = dxStageTimerTable();
    g_dxStageTimers.enabled = g_stages;
    const std::vector<StepLane> lanes = {[&korv] { return korv.step(); }, [&bullet] { return bullet.step(); }};
    double seconds[2] = {};
    int done[2] = {};
    if (!takeTurns(lanes, {steps, steps}, kBlock, seconds, done)) {
        return false;
    }
    row->scene = s.name;
    row->space = kSpaceNames[kind];
    row->korvStep = 1e6 * seconds[0] / done[0];
    row->korvCollision = 1e6 * korv.collisionSeconds / done[0];
    row->bulletStep = 1e6 * seconds[1] / done[1];
    row->bulletCollision = 1e6 * bullet.collisionSeconds() / done[1];
    row->korvTop = topHeight(s, korv);
    row->bulletTop = topHeight(s, bullet);
    row->korvLow = lowest(korv);
    row->bulletLow = lowest(bullet);
    row->korvContacts = korv.contacts;
    row->bulletContacts = bullet.contacts();
    if (g_stages) {
        row->stages = stageBreakdown(korv.host, done[0]);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int steps = 600;
    const char *only = nullptr;
    const char *onlySpace = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--steps") == 0 && i + 1 < argc) {
            steps = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--space") == 0 && i + 1 < argc) {
            onlySpace = argv[++i];
        } else if (strcmp(argv[i], "--stages") == 0) {
            g_stages = true;
        } else {
            only = argv[i];
        }
    }
    if (!dInitKORV2(0)) {
        fprintf(stderr, "the library could not be initialised\n");
        return 1;
    }
    int status = 0;
    std::vector<Row> rows;
    for (const Scene &s : {pyramid(), mixed(), terrain()}) {
        if (only != nullptr && s.name != only) {
            continue;
        }
        for (int kind = 0; kind < kSpaceKinds; ++kind) {
            if (onlySpace != nullptr && strcmp(onlySpace, kSpaceNames[kind]) != 0) {
                continue;
            }
            Row row;
            if (!runScene(s, (SpaceKind)kind, steps, &row)) {
                fprintf(stderr, "%s: a step failed\n", s.name.c_str());
                status = 1;
                continue;
            }
            rows.push_back(row);
        }
    }
    printf("Processor time per step (us) over %d steps of 1/60 s, %d iterations (terrain: 4)\n\n", steps, kIterations);
    printf("| scene | space | korv step | of it collision | bullet step | of it collision | step ratio | "
           "collision ratio | contacts at the end korv / bullet | top height korv / bullet (m) | "
           "lowest centre korv / bullet (m) |\n");
    printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Row &r : rows) {
        printf("| %s | %s | %.0f | %.0f | %.0f | %.0f | %.2f | %.2f | %ld / %ld | %.2f / %.2f | %.2f / %.2f |\n",
               r.scene.c_str(), r.space.c_str(), r.korvStep, r.korvCollision, r.bulletStep, r.bulletCollision,
               r.korvStep / r.bulletStep, r.korvCollision / r.bulletCollision, r.korvContacts, r.bulletContacts,
               r.korvTop, r.bulletTop, r.korvLow, r.bulletLow);
    }
    for (const Row &r : rows) {
        if (r.stages.empty()) {
            continue;
        }
        double frame = 0;
        for (const auto &st : r.stages) {
            frame += st.second;
        }
        printf("\nWhere the library's frame goes, %s with the %s space (wall-clock us per step, mean of %d "
               "steps): %.0f in all\n\n| part | us | share |\n|---|---:|---:|\n",
               r.scene.c_str(), r.space.c_str(), steps, frame);
        for (const auto &st : r.stages) {
            printf("| %s | %.0f | %.1f %% |\n", st.first.c_str(), st.second, 100 * st.second / frame);
        }
    }
    dCloseKORV();
    return status;
}
