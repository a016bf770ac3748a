// Joints as objects: detaching them from bodies and worlds, checking their nodes, joint groups,
// creation, destruction, attachment, the common accessors and the connectivity queries. Each
// joint type's own rows live under joints/.

#include <korv/objects.h>
#include <korv/contact.h>
#include "checks.h"
#include "objects.h"
#include "joints/joints.h"

// ---- The joint side ----

// For each node in the body's list, the joint forgets this body first (so that the unlinking below
// leaves the list being walked alone), then leaves its other body's list too.
void dxDetachJointsOfBody(dxBody *b)
{
    // The head pointer stays unchanged during the walk, since no node is unlinked from this body's
    // list one by one; it is cleared once at the end.
    dxJointNode *n = b->firstjoint;
    while (n != NULL) {
        dxJoint *j = n->joint;
        // A node sits in the list of the body that the other node names. If n is node[0], this
        // body is therefore held in node[1], and that is the pointer to clear.
        if (n == &j->node[0]) {
            j->node[1].body = NULL;
        } else {
            j->node[0].body = NULL;
        }
        // The successor is saved first because the next two steps wipe both of the joint's nodes,
        // including the link the walk depends on.
        dxJointNode *next = n->next;
        n->next = NULL;
        removeJointReferencesFromAttachedBodies(j);
        n = next;
    }
    b->firstjoint = NULL;
}

// The bodies are gone, so every joint is detached already. The list goes away with the world: heap
// joints are destroyed without unlinking, grouped ones are cut loose for their group.
void dxDestroyJointsOfWorld(dxWorld *w)
{
    dxJoint *nextj;
    for (dxJoint *j = w->firstjoint; j != NULL; j = nextj) {
        // Read before the joint is freed, as j->next is gone afterwards.
        nextj = (dxJoint *)j->next;
        // A grouped joint's storage belongs to its group, so it is not freed here. The null world
        // later tells FinalizeAndDestroyJointInstance to skip the unlinking and the count of a
        // world that no longer exists.
        if (j->flags & dJOINT_INGROUP) {
            j->world = NULL;
            j->node[0].body = NULL;
            j->node[0].next = NULL;
            j->node[1].body = NULL;
            j->node[1].next = NULL;
            dMessage(0, "warning: destroying world containing grouped joints");
        } else {
            // The size comes from a virtual method, so it has to be taken while the object is
            // still alive; after the destructor runs the joint can no longer be asked.
            const size_t joint_size = j->size();
            j->~dxJoint();
            dFree(j, joint_size);
        }
    }
}

// Every attached body lists its joints, every listed node belongs to a joint of this world that
// names the body on its other node, and no joint ties a body to itself or to a stranger.
void dxCheckJointNodesOfWorld(dxWorld *w, int check_tag)
{
    // First pass, from joints to bodies: a body named by either node must have some node of this
    // joint in its list. Which of the two nodes it is gets checked by the next pass.
    for (dxJoint *j = w->firstjoint; j != NULL; j = (dxJoint *)j->next) {
        for (int i = 0; i < 2; i++) {
            dxBody *body = j->node[i].body;
            if (body != NULL) {
                bool found = false;
                for (dxJointNode *n = body->firstjoint; n != NULL; n = n->next) {
                    if (n->joint == j) {
                        found = true;
                    }
                }
                if (!found) {
                    dDebug(0, "joint not in joint list of attached body");
                }
            }
        }
    }

    // Second pass, from bodies to joints: for a joint between A and B with A in node[0], A's list
    // must hold node[1] and B's list node[0]. The tag comparison catches a listed joint that does
    // not carry the caller's mark.
    for (dxBody *b = w->firstbody; b != NULL; b = (dxBody *)b->next) {
        for (dxJointNode *n = b->firstjoint; n != NULL; n = n->next) {
            dxJoint *j = n->joint;
            if (n == &j->node[0]) {
                if (j->node[1].body != b) {
                    dDebug(0, "bad body pointer in joint node of body list (1)");
                }
            } else {
                if (j->node[0].body != b) {
                    dDebug(0, "bad body pointer in joint node of body list (2)");
                }
            }
            if (j->tag != check_tag) {
                dDebug(0, "bad joint node pointer in body");
            }
        }
    }

    // Third pass, over the joints alone. A joint with both bodies null passes, because null
    // pointers are left out of the equality test.
    for (dxJoint *j = w->firstjoint; j != NULL; j = (dxJoint *)j->next) {
        if (j->node[0].body != NULL && j->node[0].body == j->node[1].body) {
            dDebug(0, "non-distinct body pointers in joint");
        }
        if ((j->node[0].body != NULL && j->node[0].body->tag != check_tag) ||
            (j->node[1].body != NULL && j->node[1].body->tag != check_tag)) {
            dDebug(0, "bad body pointer in joint");
        }
    }
}

// ---- Joints as objects: creation, attachment, groups, connectivity ----

size_t dxJointGroup::exportJoints(dxJoint **jlist)
{
    // The joints lie in the group's stack with differing sizes, so each one's own size() gives the
    // step to the next. The caller must supply room in jlist for every joint in the group; nothing
    // here bounds the writes.
    size_t i = 0;
    dxJoint *j = (dxJoint *)m_stack.rewind();
    while (j != NULL) {
        jlist[i++] = j;
        j = (dxJoint *)m_stack.next(j->size());
    }
    return i;
}

// This method unlinks no joint itself, so joints still attached must be finalised beforehand or
// bodies and the world would keep pointers into released storage.
void dxJointGroup::freeAll()
{
    m_num = 0;
    m_stack.freeAll();
}

// Leaves the joint attached to nothing and with both nodes blank. A body pointer that is already
// null is skipped, which dxDetachJointsOfBody relies on to protect the list it is walking.
void removeJointReferencesFromAttachedBodies(dxJoint *j)
{
    for (int i = 0; i < 2; i++) {
        dxBody *body = j->node[i].body;
        if (body != NULL) {
            // link points at whichever pointer leads to the current node, the list head or a
            // previous next, so removing the first node needs no special case. The search stops at
            // the first match because a joint has at most one node in a body's list, its two
            // bodies being distinct.
            dxJointNode **link = &body->firstjoint;
            for (dxJointNode *n = *link; n != NULL; n = *link) {
                if (n->joint == j) {
                    *link = n->next;
                    break;
                }
                link = &n->next;
            }
        }
    }
    j->node[0].body = NULL;
    j->node[0].next = NULL;
    j->node[1].body = NULL;
    j->node[1].next = NULL;
}

// With delete_it false only the destructor runs and the memory is left to its owner, as suits a
// joint living in a group's stack.
void FinalizeAndDestroyJointInstance(dxJoint *j, bool delete_it)
{
    // A joint that outlived its world is already detached and out of every list.
    if (j->world != NULL) {
        // Unlinking and the count need the joint's fields and its world pointer, so they come
        // before the destruction below.
        removeJointReferencesFromAttachedBodies(j);
        removeObjectFromList(j);
        j->world->nj--;
    }
    if (delete_it) {
        delete j;
    } else {
        j->~dxJoint();
    }
}

// The typed creators differ just in the class handed to createJoint; the contact creator is the
// one that does further work on the result.
extern "C" dxJoint *dJointCreateBall(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointBall>(w, group);
}

extern "C" dxJoint *dJointCreateHinge(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointHinge>(w, group);
}

extern "C" dxJoint *dJointCreateSlider(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointSlider>(w, group);
}

extern "C" dxJoint *dJointCreateHinge2(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointHinge2>(w, group);
}

extern "C" dxJoint *dJointCreateFixed(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointFixed>(w, group);
}

extern "C" dxJoint *dJointCreateNull(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointNull>(w, group);
}

extern "C" dxJoint *dJointCreateContact(dxWorld *w, dxJointGroup *group, const dContact *c)
{
    dAASSERT(w && c);
    dxJointContact *j = createJoint<dxJointContact>(w, group);
    // Creation can yield null, so the contact is filled in only on success. It is copied by value,
    // and the host may reuse its own dContact at once.
    if (j != NULL) {
        j->contact = *c;
    }
    return j;
}

extern "C" dxJoint *dJointCreateUniversal(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointUniversal>(w, group);
}

extern "C" dxJoint *dJointCreatePR(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointPR>(w, group);
}

extern "C" dxJoint *dJointCreatePU(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointPU>(w, group);
}

extern "C" dxJoint *dJointCreatePiston(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointPiston>(w, group);
}

extern "C" dxJoint *dJointCreateAMotor(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointAMotor>(w, group);
}

extern "C" dxJoint *dJointCreateLMotor(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointLMotor>(w, group);
}

extern "C" dxJoint *dJointCreatePlane2D(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointPlane2D>(w, group);
}

extern "C" dxJoint *dJointCreateDBall(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointDBall>(w, group);
}

extern "C" dxJoint *dJointCreateDHinge(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointDHinge>(w, group);
}

extern "C" dxJoint *dJointCreateTransmission(dxWorld *w, dxJointGroup *group)
{
    dAASSERT(w);
    return createJoint<dxJointTransmission>(w, group);
}

extern "C" void dJointDestroy(dxJoint *j)
{
    dAASSERT(j);
    // A grouped joint is silently left alone: its memory is part of the group's stack and goes
    // when the group is emptied.
    if (j->flags & dJOINT_INGROUP) {
        return;
    }
    FinalizeAndDestroyJointInstance(j, true);
}

// The size argument is accepted but ignored.
extern "C" dxJointGroup *dJointGroupCreate(int /*max_size*/)
{
    return new dxJointGroup;
}

extern "C" void dJointGroupDestroy(dxJointGroup *group)
{
    dAASSERT(group);
    // The joints are dealt with before the group object, which holds the stack they live in, is
    // deleted.
    dJointGroupEmpty(group);
    delete group;
}

// Moves the joint to a new pair of bodies, either of which may be null for the world; two nulls
// simply detach it. The order is fixed: leave the old lists, set the body pointers, then link the
// nodes.
extern "C" void dJointAttach(dxJoint *joint, dxBody *body1, dxBody *body2)
{
    dUASSERT(joint, "bad joint argument");
    dUASSERT(body1 == NULL || body1 != body2, "can't have body1==body2");
    dxWorld *world = joint->world;
    dUASSERT((body1 == NULL || body1->world == world) && (body2 == NULL || body2->world == world),
             "joint and bodies must be in same world");
    // Such a joint accepts two bodies or none, so the comparison only asks whether both arguments
    // are null or both are not.
    dUASSERT(!(joint->flags & dJOINT_TWOBODIES) || ((body1 != NULL) == (body2 != NULL)),
             "joint can not be attached to just one body");

    // Without this, relinking would overwrite the next pointers of nodes still sitting in the old
    // bodies' lists and break those lists.
    if (joint->node[0].body != NULL || joint->node[1].body != NULL) {
        removeJointReferencesFromAttachedBodies(joint);
    }

    // A joint tied to the world always holds its body as body 1; the flag remembers that the host
    // named it second.
    if (body1 != NULL) {
        // The flag is cleared explicitly, since an earlier attachment may have set it.
        joint->flags &= ~dJOINT_REVERSE;
        joint->node[0].body = body1;
        joint->node[1].body = body2;
    } else {
        // Attaching (null, B) gives node[0].body = B and node[1].body = null with the flag set,
        // and B's list then receives node[1], whose null body stands for the world. Two nulls also
        // take this branch.
        joint->flags |= dJOINT_REVERSE;
        joint->node[0].body = body2;
        joint->node[1].body = NULL;
    }

    // Each body's list holds the node that names the other body.
    dxBody *b1 = joint->node[0].body;
    dxBody *b2 = joint->node[1].body;
    // New nodes go in at the head, so a body's list runs from the latest attachment to the
    // earliest.
    if (b1 != NULL) {
        joint->node[1].next = b1->firstjoint;
        b1->firstjoint = &joint->node[1];
    } else {
        joint->node[1].next = NULL;
    }
    if (b2 != NULL) {
        joint->node[0].next = b2->firstjoint;
        b2->firstjoint = &joint->node[0];
    } else {
        joint->node[0].next = NULL;
    }

    // Runs last, when the joint's body pointers are final, and is skipped when there is no body to
    // be relative to.
    if (b1 != NULL || b2 != NULL) {
        joint->setRelativeValues();
    }
}

extern "C" int dJointGetNumBodies(dxJoint *joint)
{
    dUASSERT(joint, "bad joint argument");
    // An empty node[0] means no bodies at all, because dJointAttach puts a lone body there
    // whichever argument named it.
    if (joint->node[0].body == NULL) {
        return 0;
    }
    return joint->node[1].body != NULL ? 2 : 1;
}

extern "C" void dJointEnable(dxJoint *joint)
{
    dAASSERT(joint);
    joint->flags &= ~dJOINT_DISABLED;
}

// Only the flag changes: the joint stays in its bodies' lists, so the connectivity queries still
// find it.
extern "C" void dJointDisable(dxJoint *joint)
{
    dAASSERT(joint);
    joint->flags |= dJOINT_DISABLED;
}

extern "C" int dJointIsEnabled(dxJoint *joint)
{
    dAASSERT(joint);
    return (joint->flags & dJOINT_DISABLED) == 0;
}

extern "C" void dJointSetData(dxJoint *joint, void *data)
{
    dAASSERT(joint);
    joint->userdata = data;
}

extern "C" void *dJointGetData(dxJoint *joint)
{
    dAASSERT(joint);
    return joint->userdata;
}

extern "C" dJointType dJointGetType(dxJoint *joint)
{
    dAASSERT(joint);
    return (dJointType)joint->type();
}

extern "C" dxBody *dJointGetBody(dxJoint *joint, int index)
{
    dAASSERT(joint);
    if (index == 0 || index == 1) {
        // Undoes the swap made by dJointAttach, so the host sees its own order. After attaching
        // (null, B), index 1 reads node[0] and returns B, while index 0 reads node[1] and returns
        // null.
        if (joint->flags & dJOINT_REVERSE) {
            return joint->node[1 - index].body;
        }
        return joint->node[index].body;
    }
    return NULL;
}

// Only the pointer is kept, so the structure remains the host's; null removes it.
extern "C" void dJointSetFeedback(dxJoint *joint, dJointFeedback *f)
{
    dAASSERT(joint);
    joint->feedback = f;
}

extern "C" dJointFeedback *dJointGetFeedback(dxJoint *joint)
{
    dAASSERT(joint);
    return joint->feedback;
}

// The nodes in a body's list name the other body of each joint, null for the world.
extern "C" dxJoint *dConnectingJoint(dxBody *in_b1, dxBody *in_b2)
{
    dAASSERT(in_b1 || in_b2);
    // A single null argument may come in either position: (null, B) is turned into b1 = B, b2 =
    // null, which looks for a joint between B and the world. With several matches the most
    // recently attached joint is returned.
    dxBody *b1 = in_b1 != NULL ? in_b1 : in_b2;
    dxBody *b2 = in_b1 != NULL ? in_b2 : NULL;
    for (dxJointNode *n = b1->firstjoint; n != NULL; n = n->next) {
        if (n->body == b2) {
            return n->joint;
        }
    }
    return NULL;
}

// Uses the same matching as dConnectingJoint but gathers every hit. The count is not limited, so
// out_list must have room for all joints between the pair.
extern "C" int dConnectingJointList(dxBody *in_b1, dxBody *in_b2, dxJoint **out_list)
{
    dAASSERT(in_b1 || in_b2);
    dxBody *b1 = in_b1 != NULL ? in_b1 : in_b2;
    dxBody *b2 = in_b1 != NULL ? in_b2 : NULL;
    int count = 0;
    for (dxJointNode *n = b1->firstjoint; n != NULL; n = n->next) {
        if (n->body == b2) {
            out_list[count++] = n->joint;
        }
    }
    return count;
}

// Here b1 has to be a body, as the arguments are not swapped; a null b2 asks whether b1 is joined
// to the world.
extern "C" int dAreConnected(dxBody *b1, dxBody *b2)
{
    dAASSERT(b1);
    for (dxJointNode *n = b1->firstjoint; n != NULL; n = n->next) {
        if (n->body == b2) {
            return 1;
        }
    }
    return 0;
}

// One joint of another type is enough. Excluding contacts, a pair joined by a contact and a hinge
// gives 1, and a pair joined by contacts alone gives 0.
extern "C" int dAreConnectedExcluding(dxBody *b1, dxBody *b2, int joint_type)
{
    dAASSERT(b1);
    for (dxJointNode *n = b1->firstjoint; n != NULL; n = n->next) {
        if (n->body == b2 && n->joint->type() != joint_type) {
            return 1;
        }
    }
    return 0;
}
