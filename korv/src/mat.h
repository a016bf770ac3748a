// A small dense matrix with value semantics, for test programs: n×m values by rows without gaps,
// storage from dAlloc. Failures (bad sizes, indices out of range, mismatched operands) are debug
// reports with number 0. An empty matrix (0×0, no storage) results from the default constructor,
// from assigning an empty matrix, and from operations on empty matrices.
#ifndef KORV_SRC_MAT_H
#define KORV_SRC_MAT_H

#include <stdio.h>
#include <korv/common.h>

class dMatrix {
public:
    int n, m;    // rows, columns
    dReal *data; // n·m values by rows; null when empty

    dMatrix();
    // rows×cols zeros.
    dMatrix(int rows, int cols);
    // Element (i, j) = values[i·rowskip + j·colskip].
    dMatrix(int rows, int cols, const dReal *values, int rowskip, int colskip);
    dMatrix(const dMatrix &a);
    ~dMatrix();

    dReal &operator()(int i, int j);
    const dReal &operator()(int i, int j) const;
    // Survives self-assignment.
    dMatrix &operator=(const dMatrix &a);
    dMatrix &operator=(dReal value);

    dMatrix transpose() const;
    // np×nq with element (i, j) = this(p[i], q[j]).
    dMatrix select(int np, const int *p, int nq, const int *q) const;
    dMatrix operator+(const dMatrix &a) const;
    dMatrix operator-(const dMatrix &a) const;
    dMatrix operator-() const;
    dMatrix operator*(const dMatrix &a) const;
    dMatrix &operator+=(const dMatrix &a);
    dMatrix &operator-=(const dMatrix &a);

    void clearUpperTriangle();
    void clearLowerTriangle();
    // Every element uniform in [-range, range], row by row.
    void makeRandom(dReal range);
    // Every element with fmt (as a double), a newline after each row.
    void print(const char *fmt, FILE *f) const;
    // The largest absolute difference of corresponding elements.
    dReal maxDifference(const dMatrix &a) const;

private:
    // A rows×cols matrix of zeros, or an empty one when either is not positive.
    static dMatrix sized(int rows, int cols);
    bool sameSize(const dMatrix &a) const { return n == a.n && m == a.m; }
    size_t bytes() const { return (size_t)n * (size_t)m * sizeof(dReal); }
};

#endif
