// Pair finding for moving boxes: each space kind of the library against a peer engine's dynamic
// bounding-box tree broadphase (Bullet 3's btDbvtBroadphase), at 1,000, 10,000 and 100,000 boxes.
//
// N axis-aligned boxes of random sides 0.5 to 2 m in a cube of side 4·N^(1/3) m (the same density
// at every N), each moving with its own constant velocity of up to 2 m/s per axis and bouncing off
// the cube's walls. One step moves every box by 1/60 s of its velocity and finds the pairs whose
// boxes overlap: in the library the boxes are body-less geoms in the space, moved with
// dGeomSetPosition, and the pairs come from dSpaceCollide to a callback that only counts them; in
// Bullet the boxes are broadphase proxies, moved with setAabb, and the pairs are its overlapping
// pair cache after calculateOverlappingPairs. After one untimed first step each (printed apart),
// the engines take turns in blocks of 10 steps over
// `steps` steps (default 120); printed: processor time per step and the ratio to Bullet, and the
// pairs found in the last step.
//
// The simple space tests every pair, N²/2 tests: at 100,000 boxes 5·10⁹ a step, tens of seconds
// per step; it is skipped there. From 100,000 boxes on a quarter of the steps are run.
//
//   korv_bench_pairs [--steps N] [--space NAME] [boxes]
//
// `--space` (one of the names of spaces.h, such as sweep-and-prune) runs that kind alone.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>
#include <btBulletCollisionCommon.h>
#include <korv/collision.h>
#include <korv/collision_space.h>
#include <korv/korvinit.h>
#include "spaces.h"
#include "turns.h"

namespace {

const float kStep = 1.0f / 60.0f;
const int kBlock = 10;

struct Box {
    float pos[3], half[3], vel[3];
};

class Boxes {
public:
    explicit Boxes(int n) : side_(4.0f * cbrtf((float)n))
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < n; ++i) {
            Box b;
            for (int k = 0; k < 3; ++k) {
                b.half[k] = 0.25f + 0.75f * unit(rng);
                b.pos[k] = side_ * unit(rng);
                b.vel[k] = 2.0f * (2.0f * unit(rng) - 1.0f);
            }
            boxes_.push_back(b);
        }
    }

    // Moves every box by one step, turning back at the walls.
    void move()
    {
        for (Box &b : boxes_) {
            for (int k = 0; k < 3; ++k) {
                b.pos[k] += kStep * b.vel[k];
                if ((b.pos[k] < 0 && b.vel[k] < 0) || (b.pos[k] > side_ && b.vel[k] > 0)) {
                    b.vel[k] = -b.vel[k];
                }
            }
        }
    }

    const std::vector<Box> &all() const { return boxes_; }
    float side() const { return side_; }

private:
    float side_;
    std::vector<Box> boxes_;
};

class KorvPairs {
public:
    KorvPairs(const Boxes &boxes, SpaceKind kind) : boxes_(boxes)
    {
        // The centres stay in the cube; the boxes reach out of it by up to 1 m.
        const float h = 0.5f * boxes.side(), centre[3] = {h, h, h};
        const float extents[3] = {boxes.side() + 2, boxes.side() + 2, boxes.side() + 2};
        space_ = createSpace(kind, centre, extents);
        for (const Box &b : boxes.all()) {
            geoms_.push_back(dCreateBox(space_, 2 * b.half[0], 2 * b.half[1], 2 * b.half[2]));
        }
    }
    ~KorvPairs() { dSpaceDestroy(space_); }
    KorvPairs(const KorvPairs &) = delete;
    KorvPairs &operator=(const KorvPairs &) = delete;

    bool step()
    {
        const std::vector<Box> &all = boxes_.all();
        for (size_t i = 0; i < all.size(); ++i) {
            dGeomSetPosition(geoms_[i], all[i].pos[0], all[i].pos[1], all[i].pos[2]);
        }
        pairs = 0;
        dSpaceCollide(space_, this, [](void *data, dGeomID, dGeomID) { ++static_cast<KorvPairs *>(data)->pairs; });
        return true;
    }

    long pairs = 0;

private:
    const Boxes &boxes_;
    dSpaceID space_ = nullptr;
    std::vector<dGeomID> geoms_;
};

class BulletPairs {
public:
    explicit BulletPairs(const Boxes &boxes) : boxes_(boxes), dispatcher_(&config_)
    {
        for (const Box &b : boxes.all()) {
            btVector3 lo, hi;
            bounds(b, &lo, &hi);
            proxies_.push_back(broadphase_.createProxy(lo, hi, BOX_SHAPE_PROXYTYPE, nullptr, 1, 1, &dispatcher_));
        }
    }
    ~BulletPairs()
    {
        for (btBroadphaseProxy *p : proxies_) {
            broadphase_.destroyProxy(p, &dispatcher_);
        }
    }
    BulletPairs(const BulletPairs &) = delete;
    BulletPairs &operator=(const BulletPairs &) = delete;

    bool step()
    {
        const std::vector<Box> &all = boxes_.all();
        for (size_t i = 0; i < all.size(); ++i) {
            btVector3 lo, hi;
            bounds(all[i], &lo, &hi);
            broadphase_.setAabb(proxies_[i], lo, hi, &dispatcher_);
        }
        broadphase_.calculateOverlappingPairs(&dispatcher_);
        return true;
    }

    long pairs() { return broadphase_.getOverlappingPairCache()->getNumOverlappingPairs(); }

private:
    static void bounds(const Box &b, btVector3 *lo, btVector3 *hi)
    {
        const btVector3 c(b.pos[0], b.pos[1], b.pos[2]), h(b.half[0], b.half[1], b.half[2]);
        *lo = c - h;
        *hi = c + h;
    }

    const Boxes &boxes_;
    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    std::vector<btBroadphaseProxy *> proxies_;
};

// Every box's true overlaps in the last step, by sorting on x: the count both engines should find.
long truePairs(const Boxes &boxes)
{
    std::vector<Box> all = boxes.all();
    std::sort(all.begin(), all.end(), [](const Box &a, const Box &b) {
        return a.pos[0] - a.half[0] < b.pos[0] - b.half[0];
    });
    long n = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        for (size_t j = i + 1; j < all.size() && all[j].pos[0] - all[j].half[0] <= all[i].pos[0] + all[i].half[0]; ++j) {
            bool overlap = true;
            for (int k = 1; k < 3; ++k) {
                overlap = overlap && fabsf(all[i].pos[k] - all[j].pos[k]) <= all[i].half[k] + all[j].half[k];
            }
            n += overlap;
        }
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    int steps = 120;
    const char *only = nullptr;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--steps") == 0 && i + 1 < argc) {
            steps = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--space") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            sizes.push_back(atoi(argv[i]));
        }
    }
    if (sizes.empty()) {
        sizes = {1000, 10000, 100000};
    }
    if (!dInitKORV2(0)) {
        fprintf(stderr, "the library could not be initialised\n");
        return 1;
    }
    printf("Processor time per step (us) over %d steps; pairs in the last step\n\n", steps);
    printf("| boxes | space | korv | bullet btDbvtBroadphase | ratio | first step korv / bullet | "
           "pairs korv / bullet cache / true |\n");
    printf("|---:|---|---:|---:|---:|---:|---:|\n");
    for (int n : sizes) {
        for (int kind = 0; kind < kSpaceKinds; ++kind) {
            if (only != nullptr && strcmp(only, kSpaceNames[kind]) != 0) {
                continue;
            }
            // Each engine moves its own copy of the boxes, so both see the same positions at
            // every step whatever the order of the turns; the moves are left out of the times.
            Boxes korvBoxes(n), bulletBoxes(n);
            const bool skipped = kind == kSimpleSpace && n > 20000;
            std::unique_ptr<KorvPairs> korv(skipped ? nullptr : new KorvPairs(korvBoxes, (SpaceKind)kind));
            BulletPairs bullet(bulletBoxes);
            double moves[2] = {};
            auto moved = [&moves](Boxes &boxes, int e) {
                const double t0 = threadSeconds();
                boxes.move();
                moves[e] += threadSeconds() - t0;
            };
            const std::vector<StepLane> lanes = {
                [&] { return moved(korvBoxes, 0), korv->step(); },
                [&] { return moved(bulletBoxes, 1), bullet.step(); },
            };
            // One untimed step each first: the first call builds what later calls update (the
            // spaces' structures, Bullet's tree and pair cache) and is timed on its own.
            double first[2] = {};
            for (int e = skipped ? 1 : 0; e < 2; ++e) {
                const double t0 = threadSeconds();
                lanes[e]();
                first[e] = threadSeconds() - t0;
            }
            double seconds[2] = {};
            int done[2] = {};
            const int run = n >= 100000 ? steps / 4 : steps;
            takeTurns(lanes, {skipped ? 0 : run, run}, kBlock, seconds, done);
            seconds[0] -= moves[0];
            seconds[1] -= moves[1];
            const Boxes &boxes = bulletBoxes;
            const double b = 1e6 * seconds[1] / done[1];
            if (skipped) {
                printf("| %d | %s | skipped | %.0f | - | - / %.0f | - / %ld / %ld |\n", n, kSpaceNames[kind], b,
                       1e6 * first[1], bullet.pairs(), truePairs(boxes));
            } else {
                const double k = 1e6 * seconds[0] / done[0];
                printf("| %d | %s | %.0f | %.0f | %.2f | %.0f / %.0f | %ld / %ld / %ld |\n", n, kSpaceNames[kind], k,
                       b, k / b, 1e6 * first[0], 1e6 * first[1], korv->pairs, bullet.pairs(), truePairs(boxes));
            }
            fflush(stdout);
        }
    }
    dCloseKORV();
    return 0;
}
