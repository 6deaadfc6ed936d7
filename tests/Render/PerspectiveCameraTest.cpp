/*
 * Tests CPPerspectiveCamera: matrices rebuilt only for what a setter marked dirty, the view
 * without translation, boxes culled against the six frustum planes, planes built from three
 * points, projection to screen coordinates, and degenerate display sizes. The fixture sets the
 * display size to 800 x 600 and the screen globals to 1024 x 768. The tests use the display for
 * the aspect ratio and the screen for pixel coordinates. The originals are read into members when
 * the fixture is constructed and restored in TearDown.
 */
#include "Core/PDatorManager.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/RenderGlobals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class PerspectiveCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDisplaySize(800, 600);
        g_nScreenWidth = 1024;
        g_nScreenHeight = 768;
    }
    void TearDown() override
    {
        SetDisplaySize(m_display.width, m_display.height);
        g_nScreenWidth = m_width;
        g_nScreenHeight = m_height;
    }

    // Eye at the origin looking along +z, y up, 90 degrees, planes 1 and 100.
    static void LookAlongZ(CPPerspectiveCamera& camera, float farPlane = 100.0f)
    {
        camera.SetEye(D3DXVECTOR3(0, 0, 0));
        camera.SetTarget(D3DXVECTOR3(0, 0, 10));
        camera.SetUp(D3DXVECTOR3(0, 1, 0));
        camera.SetFieldOfView(D3DX_PI / 2);
        camera.SetPlanes(1.0f, farPlane);
        camera.UpdateMatrices();
    }

    // These initialisers run before SetUp changes the globals, so they hold the values to restore.
    const SPDisplaySize m_display = GetDisplaySize();
    const int m_width = g_nScreenWidth;
    const int m_height = g_nScreenHeight;
};

// Compares all sixteen elements, each within the tolerance.
bool MatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-4f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a(r, c) - b(r, c)) > tolerance) return false;
    return true;
}

bool Finite(const D3DXMATRIX& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m(r, c))) return false;
    return true;
}

} // namespace

TEST_F(PerspectiveCameraTest, UpdatesOnlyWhatASetterMarkedDirty)
{
    CPPerspectiveCamera camera;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    camera.UpdateMatrices(); // nothing marked: nothing computed
    // A camera with nothing set keeps identity view and projection.
    EXPECT_EQ(camera.GetView(), identity);
    EXPECT_EQ(camera.GetProjection(), identity);

    LookAlongZ(camera);
    EXPECT_FALSE(camera.IsViewDirty());
    EXPECT_FALSE(camera.IsProjectionDirty());
    D3DXMATRIX expectedView, expectedProjection;
    const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 10), up(0, 1, 0);
    D3DXMatrixLookAtLH(&expectedView, &eye, &at, &up);
    // The aspect ratio comes from the display size set in SetUp.
    D3DXMatrixPerspectiveFovLH(&expectedProjection, D3DX_PI / 2, 800.0f / 600.0f, 1.0f, 100.0f);
    EXPECT_TRUE(MatrixNear(camera.GetView(), expectedView));
    EXPECT_TRUE(MatrixNear(camera.GetProjection(), expectedProjection));
    // D3DX row-vector order: view first, then projection.
    EXPECT_TRUE(MatrixNear(camera.GetViewProjection(), expectedView * expectedProjection));

    // Only the projection dirty: the view stays, the products and planes follow.
    const D3DXMATRIX view = camera.GetView();
    const D3DXPLANE farBefore = camera.GetPlane(CPPerspectiveCamera::Far);
    camera.SetPlanes(1.0f, 50.0f);
    camera.UpdateMatrices();
    EXPECT_EQ(camera.GetView(), view);
    D3DXMatrixPerspectiveFovLH(&expectedProjection, D3DX_PI / 2, 800.0f / 600.0f, 1.0f, 50.0f);
    EXPECT_TRUE(MatrixNear(camera.GetViewProjection(), view * expectedProjection));
    // Only the far plane's distance is checked to move with the new far value of 50.
    EXPECT_NE(camera.GetPlane(CPPerspectiveCamera::Far).d, farBefore.d);
    // A box at z 40 to 45 lies inside the new far plane at 50. One at z 60 to 65 lies beyond it.
    EXPECT_TRUE(camera.IsBoxVisible(D3DXVECTOR3(-1, -1, 40), D3DXVECTOR3(1, 1, 45)));
    EXPECT_FALSE(camera.IsBoxVisible(D3DXVECTOR3(-1, -1, 60), D3DXVECTOR3(1, 1, 65)));

    // The sky projection keeps its far plane at 1000, even beyond a nearer one.
    D3DXMATRIX sky;
    D3DXMatrixPerspectiveFovLH(&sky, D3DX_PI / 2, 800.0f / 600.0f, 1.0f, 1000.0f);
    EXPECT_TRUE(MatrixNear(camera.GetSkyProjection(), sky));
}

TEST_F(PerspectiveCameraTest, OrientationViewIsTheViewWithoutTranslation)
{
    CPPerspectiveCamera camera;
    camera.SetEye(D3DXVECTOR3(5, -3, 2));
    camera.SetTarget(D3DXVECTOR3(5, 7, 2));
    camera.SetUp(D3DXVECTOR3(0, 0, 1));
    camera.SetFieldOfView(1.0f);
    camera.SetPlanes(0.5f, 300.0f);
    camera.UpdateMatrices();
    D3DXMATRIX rotation = camera.GetView();
    // In D3DX row-major layout, _41, _42 and _43 hold the translation. Zeroing them leaves only
    // the rotation.
    rotation._41 = rotation._42 = rotation._43 = 0;
    EXPECT_TRUE(MatrixNear(camera.GetOrientationView(), rotation));
    EXPECT_TRUE(MatrixNear(camera.GetOrientationView() * camera.GetInverseOrientationView(),
                           D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)));
    EXPECT_TRUE(MatrixNear(camera.GetView() * camera.GetInverseView(),
                           D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)));
}

TEST_F(PerspectiveCameraTest, BoxesAgainstTheFrustum)
{
    CPPerspectiveCamera camera;
    LookAlongZ(camera);
    // Every plane's normal points inwards: the centre of the frustum is inside all six.
    const D3DXVECTOR3 centre(0, 0, 50);
    for (int p = 0; p < CPPerspectiveCamera::PlaneCount; ++p) {
        const D3DXPLANE& plane = camera.GetPlane(CPPerspectiveCamera::Plane(p));
        // The signed distance a*x + b*y + c*z + d is positive on the inner side of a plane.
        EXPECT_GT(plane.a * centre.x + plane.b * centre.y + plane.c * centre.z + plane.d, 0.0f)
            << "plane " << p;
    }
    struct Case {
        const char* what;
        D3DXVECTOR3 min, max;
        bool visible;
    } cases[] = {
        {"wholly inside", {-1, -1, 10}, {1, 1, 12}, true},
        {"behind the eye", {-1, -1, -5}, {1, 1, -2}, false},
        {"between eye and near plane", {-0.1f, -0.1f, 0.2f}, {0.1f, 0.1f, 0.5f}, false},
        {"straddling the near plane", {-0.1f, -0.1f, 0.5f}, {0.1f, 0.1f, 2}, true},
        {"beyond the far plane", {-1, -1, 120}, {1, 1, 130}, false},
        {"straddling the far plane", {-1, -1, 90}, {1, 1, 130}, true},
        {"off to the left", {-40, -1, 10}, {-30, 1, 12}, false},
        {"off to the right", {30, -1, 10}, {40, 1, 12}, false},
        {"above", {-1, 30, 10}, {1, 40, 12}, false},
        {"below", {-1, -40, 10}, {1, -30, 12}, false},
        {"straddling the left plane", {-20, -1, 10}, {0, 1, 12}, true},
        {"enclosing the whole frustum", {-500, -500, -500}, {500, 500, 500}, true},
    };
    // With a 90-degree vertical view, the half-width at z=10 is 10 * 800/600 ≈ 13.3. So the box x
    // -20..0 crosses the left plane. The box x -40..-30 is outside even at z=12, where the
    // half-width is 16.
    for (const Case& c : cases)
        EXPECT_EQ(camera.IsBoxVisible(c.min, c.max), c.visible) << c.what;
}

TEST_F(PerspectiveCameraTest, PlaneFromPointsIsTheUnnormalisedCrossProduct)
{
    // (2,0,2)-(0,0,2) = (2,0,0) and (0,3,2)-(0,0,2) = (0,3,0). Their cross product is (0,0,6), and
    // d = -(6*2) = -12. The normal keeps its length of 6.
    const D3DXPLANE p = CPPerspectiveCamera::PlaneFromPoints(D3DXVECTOR3(0, 0, 2), D3DXVECTOR3(2, 0, 2),
                                                             D3DXVECTOR3(0, 3, 2));
    EXPECT_EQ(p.a, 0.0f);
    EXPECT_EQ(p.b, 0.0f);
    EXPECT_EQ(p.c, 6.0f);
    EXPECT_EQ(p.d, -12.0f);
}

TEST_F(PerspectiveCameraTest, ProjectsToTheConfiguredScreen)
{
    CPPerspectiveCamera camera;
    LookAlongZ(camera);
    struct Case {
        D3DXVECTOR3 point;
        float x, y;
    } cases[] = {
        // On the view axis: the centre of 1024 x 768, although the display is 800 x 600.
        {{0, 0, 10}, 512.0f, 384.0f},
        {{0, 0, 99}, 512.0f, 384.0f},
        // At 45 degrees up the edge of a 90-degree view: the top row.
        {{0, 10, 10}, 512.0f, 0.0f},
        {{0, -10, 10}, 512.0f, 768.0f},
        // Sideways the aspect ratio of the display counts.
        {{10 * 800.0f / 600.0f, 0, 10}, 1024.0f, 384.0f},
    };
    for (const Case& c : cases) {
        const D3DXVECTOR3 s = camera.ProjectToScreen(c.point);
        EXPECT_NEAR(s.x, c.x, 1e-2f);
        EXPECT_NEAR(s.y, c.y, 1e-2f);
        // Every case expects a screen z of exactly 0.
        EXPECT_EQ(s.z, 0.0f);
    }
}

TEST_F(PerspectiveCameraTest, AZeroDisplayHeightStillGivesFiniteMatrices)
{
    // A zero height, a zero size and a negative width must still give finite matrices and keep an
    // on-axis box visible.
    for (SPDisplaySize size : {SPDisplaySize{800, 0}, SPDisplaySize{0, 0}, SPDisplaySize{-4, 600}}) {
        SetDisplaySize(size.width, size.height);
        CPPerspectiveCamera camera;
        LookAlongZ(camera);
        EXPECT_TRUE(Finite(camera.GetProjection()));
        EXPECT_TRUE(Finite(camera.GetInverseViewProjection()));
        EXPECT_TRUE(camera.IsBoxVisible(D3DXVECTOR3(-1, -1, 10), D3DXVECTOR3(1, 1, 12)));
    }
}
