// Fixtures of the dense-matrix tests: padded matrices with sentinels in the stride elements,
// well-conditioned positive definite matrices, double-precision references, and plain
// transcriptions of the factorisations and solves in their prescribed order of operations, which
// the library's blocked kernels must reproduce bit for bit.
#ifndef KORV_TESTS_DENSE_HELPERS_H
#define KORV_TESTS_DENSE_HELPERS_H

#include <stdint.h>
#include <string.h>
#include <cmath>
#include <vector>
#include <korv/korvmath.h>
#include "support/golden_bits.h"
#include "cpu_features.h"

namespace densetest {

using korvtest::BitsOf;
using korvtest::FloatOfBits;

// A quiet NaN with a payload: stride elements hold it, so a kernel that reads them spreads NaNs
// and one that writes them changes the pattern.
const uint32_t kSentinelBits = 0x7fc0beefu;

// Row-major n×m storage with the row stride given (dPAD(m) unless stated).
struct Padded {
    int n = 0, m = 0, skip = 0;
    std::vector<float> v;

    Padded() = default;
    Padded(int rows, int cols) : Padded(rows, cols, dPAD(cols)) {}
    Padded(int rows, int cols, int stride) : n(rows), m(cols), skip(stride), v((size_t)rows * stride + 1)
    {
        for (float &x : v) {
            x = FloatOfBits(kSentinelBits);
        }
    }
    float &operator()(int i, int j) { return v[(size_t)i * skip + j]; }
    float operator()(int i, int j) const { return v[(size_t)i * skip + j]; }
    float *data() { return v.data(); }
    const float *data() const { return v.data(); }
    // Every element outside the n×m block (stride elements and the guard behind the last row)
    // still holds the sentinel.
    bool paddingIntact() const
    {
        for (size_t idx = 0; idx < v.size(); ++idx) {
            const int i = (int)(idx / skip), j = (int)(idx % skip);
            if ((i >= n || j >= m) && BitsOf(v[idx]) != kSentinelBits) {
                return false;
            }
        }
        return true;
    }
};

// Matrix entries uniform in [-1, 1] from a small permuted congruential generator (a congruential
// step whose output is scrambled by its own top bits), kept apart from the tests' shared generator
// in support/random.h because the stored hashes of the dense results were taken on its sequence.
struct PcgEntries {
    uint32_t s;
    explicit PcgEntries(uint32_t seed) : s(seed) {}
    float next()
    {
        s = s * 747796405u + 2891336453u;
        const uint32_t x = ((s >> ((s >> 28u) + 4u)) ^ s) * 277803737u;
        return (float)((double)((x >> 22u) ^ x) / 4294967295.0 * 2.0 - 1.0);
    }
};

// Symmetric positive definite: B·Bᵀ/n + diagonal, rounded to float, in both triangles; the
// condition number stays small (a few tens), so float results can be held to tight tolerances.
inline Padded makeSPD(int n, uint32_t seed, int stride = -1)
{
    PcgEntries g(seed);
    std::vector<double> B((size_t)n * n);
    for (double &x : B) {
        x = g.next();
    }
    Padded A(n, n, stride < 0 ? dPAD(n) : stride);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int k = 0; k < n; ++k) {
                s += B[(size_t)i * n + k] * B[(size_t)j * n + k];
            }
            s /= n;
            if (i == j) {
                s += 0.5 + 0.1 * (i % 7);
            }
            A(i, j) = A(j, i) = (float)s;
        }
    }
    return A;
}

inline std::vector<float> makeVector(int n, uint32_t seed)
{
    PcgEntries g(seed);
    std::vector<float> b((size_t)n);
    for (float &x : b) {
        x = g.next();
    }
    return b;
}

// Solves A·x = b in double precision (Cholesky of the lower triangle of A, as floats widened).
inline std::vector<double> solveDouble(const Padded &A, const std::vector<float> &b)
{
    const int n = A.n;
    std::vector<double> L((size_t)n * n, 0.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = A(i, j);
            for (int k = 0; k < j; ++k) {
                s -= L[(size_t)i * n + k] * L[(size_t)j * n + k];
            }
            L[(size_t)i * n + j] = (i == j) ? std::sqrt(s) : s / L[(size_t)j * n + j];
        }
    }
    std::vector<double> x(b.begin(), b.end());
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < i; ++k) {
            x[i] -= L[(size_t)i * n + k] * x[k];
        }
        x[i] /= L[(size_t)i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int k = i + 1; k < n; ++k) {
            x[i] -= L[(size_t)k * n + i] * x[k];
        }
        x[i] /= L[(size_t)i * n + i];
    }
    return x;
}

// max |x - ref| / max |ref|
inline double relativeError(const std::vector<float> &x, const std::vector<double> &ref)
{
    double num = 0, den = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        num = std::fmax(num, std::fabs((double)x[i] - ref[i]));
        den = std::fmax(den, std::fabs(ref[i]));
    }
    return num / den;
}

// max |A·x − b| / (max |A| · max |x|), the residual formed in double precision from the full
// symmetric A given by its lower triangle.
inline double relativeResidual(const Padded &A, const std::vector<float> &x, const std::vector<float> &b)
{
    const int n = A.n;
    double worst = 0, amax = 0, xmax = 0;
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 0; k < n; ++k) {
            const double aik = (k <= i) ? A(i, k) : A(k, i);
            s += aik * x[k];
            amax = std::fmax(amax, std::fabs(aik));
        }
        worst = std::fmax(worst, std::fabs(s - b[i]));
        xmax = std::fmax(xmax, std::fabs((double)x[i]));
    }
    return worst / (amax * xmax);
}

// ---- The prescribed orders of operations, transcribed plainly ----

// Rows in pairs; each pair's prefix solved with unknowns in pairs, then scaled, then the 2×2
// pivot block; an odd last row alone.
inline void plainFactorLDLT(float *A, float *d, int n, int nskip)
{
    auto a = [&](int i, int k) -> float & { return A[(size_t)i * nskip + k]; };
    int j = 0;
    for (; j <= n - 2; j += 2) {
        for (int i = 0; i < j; i += 2) {
            for (int row = j; row <= j + 1; ++row) {
                float zi = 0, zi1 = 0;
                for (int k = 0; k < i; ++k) {
                    zi += a(i, k) * a(row, k);
                    zi1 += a(i + 1, k) * a(row, k);
                }
                const float xi = a(row, i) - zi;
                const float xi1 = (a(row, i + 1) - zi1) - a(i + 1, i) * xi;
                a(row, i) = xi;
                a(row, i + 1) = xi1;
            }
        }
        float z11 = 0, z21 = 0, z22 = 0;
        for (int k = 0; k < j; ++k) {
            const float t0 = a(j, k), t1 = a(j + 1, k), r = d[k];
            a(j, k) = t0 * r;
            a(j + 1, k) = t1 * r;
            z11 += t0 * (t0 * r);
            z21 += t1 * (t0 * r);
            z22 += t1 * (t1 * r);
        }
        const float Z11 = a(j, j) - z11, Z21 = a(j + 1, j) - z21, Z22 = a(j + 1, j + 1) - z22;
        d[j] = 1.0f / Z11;
        const float L21 = d[j] * Z21;
        a(j + 1, j) = L21;
        d[j + 1] = 1.0f / (Z22 - Z21 * L21);
    }
    if (j == n - 1) {
        for (int i = 0; i < j; i += 2) {
            float zi = 0, zi1 = 0;
            for (int k = 0; k < i; ++k) {
                zi += a(i, k) * a(j, k);
                zi1 += a(i + 1, k) * a(j, k);
            }
            const float xi = a(j, i) - zi;
            const float xi1 = (a(j, i + 1) - zi1) - a(i + 1, i) * xi;
            a(j, i) = xi;
            a(j, i + 1) = xi1;
        }
        float z = 0;
        for (int k = 0; k < j; ++k) {
            const float t = a(j, k), r = d[k];
            a(j, k) = t * r;
            z += t * (t * r);
        }
        d[j] = 1.0f / (a(j, j) - z);
    }
}

inline void plainSolveL1(const float *L, float *b, int n, int nskip)
{
    auto l = [&](int i, int k) { return L[(size_t)i * nskip + k]; };
    int i = 0;
    for (; i <= n - 4; i += 4) {
        float z[4] = {0, 0, 0, 0};
        for (int s = 0; s < 4; ++s) {
            for (int k = 0; k < i; ++k) {
                z[s] += l(i + s, k) * b[k];
            }
        }
        b[i] = b[i] - z[0];
        b[i + 1] = (b[i + 1] - z[1]) - l(i + 1, i) * b[i];
        b[i + 2] = ((b[i + 2] - z[2]) - l(i + 2, i) * b[i]) - l(i + 2, i + 1) * b[i + 1];
        b[i + 3] = (((b[i + 3] - z[3]) - l(i + 3, i) * b[i]) - l(i + 3, i + 1) * b[i + 1]) - l(i + 3, i + 2) * b[i + 2];
    }
    for (; i < n; ++i) {
        float z = 0;
        for (int k = 0; k < i; ++k) {
            z += l(i, k) * b[k];
        }
        b[i] = b[i] - z;
    }
}

inline void plainSolveL1T(const float *L, float *b, int n, int nskip)
{
    auto l = [&](int i, int k) { return L[(size_t)i * nskip + k]; };
    int i = 0;
    for (; i <= n - 4; i += 4) {
        const int m = n - 1 - i;
        float z[4] = {0, 0, 0, 0};
        for (int s = 0; s < 4; ++s) {
            for (int k = n - 1; k > m; --k) {
                z[s] += l(k, m - s) * b[k];
            }
        }
        b[m] = b[m] - z[0];
        b[m - 1] = (b[m - 1] - z[1]) - l(m, m - 1) * b[m];
        b[m - 2] = ((b[m - 2] - z[2]) - l(m, m - 2) * b[m]) - l(m - 1, m - 2) * b[m - 1];
        b[m - 3] = (((b[m - 3] - z[3]) - l(m, m - 3) * b[m]) - l(m - 1, m - 3) * b[m - 1]) - l(m - 2, m - 3) * b[m - 2];
    }
    for (; i < n; ++i) {
        const int m = n - 1 - i;
        float z = 0;
        for (int k = n - 1; k > m; --k) {
            z += l(k, m) * b[k];
        }
        b[m] = b[m] - z;
    }
}

// Returns 0 at the first square that is not positive, leaving the rest as it was.
inline int plainFactorCholesky(float *A, int n)
{
    const int nskip = dPAD(n);
    auto a = [&](int i, int k) -> float & { return A[(size_t)i * nskip + k]; };
    std::vector<float> recip((size_t)n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            float s = a(i, j);
            for (int k = 0; k < j; ++k) {
                s -= a(j, k) * a(i, k);
            }
            a(i, j) = recip[j] * s;
        }
        float s = a(i, i);
        for (int k = 0; k < i; ++k) {
            s -= a(i, k) * a(i, k);
        }
        if (s <= 0) {
            return 0;
        }
        a(i, i) = std::sqrt(s);
        recip[i] = 1.0f / a(i, i);
    }
    return 1;
}

// The kernel widths this processor can run: the baseline four-lane kernels, and the eight-lane
// ones where it has them. A test runs its cases once per width, inside a WithKernels scope.
inline std::vector<bool> kernelWidths()
{
    std::vector<bool> wide{false};
    if (dxWideVectorKernelsAvailable()) {
        wide.push_back(true);
    }
    return wide;
}

struct WithKernels {
    explicit WithKernels(bool wide) { dxAllowWideVectorKernels(wide); }
    ~WithKernels() { dxAllowWideVectorKernels(true); }
    WithKernels(const WithKernels &) = delete;
    WithKernels &operator=(const WithKernels &) = delete;
};

inline const char *kernelName(bool wide) { return wide ? "eight-lane kernels" : "four-lane kernels"; }

} // namespace densetest

#endif
