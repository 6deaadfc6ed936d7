// The impact of a bullet or an electric arc: ten rising sparks, two flashes
// and the shared "bullet_hit" sound, all at one point. Keeps no state.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

void SpawnBulletHit(const D3DXVECTOR3& position);
