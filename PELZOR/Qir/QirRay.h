// The half-line from mOrig along mDir (the direction need not be of unit length).
#ifndef PELZOR_QIR_QIRRAY_H
#define PELZOR_QIR_QIRRAY_H

#include "QirPoint.h"

namespace QirMaths {

class Ray {
public:
    Ray() {}
    Ray(const Point &orig, const Point &dir) : mOrig(orig), mDir(dir) {}

    float SquareDistance(const Point &point, float *t = nullptr) const;
    float Distance(const Point &point, float *t = nullptr) const { return sqrtf(SquareDistance(point, t)); }

    Point mOrig;
    Point mDir;
};

} // namespace QirMaths

#endif
