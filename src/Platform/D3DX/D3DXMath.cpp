/*
 * Implements the vector, matrix, quaternion and plane functions declared in D3DXMath.h, using row
 * vectors: a point transforms as v * M, and translation sits in the fourth row (_41, _42, _43).
 * Most out-pointer functions build the result in a local and assign it at the end, so out may
 * point at one of the inputs. Each returns out, except D3DXMatrixInverse, which returns null when
 * the determinant is exactly zero. The compound builders are assembled from the simpler ones:
 * yaw-pitch-roll from the single-axis rotations, look-at from Normalize, Cross and Dot, and shadow
 * from the plane functions. Cofactor is the one helper that both the determinant and the inverse
 * use.
 */
#include "Platform/D3DX/D3DXMath.h"

#include <cmath>

// Delegates to D3DXMatrixMultiply, so for row vectors v * (A * B) applies A first, then B.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& b) const
{
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &b);
    return r;
}

D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& b) const
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][j] + b.m[i][j];
    return r;
}

D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& b) const
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][j] - b.m[i][j];
    return r;
}

D3DXMATRIX D3DXMATRIX::operator*(float s) const
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][j] * s;
    return r;
}

bool D3DXMATRIX::operator==(const D3DXMATRIX& b) const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != b.m[i][j])
                return false;
    return true;
}

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    // Standard cross product. For example, (1,0,0) x (0,1,0) gives (0*0-0*1, 0*0-1*0, 1*1-0*0) =
    // (0,0,1).
    D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    *out = r;
    return out;
}

float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return D3DXVec3Dot(v, v); }

float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3LengthSq(v)); }

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
    float length = D3DXVec3Length(v);
    // Only an exact zero length is caught and maps to the zero vector. A tiny nonzero length still
    // divides and can overflow the result.
    if (length == 0.0f)
        *out = D3DXVECTOR3(0, 0, 0);
    else
        *out = *v / length;
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    // The point is treated as (x, y, z, 1), so the fourth row is added unscaled and carries the
    // translation into the result.
    D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
                  v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
                  v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43,
                  v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44);
    *out = r;
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m)
{
    D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + v->w * m->_41,
                  v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + v->w * m->_42,
                  v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + v->w * m->_43,
                  v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + v->w * m->_44);
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, v, m);
    *out = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
    return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    // Uses only the upper 3x3, so the fourth row (translation) and the fourth column have no
    // effect on the result.
    D3DXVECTOR3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31, v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                  v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    *out = IdentityMatrix();
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

namespace {

// The cofactor of element (row, col), from the 3x3 minor left when that row
// and column are struck out.
float Cofactor(const D3DXMATRIX& m, int row, int col)
{
    // r counts only the rows that are kept, and c restarts for each kept row, so the twelve
    // remaining elements fill minor in order.
    float minor[3][3];
    for (int i = 0, r = 0; i < 4; ++i) {
        if (i == row)
            continue;
        for (int j = 0, c = 0; j < 4; ++j) {
            if (j == col)
                continue;
            minor[r][c++] = m.m[i][j];
        }
        ++r;
    }
    // Determinant of the 3x3 minor, expanded along its first row.
    float det = minor[0][0] * (minor[1][1] * minor[2][2] - minor[1][2] * minor[2][1]) -
                minor[0][1] * (minor[1][0] * minor[2][2] - minor[1][2] * minor[2][0]) +
                minor[0][2] * (minor[1][0] * minor[2][1] - minor[1][1] * minor[2][0]);
    // Odd row + col flips the sign. For example, Cofactor(m, 0, 1) is minus the minor's
    // determinant.
    return ((row + col) & 1) ? -det : det;
}

} // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* m)
{
    float det = 0.0f;
    // Laplace expansion along row 0. For the identity, only j = 0 contributes: 1 * 1 = 1.
    for (int j = 0; j < 4; ++j)
        det += m->m[0][j] * Cofactor(*m, 0, j);
    return det;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    D3DXMATRIX cofactors;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            cofactors.m[i][j] = Cofactor(*m, i, j);
    float det = 0.0f;
    // Reuses row 0 of the cofactors already computed, so the determinant needs no second
    // expansion.
    for (int j = 0; j < 4; ++j)
        det += m->m[0][j] * cofactors.m[0][j];
    // The determinant is written before the singular check, so callers receive it even when null
    // is returned and out is left alone.
    if (determinant)
        *determinant = det;
    // Only an exact zero is rejected. A nearly singular matrix passes and gives very large
    // entries.
    if (det == 0.0f)
        return nullptr;
    float inv = 1.0f / det;
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = cofactors.m[j][i] * inv; // the adjugate is the transposed cofactor matrix
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z)
{
    D3DXMatrixIdentity(out);
    // With row vectors, (x, y, z, 1) * M adds _41, _42 and _43, which is why translation goes into
    // the fourth row.
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float x, float y, float z)
{
    *out = D3DXMATRIX(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle)
{
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    // t = 1 - cos weights the axis-aligned outer-product term of the axis-angle rotation formula.
    // Each entry below is t*a*b + c on the diagonal, or t*a*b plus or minus s times the third
    // component off it.
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    *out = D3DXMATRIX(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0, //
                      t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0, //
                      t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0, //
                      0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll)
{
    D3DXMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    *out = z * x * y;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q)
{
    // These entries are the rotation only for a unit quaternion. q is not normalised here, so any
    // other length scales the result.
    float x = q->x, y = q->y, z = q->z, w = q->w;
    *out = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0, //
                      2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0, //
                      2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0, //
                      0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up)
{
    // The view axes: z points from eye toward at, x = up x z, and y = z x x. y is already unit
    // length because z and x are orthonormal. If up is parallel to dir, the cross product is zero
    // and x normalises to the zero vector.
    D3DXVECTOR3 z, x, y, dir = *at - *eye;
    D3DXVec3Normalize(&z, &dir);
    D3DXVec3Cross(&x, up, &z);
    D3DXVec3Normalize(&x, &x);
    D3DXVec3Cross(&y, &z, &x);
    *out = D3DXMATRIX(x.x, y.x, z.x, 0, //
                      x.y, y.y, z.y, 0, //
                      x.z, y.z, z.z, 0, //
                      -D3DXVec3Dot(&x, eye), -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf)
{
    // ys is cot(fovy/2). xs divides it by aspect so that the wider axis is squeezed to the same
    // clip range.
    float ys = 1.0f / std::tan(fovy / 2.0f);
    float xs = ys / aspect;
    // Clip z is z*q - zn*q and w is view z, so z = zn gives 0 and z = zf gives 1 after the divide.
    // For zn = 1 and zf = 101, q = 1.01, and z = 101 gives (102.01 - 1.01) / 101 = 1.
    float q = zf / (zf - zn);
    *out = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf)
{
    *out = D3DXMATRIX(2 / (r - l), 0, 0, 0, //
                      0, 2 / (t - b), 0, 0, //
                      0, 0, 1 / (zf - zn), 0, //
                      (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
    return out;
}

D3DXMATRIX* D3DXMatrixShadow(D3DXMATRIX* out, const D3DXVECTOR4* light, const D3DXPLANE* plane)
{
    D3DXPLANE p;
    // Normalising the plane makes d independent of the plane's scale. A plane with a zero normal
    // becomes all zeros, which makes d zero.
    D3DXPlaneNormalize(&p, plane);
    float d = D3DXPlaneDot(&p, light);
    // The matrix is d*I - p^T*l, so v * M = d*v - (p.v)*l. A point already on the plane has p.v =
    // 0 and maps to d*v, which is the same point after the w divide.
    const float pv[4] = {p.a, p.b, p.c, p.d};
    const float lv[4] = {light->x, light->y, light->z, light->w};
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = (i == j ? d : 0.0f) - pv[i] * lv[j];
    *out = r;
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle)
{
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    // A quaternion stores half the rotation angle: the unit axis times sin(angle/2), and w =
    // cos(angle/2).
    float s = std::sin(angle / 2.0f);
    *out = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle / 2.0f));
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m)
{
    // For a rotation matrix, trace + 1 equals 4w^2. trace > 1 means the diagonal sum is positive,
    // so w is large enough to divide by. For the identity, s = 4, which gives w = 1 and x = y = z
    // = 0.
    float trace = m->_11 + m->_22 + m->_33 + 1.0f;
    if (trace > 1.0f) {
        float s = 2.0f * std::sqrt(trace);
        *out = D3DXQUATERNION((m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, 0.25f * s);
        return out;
    }
    // Take the largest diagonal element for precision.
    int largest = 0;
    // Ties keep the earlier index. Dividing by the largest component avoids a small divisor when w
    // is near zero.
    for (int i = 1; i < 3; ++i)
        if (m->m[i][i] > m->m[largest][largest])
            largest = i;
    float s;
    switch (largest) {
    case 0:
        // In this branch s = 4|x|. Each other component comes from a sum or difference of a
        // mirrored off-diagonal pair, divided by s.
        s = 2.0f * std::sqrt(1.0f + m->_11 - m->_22 - m->_33);
        *out = D3DXQUATERNION(0.25f * s, (m->_12 + m->_21) / s, (m->_13 + m->_31) / s, (m->_23 - m->_32) / s);
        break;
    case 1:
        s = 2.0f * std::sqrt(1.0f + m->_22 - m->_11 - m->_33);
        *out = D3DXQUATERNION((m->_12 + m->_21) / s, 0.25f * s, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s);
        break;
    default:
        s = 2.0f * std::sqrt(1.0f + m->_33 - m->_11 - m->_22);
        *out = D3DXQUATERNION((m->_13 + m->_31) / s, (m->_23 + m->_32) / s, 0.25f * s, (m->_12 - m->_21) / s);
        break;
    }
    return out;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q)
{
    float length = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    *out = D3DXQUATERNION(q->x / length, q->y / length, q->z / length, q->w / length);
    return out;
}

D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q)
{
    *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
    return out;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p)
{
    // Only the normal's length is measured, and d is scaled with it, so the plane equation keeps
    // the same solutions.
    float length = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    if (length == 0.0f)
        *out = D3DXPLANE(0, 0, 0, 0);
    else
        *out = D3DXPLANE(p->a / length, p->b / length, p->c / length, p->d / length);
    return out;
}

// With w = 1, v is a point and d counts. With w = 0, v is a direction and d drops out.
float D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v) { return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w; }

// For a normalised plane this is the signed distance, positive on the side the normal points to.
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) { return p->a * v->x + p->b * v->y + p->c * v->z + p->d; }
