// The rotation a wheel or a driven vehicle's part takes: about its axle (x),
// then turned about the vertical (z).
#pragma once

#include "Platform/D3DX/D3DXMath.h"

// The quaternion of the rotation about x by a, followed by the rotation about
// z by b when b is not 0.
D3DXQUATERNION MakeRotationQuat(float a, float b);
