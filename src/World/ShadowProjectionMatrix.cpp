/*
 * Starts as the identity, so bounds grown by it stay finite before a level.
 */
#include "World/ShadowProjectionMatrix.h"

D3DXMATRIX g_mShadowProjection = IdentityMatrix();
