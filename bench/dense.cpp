// Dense factorisations in single precision: the library's LDLᵀ (factor and solve) and Cholesky
// (factor) against Eigen's LDLT and LLT on the same positive definite matrices.
//
// Each iteration factorises a fresh copy of the matrix (Eigen's compute copies it internally;
// the library factorises in place, so the copy is part of its timing too).
#include <string.h>
#include <vector>
#include <benchmark/benchmark.h>
#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <korv/korvmath.h>

namespace {

// B·Bᵀ/n + I from a fixed sequence: well conditioned, the same for both libraries.
struct Problem {
    int n, nskip;
    std::vector<float> A; // row stride nskip
    std::vector<float> b;
    Eigen::MatrixXf M;
    Eigen::VectorXf v;

    explicit Problem(int size) : n(size), nskip(dPAD(size)), A((size_t)size * dPAD(size)), b(size), M(size, size), v(size)
    {
        unsigned s = 12345u;
        auto next = [&s]() {
            s = s * 1664525u + 1013904223u;
            return (float)((double)s / 4294967295.0 * 2.0 - 1.0);
        };
        Eigen::MatrixXd B(n, n);
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < n; ++k) {
                B(i, k) = next();
            }
        }
        // Eigen's product, so that the largest sizes take seconds, not minutes, to set up.
        const Eigen::MatrixXd BBt = B * B.transpose();
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j <= i; ++j) {
                const float a = (float)(BBt(i, j) / n + (i == j ? 1.0 : 0.0));
                A[(size_t)i * nskip + j] = A[(size_t)j * nskip + i] = a;
                M(i, j) = M(j, i) = a;
            }
            b[i] = next();
            v(i) = b[i];
        }
    }
};

void KorvLDLT(benchmark::State &state)
{
    const Problem p((int)state.range(0));
    std::vector<float> work(p.A.size()), d(p.n), x(p.n);
    for (auto _ : state) {
        memcpy(work.data(), p.A.data(), work.size() * sizeof(float));
        memcpy(x.data(), p.b.data(), x.size() * sizeof(float));
        dFactorLDLT(work.data(), d.data(), p.n, p.nskip);
        dSolveLDLT(work.data(), d.data(), x.data(), p.n, p.nskip);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}

void EigenLDLT(benchmark::State &state)
{
    const Problem p((int)state.range(0));
    Eigen::LDLT<Eigen::MatrixXf> ldlt(p.n);
    Eigen::VectorXf x(p.n);
    for (auto _ : state) {
        ldlt.compute(p.M);
        x = ldlt.solve(p.v);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}

void KorvCholesky(benchmark::State &state)
{
    const Problem p((int)state.range(0));
    std::vector<float> work(p.A.size());
    for (auto _ : state) {
        memcpy(work.data(), p.A.data(), work.size() * sizeof(float));
        const int ok = dFactorCholesky(work.data(), p.n);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
}

void EigenLLT(benchmark::State &state)
{
    const Problem p((int)state.range(0));
    Eigen::LLT<Eigen::MatrixXf> llt(p.n);
    for (auto _ : state) {
        llt.compute(p.M);
        benchmark::DoNotOptimize(llt.matrixLLT().data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(KorvLDLT)->Arg(8)->Arg(32)->Arg(128)->Arg(512)->Arg(1024)->Arg(2048);
BENCHMARK(EigenLDLT)->Arg(8)->Arg(32)->Arg(128)->Arg(512)->Arg(1024)->Arg(2048);
BENCHMARK(KorvCholesky)->Arg(8)->Arg(32)->Arg(128)->Arg(512)->Arg(1024)->Arg(2048);
BENCHMARK(EigenLLT)->Arg(8)->Arg(32)->Arg(128)->Arg(512)->Arg(1024)->Arg(2048);

BENCHMARK_MAIN();
