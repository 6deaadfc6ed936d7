// The soft shadow of the player's car: the ground triangles the physics world
// found under the car last step, copied a little above the ground into the
// shadow object's render object and textured across the car's footprint.
//
// The frame of the footprint is an origin O and two axes A and B in world x
// and y; a point p has frame coordinates (s, t) with p = O + s A + t B.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"

class CPGameObject;
class CPPhysicData;

// Spans the footprint of the shadow object's collision bounds under the
// matrix and rebuilds the shadow geometry from the data's ground candidates.
// A shadow object without a mesh gets nothing.
void ProjectObjectShadow(const SmartPtr<CPGameObject>& shadow, const D3DXMATRIX& matrix,
                         CPPhysicData* data);

// Grows the frame (O, A, B) so that it holds the point X and the points X + A
// and X + B. A singular frame is repaired from X instead.
void GrowShadowFrame(D3DXVECTOR2& origin, D3DXVECTOR2& axisA, D3DXVECTOR2& axisB, const D3DXVECTOR2& x);

// Grows the frame, then replaces the shadow object's geometry with one
// lifted copy of every distinct candidate triangle that faces up within 60
// degrees. A frame that stays singular keeps the previous geometry (a car on
// its side). Candidates outside the ground arrays are skipped; without a
// physics world there are none.
void BuildShadowGeometry(CPGameObject* shadow, D3DXVECTOR2 origin, D3DXVECTOR2 axisA, D3DXVECTOR2 axisB,
                         const D3DXVECTOR2& x, CPPhysicData* data);
