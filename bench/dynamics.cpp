// Stepping cost and joint accuracy of the library's two steppers against a peer engine (Bullet 3,
// single precision, its default sequential-impulse solver), on the same scenes with the same bodies:
//
//   free    10,000 free bodies (boxes of random proportions) spinning with random angular
//           velocities, gyroscopic term on, no gravity;
//   chainN  one chain of N ball-jointed links fixed at one end, whirling about it;
//   ragdoll 100 figures of 11 bodies, joined by 10 ball joints each like a ragdoll's skeleton,
//           thrown with random velocities and falling freely;
//   ragdoll-hinged  the same figures with hinges at the knees and elbows and universal joints at
//           the hips, waist, neck and shoulders (in Bullet: hinge and cone-twist constraints, the
//           cone-twist's twist locked, its swing free up to 90 degrees).
//
// Each scene is one benchmark. Its iteration builds the scene in every engine (untimed) and steps
// each of them through 1000 steps of 0.01 s (10 s of simulated time, from the same starting state),
// the engines taking turns in blocks of 50 steps, and measures each engine's processor time per
// step: on a shared machine whose speed drifts from minute to minute, the engines are then timed
// under the same conditions. The accuracy at that cost comes from an untimed second run of the
// same 10 s along the same path: the largest gap between the two bodies' copies of any joint
// anchor (m), or, for the free bodies, the largest relative change of a body's angular momentum in
// world axes, which torque-free motion keeps; each at the end of the 10 s and the largest over them.
//
// Both engines run single-threaded. The library's iterative stepper and Bullet both sweep the
// constraints 20 times per step; the library's exact stepper solves the step's LCP directly.
// Bullet runs its collision stage (bounding boxes and broadphase) every step, with every pair
// filtered out by the collision masks, so it never makes a contact; the library's steps have no
// collision stage, so Bullet is also timed with that stage left out ("bullet-nocollision", which
// takes the same path). Gyroscopic term: the library integrates it implicitly in world axes with
// the angular momentum held for the step; Bullet runs BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_WORLD,
// its implicit world-axes variant (one Newton step), on every body.
//
// The exact stepper's dense solve takes seconds per step on the 1000-link chain: there it is timed
// over 10 steps only (a dense step costs the same whatever the state), and its accuracy run is
// made only when the program is started with --full (about 45 minutes more).
//
// Every scene runs 3 times; the summary tables (time per step and ratios, accuracy) that follow
// in Markdown take each engine's fastest.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <korv/korvinit.h>
#include <korv/korvmath.h>
#include <korv/mass.h>
#include <korv/objects.h>
#include "tests/support/dynamics_scenes.h"
#include "turns.h"

namespace {

const float kStep = 0.01f;
const int kSteps = 1000; // 10 s
const int kIterations = 20;
const int kRepetitions = 3;

// ---- Scenes (tests/support/dynamics_scenes.h) and the figures ----

// One figure in a T-pose, feet at z = 0, facing -y: pelvis, chest, head, upper and lower arms,
// thighs and shins as capsules along their limb, joined at the hips, knees, waist, neck, shoulders
// and elbows. Hinged: hinges at the knees (about x) and elbows (about z), universal joints
// elsewhere whose two axes stand at right angles to the limb, so the limb cannot twist about itself.
void addFigure(Scene &s, float x0, float y0, float z0, std::mt19937 &rng, bool hinged)
{
    struct Part {
        float mass, radius, length; // capsule: cylinder length between the caps
        int axis;                   // 1 = x, 3 = z
        float x, z;                 // centre in the figure's frame (y = 0)
    };
    static const Part parts[11] = {
        {10.0f, 0.15f, 0.10f, 1, 0.00f, 1.00f},  // 0 pelvis
        {20.0f, 0.17f, 0.20f, 3, 0.00f, 1.35f},  // 1 chest
        {5.0f, 0.11f, 0.00f, 3, 0.00f, 1.75f},   // 2 head
        {2.5f, 0.05f, 0.20f, 1, -0.35f, 1.50f},  // 3 left upper arm
        {1.5f, 0.04f, 0.20f, 1, -0.65f, 1.50f},  // 4 left forearm
        {2.5f, 0.05f, 0.20f, 1, 0.35f, 1.50f},   // 5 right upper arm
        {1.5f, 0.04f, 0.20f, 1, 0.65f, 1.50f},   // 6 right forearm
        {8.0f, 0.07f, 0.30f, 3, -0.12f, 0.70f},  // 7 left thigh
        {4.0f, 0.05f, 0.30f, 3, -0.12f, 0.25f},  // 8 left shin
        {8.0f, 0.07f, 0.30f, 3, 0.12f, 0.70f},   // 9 right thigh
        {4.0f, 0.05f, 0.30f, 3, 0.12f, 0.25f},   // 10 right shin
    };
    struct Link {
        int child, parent;
        float x, z;     // anchor in the figure's frame
        int axis1, axis2; // hinged figure: 0 = x, 1 = y, 2 = z; axis2 < 0 for a hinge
    };
    static const Link links[10] = {
        {1, 0, 0.00f, 1.15f, 0, 1},    // waist
        {2, 1, 0.00f, 1.63f, 0, 1},    // neck
        {3, 1, -0.20f, 1.50f, 2, 1},   // left shoulder
        {4, 3, -0.50f, 1.50f, 2, -1},  // left elbow
        {5, 1, 0.20f, 1.50f, 2, 1},    // right shoulder
        {6, 5, 0.50f, 1.50f, 2, -1},   // right elbow
        {7, 0, -0.12f, 0.88f, 0, 1},   // left hip
        {8, 7, -0.12f, 0.48f, 0, -1},  // left knee
        {9, 0, 0.12f, 0.88f, 0, 1},    // right hip
        {10, 9, 0.12f, 0.48f, 0, -1},  // right knee
    };
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const int first = (int)s.bodies.size();
    for (const Part &p : parts) {
        dMass m;
        dMassSetCapsuleTotal(&m, p.mass, p.axis, p.radius, p.length);
        BodySpec b = body(p.mass, m, p.radius + 0.5f * p.length, x0 + p.x, y0, z0 + p.z);
        // Thrown: each part with its own velocity, which the joints must first bring into line.
        for (int k = 0; k < 3; ++k) {
            b.vel[k] = unit(rng);
            b.avel[k] = 3 * unit(rng);
        }
        s.bodies.push_back(b);
    }
    for (const Link &l : links) {
        JointSpec j;
        j.a = first + l.child;
        j.b = first + l.parent;
        j.anchor[0] = x0 + l.x;
        j.anchor[1] = y0;
        j.anchor[2] = z0 + l.z;
        if (hinged) {
            j.kind = l.axis2 < 0 ? kHinge : kUniversal;
            j.axis1[l.axis1] = 1;
            if (l.axis2 >= 0) {
                j.axis2[l.axis2] = 1;
            }
        }
        s.joints.push_back(j);
    }
}

Scene ragdolls(int n, bool hinged)
{
    Scene s;
    s.name = hinged ? "ragdoll-hinged" : "ragdoll";
    std::mt19937 rng(2);
    for (int i = 0; i < n; ++i) {
        addFigure(s, 3.0f * (float)(i % 10), 3.0f * (float)(i / 10), 10.0f, rng, hinged);
    }
    return s;
}

// ---- The library ----

class KorvWorld {
public:
    explicit KorvWorld(const Scene &s)
    {
        world_ = buildKorvWorld(s, kIterations, &bodies_, &joints_);
        initialMomentum_ = momenta();
    }
    ~KorvWorld() { dWorldDestroy(world_); }
    KorvWorld(const KorvWorld &) = delete;
    KorvWorld &operator=(const KorvWorld &) = delete;

    bool quickStep() { return dWorldQuickStep(world_, kStep) != 0; }
    bool step() { return dWorldStep(world_, kStep) != 0; }

    double largestAnchorGap() const
    {
        double worst = 0;
        for (dJointID j : joints_) {
            dVector3 a1, a2;
            switch (dJointGetType(j)) {
            case dJointTypeHinge:
                dJointGetHingeAnchor(j, a1);
                dJointGetHingeAnchor2(j, a2);
                break;
            case dJointTypeUniversal:
                dJointGetUniversalAnchor(j, a1);
                dJointGetUniversalAnchor2(j, a2);
                break;
            default:
                dJointGetBallAnchor(j, a1);
                dJointGetBallAnchor2(j, a2);
                break;
            }
            worst = fmax(worst, length3(a1[0] - a2[0], a1[1] - a2[1], a1[2] - a2[2]));
        }
        return worst;
    }

    double largestMomentumChange() const
    {
        const std::vector<double> now = momenta();
        return largestRelativeChange(initialMomentum_, now);
    }

    static double largestRelativeChange(const std::vector<double> &before, const std::vector<double> &after)
    {
        double worst = 0;
        for (size_t i = 0; i < before.size(); i += 3) {
            const double d = length3(after[i] - before[i], after[i + 1] - before[i + 1], after[i + 2] - before[i + 2]);
            worst = fmax(worst, d / length3(before[i], before[i + 1], before[i + 2]));
        }
        return worst;
    }

private:
    // L = R·I·Rᵀ·ω per body, in world axes.
    std::vector<double> momenta() const
    {
        std::vector<double> L;
        for (dBodyID b : bodies_) {
            dMass m;
            dBodyGetMass(b, &m);
            const dReal *R = dBodyGetRotation(b);
            const dReal *w = dBodyGetAngularVel(b);
            double wb[3], Lb[3];
            for (int i = 0; i < 3; ++i) {
                wb[i] = (double)R[i] * w[0] + (double)R[4 + i] * w[1] + (double)R[8 + i] * w[2];
            }
            for (int i = 0; i < 3; ++i) {
                Lb[i] = m.I[4 * i] * wb[0] + m.I[4 * i + 1] * wb[1] + m.I[4 * i + 2] * wb[2];
            }
            for (int i = 0; i < 3; ++i) {
                L.push_back(R[4 * i] * Lb[0] + R[4 * i + 1] * Lb[1] + R[4 * i + 2] * Lb[2]);
            }
        }
        return L;
    }

    dWorldID world_ = nullptr;
    std::vector<dBodyID> bodies_;
    std::vector<dJointID> joints_;
    std::vector<double> initialMomentum_;
};

// ---- Bullet ----

// Bullet with its collision stage left out (bounding boxes, broadphase, narrowphase), which the
// library's steps have no counterpart for; with every pair filtered out it decides nothing here.
class btDynamicsOnlyWorld : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void performDiscreteCollisionDetection() override {}
};

class BulletWorld {
public:
    BulletWorld(const Scene &s, bool collisionStage)
        : dispatcher_(&config_),
          world_(collisionStage ? new btDiscreteDynamicsWorld(&dispatcher_, &broadphase_, &solver_, &config_)
                                : new btDynamicsOnlyWorld(&dispatcher_, &broadphase_, &solver_, &config_))
    {
        world_->setGravity(btVector3(0, 0, s.gravity ? -kGravity : 0));
        world_->getSolverInfo().m_numIterations = kIterations;
        for (const BodySpec &spec : s.bodies) {
            shapes_.emplace_back(new btSphereShape(spec.radius));
            btRigidBody::btRigidBodyConstructionInfo info(
                spec.mass, nullptr, shapes_.back().get(), btVector3(spec.inertia[0], spec.inertia[1], spec.inertia[2]));
            const btQuaternion q(spec.quat[1], spec.quat[2], spec.quat[3], spec.quat[0]);
            info.m_startWorldTransform = btTransform(q, btVector3(spec.pos[0], spec.pos[1], spec.pos[2]));
            bodies_.emplace_back(new btRigidBody(info));
            btRigidBody *b = bodies_.back().get();
            b->setLinearVelocity(btVector3(spec.vel[0], spec.vel[1], spec.vel[2]));
            b->setAngularVelocity(btVector3(spec.avel[0], spec.avel[1], spec.avel[2]));
            b->setActivationState(DISABLE_DEACTIVATION);
            b->setFlags(BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_WORLD);
            // No group meets a mask of 0: the broadphase pairs nothing.
            world_->addRigidBody(b, 1, 0);
        }
        for (const JointSpec &spec : s.joints) {
            joints_.emplace_back(makeConstraint(spec));
            world_->addConstraint(joints_.back().get(), true);
        }
        initialMomentum_ = momenta();
    }
    ~BulletWorld()
    {
        for (auto &j : joints_) {
            world_->removeConstraint(j.get());
        }
        for (auto &b : bodies_) {
            world_->removeRigidBody(b.get());
        }
    }
    BulletWorld(const BulletWorld &) = delete;
    BulletWorld &operator=(const BulletWorld &) = delete;

    // No substeps: one step of exactly kStep.
    bool step() { return world_->stepSimulation(kStep, 0) == 1; }

    double largestAnchorGap() const
    {
        double worst = 0;
        for (size_t i = 0; i < joints_.size(); ++i) {
            const btTypedConstraint &j = *joints_[i];
            const btVector3 a = j.getRigidBodyA().getCenterOfMassTransform() * pivots_[i].first;
            const btVector3 b = j.getRigidBodyB().getCenterOfMassTransform() * pivots_[i].second;
            worst = fmax(worst, length3(a.x() - b.x(), a.y() - b.y(), a.z() - b.z()));
        }
        return worst;
    }

    double largestMomentumChange() const { return KorvWorld::largestRelativeChange(initialMomentum_, momenta()); }

private:
    // Ball joints as point-to-point constraints, hinges as hinges, universal joints as cone-twist
    // constraints whose twist axis is the direction both universal axes leave free of rotation
    // (axis1 x axis2), twist locked and swing free up to 90 degrees either way. The bodies start
    // in the world's axes, so the joint's world axes are also its axes in both bodies.
    btTypedConstraint *makeConstraint(const JointSpec &spec)
    {
        const btVector3 anchor(spec.anchor[0], spec.anchor[1], spec.anchor[2]);
        btRigidBody &a = *bodies_[spec.a];
        btRigidBody &b = spec.b < 0 ? btTypedConstraint::getFixedBody() : *bodies_[spec.b];
        const btVector3 inA = a.getCenterOfMassTransform().inverse() * anchor;
        const btVector3 inB = b.getCenterOfMassTransform().inverse() * anchor;
        pivots_.emplace_back(inA, inB);
        const btVector3 a1(spec.axis1[0], spec.axis1[1], spec.axis1[2]);
        const btVector3 a2(spec.axis2[0], spec.axis2[1], spec.axis2[2]);
        switch (spec.kind) {
        case kHinge:
            return new btHingeConstraint(a, b, inA, inB, a1, a1);
        case kUniversal: {
            const btVector3 twist = a1.cross(a2);
            const btMatrix3x3 basis(twist.x(), a1.x(), a2.x(), twist.y(), a1.y(), a2.y(), twist.z(), a1.z(), a2.z());
            btConeTwistConstraint *c =
                new btConeTwistConstraint(a, b, btTransform(basis, inA), btTransform(basis, inB));
            c->setLimit(SIMD_HALF_PI, SIMD_HALF_PI, 0);
            return c;
        }
        case kBall:
            break;
        }
        return spec.b < 0 ? new btPoint2PointConstraint(a, inA) : new btPoint2PointConstraint(a, b, inA, inB);
    }

    std::vector<double> momenta() const
    {
        std::vector<double> L;
        for (const auto &b : bodies_) {
            const btMatrix3x3 &R = b->getCenterOfMassTransform().getBasis();
            const btVector3 I = b->getLocalInertia();
            const btVector3 Lw = R * (R.transpose() * b->getAngularVelocity() * I);
            L.push_back(Lw.x());
            L.push_back(Lw.y());
            L.push_back(Lw.z());
        }
        return L;
    }

    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    std::vector<std::unique_ptr<btCollisionShape>> shapes_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
    std::vector<std::unique_ptr<btTypedConstraint>> joints_;
    std::vector<std::pair<btVector3, btVector3>> pivots_; // each joint's anchor in its two bodies
    std::vector<double> initialMomentum_;
};

// ---- Benchmarks ----

enum Engine { kKorvQuick, kKorvExact, kBullet, kBulletDynamicsOnly, kEngines };
const char *const kEngineNames[kEngines] = {"korv-quickstep", "korv-step", "bullet", "bullet-nocollision"};

// Random state of the library's generator, from which the iterative stepper draws its row order;
// set before every run so that the timed run and the accuracy run take the same path.
const unsigned long kSeed = 1;

// The engines take turns in blocks of this many steps.
const int kBlock = 50;

// The exact stepper on the long chain is timed over this many steps only.
const int kSlowSteps = 10;

// One engine's world behind a common face.
class Lane {
public:
    virtual ~Lane() = default;
    virtual bool step() = 0;
    virtual double error() const = 0;
};

template <class World, class StepFn> class LaneOf : public Lane {
public:
    template <class... Args>
    LaneOf(const Scene &scene, StepFn stepFn, Args... args) : scene_(scene), world_(scene, args...), step_(stepFn)
    {
    }
    bool step() override { return step_(world_); }
    // The joint scenes measure anchor gaps, the free bodies their angular momentum.
    double error() const override
    {
        return scene_.joints.empty() ? world_.largestMomentumChange() : world_.largestAnchorGap();
    }

private:
    const Scene &scene_;
    World world_;
    StepFn step_;
};

std::unique_ptr<Lane> makeLane(const Scene &scene, Engine engine)
{
    auto quick = [](KorvWorld &w) { return w.quickStep(); };
    auto exact = [](KorvWorld &w) { return w.step(); };
    auto bullet = [](BulletWorld &w) { return w.step(); };
    switch (engine) {
    case kKorvQuick:
        return std::unique_ptr<Lane>(new LaneOf<KorvWorld, decltype(quick)>(scene, quick));
    case kKorvExact:
        return std::unique_ptr<Lane>(new LaneOf<KorvWorld, decltype(exact)>(scene, exact));
    case kBullet:
    case kBulletDynamicsOnly:
        return std::unique_ptr<Lane>(new LaneOf<BulletWorld, decltype(bullet)>(scene, bullet, engine == kBullet));
    case kEngines:
        break;
    }
    return nullptr;
}

int stepBudget(const Scene &scene, Engine engine)
{
    return engine == kKorvExact && scene.name == "chain1000" ? kSlowSteps : kSteps;
}

// Error of each engine on each scene at the end of the 10 s and the largest over them.
struct Accuracy {
    double end = -1, largest = -1; // -1: not measured
};
std::map<std::string, Accuracy> gAccuracy; // by "scene/engine"

// One benchmark iteration steps every engine through the scene's 10 s, the engines taking turns
// in blocks of kBlock steps, so that each engine's processor time is measured alongside the
// others' whatever else the machine is doing at the time. The benchmark's own time is their sum;
// the counters give each engine's time per step (us). Afterwards, once, each engine runs the 10 s
// again from the same state and seed (so along the same path), untimed, for its error.
void runScene(benchmark::State &state, const Scene &scene, bool full)
{
    double seconds[kEngines] = {};
    int steps[kEngines] = {};
    for (auto _ : state) {
        dRandSetSeed(kSeed); // only the iterative stepper draws from it
        std::unique_ptr<Lane> lanes[kEngines];
        for (int e = 0; e < kEngines; ++e) {
            lanes[e] = makeLane(scene, (Engine)e);
        }
        std::vector<StepLane> turns;
        std::vector<int> budget;
        for (int e = 0; e < kEngines; ++e) {
            Lane *lane = lanes[e].get();
            turns.push_back([lane] { return lane->step(); });
            budget.push_back(stepBudget(scene, (Engine)e));
        }
        double before = 0;
        for (double t : seconds) {
            before += t;
        }
        if (!takeTurns(turns, budget, kBlock, seconds, steps)) {
            state.SkipWithError("step failed");
            return;
        }
        double after = 0;
        for (double t : seconds) {
            after += t;
        }
        state.SetIterationTime(after - before);
    }
    for (int e = 0; e < kEngines; ++e) {
        state.counters[kEngineNames[e]] = 1e6 * seconds[e] / steps[e];
    }
    state.counters["bodies"] = (double)scene.bodies.size();
    double rows = 0;
    for (const JointSpec &j : scene.joints) {
        rows += jointRows(j);
    }
    state.counters["rows"] = rows;

    // Without its collision stage Bullet takes the same path as with it.
    for (Engine e : {kKorvQuick, kKorvExact, kBullet}) {
        const std::string key = scene.name + "/" + kEngineNames[e];
        if (gAccuracy.count(key) != 0 || (stepBudget(scene, e) < kSteps && !full)) {
            continue;
        }
        dRandSetSeed(kSeed);
        std::unique_ptr<Lane> lane = makeLane(scene, e);
        Accuracy acc;
        acc.largest = 0;
        for (int i = 0; i < kSteps; ++i) {
            if (!lane->step()) {
                state.SkipWithError("step failed");
                return;
            }
            acc.largest = fmax(acc.largest, lane->error());
        }
        acc.end = lane->error();
        gAccuracy[key] = acc;
    }
}

double smallest(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

// Collects what the console shows, for the summary.
struct Result {
    double usPerStep[kEngines] = {};
    double bodies = 0, rows = 0;
};

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(bool color) : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            // With repetitions the fastest of each engine stands for it (whatever else runs on
            // the machine only ever slows a run down); a single run for itself.
            const bool fastest = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
            if (r.error_occurred || (r.run_type != Run::RT_Iteration && !fastest) || (r.repetitions > 1 && !fastest)) {
                continue;
            }
            Result res;
            for (int e = 0; e < kEngines; ++e) {
                res.usPerStep[e] = r.counters.at(kEngineNames[e]);
            }
            res.bodies = r.counters.at("bodies");
            res.rows = r.counters.at("rows");
            const std::string &scene = r.run_name.function_name;
            if (results_.find(scene) == results_.end()) {
                order_.push_back(scene);
            }
            results_[scene] = res;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const
    {
        printf("\nProcessor time per step (us)\n\n");
        printf("| scene | bodies | joint rows | korv quickstep | korv step | bullet | bullet without collision stage | "
               "quickstep / bullet | quickstep / bullet without collision stage |\n");
        printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (const std::string &scene : order_) {
            const Result &r = results_.at(scene);
            printf("| %s | %.0f | %.0f |", scene.c_str(), r.bodies, r.rows);
            for (double t : r.usPerStep) {
                printf(" %.1f |", t);
            }
            printf(" %.2f | %.2f |\n", r.usPerStep[kKorvQuick] / r.usPerStep[kBullet],
                   r.usPerStep[kKorvQuick] / r.usPerStep[kBulletDynamicsOnly]);
        }
        printf("\nError at the end of the 10 s / largest over the 10 s: the largest joint-anchor gap (m); for the free "
               "bodies the largest relative change of a body's angular momentum\n\n");
        printf("| scene | korv quickstep | korv step | bullet |\n");
        printf("|---|---:|---:|---:|\n");
        for (const std::string &scene : order_) {
            printf("| %s |", scene.c_str());
            for (Engine e : {kKorvQuick, kKorvExact, kBullet}) {
                const auto it = gAccuracy.find(scene + "/" + kEngineNames[e]);
                it != gAccuracy.end() ? printf(" %.1e / %.1e |", it->second.end, it->second.largest) : printf(" - |");
            }
            printf("\n");
        }
    }

private:
    std::map<std::string, Result> results_;
    std::vector<std::string> order_;
};

} // namespace

int main(int argc, char **argv)
{
    if (!dInitKORV2(0)) {
        fprintf(stderr, "the library could not be initialised\n");
        return 1;
    }
    int status = 0;
    bool full = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--full") == 0) {
            full = true;
            for (int k = i; k < argc; ++k) {
                argv[k] = argv[k + 1]; // argv[argc] is null
            }
            --argc;
            break;
        }
    }
    {
        // Built once, shared by the repetitions.
        std::vector<Scene> scenes;
        scenes.push_back(freeBodies(10000));
        scenes.push_back(chain(10));
        scenes.push_back(chain(100));
        scenes.push_back(chain(1000));
        scenes.push_back(ragdolls(100, false));
        scenes.push_back(ragdolls(100, true));
        for (const Scene &scene : scenes) {
            auto body = [&scene, full](benchmark::State &state) { runScene(state, scene, full); };
            benchmark::RegisterBenchmark(scene.name.c_str(), body)
                ->Iterations(1)
                ->Repetitions(kRepetitions)
                ->ComputeStatistics("min", smallest)
                ->ReportAggregatesOnly(true)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }

        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            status = 1;
        } else {
            SummaryReporter reporter(isatty(fileno(stdout)) != 0);
            benchmark::RunSpecifiedBenchmarks(&reporter);
            reporter.printSummary();
        }
        benchmark::Shutdown();
    }
    dCloseKORV();
    return status;
}
