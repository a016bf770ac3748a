// The test programs' small dense matrix.

#include <string.h>
#include <korv/korvmath.h>
#include <korv/memory.h>
#include "mat.h"

// Arithmetic on matrices stored row by row, where each object owns one heap block and element (i,
// j) sits at index i·m + j. The block's size is not stored: bytes() derives it from n and m for
// both dAlloc and dFree, so the dimensions and the block must change together. Transposition and
// the arithmetic operators fill a fresh result from sized(), which lets empty operands yield empty
// results, while the compound operators write in place. Operand shapes are compared before
// elements are read.
dMatrix::dMatrix() : n(0), m(0), data(NULL) {}

dMatrix::dMatrix(int rows, int cols) : n(0), m(0), data(NULL)
{
    if (rows < 1 || cols < 1) {
        dDebug(0, "bad matrix size");
    }
    // The dimensions are set before the allocation because bytes() computes the size from them.
    n = rows;
    m = cols;
    data = (dReal *)dAlloc(bytes());
    _dSetZero(data, (size_t)n * m);
}

// The two strides let one constructor read several layouts. For a 3×3 source padded to 4 per row,
// strides (4, 1) take element (1, 2) from values[6]; strides (1, 4) take it from values[9], which
// is the source's (2, 1), so the copy is transposed.
dMatrix::dMatrix(int rows, int cols, const dReal *values, int rowskip, int colskip)
    : n(0), m(0), data(NULL)
{
    if (rows < 1 || cols < 1) {
        dDebug(0, "bad matrix size");
    }
    n = rows;
    m = cols;
    data = (dReal *)dAlloc(bytes());
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            data[(size_t)i * m + j] = values[(ptrdiff_t)i * rowskip + (ptrdiff_t)j * colskip];
        }
    }
}

dMatrix::dMatrix(const dMatrix &a) : n(a.n), m(a.m), data(NULL)
{
    if (a.data) {
        data = (dReal *)dAlloc(bytes());
        memcpy(data, a.data, bytes());
    }
}

dMatrix::~dMatrix() { dFree(data, bytes()); }

// Unlike the public constructor, which reports a size below 1, this returns an empty matrix, so
// operators need no special case for empty operands.
dMatrix dMatrix::sized(int rows, int cols)
{
    if (rows < 1 || cols < 1) {
        return dMatrix();
    }
    return dMatrix(rows, cols);
}

dReal &dMatrix::operator()(int i, int j)
{
    if (i < 0 || i >= n || j < 0 || j >= m) {
        dDebug(0, "bad matrix (i,j)");
    }
    return data[(size_t)i * m + j];
}

const dReal &dMatrix::operator()(int i, int j) const
{
    if (i < 0 || i >= n || j < 0 || j >= m) {
        dDebug(0, "bad matrix (i,j)");
    }
    return data[(size_t)i * m + j];
}

dMatrix &dMatrix::operator=(const dMatrix &a)
{
    // Releasing first would free the values about to be copied.
    if (&a == this) {
        return *this;
    }
    // The old block must go before n and m are overwritten, since bytes() still has to give its
    // size here.
    dFree(data, bytes());
    n = a.n;
    m = a.m;
    data = NULL;
    if (n > 0 && m > 0) {
        data = (dReal *)dAlloc(bytes());
        memcpy(data, a.data, bytes());
    } else {
        n = 0;
        m = 0;
    }
    return *this;
}

dMatrix &dMatrix::operator=(dReal value)
{
    _dSetValue(data, (size_t)n * m, value);
    return *this;
}

dMatrix dMatrix::transpose() const
{
    dMatrix r = sized(m, n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            // The result has n columns, so its row stride is n. In a 2×3 matrix, element (0, 2)
            // moves from index 2 to index 2·2 + 0 = 4.
            r.data[(size_t)j * n + i] = data[(size_t)i * m + j];
        }
    }
    return r;
}

// Indices may repeat and come in any order, so this can duplicate or permute rows and columns as
// well as extract a block. Both index arrays are checked before the result is allocated.
dMatrix dMatrix::select(int np, const int *p, int nq, const int *q) const
{
    if (np < 1 || nq < 1) {
        dDebug(0, "Matrix select, bad index array sizes");
    }
    for (int i = 0; i < np; ++i) {
        if (p[i] < 0 || p[i] >= n) {
            dDebug(0, "Matrix select, bad index arrays");
        }
    }
    for (int j = 0; j < nq; ++j) {
        if (q[j] < 0 || q[j] >= m) {
            dDebug(0, "Matrix select, bad index arrays");
        }
    }
    dMatrix r(np, nq);
    for (int i = 0; i < np; ++i) {
        for (int j = 0; j < nq; ++j) {
            r.data[(size_t)i * nq + j] = data[(size_t)p[i] * m + q[j]];
        }
    }
    return r;
}

dMatrix dMatrix::operator+(const dMatrix &a) const
{
    if (!sameSize(a)) {
        dDebug(0, "matrix +, mismatched sizes");
    }
    dMatrix r = sized(n, m);
    // Rows have no padding, so one loop over n·m values covers the matrix; the count is 0 for an
    // empty one.
    for (size_t i = 0, count = (size_t)n * m; i < count; ++i) {
        r.data[i] = data[i] + a.data[i];
    }
    return r;
}

dMatrix dMatrix::operator-(const dMatrix &a) const
{
    if (!sameSize(a)) {
        dDebug(0, "matrix -, mismatched sizes");
    }
    dMatrix r = sized(n, m);
    for (size_t i = 0, count = (size_t)n * m; i < count; ++i) {
        r.data[i] = data[i] - a.data[i];
    }
    return r;
}

dMatrix dMatrix::operator-() const
{
    dMatrix r = sized(n, m);
    for (size_t i = 0, count = (size_t)n * m; i < count; ++i) {
        r.data[i] = -data[i];
    }
    return r;
}

// Each element is the dot product of a row of this matrix and a column of a, summed with k
// increasing. The result has its own storage, so a matrix can be multiplied by itself.
dMatrix dMatrix::operator*(const dMatrix &a) const
{
    if (m != a.n) {
        dDebug(0, "matrix *, mismatched sizes");
    }
    dMatrix r = sized(n, a.m);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < a.m; ++j) {
            dReal sum = 0;
            for (int k = 0; k < m; ++k) {
                sum += data[(size_t)i * m + k] * a.data[(size_t)k * a.m + j];
            }
            r.data[(size_t)i * a.m + j] = sum;
        }
    }
    return r;
}

// The operand may be this same matrix: each element is read before it is overwritten and not used
// again.
dMatrix &dMatrix::operator+=(const dMatrix &a)
{
    if (!sameSize(a)) {
        dDebug(0, "matrix +=, mismatched sizes");
    }
    for (size_t i = 0, count = (size_t)n * m; i < count; ++i) {
        data[i] += a.data[i];
    }
    return *this;
}

dMatrix &dMatrix::operator-=(const dMatrix &a)
{
    if (!sameSize(a)) {
        dDebug(0, "matrix -=, mismatched sizes");
    }
    for (size_t i = 0, count = (size_t)n * m; i < count; ++i) {
        data[i] -= a.data[i];
    }
    return *this;
}

// The diagonal is kept, as j starts at i + 1.
void dMatrix::clearUpperTriangle()
{
    if (n != m) {
        dDebug(0, "clearUpperTriangle() only works on square matrices");
    }
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < m; ++j) {
            data[(size_t)i * m + j] = 0;
        }
    }
}

void dMatrix::clearLowerTriangle()
{
    if (n != m) {
        dDebug(0, "clearLowerTriangle() only works on square matrices");
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) {
            data[(size_t)i * m + j] = 0;
        }
    }
}

void dMatrix::makeRandom(dReal range)
{
    for (size_t i = 0, count = (size_t)n * m; i < count; ++i) {
        const dReal r = dRandReal();
        // Maps a draw from [0, 1] to [-range, range]: with range 2, a draw of 0.25 gives (0.5 -
        // 1)·2 = -1.
        data[i] = (r + r - REAL(1.0)) * range;
    }
}

void dMatrix::print(const char *fmt, FILE *f) const
{
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j) {
            // Nothing is printed between elements, so fmt must consume exactly one double and
            // carry its own separator.
            fprintf(f, fmt, (double)data[(size_t)i * m + j]);
        }
        fprintf(f, "\n");
    }
}

dReal dMatrix::maxDifference(const dMatrix &a) const
{
    if (!sameSize(a)) {
        dDebug(0, "maxDifference(), mismatched sizes");
    }
    // Starting from 0 makes two empty matrices differ by 0.
    dReal max = 0;
    for (size_t i = 0, count = (size_t)n * m; i < count; ++i) {
        const dReal diff = dFabs(data[i] - a.data[i]);
        if (diff > max) {
            max = diff;
        }
    }
    return max;
}
