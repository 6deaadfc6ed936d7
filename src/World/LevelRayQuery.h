// The record of one ray test against the level or a subtree of game objects.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "World/PGameObject.h"

#include <algorithm>
#include <vector>

struct LevelRayQuery {
    // Everything starts zeroed: a segment that starts inside a box reports a
    // hit without touching the plane, and callers read the plane as a
    // direction.
    LevelRayQuery() = default;

    SmartPtr<CPGameObject> ignore;    // in: this object and its subtree are skipped
    // in: the roots a ray passes through: an object whose scripted (or
    // topmost) ancestor is listed is skipped with its subtree.
    const std::vector<SmartPtr<CPGameObject>>* passedRoots = nullptr;
    SmartPtr<CPGameObject> hitObject; // out: the part object that was hit
    SmartPtr<CPGameObject> hitRoot;   // out: the hit object's scripted (or topmost) ancestor
    D3DXVECTOR3 endPoint;             // out: start + direction * distance
    float distance = 0.0f;            // in: segment length; out: distance to the hit
    D3DXPLANE hitPlane;               // out: the plane of the face that was hit
    D3DXVECTOR3 hitVector;            // out: direction of impact effects
    D3DXVECTOR3 start;                // in
    D3DXVECTOR3 direction;            // in: unit length

    bool Passes(const CPGameObject* root) const
    {
        return passedRoots && std::any_of(passedRoots->begin(), passedRoots->end(),
                                          [root](const SmartPtr<CPGameObject>& p) { return p.Get() == root; });
    }
};
