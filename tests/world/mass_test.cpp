// Mass properties against closed forms and a brute-force integration, the transformations against
// each other, and the consistency warnings.
#include <math.h>
#include <functional>
#include <string>
#include <gtest/gtest.h>
#include <korv/mass.h>
#include <korv/korvmath.h>
#include "support/reports.h"

namespace {

const double kPi = 3.141592653589793;

// The expected tensor is a packed 3x3 array, entry (i, j) at 3 * i + j, while the record keeps
// rows of four, so the two are indexed differently. The mass tolerance is relative, the centre's
// is absolute, and a tol of 0 asks for exact equality.
void expectMass(const dMass &m, double mass, double c0, double c1, double c2, const double I[9], double tol)
{
    EXPECT_NEAR(m.mass, mass, tol * fabs(mass));
    EXPECT_NEAR(m.c[0], c0, tol);
    EXPECT_NEAR(m.c[1], c1, tol);
    EXPECT_NEAR(m.c[2], c2, tol);
    // Tensor entries are judged against the largest expected magnitude, not their own, because
    // many are zero and would otherwise get no tolerance. With a diagonal of 16.25, 12.5 and 6.25
    // and tol 2e-6, every entry may be off by 3.25e-5.
    double scale = 0;
    for (int k = 0; k < 9; k++) {
        scale = fmax(scale, fabs(I[k]));
    }
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(m.I[4 * i + j], I[3 * i + j], tol * scale) << "element (" << i << ", " << j << ")";
        }
    }
}

// The second record is the reference that sets the tolerance scale. Its fourth column is dropped
// while repacking, so a difference in the padding goes unnoticed here.
void expectSameMass(const dMass &a, const dMass &b, double tol)
{
    double I[9];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            I[3 * i + j] = b.I[4 * i + j];
        }
    }
    expectMass(a, b.mass, b.c[0], b.c[1], b.c[2], I, tol);
}

// Inertia about the origin of a solid of density 1 given by its indicator, by the midpoint rule
// on an n^3 grid over the box [-h, h]^3; also its mass.
void integrate(const std::function<bool(double, double, double)> &inside, double h, int n, double &mass,
               double I[9])
{
    const double d = 2 * h / n, dv = d * d * d;
    double m = 0, xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;
    for (int i = 0; i < n; i++) {
        // Each cell is sampled at its centre. With h = 1.1 and n = 176 the cells are 0.0125 wide
        // and the first sample lies at -1.09375.
        const double x = -h + (i + 0.5) * d;
        for (int j = 0; j < n; j++) {
            const double y = -h + (j + 0.5) * d;
            for (int k = 0; k < n; k++) {
                const double z = -h + (k + 0.5) * d;
                // A cell counts fully or not at all, so a curved surface is approximated by steps;
                // this is why comparisons with this result need a wider tolerance than those with
                // the closed forms.
                if (inside(x, y, z)) {
                    m += dv;
                    xx += x * x * dv;
                    yy += y * y * dv;
                    zz += z * z * dv;
                    xy += x * y * dv;
                    xz += x * z * dv;
                    yz += y * z * dv;
                }
            }
        }
    }
    mass = m;
    // Each diagonal entry sums the second moments of the other two axes, and the products enter
    // with a minus sign, which is the sign convention the records are compared in.
    const double J[9] = {yy + zz, -xy, -xz, -xy, xx + zz, -yz, -xz, -yz, xx + yy};
    for (int k = 0; k < 9; k++) {
        I[k] = J[k];
    }
}

// Closed forms of the four shapes by density, with the shape's axis along `direction`.
struct ShapeCase {
    // The name selects the branch in closedForm and in both setters below; a name that is not
    // sphere, box or cylinder is treated as a capsule.
    const char *name;
    int direction;  // 1..3, unused by sphere and box
    // For a capsule, length is the cylindrical part alone, without the caps. Dimensions a shape
    // does not use are left 0.
    double radius, length, lx, ly, lz;
};

// The tensor is about the shape's own centre, which is also the origin. Only the diagonal is
// computed, so the whole array is cleared first to make the products zero.
void closedForm(const ShapeCase &s, double density, double &mass, double I[9])
{
    for (int k = 0; k < 9; k++) {
        I[k] = 0;
    }
    const std::string name = s.name;
    const double r = s.radius, l = s.length;
    double diag[3];
    if (name == "sphere") {
        mass = density * 4.0 / 3.0 * kPi * r * r * r;
        diag[0] = diag[1] = diag[2] = 0.4 * mass * r * r;
    } else if (name == "box") {
        mass = density * s.lx * s.ly * s.lz;
        diag[0] = mass / 12 * (s.ly * s.ly + s.lz * s.lz);
        diag[1] = mass / 12 * (s.lx * s.lx + s.lz * s.lz);
        diag[2] = mass / 12 * (s.lx * s.lx + s.ly * s.ly);
    } else if (name == "cylinder") {
        mass = density * kPi * r * r * l;
        // All three entries get the transverse value first, then the one on the axis is
        // overwritten; direction counts from 1, hence the - 1. For mass 1, r = 1, l = 2 and
        // direction 3 this gives 0.5833, 0.5833, 0.5.
        diag[0] = diag[1] = diag[2] = mass * (r * r / 4 + l * l / 12);
        diag[s.direction - 1] = mass * r * r / 2;
    } else {
        // Capsule: the cylinder plus the two hemispheres, whose centres of mass sit 3r/8 beyond
        // the cylinder's ends.
        const double M1 = density * kPi * r * r * l;
        const double M2 = density * 4.0 / 3.0 * kPi * r * r * r;
        mass = M1 + M2;
        // Transverse inertia per unit mass of a hemisphere: 83/320 r^2 about its own centre of
        // mass, plus the squared distance of that centre from the middle. By symmetry one value
        // serves both caps, so it is multiplied by their joint mass M2. For r = 1 and l = 0.5 it
        // is 0.259375 + 0.625^2 = 0.65.
        const double hemi = 83.0 / 320.0 * r * r + (l / 2 + 3 * r / 8) * (l / 2 + 3 * r / 8);
        diag[0] = diag[1] = diag[2] = M1 * (r * r / 4 + l * l / 12) + M2 * hemi;
        // About the axis the two caps together behave like one full sphere, hence 0.4 * M2; their
        // distance from the middle adds nothing.
        diag[s.direction - 1] = (M1 / 2 + 0.4 * M2) * r * r;
    }
    for (int i = 0; i < 3; i++) {
        // The packed diagonal sits at 0, 4 and 8, not at 0, 5 and 10 as in a mass record.
        I[4 * i] = diag[i];
    }
}

// Must branch on the names in the same way as closedForm, or a shape would be compared with
// another shape's formula.
void setByDensity(dMass *m, const ShapeCase &s, dReal density)
{
    const std::string name = s.name;
    if (name == "sphere") {
        dMassSetSphere(m, density, (dReal)s.radius);
    } else if (name == "box") {
        dMassSetBox(m, density, (dReal)s.lx, (dReal)s.ly, (dReal)s.lz);
    } else if (name == "cylinder") {
        dMassSetCylinder(m, density, s.direction, (dReal)s.radius, (dReal)s.length);
    } else {
        dMassSetCapsule(m, density, s.direction, (dReal)s.radius, (dReal)s.length);
    }
}

void setByTotal(dMass *m, const ShapeCase &s, dReal total)
{
    const std::string name = s.name;
    if (name == "sphere") {
        dMassSetSphereTotal(m, total, (dReal)s.radius);
    } else if (name == "box") {
        dMassSetBoxTotal(m, total, (dReal)s.lx, (dReal)s.ly, (dReal)s.lz);
    } else if (name == "cylinder") {
        dMassSetCylinderTotal(m, total, s.direction, (dReal)s.radius, (dReal)s.length);
    } else {
        dMassSetCapsuleTotal(m, total, s.direction, (dReal)s.radius, (dReal)s.length);
    }
}

// Cylinder and capsule each appear once along every axis, so a mix-up of directions shows, and
// with both long and flat proportions.
const ShapeCase kShapes[] = {
    {"sphere", 0, 0.7, 0, 0, 0, 0},       {"box", 0, 0, 0, 1.0, 2.0, 3.0},
    {"cylinder", 1, 0.5, 2.0, 0, 0, 0},   {"cylinder", 2, 0.8, 0.3, 0, 0, 0},
    {"cylinder", 3, 1.0, 2.0, 0, 0, 0},   {"capsule", 1, 0.4, 1.5, 0, 0, 0},
    {"capsule", 2, 1.0, 0.5, 0, 0, 0},    {"capsule", 3, 0.6, 2.0, 0, 0, 0},
};

} // namespace

TEST(Mass, ShapesByDensityMatchTheirClosedForms)
{
    // The recorder lives through the whole loop, so the count at the end covers every shape.
    korvtest::MessageRecorder warnings;
    for (const ShapeCase &s : kShapes) {
        SCOPED_TRACE(std::string(s.name) + " direction " + std::to_string(s.direction));
        dMass m;
        setByDensity(&m, s, 2.5f);
        double mass, I[9];
        closedForm(s, 2.5, mass, I);
        expectMass(m, mass, 0, 0, 0, I, 2e-6);
    }
    EXPECT_EQ(warnings.count(), 0u);
}

TEST(Mass, ShapesByTotalMassAreTheDensityFormsRescaled)
{
    korvtest::MessageRecorder warnings;
    for (const ShapeCase &s : kShapes) {
        SCOPED_TRACE(std::string(s.name) + " direction " + std::to_string(s.direction));
        dMass m;
        setByTotal(&m, s, 7.0f);
        double mass, I[9];
        // Mass and inertia both grow linearly with density, so the density-1 tensor times 7 / mass
        // is the tensor for a total of 7. The 1 x 2 x 3 box has mass 6 and I[0] = 6.5, which
        // becomes 7.5833.
        closedForm(s, 1.0, mass, I);
        for (double &e : I) {
            e *= 7.0 / mass;
        }
        expectMass(m, 7.0, 0, 0, 0, I, 2e-6);
    }
    EXPECT_EQ(warnings.count(), 0u);
}

// The capsule's hemisphere terms and the cylinder against an independent integration of the solid.
TEST(Mass, CapsuleAndCylinderAgreeWithBruteForceIntegration)
{
    // The capsule reaches 0.6 + 0.5 = 1.1 from the middle along y, exactly the half side of the
    // box integrated over; a smaller box would cut off its caps.
    const double r = 0.5, l = 1.2;
    struct {
        const char *name;
        std::function<bool(double, double, double)> inside;
        int direction;
    } solids[] = {
        {"capsule",
         [=](double x, double y, double z) {
             const double t = fmax(fabs(y) - l / 2, 0.0);  // distance beyond the segment's ends along y
             return x * x + z * z + t * t <= r * r;
         },
         2},
        {"cylinder", [=](double x, double y, double z) { return x * x + y * y <= r * r && fabs(z) <= l / 2; }, 3},
    };
    for (auto &solid : solids) {
        SCOPED_TRACE(solid.name);
        double mass, I[9];
        // Cells of 0.0125: the cylinder's flat ends fall on cell faces.
        integrate(solid.inside, l / 2 + r, 176, mass, I);
        dMass m;
        if (std::string(solid.name) == "capsule") {
            dMassSetCapsule(&m, 1, solid.direction, (dReal)r, (dReal)l);
        } else {
            dMassSetCylinder(&m, 1, solid.direction, (dReal)r, (dReal)l);
        }
        expectMass(m, mass, 0, 0, 0, I, 4e-3);
    }
}

TEST(Mass, EdgeValuesOfTheShapes)
{
    dMass m;
    dMassSetSphere(&m, 1, 1);
    EXPECT_FLOAT_EQ(m.mass, 4.1887903f);
    EXPECT_FLOAT_EQ(m.I[0], 1.6755161f);
    EXPECT_FLOAT_EQ(m.I[5], 1.6755161f);
    EXPECT_FLOAT_EQ(m.I[10], 1.6755161f);

    // A total of 12 cancels the 12 in the box formula, leaving the sums of squared sides: 4 + 9, 1
    // + 9 and 1 + 4.
    dMassSetBoxTotal(&m, 12, 1, 2, 3);
    EXPECT_FLOAT_EQ(m.I[0], 13);
    EXPECT_FLOAT_EQ(m.I[5], 10);
    EXPECT_FLOAT_EQ(m.I[10], 5);

    dMassSetCylinderTotal(&m, 1, 3, 1, 2);
    EXPECT_FLOAT_EQ(m.I[0], 0.5833333f);
    EXPECT_FLOAT_EQ(m.I[5], 0.5833333f);
    EXPECT_FLOAT_EQ(m.I[10], 0.5f);

    // The older capsule names forward unchanged.
    dMass a, b;
    dMassSetCapsule(&a, 3, 2, 0.5f, 1.5f);
    dMassSetCappedCylinder(&b, 3, 2, 0.5f, 1.5f);
    expectSameMass(a, b, 0);
    dMassSetCapsuleTotal(&a, 4, 1, 0.5f, 1.5f);
    dMassSetCappedCylinderTotal(&b, 4, 1, 0.5f, 1.5f);
    expectSameMass(a, b, 0);
}

TEST(Mass, ParametersFillBothSymmetricPlacesAndZeroClearsEverything)
{
    dMass m;
    // After the mass and the centre come the three diagonal entries, then the products for (0, 1),
    // (0, 2) and (1, 2), each of which must appear on both sides of the diagonal.
    dMassSetParameters(&m, 2, 0.1f, 0.2f, 0.3f, 4, 5, 6, 0.5f, 0.25f, -0.75f);
    const double I[9] = {4, 0.5, 0.25, 0.5, 5, -0.75, 0.25, -0.75, 6};
    expectMass(m, 2, 0.1, 0.2, 0.3, I, 1e-7);
    EXPECT_EQ(m.I[3], 0);
    EXPECT_EQ(m.I[7], 0);
    EXPECT_EQ(m.I[11], 0);

    dMassSetZero(&m);
    EXPECT_EQ(m.mass, 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(m.c[i], 0);
    }
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(m.I[i], 0);
    }
    dMass fresh; // the default constructor zeroes too
    expectSameMass(fresh, m, 0);
}

// Two half boxes side by side, each moved to its place and added, give the whole box; moving the
// whole box by its own centre back gives the box about its centre again.
TEST(Mass, TwoHalfBoxesAddedAndMovedGiveTheWholeBox)
{
    const dReal lx = 2, ly = 1, lz = 0.5f, density = 3;
    dMass left, right, whole;
    dMassSetBox(&left, density, lx / 2, ly, lz);
    dMassSetBox(&right, density, lx / 2, ly, lz);
    // Each half is 1 wide, so a shift of lx / 4 = 0.5 either way makes them meet at x = 0. The sum
    // is collected in the left record.
    dMassTranslate(&left, -lx / 4, 0, 0);
    dMassTranslate(&right, lx / 4, 0, 0);
    dMassAdd(&left, &right);
    dMassSetBox(&whole, density, lx, ly, lz);
    expectSameMass(left, whole, 1e-6);

    // Off-centre: the sum about the origin, with the centre where the two halves' centre lies.
    dMassSetBox(&left, density, lx / 2, ly, lz);
    dMassSetBox(&right, density, lx / 2, ly, lz);
    dMassTranslate(&left, 1 - lx / 4, 2, -1);
    dMassTranslate(&right, 1 + lx / 4, 2, -1);
    dMassAdd(&left, &right);
    // This relies on the whole box still being centred at the origin from the first part.
    dMassTranslate(&whole, 1, 2, -1);
    expectSameMass(left, whole, 1e-6);
    // The record already has an off-origin centre, so the move must take away its parallel-axis
    // share rather than add another. Terms up to 15 cancel down to about 1, hence the doubled
    // tolerance below.
    dMassTranslate(&left, -1, -2, 1);
    dMassSetBox(&whole, density, lx, ly, lz);
    expectSameMass(left, whole, 2e-6);
}

TEST(Mass, TranslateAddsTheParallelAxisTerm)
{
    dMass m;
    dMassSetParameters(&m, 1, 0, 0, 0, 0.4f, 0.4f, 0.4f, 0, 0, 0);
    dMassTranslate(&m, 1, 0, 0);
    const double I[9] = {0.4, 0, 0, 0, 1.4, 0, 0, 0, 1.4};
    expectMass(m, 1, 1, 0, 0, I, 1e-7);

    // A general offset: I + m (|t|^2 E - t t^T), products of inertia included.
    dMassSetParameters(&m, 2, 0, 0, 0, 1, 2, 3, 0, 0, 0);
    dMassTranslate(&m, 1, 2, 3);
    // The squared offset is 14, so the diagonal factors are 14 - 1, 14 - 4 and 14 - 9; the
    // products are 1 * 2, 1 * 3 and 2 * 3, negated and doubled by the mass.
    const double J[9] = {1 + 2 * 13, -2 * 2, -2 * 3, -2 * 2, 2 + 2 * 10, -2 * 6, -2 * 3, -2 * 6, 3 + 2 * 5};
    expectMass(m, 2, 1, 2, 3, J, 1e-6);
}

TEST(Mass, RotationAboutZSwapsIxxAndIyyAndMovesTheCentre)
{
    // A box moved to (1, 0, 0): a 90 degree turn about z takes x to y.
    dMass m;
    dMassSetBoxTotal(&m, 1, 1, 2, 3);
    dMassTranslate(&m, 1, 0, 0);
    // Copied before the turn, since the expected tensor is built from the unrotated entries.
    dMass expected = m;
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, (dReal)(kPi / 2));
    dMassRotate(&m, R);
    const double I[9] = {expected.I[5], 0, 0, 0, expected.I[0], 0, 0, 0, expected.I[10]};
    expectMass(m, 1, 0, 1, 0, I, 1e-6);

    // Rotating a box equals the box with its sides swapped.
    dMass box, swapped;
    dMassSetBox(&box, 2, 1, 2, 3);
    dMassRotate(&box, R);
    dMassSetBox(&swapped, 2, 2, 1, 3);
    expectSameMass(box, swapped, 1e-6);

    // A general rotation keeps the tensor symmetric and its trace.
    dMassSetParameters(&m, 1, 0, 0, 0, 2, 3, 4, 0.5f, -0.25f, 0.1f);
    dRFromAxisAndAngle(R, 1, 2, 3, 0.7f);
    dMassRotate(&m, R);
    // The mirrored entries are compared exactly, not within a tolerance: the rotation has to leave
    // the tensor symmetric to the last bit.
    EXPECT_EQ(m.I[4], m.I[1]);
    EXPECT_EQ(m.I[8], m.I[2]);
    EXPECT_EQ(m.I[9], m.I[6]);
    EXPECT_NEAR(m.I[0] + m.I[5] + m.I[10], 9, 1e-5);
}

TEST(Mass, AdjustRescalesInertiaAndKeepsTheCentre)
{
    dMass m;
    dMassSetBoxTotal(&m, 2, 1, 2, 3);
    dMassTranslate(&m, 0.5f, -1, 2);
    dMass before = m;
    // Doubling the mass from 2 to 4 doubles every tensor entry, while the centre does not depend
    // on the mass.
    dMassAdjust(&m, 4);
    EXPECT_EQ(m.mass, 4);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(m.c[i], before.c[i]);
        for (int j = 0; j < 3; j++) {
            EXPECT_FLOAT_EQ(m.I[4 * i + j], 2 * before.I[4 * i + j]);
        }
    }
}

TEST(Mass, AddCombinesCentresByMass)
{
    dMass a, b;
    korvtest::MessageRecorder warnings;
    // Both tensors are about the same origin, so they simply add up, and equal masses at x = 1 and
    // x = -1 put the common centre at 0.
    dMassSetParameters(&a, 1, 1, 0, 0, 2, 2, 2, 0, 0, 0);
    dMassSetParameters(&b, 1, -1, 0, 0, 2, 3, 4, 0.5f, 0, 0);
    dMassAdd(&a, &b);
    const double I[9] = {4, 0.5, 0, 0.5, 5, 0, 0, 0, 6};
    expectMass(a, 2, 0, 0, 0, I, 1e-7);

    // The centre is the weighted mean, for x (3 * 1 + 1 * 5) / 4 = 2. The large inertias keep both
    // inputs consistent: their offsets alone account for up to 3 * 14 = 42 and 78.
    dMassSetParameters(&a, 3, 1, 2, 3, 50, 50, 50, 0, 0, 0);
    dMassSetParameters(&b, 1, 5, -2, 7, 100, 100, 100, 0, 0, 0);
    dMassAdd(&a, &b);
    EXPECT_FLOAT_EQ(a.mass, 4);
    EXPECT_FLOAT_EQ(a.c[0], 2);
    EXPECT_FLOAT_EQ(a.c[1], 1);
    EXPECT_FLOAT_EQ(a.c[2], 4);
    EXPECT_FLOAT_EQ(a.I[0], 150);
    EXPECT_EQ(warnings.count(), 0u);
}

TEST(Mass, CheckWarnsAboutEachInconsistency)
{
    korvtest::MessageRecorder warnings;
    dMass m;
    EXPECT_EQ(dMassCheck(&m), 0);
    ASSERT_EQ(warnings.count(), 1u);
    EXPECT_EQ(warnings.reports()[0].num, 2);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the text after the last colon is left open.
    EXPECT_EQ(warnings.reports()[0].text.rfind("mass must be > 0 in dMassCheck() [korv/src/mass:", 0), 0u)
        << warnings.reports()[0].text;

    warnings.clear();
    dMassSetParameters(&m, 1, 0, 0, 0, 1, 1, -1, 0, 0, 0); // the setter warns and keeps the values
    EXPECT_EQ(m.I[10], -1);
    ASSERT_EQ(warnings.count(), 1u);
    EXPECT_EQ(warnings.reports()[0].text.rfind("inertia must be positive definite in dMassCheck() [korv/src/mass:", 0), 0u)
        << warnings.reports()[0].text;

    // Positive definite about the origin, but the centre lies too far out for it.
    warnings.clear();
    // A mass of 1 at x = 10 needs at least 100 about y and z. Taking that from the given 1 leaves
    // -99 about the centre, which no body can have.
    dMassSetParameters(&m, 1, 10, 0, 0, 1, 1, 1, 0, 0, 0);
    ASSERT_EQ(warnings.count(), 1u);
    EXPECT_NE(warnings.reports()[0].text.find("center of mass inconsistent with mass parameters in dMassCheck()"),
              std::string::npos);

    // A negative mass from a shape, and the same shape with enough inertia passes.
    warnings.clear();
    dMassSetSphereTotal(&m, -1, 1);
    EXPECT_EQ(warnings.countContaining("mass must be > 0"), 1u);
    warnings.clear();
    // Translation raises the inertia along with the centre's distance, so 1/6 per axis still
    // remains about the centre and the check passes.
    dMassSetBoxTotal(&m, 1, 1, 1, 1);
    dMassTranslate(&m, 3, 4, 5);
    EXPECT_EQ(dMassCheck(&m), 1);
    EXPECT_EQ(warnings.count(), 0u);
}

TEST(MassDeathTest, ArgumentChecksNameTheCheckingFunction)
{
    dMass m;
    // The expected texts name the function that makes the check, which for the sphere and the
    // cylinder is the total-mass form the density form hands on to. Directions 0 and 4 lie just
    // outside the valid 1 to 3.
    EXPECT_KORV_DEBUG(dMassSetSphere(NULL, 1, 1), 2, "Bad argument(s) in dMassSetSphereTotal()");
    EXPECT_KORV_DEBUG(dMassSetCapsule(&m, 1, 0, 1, 1), 2, "bad direction number in dMassSetCapsule()");
    EXPECT_KORV_DEBUG(dMassSetCylinder(&m, 1, 4, 1, 1), 2, "bad direction number in dMassSetCylinderTotal()");
    EXPECT_KORV_DEBUG(dMassAdd(&m, NULL), 2, "Bad argument(s) in dMassAdd()");
}
