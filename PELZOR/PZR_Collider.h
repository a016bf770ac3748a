// The base of every collider of the collision-tree component: query settings and status flags,
// and the model and mesh interface of the current query.
#ifndef PELZOR_PZR_COLLIDER_H
#define PELZOR_PZR_COLLIDER_H

#include "PELZOR/PZR_BaseModel.h"

namespace Pelzor {

enum CollisionFlag {
    PZR_FIRST_CONTACT = (1 << 0),
    PZR_TEMPORAL_COHERENCE = (1 << 1),
    PZR_CONTACT = (1 << 2),
    PZR_TEMPORAL_HIT = (1 << 3),
    PZR_NO_PRIMITIVE_TESTS = (1 << 4),
    PZR_CONTACT_FOUND = PZR_FIRST_CONTACT | PZR_CONTACT,
    PZR_TEMPORAL_CONTACT = PZR_TEMPORAL_HIT | PZR_CONTACT,
    PZR_FORCE_DWORD = 0x7FFFFFFF
};

class Collider {
public:
    Collider();
    virtual ~Collider();

    // An error text for an unusable combination of settings, null when they are usable.
    virtual const char *ValidateSettings() = 0;

    void SetFirstContact(bool flag) { setFlag(PZR_FIRST_CONTACT, flag); }
    void SetTemporalCoherence(bool flag) { setFlag(PZR_TEMPORAL_COHERENCE, flag); }
    void SetPrimitiveTests(bool flag) { setFlag(PZR_NO_PRIMITIVE_TESTS, !flag); }

    bool FirstContactEnabled() const { return (mFlags & PZR_FIRST_CONTACT) != 0; }
    bool TemporalCoherenceEnabled() const { return (mFlags & PZR_TEMPORAL_COHERENCE) != 0; }
    bool GetContactStatus() const { return (mFlags & PZR_CONTACT) != 0; }
    bool TemporalHit() const { return (mFlags & PZR_TEMPORAL_HIT) != 0; }
    bool SkipPrimitiveTests() const { return (mFlags & PZR_NO_PRIMITIVE_TESTS) != 0; }
    // First-contact mode with a contact already found: the query is done.
    bool ContactFound() const { return (mFlags & PZR_CONTACT_FOUND) == PZR_CONTACT_FOUND; }

    udword GetFlags() const { return mFlags; }

protected:
    virtual void InitQuery() { mFlags &= ~udword(PZR_CONTACT | PZR_TEMPORAL_HIT); }

    BOOL Setup(const BaseModel *model)
    {
        mCurrentModel = model;
        if (!mCurrentModel) {
            return 0;
        }
        mIMesh = model->GetMeshInterface();
        return mIMesh != nullptr;
    }

    udword mFlags;
    const BaseModel *mCurrentModel;
    const MeshInterface *mIMesh;

private:
    void setFlag(udword bit, bool on)
    {
        if (on) mFlags |= bit;
        else mFlags &= ~bit;
    }
};

} // namespace Pelzor

#endif
