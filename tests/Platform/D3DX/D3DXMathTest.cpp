/*
 * Checks the D3DX math helpers against hand-worked points, matrices and quaternions, treating
 * vectors as rows so that a product a * b applies a first. Most tests push a point through a
 * matrix with Coord and compare with ExpectNear. Several tests pin down degenerate inputs: zero
 * axes, zero vectors and quaternions, singular matrices, and an up vector along the view
 * direction.
 */
#include "Platform/D3DX/D3DXMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares all 16 entries. A failure prints the 1-based row and column run together, so "at 23"
// means row 2, column 3.
void ExpectNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tol = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "at " << i + 1 << j + 1;
}

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Transforms v as a point with w = 1 and then divides by the resulting w, as
// D3DXVec3TransformCoord does.
D3DXVECTOR3 Coord(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &v, &m);
    return r;
}

// Pi/2 as a float, close enough that quarter turns land within the 1e-5 tolerance.
const float kHalfPi = 1.5707964f;

TEST(D3DXMath, RowVectorCompositionAppliesTheLeftMatrixFirst)
{
    D3DXMATRIX t, r;
    D3DXMatrixTranslation(&t, 1, 0, 0);
    D3DXMatrixRotationZ(&r, kHalfPi);
    // Translate then rotate: (0,0,0) -> (1,0,0) -> (0,1,0).
    ExpectNear(Coord({0, 0, 0}, t * r), {0, 1, 0});
    // Rotate then translate: (0,0,0) stays, then moves to (1,0,0).
    ExpectNear(Coord({0, 0, 0}, r * t), {1, 0, 0});
}

TEST(D3DXMath, ElementaryRotations)
{
    struct Case {
        const char* name;
        // Uses the signature shared by the three elementary rotation functions, so one loop drives
        // all of them.
        D3DXMATRIX* (*make)(D3DXMATRIX*, float);
        D3DXVECTOR3 in, out;
    } cases[] = {
        {"X turns +y to +z", D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
        {"Y turns +z to +x", D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
        {"Z turns +x to +y", D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX m;
        c.make(&m, kHalfPi);
        ExpectNear(Coord(c.in, m), c.out);
    }
}

TEST(D3DXMath, RotationAxisMatchesTheElementaryRotationsAndGuardsZero)
{
    D3DXVECTOR3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 5}}; // the axis is normalised
    // Captureless lambdas convert to plain function pointers, giving one by-value reference matrix
    // per axis, indexed alongside axes.
    D3DXMATRIX (*refs[])(float) = {
        [](float a) { D3DXMATRIX m; D3DXMatrixRotationX(&m, a); return m; },
        [](float a) { D3DXMATRIX m; D3DXMatrixRotationY(&m, a); return m; },
        [](float a) { D3DXMATRIX m; D3DXMatrixRotationZ(&m, a); return m; },
    };
    for (int i = 0; i < 3; ++i) {
        D3DXMATRIX m;
        D3DXMatrixRotationAxis(&m, &axes[i], 0.7f);
        ExpectNear(m, refs[i](0.7f));
    }
    D3DXVECTOR3 zero(0, 0, 0);
    D3DXMATRIX m;
    // With a zero axis the axis terms vanish, and only cos(pi) = -1 stays on the diagonal. The
    // expected result is therefore a point reflection with finite entries.
    D3DXMatrixRotationAxis(&m, &zero, D3DX_PI);
    ExpectNear(m, D3DXMATRIX(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1));
}

TEST(D3DXMath, YawPitchRollIsRollThenPitchThenYaw)
{
    D3DXMATRIX ypr, z, x, y;
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, -0.5f, 1.1f);
    D3DXMatrixRotationZ(&z, 1.1f);
    D3DXMatrixRotationX(&x, -0.5f);
    D3DXMatrixRotationY(&y, 0.3f);
    // Roll about Z is applied first, then pitch about X, then yaw about Y, read left to right
    // under row vectors.
    ExpectNear(ypr, z * x * y);
}

TEST(D3DXMath, QuaternionsAgreeWithMatrices)
{
    D3DXVECTOR3 axis(1, 2, -0.5f);
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, 1.3f);
    D3DXMATRIX fromQ, fromAxis;
    D3DXMatrixRotationQuaternion(&fromQ, &q);
    D3DXMatrixRotationAxis(&fromAxis, &axis, 1.3f);
    ExpectNear(fromQ, fromAxis);

    // Back from the matrix, for a rotation on each branch of the conversion.
    const float angles[] = {0.4f, 3.0f, -2.9f};
    const D3DXVECTOR3 axes[] = {{0, 0, 1}, {1, 0.1f, 0}, {0, 1, 0.2f}};
    for (float a : angles)
        for (const auto& ax : axes) {
            D3DXQUATERNION in, out;
            D3DXMATRIX m, back;
            D3DXQuaternionRotationAxis(&in, &ax, a);
            D3DXMatrixRotationQuaternion(&m, &in);
            D3DXQuaternionRotationMatrix(&out, &m);
            D3DXMatrixRotationQuaternion(&back, &out);
            // Comparing the rebuilt matrices rather than the quaternions accepts q and -q, which
            // describe the same rotation.
            ExpectNear(back, m);
        }

    // A zero axis gives (0, 0, 0, cos(a/2)), not a unit quaternion; the
    // matrix of the near-zero result for a = -pi is still the identity.
    D3DXVECTOR3 zero(0, 0, 0);
    D3DXQuaternionRotationAxis(&q, &zero, -D3DX_PI);
    EXPECT_EQ(q.x, 0.0f);
    // cos(-pi/2) in float is near zero but not exactly zero, hence the tolerance.
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
    D3DXMATRIX id, m;
    D3DXMatrixIdentity(&id);
    D3DXMatrixRotationQuaternion(&m, &q);
    ExpectNear(m, id);

    D3DXQUATERNION c;
    D3DXQuaternionConjugate(&c, &q);
    // Conjugation negates only x, y and z, so w must match exactly.
    EXPECT_EQ(c.w, q.w);

    D3DXQUATERNION zq(0, 0, 0, 0), n;
    D3DXQuaternionNormalize(&n, &zq);
    // Normalising the zero quaternion divides by a zero length and yields NaN, unlike
    // D3DXVec3Normalize below, which returns zero.
    EXPECT_TRUE(std::isnan(n.x));
}

TEST(D3DXMath, NormalizeZeroGivesZero)
{
    D3DXVECTOR3 zero(0, 0, 0), v(3, 0, 4), out;
    D3DXVec3Normalize(&out, &zero);
    EXPECT_EQ(out, zero);
    D3DXVec3Normalize(&out, &v);
    // (3,0,4) has length 5.
    ExpectNear(out, {0.6f, 0, 0.8f});
}

TEST(D3DXMath, InverseFailsOnlyOnAnExactlyZeroDeterminant)
{
    D3DXMATRIX r, t, m, inv, id;
    D3DXMatrixRotationYawPitchRoll(&r, 0.2f, 0.4f, 0.6f);
    D3DXMatrixTranslation(&t, 3, -2, 7);
    m = r * t;
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
    // The rotation has determinant 1 and the translation row does not scale, so the product's
    // determinant is 1.
    EXPECT_NEAR(det, 1.0f, 1e-5f);
    D3DXMatrixIdentity(&id);
    ExpectNear(m * inv, id);

    D3DXMATRIX singular;
    D3DXMatrixScaling(&singular, 1, 0, 1);
    // Starts as the identity so the check below can show that a failed inverse leaves its output
    // unwritten.
    D3DXMATRIX untouched = id;
    EXPECT_EQ(D3DXMatrixInverse(&untouched, nullptr, &singular), nullptr);
    EXPECT_EQ(untouched, id);

    D3DXMATRIX tiny;
    D3DXMatrixScaling(&tiny, 1e-6f, 1, 1); // near singular: huge, not a failure
    ASSERT_NE(D3DXMatrixInverse(&inv, nullptr, &tiny), nullptr);
    // The inverse of the 1e-6 scale is 1e6 on _11; the margin of 1 absorbs float rounding.
    EXPECT_NEAR(inv._11, 1e6f, 1.0f);

    D3DXMATRIX mirror;
    D3DXMatrixScaling(&mirror, -1, 1, 1);
    EXPECT_LT(D3DXMatrixDeterminant(&mirror), 0.0f);
}

TEST(D3DXMath, LookAtAndItsDegenerateCase)
{
    D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX v;
    D3DXMatrixLookAtLH(&v, &eye, &at, &up);
    // The eye is 5 units behind the origin looking down +z, so the origin lands at view depth 5
    // and x stays x.
    ExpectNear(Coord({0, 0, 0}, v), {0, 0, 5});
    ExpectNear(Coord({1, 0, 0}, v), {1, 0, 5});

    // Up along the view direction: the x and y axes come out zero, not NaN.
    D3DXVECTOR3 upAlong(0, 0, 1);
    D3DXMatrixLookAtLH(&v, &eye, &at, &upAlong);
    EXPECT_EQ(v._11, 0.0f);
    EXPECT_EQ(v._12, 0.0f);
    EXPECT_EQ(v._33, 1.0f);
    EXPECT_EQ(v._43, 5.0f);
}

TEST(D3DXMath, PerspectiveHasClipDepthZeroToW)
{
    D3DXMATRIX p;
    // 0.017453292 converts degrees to radians: a 60-degree field of view, 4:3 aspect, near plane 1
    // and far plane 2000.
    D3DXMatrixPerspectiveFovLH(&p, 60 * 0.017453292f, 4.0f / 3.0f, 1.0f, 2000.0f);
    D3DXVECTOR4 nearPt, farPt;
    D3DXVECTOR3 n(0, 0, 1), f(0, 0, 2000);
    D3DXVec3Transform(&nearPt, &n, &p);
    D3DXVec3Transform(&farPt, &f, &p);
    EXPECT_NEAR(nearPt.z / nearPt.w, 0.0f, 1e-6f);
    EXPECT_NEAR(farPt.z / farPt.w, 1.0f, 1e-6f);
    // _22 is cot(fov/2) and _11 is that divided by the aspect, here times 3/4. _34 = 1 copies view
    // z into w.
    EXPECT_NEAR(p._22, 1.0f / std::tan(30 * 0.017453292f), 1e-5f);
    EXPECT_NEAR(p._11, p._22 * 0.75f, 1e-5f);
    EXPECT_EQ(p._34, 1.0f);
}

TEST(D3DXMath, ScreenOrthoMapsPixelsToClipSpaceWithYDown)
{
    D3DXMATRIX o;
    // Top 0 and bottom 480 give a y axis pointing down, so pixel (0,0) becomes the top-left clip
    // corner (-1,1).
    D3DXMatrixOrthoOffCenterLH(&o, 0, 640, 480, 0, 0, 1);
    ExpectNear(Coord({0, 0, 0}, o), {-1, 1, 0});
    ExpectNear(Coord({640, 480, 1}, o), {1, -1, 1});
}

TEST(D3DXMath, ShadowProjectsOntoThePlane)
{
    // The level's planar shadow: sun straight down, plane z = 0.5.
    D3DXVECTOR4 sun(0, 0, -1, 0);
    // -z + 0.5 = 0 is the plane z = 0.5. The sun's w of 0 makes it a direction rather than a
    // position.
    D3DXPLANE plane(0, 0, -1, 0.5f);
    D3DXMATRIX s;
    D3DXMatrixShadow(&s, &sun, &plane);
    ExpectNear(Coord({3, -4, 10}, s), {3, -4, 0.5f});
    D3DXVECTOR4 h;
    D3DXVECTOR3 p(3, -4, 10);
    D3DXVec3Transform(&h, &p, &s);
    EXPECT_GT(h.w, 0.0f); // stays in front, where clipping keeps it

    // An unnormalised plane and a slanted point light give a point on the plane.
    D3DXVECTOR4 lamp(1, 2, 10, 1);
    D3DXPLANE floor2(0, 0, 2, -2); // z = 1
    D3DXMatrixShadow(&s, &lamp, &floor2);
    // Trace: going from the lamp at (1,2,10) through (2,2,4), z reaches 1 at t = 1.5, where x = 1
    // + 1.5 = 2.5. Both ratios below then equal 1.5.
    D3DXVECTOR3 hit = Coord({2, 2, 4}, s);
    EXPECT_NEAR(hit.z, 1.0f, 1e-5f);
    // On the line from the lamp through the point.
    EXPECT_NEAR((hit.x - 1) / (2 - 1), (hit.z - 10) / (4 - 10), 1e-5f);
}

TEST(D3DXMath, TransformsAndPlanes)
{
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    D3DXVECTOR3 v(1, 1, 1), out;
    // As a direction, the vector ignores the translation row.
    D3DXVec3TransformNormal(&out, &v, &t);
    EXPECT_EQ(out, v);
    D3DXVECTOR3 c;
    D3DXVECTOR3 a(1, 0, 0), b(0, 1, 0);
    D3DXVec3Cross(&c, &a, &b);
    EXPECT_EQ(c, D3DXVECTOR3(0, 0, 1));
    D3DXPLANE p(0, 0, 2, 4), n;
    D3DXPlaneNormalize(&n, &p);
    D3DXVECTOR3 pt(0, 0, 1);
    // Normalising divides by the normal length 2, giving (0,0,1,2), so the signed distance of
    // (0,0,1) is 1 + 2 = 3.
    EXPECT_FLOAT_EQ(D3DXPlaneDotCoord(&n, &pt), 3.0f);
}

} // namespace
