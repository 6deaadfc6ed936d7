// An axis-aligned box in world space: quick rejection of rays and visibility.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <vector>

class CPOrientedBox;

class CPAxisBox {
public:
    // The empty box: inverted, so that any extension replaces it.
    CPAxisBox();

    void FromOrientedBox(const CPOrientedBox& box);
    // The union of the boxes' world extents; no boxes give the empty box's
    // minimum and maximum and leave half size and centre as they were.
    void FromPartBoxes(const std::vector<CPOrientedBox>& boxes);
    void Extend(const CPAxisBox& box);
    void Merge(const CPAxisBox& box) { Extend(box); }
    void UpdateCentre();
    // Grows minimum and maximum to hold the box's eight corners transformed by
    // the matrix (the shadow's footprint); the caller recomputes the centre.
    void GrowByProjection(const D3DXMATRIX& projection);

    bool IntersectsSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, float length) const;
    bool ContainsPoint(const D3DXVECTOR3& point) const;
    bool IntersectsSphere(const D3DXVECTOR3& point, float radius) const;

    D3DXVECTOR3 minimum;
    D3DXVECTOR3 maximum;
    D3DXVECTOR3 halfSize;
    D3DXVECTOR3 centre;
};
