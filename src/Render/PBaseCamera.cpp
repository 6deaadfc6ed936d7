/*
 * Every camera starts with identity view, projection and orientation matrices.
 */
#include "Render/PBaseCamera.h"

CPBaseCamera::CPBaseCamera()
{
    D3DXMatrixIdentity(&m_mView);
    D3DXMatrixIdentity(&m_mProjection);
    D3DXMatrixIdentity(&m_mOrientationView);
    D3DXMatrixIdentity(&m_mInverseOrientationView);
}
