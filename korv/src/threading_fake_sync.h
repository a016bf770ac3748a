// Synchronisation parts for an implementation whose calls all run in the thread that waits: a
// wakeup that can only be found already signalled, and a mutex and a lull that do nothing.
#ifndef KORV_SRC_THREADING_FAKE_SYNC_H
#define KORV_SRC_THREADING_FAKE_SYNC_H

#include <korv/threading.h>
#include "checks.h"

// The wait of the waiting thread. By the time it waits, every call that could signal it has had
// its chance to run in that same thread, so an unsignalled wakeup would never be signalled: that
// is a failed check, not a hang.
class dxSelfWakeup {
public:
    dxSelfWakeup() : m_wakeup_state(false), m_state_is_permanent(false) {}

    bool InitializeObject() { return true; }

    void ResetWakeup()
    {
        m_wakeup_state = false;
        m_state_is_permanent = false;
    }

    void WakeupAllThreads()
    {
        m_wakeup_state = true;
        m_state_is_permanent = true;
    }

    // The time-out cannot matter: nothing would signal the wakeup while this thread waits.
    bool WaitWakeup(const dThreadedWaitTime *timeout_time_ptr)
    {
        (void)timeout_time_ptr;
        if (!m_wakeup_state) {
            dIASSERT(false);
        }
        // A permanent signal stays for the next waiter.
        m_wakeup_state = m_state_is_permanent;
        return true;
    }

private:
    bool m_wakeup_state;       // signalled
    bool m_state_is_permanent; // stays signalled after a wait
};

class dxFakeMutex {
public:
    bool InitializeObject() { return true; }
    void LockMutex() {}
    void UnlockMutex() {}
};

// Where a poster would wait for a free job record. With one thread no record can come free while
// it waits, so waiting is a failed check.
class dxFakeLull {
public:
    bool InitializeObject() { return true; }
    void RegisterToLull() {}
    void WaitForLullAlarm() { dIASSERT(false); }
    void UnregisterFromLull() {}
    void SignalLullAlarmIfAnyRegistrants() {}
};

#endif
