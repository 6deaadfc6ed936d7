// The camera-facing ribbon of tracers, bolts and beams: one textured quad
// from a tail point to a head point whose corners are written in world
// coordinates. Vertices 0 and 3 lie at the tail, 1 and 2 at the head.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"

#include <string>

class CPGameObject;
class CPRenderObject;

// A new ribbon owned by and installed on the object: the material of
// (layer, effect, [texture]), four opaque white vertices at the origin with
// u, v (0, 0), (1, 0), (1, 1), (0, 1), the indices 0, 1, 2, 0, 2, 3.
SmartPtr<CPRenderObject> MakeRibbon(CPGameObject& owner, int layer, const std::string& effect,
                                    const std::string& texture);

// Turns the ribbon towards the level camera's eye E: the width axis is
// normalise((head - tail) x (E - tail)) times the half width. Clears the
// owner's moved flag so that the fill keeps the written corners. Without a
// level there is no eye and nothing is written.
void PlaceRibbon(CPGameObject& owner, CPRenderObject& ribbon, const D3DXVECTOR3& tail,
                 const D3DXVECTOR3& head, float halfWidth);

// The u coordinate of the head end (world vertices 1 and 2).
void SetRibbonHeadU(CPRenderObject& ribbon, float u);

// One frame of a fading streak whose head stands still: the tail moves on by
// step, the head end's u becomes the share of the fade length still left (0
// when there was nothing to fade over) and the ribbon is placed. False once
// the tail has covered the head's distance, which it is then clamped to.
bool FadeStreak(CPGameObject& owner, CPRenderObject* ribbon, const D3DXVECTOR3& head, D3DXVECTOR3& tail,
                const D3DXVECTOR3& direction, float step, float headDistance, float& tailDistance,
                float fadeLength, float halfWidth);
