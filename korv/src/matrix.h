// The library's side of the dense matrix routines: the internal twins behind the interface
// functions, with their argument checks and an optional scratch buffer, and the scratch sizes.
//
// Storage: by rows; without an explicit row stride (nskip) a matrix of n columns has the stride
// dPAD(n). A scratch pointer may be null: the twin then takes its scratch from the stack, 16-byte
// aligned (the inversion and the definiteness test take a large scratch from dAlloc instead, so a
// big matrix cannot overflow a thread's stack).
#ifndef KORV_SRC_MATRIX_H
#define KORV_SRC_MATRIX_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <korv/common.h>
#include <korv/korvmath.h>
#include <korv/memory.h>

#if defined(_WIN32)
#include <malloc.h>
#else
#include <alloca.h>
#endif

// Four lanes of single precision for the blocked kernels. Each lane computes exactly what scalar
// code computes (IEEE operations, no contraction), so vectorising across independent sums keeps
// every result bit for bit.
typedef float dxVec4 __attribute__((vector_size(16)));

static inline dxVec4 dxVec4Load(const float *p)
{
    dxVec4 v;
    memcpy(&v, p, sizeof v);
    return v;
}

static inline void dxVec4Store(float *p, dxVec4 v) { memcpy(p, &v, sizeof v); }

static inline dxVec4 dxVec4Splat(float x) { return dxVec4{x, x, x, x}; }

// Eight vectors to and from 32 consecutive floats: the four columns of eight rows that the
// blocked kernels keep in their transposed buffers.
static inline void dxVec4Store8(float *p, dxVec4 a, dxVec4 b, dxVec4 c, dxVec4 d, dxVec4 e, dxVec4 f, dxVec4 g,
                                dxVec4 h)
{
    dxVec4Store(p, a);
    dxVec4Store(p + 4, b);
    dxVec4Store(p + 8, c);
    dxVec4Store(p + 12, d);
    dxVec4Store(p + 16, e);
    dxVec4Store(p + 20, f);
    dxVec4Store(p + 24, g);
    dxVec4Store(p + 28, h);
}

static inline void dxVec4Load8(const float *p, dxVec4 &a, dxVec4 &b, dxVec4 &c, dxVec4 &d, dxVec4 &e, dxVec4 &f,
                               dxVec4 &g, dxVec4 &h)
{
    a = dxVec4Load(p);
    b = dxVec4Load(p + 4);
    c = dxVec4Load(p + 8);
    d = dxVec4Load(p + 12);
    e = dxVec4Load(p + 16);
    f = dxVec4Load(p + 20);
    g = dxVec4Load(p + 24);
    h = dxVec4Load(p + 28);
}

// Rows become columns: (a, b, c, d) as the rows of a 4×4 block turn into its columns. The lane
// selections are __builtin_shufflevector, which g++ (12 and later) and clang both offer.
static inline void dxVec4Transpose(dxVec4 &a, dxVec4 &b, dxVec4 &c, dxVec4 &d)
{
    const dxVec4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const dxVec4 t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const dxVec4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const dxVec4 t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Eight rows of a row-major matrix (stride nskip), columns 0 … cols−1 (cols a multiple of 4),
// to and from the transposed buffer T[8k + r].
static inline void dxGatherRows8(dReal *T, const dReal *rows, int nskip, int cols)
{
    for (int k = 0; k < cols; k += 4) {
        for (int h = 0; h < 8; h += 4) {
            const dReal *src = rows + (size_t)h * nskip + k;
            dxVec4 a = dxVec4Load(src), b = dxVec4Load(src + nskip);
            dxVec4 c = dxVec4Load(src + 2 * (size_t)nskip), d = dxVec4Load(src + 3 * (size_t)nskip);
            dxVec4Transpose(a, b, c, d);
            dxVec4Store(T + 8 * k + h, a);
            dxVec4Store(T + 8 * k + 8 + h, b);
            dxVec4Store(T + 8 * k + 16 + h, c);
            dxVec4Store(T + 8 * k + 24 + h, d);
        }
    }
}

static inline void dxScatterRows8(dReal *rows, int nskip, const dReal *T, int cols)
{
    for (int k = 0; k < cols; k += 4) {
        for (int h = 0; h < 8; h += 4) {
            dxVec4 a = dxVec4Load(T + 8 * k + h), b = dxVec4Load(T + 8 * k + 8 + h);
            dxVec4 c = dxVec4Load(T + 8 * k + 16 + h), d = dxVec4Load(T + 8 * k + 24 + h);
            dxVec4Transpose(a, b, c, d);
            dReal *dst = rows + (size_t)h * nskip + k;
            dxVec4Store(dst, a);
            dxVec4Store(dst + nskip, b);
            dxVec4Store(dst + 2 * (size_t)nskip, c);
            dxVec4Store(dst + 3 * (size_t)nskip, d);
        }
    }
}

// 16-byte aligned stack memory of the caller's frame.
#define dALLOCA16(bytes) ((void *)(((uintptr_t)alloca((size_t)(bytes) + 15) + 15) & ~(uintptr_t)15))

// The first 32-byte boundary at or after p: a buffer of eight-lane vectors is read a vector a
// load, and a load that straddles two cache lines costs two. A 16-byte aligned buffer needs four
// floats more for it.
static inline dReal *dxAlign32(dReal *p) { return (dReal *)(((uintptr_t)p + 31) & ~(uintptr_t)31); }

// The transposed rows of one block of eight (8 reals a column) for the blocked factorisations,
// enough for `columns` columns: the caller's stack buffer while it is large enough, otherwise one
// heap block from dAlloc for the whole factorisation, aligned here to 32 bytes, holding `buffers`
// such buffers one after the other. When the heap refuses, `rows` is the stack buffer and
// `columns` only what it holds; the rows beyond then go the unblocked way, which gives the same
// results, only slower.
struct dxBlockRowsScratch {
    dReal *rows;
    int columns;
    void *heap;
    size_t heapSize;

    dxBlockRowsScratch(dReal *stackRows, int stackColumns, int wanted, int buffers)
        : rows(stackRows), columns(stackColumns), heap(NULL), heapSize(0)
    {
        if (wanted <= stackColumns) {
            return;
        }
        heapSize = (size_t)buffers * wanted * 8 * sizeof(dReal) + 31;
        heap = dAlloc(heapSize);
        if (heap) {
            rows = dxAlign32((dReal *)heap);
            columns = wanted;
        }
    }
    ~dxBlockRowsScratch() { dFree(heap, heapSize); }
    dxBlockRowsScratch(const dxBlockRowsScratch &) = delete;
    dxBlockRowsScratch &operator=(const dxBlockRowsScratch &) = delete;
};

dReal _dDot(const dReal *a, const dReal *b, int n);

void _dMultiply0(dReal *A, const dReal *B, const dReal *C, int p, int q, int r);
void _dMultiply1(dReal *A, const dReal *B, const dReal *C, int p, int q, int r);
void _dMultiply2(dReal *A, const dReal *B, const dReal *C, int p, int q, int r);

// Scratch sizes in bytes.
static inline size_t _dEstimateFactorCholeskyTmpbufSize(int n) { return (size_t)dPAD(n) * sizeof(dReal); }
static inline size_t _dEstimateSolveCholeskyTmpbufSize(int n) { return (size_t)dPAD(n) * sizeof(dReal); }
static inline size_t _dEstimateInvertPDMatrixTmpbufSize(int n)
{
    const size_t factor = _dEstimateFactorCholeskyTmpbufSize(n);
    const size_t solve = _dEstimateSolveCholeskyTmpbufSize(n);
    const size_t larger = factor > solve ? factor : solve;
    return larger + ((size_t)dPAD(n) + (size_t)dPAD(n) * (size_t)n) * sizeof(dReal);
}
static inline size_t _dEstimateIsPositiveDefiniteTmpbufSize(int n)
{
    return _dEstimateFactorCholeskyTmpbufSize(n) + (size_t)dPAD(n) * (size_t)n * sizeof(dReal);
}
static inline size_t _dEstimateLDLTAddTLTmpbufSize(int nskip) { return 2 * (size_t)nskip * sizeof(dReal); }
static inline size_t _dEstimateLDLTRemoveTmpbufSize(int n2, int nskip)
{
    return _dEstimateLDLTAddTLTmpbufSize(nskip) + (size_t)n2 * sizeof(dReal);
}

// 1, or 0 when A is not positive definite (A then holds the factor of the rows before the failing
// one and the off-diagonal part of that row).
int _dFactorCholesky(dReal *A, int n, void *tmpbuf = NULL);
void _dSolveCholesky(const dReal *L, dReal *b, int n, void *tmpbuf = NULL);
// 1, or 0 when A is not positive definite (Ainv then untouched).
int _dInvertPDMatrix(const dReal *A, dReal *Ainv, int n, void *tmpbuf = NULL);
int _dIsPositiveDefinite(const dReal *A, int n, void *tmpbuf = NULL);

void _dFactorLDLT(dReal *A, dReal *d, int n, int nskip);
void _dSolveL1(const dReal *L, dReal *b, int n, int nskip);
void _dSolveL1T(const dReal *L, dReal *b, int n, int nskip);
void _dVectorScale(dReal *a, const dReal *d, int n);
void _dSolveLDLT(const dReal *L, const dReal *d, dReal *b, int n, int nskip);
void _dLDLTAddTL(dReal *L, dReal *d, const dReal *a, int n, int nskip, void *tmpbuf = NULL);
void _dLDLTRemove(dReal **A, const int *p, dReal *L, dReal *d, int n1, int n2, int r, int nskip,
                  void *tmpbuf = NULL);
void _dRemoveRowCol(dReal *A, int n, int nskip, int r);

#endif
