// A box with its own placement in its owner's frame: eight world corners, six
// outward face planes and the world extent, for drawing and ray tests.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

class CPOrientedBox {
public:
    CPOrientedBox(const D3DXVECTOR3& centre = D3DXVECTOR3(0, 0, 0),
                  const D3DXVECTOR3& halfExtents = D3DXVECTOR3(0, 0, 0));
    virtual ~CPOrientedBox() = default;

    // Clamps the half extents to at least 0.001 and rebuilds the corners, the
    // planes and the world extent from the world matrix.
    void Update();

    // Tests the segment against the faces. best holds the segment length on
    // entry and the distance of the nearest face hit on return; plane gets that
    // face's plane. A start inside the box hits at 0 and leaves plane alone.
    bool IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, float& best,
                          D3DXPLANE& plane) const;

    D3DXVECTOR3 centre;
    D3DXVECTOR3 halfExtents;
    D3DXMATRIX boxMatrix;
    D3DXVECTOR3 corners[8];
    D3DXPLANE planes[6]; // bottom, +x, +y, -x, -y, top; not normalised
    D3DXVECTOR3 worldMin;
    D3DXVECTOR3 worldMax;
    D3DXMATRIX worldMatrix; // local matrix times the owner's world matrix
    D3DXMATRIX localMatrix;
};
