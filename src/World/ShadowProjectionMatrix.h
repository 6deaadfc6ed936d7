// The planar shadow projection that shadow-casting game objects grow their
// visible bounds by. The level builds it from its light direction and ground
// plane when it loads; until then it is the identity, so that objects made
// before any level (the weapon prototypes among them) keep finite bounds.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

extern D3DXMATRIX g_mShadowProjection;
