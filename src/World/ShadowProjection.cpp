#include "World/ShadowProjection.h"

D3DXMATRIX g_mShadowProjection(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
