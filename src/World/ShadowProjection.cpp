/*
 * Defines the global shadow projection matrix, starting as the identity.
 */
#include "World/ShadowProjection.h"

D3DXMATRIX g_mShadowProjection = IdentityMatrix();
