// The collision-tree component: its start-up and shutdown hooks, and the one header that brings
// in its math types, container, mesh interface, trees, models, colliders and query caches.
#ifndef PELZOR_PELZOR_H
#define PELZOR_PELZOR_H

#include "PELZOR/Qir/QirAABB.h"
#include "PELZOR/Qir/QirContainer.h"
#include "PELZOR/Qir/QirHPoint.h"
#include "PELZOR/Qir/QirIndexedTriangle.h"
#include "PELZOR/Qir/QirMatrix3x3.h"
#include "PELZOR/Qir/QirMatrix4x4.h"
#include "PELZOR/Qir/QirOBB.h"
#include "PELZOR/Qir/QirPlane.h"
#include "PELZOR/Qir/QirPoint.h"
#include "PELZOR/Qir/QirRandom.h"
#include "PELZOR/Qir/QirRay.h"
#include "PELZOR/Qir/QirSegment.h"
#include "PELZOR/Qir/QirTriangle.h"
#include "PELZOR/Qir/QirUtils.h"
#include "PELZOR/PZR_AABBTree.h"
#include "PELZOR/PZR_BaseModel.h"
#include "PELZOR/PZR_Collider.h"
#include "PELZOR/PZR_MeshInterface.h"
#include "PELZOR/PZR_Model.h"
#include "PELZOR/PZR_OptimizedTree.h"
#include "PELZOR/PZR_TreeBuilders.h"
#include "PELZOR/PZR_VolumeCache.h"
#include "PELZOR/PZR_VolumeCollider.h"
#include "PELZOR/PZR_SphereCollider.h"
#include "PELZOR/PZR_OBBCollider.h"
#include "PELZOR/PZR_RayCollider.h"
#include "PELZOR/PZR_TreeCollider.h"

// The component keeps no global state: both hooks do nothing and report success.
bool InitPelzor();
bool ClosePelzor();

#endif
