/*
 * Builds the x rotation, turns it about z when needed, then converts the matrix to a quaternion.
 */
#include "World/RotationQuat.h"

D3DXQUATERNION MakeRotationQuat(float a, float b)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationX(&rotation, a);
    if (b != 0.0f) {
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, b);
        // Row vectors: x applies first, then z.
        rotation = rotation * turn;
    }
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &rotation);
    return q;
}
