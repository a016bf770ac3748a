// Watching the world's addLimot lock: a self-threaded implementation seen through a function
// record that counts mutex locks and unlocks by index, attached to a world whose processing
// context (and so its three mutexes) is prepared as a step would prepare it before any row is
// built.
#ifndef KORV_TESTS_SUPPORT_ADDLIMOT_LOCK_H
#define KORV_TESTS_SUPPORT_ADDLIMOT_LOCK_H

#include <korv/objects.h>
#include <korv/threading.h>

namespace korvtest {

class LockCountingThreading {
public:
    // Attaches the counting implementation to w and prepares w's processing context. One at a time.
    bool install(dWorldID w);
    // Frees the implementation; call after the world is destroyed.
    void release();
    void reset();
    static int locks(int index);
    static int unlocks(int index);
    // Locks of the world's "Joint addLimot Serialize Lock".
    static int addLimotLocks();
    static int addLimotUnlocks();

private:
    dThreadingImplementationID m_impl = NULL;
    dThreadingFunctionsInfo m_functions;
};

} // namespace korvtest

#endif
