// The kit's own collision test of a box against a ground triangle: the box's
// corners over the triangle's face push along the face normal, so a box rests
// still on flat ground of many triangles (BoxTriangleCollision.cpp). The kit
// registers it with Bullet's dispatcher for box-triangle pairs.
#pragma once

#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>

namespace plat {

// Makes the kit's box test; `general` is the configuration's own for convex
// pairs, which the test falls back on.
struct BoxTriangleCreateFunc : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithmCreateFunc* general = nullptr;

    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                   const btCollisionObjectWrapper*,
                                                   const btCollisionObjectWrapper*) override;
};

} // namespace plat
