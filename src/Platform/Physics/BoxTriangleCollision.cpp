#include "Platform/Physics/BoxTriangleCollision.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <new>

namespace plat {

namespace {

// A box meets a ground triangle by the triangle's face normal alone: every
// box corner that lies below the triangle's plane (or within the contact
// margin above it) over the triangle's face is a contact pushing along the
// normal. Flat ground of many triangles is then one plane to the box, with
// the same four corners as contacts step after step, so a box rests still
// across inner edges; Bullet's general convex test gives one point a step
// and the edge's direction near an edge, and the box rocks. The normal faces
// the box's centre, as level meshes are not wound consistently.
class BoxTriangleAlgorithm final : public btCollisionAlgorithm {
public:
    BoxTriangleAlgorithm(const btCollisionAlgorithmConstructionInfo& info,
                         btCollisionAlgorithmCreateFunc* general)
        : btCollisionAlgorithm(info), m_general(general)
    {
    }

    void processCollision(const btCollisionObjectWrapper* boxWrap,
                          const btCollisionObjectWrapper* triangleWrap, const btDispatcherInfo& dispatchInfo,
                          btManifoldResult* result) override
    {
        btPersistentManifold* manifold = result->getPersistentManifold();
        if (!manifold) return;
        const auto* box = static_cast<const btBoxShape*>(boxWrap->getCollisionShape());
        const auto* triangle = static_cast<const btTriangleShape*>(triangleWrap->getCollisionShape());
        const btTransform& boxPose = boxWrap->getWorldTransform();
        const btTransform& trianglePose = triangleWrap->getWorldTransform();
        const btVector3 v[3] = {trianglePose(triangle->m_vertices1[0]),
                                trianglePose(triangle->m_vertices1[1]),
                                trianglePose(triangle->m_vertices1[2])};
        const btVector3 face = (v[1] - v[0]).cross(v[2] - v[0]);
        if (!(face.length2() > SIMD_EPSILON)) return; // a degenerate triangle has no face
        // Inward directions of the edges, whichever way the triangle is wound.
        const btVector3 inward[3] = {face.cross(v[1] - v[0]), face.cross(v[2] - v[1]),
                                     face.cross(v[0] - v[2])};
        const btVector3& centre = boxPose.getOrigin();
        btVector3 normal = face.normalized();
        if (normal.dot(centre - v[0]) < 0) normal = -normal;
        const btScalar reach = manifold->getContactBreakingThreshold();
        const btVector3 half = box->getHalfExtentsWithMargin();
        const btMatrix3x3& axes = boxPose.getBasis();
        bool overFace = false;
        for (int corner = 0; corner < 8; ++corner) {
            const btVector3 local((corner & 1) ? half.x() : -half.x(), (corner & 2) ? half.y() : -half.y(),
                                  (corner & 4) ? half.z() : -half.z());
            const btVector3 offset = axes * local;
            // Only the corners of the half facing the triangle: a thin box's
            // far corners would take the places of its near ones.
            if (normal.dot(offset) > 0) continue;
            const btVector3 point = centre + offset;
            const btScalar distance = normal.dot(point - v[0]);
            const btVector3 onFace = point - normal * distance;
            if (inward[0].dot(onFace - v[0]) < 0 || inward[1].dot(onFace - v[1]) < 0 ||
                inward[2].dot(onFace - v[2]) < 0)
                continue;
            overFace = true;
            // The point and normal on the second object of this call, the triangle.
            if (distance < reach) result->addContactPoint(normal, onFace, distance);
        }
        // A triangle with no corner over it: inside flat ground the triangles
        // around it carry the box; a smaller obstacle (a post, a kerb) meets
        // the box through Bullet's general convex test.
        if (overFace || !HasFeatureEdge(triangleWrap)) return;
        btCollisionAlgorithmConstructionInfo info(m_dispatcher, 1);
        info.m_manifold = manifold;
        btCollisionAlgorithm* general = m_general->CreateCollisionAlgorithm(info, boxWrap, triangleWrap);
        general->processCollision(boxWrap, triangleWrap, dispatchInfo, result);
        general->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(general);
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        return 1;
    }
    void getAllContactManifolds(btManifoldArray&) override {} // the mesh algorithm owns the manifold

private:
    // Whether an edge of the triangle is a boundary of the mesh or bends
    // towards its neighbour (by the mesh's edge information).
    static bool HasFeatureEdge(const btCollisionObjectWrapper* triangleWrap)
    {
        const btCollisionShape* mesh = triangleWrap->getCollisionObject()->getCollisionShape();
        if (mesh->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) return true;
        const btTriangleInfoMap* map = static_cast<const btBvhTriangleMeshShape*>(mesh)->getTriangleInfoMap();
        if (!map) return true;
        const int key = (triangleWrap->m_partId << (31 - MAX_NUM_PARTS_IN_BITS)) | triangleWrap->m_index;
        const btTriangleInfo* info = map->find(key);
        if (!info) return true;
        const btScalar flat = map->m_planarEpsilon;
        return std::fabs(info->m_edgeV0V1Angle) > flat || std::fabs(info->m_edgeV1V2Angle) > flat ||
               std::fabs(info->m_edgeV2V0Angle) > flat;
    }

    btCollisionAlgorithmCreateFunc* m_general;
};

} // namespace

btCollisionAlgorithm*
BoxTriangleCreateFunc::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                const btCollisionObjectWrapper*,
                                                const btCollisionObjectWrapper*)
{
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BoxTriangleAlgorithm));
    return new (memory) BoxTriangleAlgorithm(info, general);
}

} // namespace plat
