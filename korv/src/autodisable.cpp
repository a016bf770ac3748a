// Auto-disable: the velocity samples of jointed bodies and the rules that put idle bodies to
// sleep.

#include <korv/korvmath.h>
#include "checks.h"
#include "objects.h"
#include "autodisable.h"

// Records the velocities of each eligible body in a ring of samples and, once the ring is full,
// averages it to judge whether the body is idle in this step. Idle steps run down a step count and
// a time allowance kept on the body, while any other step refills both. When both have run out,
// the body is flagged disabled and its velocities are zeroed. The rings and their cursor are set
// up by dBodySetAutoDisableAverageSamplesCount.
void dInternalHandleAutoDisabling(dxWorld *world, dReal stepsize)
{
    for (dxBody *bb = world->firstbody; bb != NULL; bb = (dxBody *)bb->next) {
        // Only jointed, awake bodies with auto-disabling on are sampled.
        if (bb->firstjoint == NULL) {
            continue;
        }
        if ((bb->flags & (dxBodyAutoDisable | dxBodyDisabled)) != dxBodyAutoDisable) {
            continue;
        }
        const unsigned samples = bb->adis.average_samples;
        if (samples == 0) {
            continue;
        }

        dUASSERT(bb->average_counter < samples, "buffer overflow");

        dVector3 *lsample = bb->average_lvel_buffer + bb->average_counter;
        dVector3 *asample = bb->average_avel_buffer + bb->average_counter;
        for (int k = 0; k < 3; ++k) {
            (*lsample)[k] = bb->lvel[k];
            (*asample)[k] = bb->avel[k];
        }

        bb->average_counter++;
        // With 3 samples the cursor goes 0, 1, 2 and back to 0; the third pass sets average_ready,
        // and from then on the oldest sample is overwritten.
        if (bb->average_counter >= samples) {
            bb->average_counter = 0;
            bb->average_ready = 1;
        }

        bool idle = false;
        // Until the ring has filled, idle stays false, so the countdowns are held at their full
        // values.
        if (bb->average_ready) {
            idle = true;

            // Means over the ring; comparisons with a NaN fail, so a NaN mean counts as idle here.
            dVector3 average_lvel, average_avel;
            for (int k = 0; k < 3; ++k) {
                average_lvel[k] = bb->average_lvel_buffer[0][k];
                average_avel[k] = bb->average_avel_buffer[0][k];
            }
            if (samples > 1) {
                for (unsigned i = 1; i < samples; ++i) {
                    for (int k = 0; k < 3; ++k) {
                        average_lvel[k] += bb->average_lvel_buffer[i][k];
                        average_avel[k] += bb->average_avel_buffer[i][k];
                    }
                }
                const dReal r1 = REAL(1.0) / (dReal)samples;
                dScaleVector3(average_lvel, r1);
                dScaleVector3(average_avel, r1);
            }

            // This is a squared speed, so the threshold is compared in squared units: a mean of
            // (0.1, 0, 0) gives 0.01.
            const dReal av_lspeed = dCalcVectorDot3(average_lvel, average_lvel);
            if (av_lspeed > bb->adis.linear_average_threshold) {
                idle = false;
            } else {
                const dReal av_aspeed = dCalcVectorDot3(average_avel, average_avel);
                if (av_aspeed > bb->adis.angular_average_threshold) {
                    idle = false;
                }
            }
        }

        if (idle) {
            bb->adis_stepsleft--;
            bb->adis_timeleft -= stepsize;
        } else {
            bb->adis_stepsleft = bb->adis.idle_steps;
            bb->adis_timeleft = bb->adis.idle_time;
        }

        // Both countdowns must run out. With idle_steps 10 and idle_time 0, the tenth idle pass in
        // a row brings the count to 0 and disables the body.
        if (bb->adis_stepsleft <= 0 && bb->adis_timeleft <= 0) {
            bb->flags |= dxBodyDisabled;
            for (int k = 0; k < 3; ++k) {
                bb->lvel[k] = 0;
                bb->avel[k] = 0;
            }
        }
    }
}
