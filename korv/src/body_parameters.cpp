// The parameters that a world hands each new body and that a body may then change on its own:
// the auto-disable thresholds, countdowns and sample count, the damping scales and thresholds,
// and the angular speed limit. Where the world's interface function (on the defaults for new
// bodies) and the body's (on that body) do the same, the pair is defined once below; the ones that
// differ are with the world (korv) and the body (body).

#include <korv/objects.h>
#include "checks.h"
#include "objects.h"

// The flag bits beside the parameters: a world keeps the bits it copies into new bodies.
static inline unsigned &dxParameterFlags(dxWorld *w)
{
    return w->body_flags;
}

static inline unsigned &dxParameterFlags(dxBody *b)
{
    return b->flags;
}

// dWorldGet<name> and dBodyGet<name>: `expr` evaluated on the world or body `o`.
#define dxWORLD_AND_BODY_GETTER(type, name, expr)                                                  \
    extern "C" type dWorldGet##name(dxWorld *o)                                                    \
    {                                                                                              \
        dAASSERT(o);                                                                               \
        return expr;                                                                               \
    }                                                                                              \
    extern "C" type dBodyGet##name(dxBody *o)                                                      \
    {                                                                                              \
        dAASSERT(o);                                                                               \
        return expr;                                                                               \
    }

// dWorldSet<name> and dBodySet<name>: `statement` run on the world or body `o` and `value`.
#define dxWORLD_AND_BODY_SETTER(type, name, statement)                                             \
    extern "C" void dWorldSet##name(dxWorld *o, type value)                                        \
    {                                                                                              \
        dAASSERT(o);                                                                               \
        statement;                                                                                 \
    }                                                                                              \
    extern "C" void dBodySet##name(dxBody *o, type value)                                          \
    {                                                                                              \
        dAASSERT(o);                                                                               \
        statement;                                                                                 \
    }

// ---- Auto-disable ----

dxWORLD_AND_BODY_GETTER(dReal, AutoDisableLinearThreshold, o->adis.GetLinearThreshold())
dxWORLD_AND_BODY_SETTER(dReal, AutoDisableLinearThreshold, o->adis.SetLinearThreshold(value))
dxWORLD_AND_BODY_GETTER(dReal, AutoDisableAngularThreshold, o->adis.GetAngularThreshold())
dxWORLD_AND_BODY_SETTER(dReal, AutoDisableAngularThreshold, o->adis.SetAngularThreshold(value))
dxWORLD_AND_BODY_GETTER(int, AutoDisableAverageSamplesCount, (int)o->adis.average_samples)
dxWORLD_AND_BODY_GETTER(int, AutoDisableSteps, o->adis.idle_steps)
dxWORLD_AND_BODY_SETTER(int, AutoDisableSteps, o->adis.idle_steps = value)
dxWORLD_AND_BODY_GETTER(dReal, AutoDisableTime, o->adis.idle_time)
dxWORLD_AND_BODY_SETTER(dReal, AutoDisableTime, o->adis.idle_time = value)

// ---- Damping ----

dxWORLD_AND_BODY_GETTER(dReal, LinearDampingThreshold, o->dampingp.GetLinearThreshold())
dxWORLD_AND_BODY_SETTER(dReal, LinearDampingThreshold, o->dampingp.SetLinearThreshold(value))
dxWORLD_AND_BODY_GETTER(dReal, AngularDampingThreshold, o->dampingp.GetAngularThreshold())
dxWORLD_AND_BODY_SETTER(dReal, AngularDampingThreshold, o->dampingp.SetAngularThreshold(value))
dxWORLD_AND_BODY_GETTER(dReal, LinearDamping, o->dampingp.linear_scale)
dxWORLD_AND_BODY_SETTER(dReal, LinearDamping, o->dampingp.SetLinearScale(value, dxParameterFlags(o)))
dxWORLD_AND_BODY_GETTER(dReal, AngularDamping, o->dampingp.angular_scale)
dxWORLD_AND_BODY_SETTER(dReal, AngularDamping, o->dampingp.SetAngularScale(value, dxParameterFlags(o)))

extern "C" void dWorldSetDamping(dxWorld *w, dReal linear_scale, dReal angular_scale)
{
    dAASSERT(w);
    w->dampingp.SetScales(linear_scale, angular_scale, w->body_flags);
}

extern "C" void dBodySetDamping(dxBody *b, dReal linear_scale, dReal angular_scale)
{
    dAASSERT(b);
    b->dampingp.SetScales(linear_scale, angular_scale, b->flags);
}

// ---- Angular speed limit ----

dxWORLD_AND_BODY_GETTER(dReal, MaxAngularSpeed, o->max_angular_speed)
dxWORLD_AND_BODY_SETTER(dReal, MaxAngularSpeed, dxSetMaxAngularSpeed(o->max_angular_speed, dxParameterFlags(o), value))
