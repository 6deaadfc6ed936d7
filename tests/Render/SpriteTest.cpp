/*
 * Tests CPSprite's cone-based visibility and brightness, its camera-facing quad, its rotation and
 * its vertex effects, and also how CPLight follows an owner and how CPLightQueue caps its lights.
 * The fixture makes one perspective camera the main camera and builds sprites on a FakeOwner, each
 * facing -y. The sprite reads MainCamera when it updates visibility and fills its buffers, so each
 * test moves the eye through LookFrom before asking. TearDown clears the global camera before it
 * drops its own reference, then sweeps deferred deletions.
 */
#include "Core/PGlobalTimer.h"
#include "Core/SmartPtr.h"
#include "Render/MainCamera.h"
#include "Render/PLight.h"
#include "Render/PLightQueue.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PSprite.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kvtest::FakeOwner;

constexpr float kPi = 3.14159265358979f;

class SpriteTest : public kvtest::SweepFixture {
protected:
    // The first eye is at -y, in front of sprites that face -y, so the default view is straight
    // on.
    void SetUp() override
    {
        camera = new CPPerspectiveCamera;
        camera->SetFieldOfView(kPi / 3);
        camera->SetPlanes(0.5f, 100.0f);
        LookFrom(D3DXVECTOR3(0, -10, 0));
    }
    void TearDown() override
    {
        // The global is cleared first so that it never points at a camera that the SmartPtr below
        // may be about to free.
        MainCamera = nullptr;
        camera = nullptr;
        kvtest::SweepFixture::TearDown();
    }

    // The main camera looks at the origin from the eye.
    void LookFrom(const D3DXVECTOR3& eye, const D3DXVECTOR3& up = D3DXVECTOR3(0, 0, 1))
    {
        camera->SetEye(eye);
        camera->SetTarget(D3DXVECTOR3(0, 0, 0));
        camera->SetUp(up);
        // The matrices are recomputed after the setters, so the sprite and ProjectToScreen see the
        // new eye.
        camera->UpdateMatrices();
        MainCamera = camera.Get();
    }

    SmartPtr<CPSprite> MakeSprite(float cone, float second = 0.0f)
    {
        // The corners come out one unit either side of the owner: a square two units across, as
        // the quad tests expect.
        SmartPtr<CPSprite> sprite = new CPSprite(1.0f);
        sprite->SetOwner(&owner);
        // The cone value is signed. The cases below show how its sign and size, together with the
        // second brightness, choose between hiding the sprite and dimming it.
        sprite->SetFacing(D3DXVECTOR3(0, -1, 0), cone);
        sprite->SetSecondBrightness(second);
        return sprite;
    }

    SmartPtr<CPPerspectiveCamera> camera;
    FakeOwner owner;
};

// The byte is copied into all four channels, alpha included. For example, Grey(255) is 0xFFFFFFFF.
DWORD Grey(int g)
{
    return DWORD(g) * 0x01010101u;
}

TEST_F(SpriteTest, BrightnessAndVisibilityFromConeAndSecondBrightness)
{
    struct Case {
        float cone;
        float second;
        bool visible;
        DWORD colour; // checked when visible
    };
    // acos(0) is a right angle, π/2.
    const float side = std::acos(0.0f); // the angle to a camera at the side
    // The expected bytes match the magnitude times 255, with the fraction dropped. For example,
    // 0.1 gives 25, 0.5 gives 127 and 0.2 gives 51. For -1.01 the product is 257, which wraps to
    // 1.
    const Case cases[] = {
        {-0.05f, 0.0f, false, 0},        {-0.1f, 0.0f, true, Grey(25)},
        {-1.0f, 0.0f, true, Grey(255)},  {-1.01f, 0.0f, true, Grey(1)}, // below -1 the byte wraps
        {0.0f, 0.0f, true, 0xFFFFFFFFu}, {0.0f, -0.05f, false, 0},
        {0.0f, -0.5f, true, Grey(127)},  {-0.2f, -0.5f, true, Grey(51)}, // the dimmer of the two
        {1.0f, 0.0f, true, Grey(255)},                                   // straight on
        {1.0f, -0.5f, true, Grey(127)},  {side, 0.0f, true, Grey(255)},
    };
    for (const Case& c : cases) {
        SmartPtr<CPSprite> sprite = MakeSprite(c.cone, c.second);
        // The streamed values name the failing case, since all the cases run in one loop.
        EXPECT_EQ(sprite->UpdateVisibility(), c.visible) << c.cone << " " << c.second;
        // A hidden sprite reports no geometry. A shown one reports one quad: four vertices and two
        // triangles, which is six indices.
        EXPECT_EQ(sprite->GetVertexCount(), c.visible ? 4 : 0);
        EXPECT_EQ(sprite->GetIndexCount(), c.visible ? 6 : 0);
        if (c.visible) {
            EXPECT_EQ(sprite->GetColour(), c.colour) << c.cone << " " << c.second;
        }
    }
}

TEST_F(SpriteTest, PositiveConeDimsTowardsTheEdgeAndHidesBeyondIt)
{
    // Camera at the side: the angle is a right angle.
    LookFrom(D3DXVECTOR3(10, 0, 0));
    // A cone equal to the right angle still shows the sprite, but dimmed. A cone of 1.0 is
    // narrower than that angle and hides it.
    SmartPtr<CPSprite> atEdge = MakeSprite(std::acos(0.0f));
    EXPECT_TRUE(atEdge->UpdateVisibility());
    EXPECT_EQ(atEdge->GetColour(), Grey(76));
    SmartPtr<CPSprite> narrow = MakeSprite(1.0f);
    EXPECT_FALSE(narrow->UpdateVisibility());
    EXPECT_EQ(narrow->GetVertexCount(), 0);

    // Only the horizontal direction counts: from straight above the angle is
    // a right angle too.
    LookFrom(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 1, 0));
    // Up is y here because z would lie along the view direction. A cone of 2.0 is wider than a
    // right angle, so that sprite stays visible.
    EXPECT_FALSE(narrow->UpdateVisibility());
    EXPECT_TRUE(MakeSprite(2.0f)->UpdateVisibility());

    // The facing axis turns with the topmost ancestor: turned round, the
    // camera in front is now behind.
    LookFrom(D3DXVECTOR3(0, -10, 0));
    EXPECT_TRUE(narrow->UpdateVisibility());
    // The world matrix stays the identity throughout, so only the root rotation turns the sprite's
    // facing.
    owner.rootRotation = D3DXQUATERNION(0, 0, 1, 0); // half a turn about z
    EXPECT_FALSE(narrow->UpdateVisibility());
}

TEST_F(SpriteTest, WithoutCameraOrOwnerNothingIsDereferenced)
{
    // With no main camera, a sprite with a cone cannot be judged, so it reports itself hidden.
    MainCamera = nullptr;
    SmartPtr<CPSprite> cone = MakeSprite(1.0f);
    EXPECT_FALSE(cone->UpdateVisibility());
    EXPECT_EQ(cone->GetIndexCount(), 0);

    // Shown without a cone: placed at the owner, unturned.
    owner.MoveTo(5, 6, 7);
    SmartPtr<CPSprite> plain = MakeSprite(0.0f);
    SPVertex out[4];
    SPIndex indices[6];
    // Without a camera the quad lies in the x-y plane at the owner's height. With the owner at (5,
    // 6, 7), corner 0 is (4, 5) and corner 2 is (6, 7), at z = 7.
    plain->FillBuffers(out, indices, 0, 0);
    EXPECT_FLOAT_EQ(out[0].x, 4.0f);
    EXPECT_FLOAT_EQ(out[0].y, 5.0f);
    EXPECT_FLOAT_EQ(out[2].x, 6.0f);
    EXPECT_FLOAT_EQ(out[2].y, 7.0f);
    EXPECT_FLOAT_EQ(out[2].z, 7.0f);

    SmartPtr<CPSprite> orphan = new CPSprite(1.0f);
    EXPECT_FALSE(orphan->UpdateVisibility());
    EXPECT_EQ(orphan->GetVertexCount(), 0);
    SPIndex untouched[6] = {9, 9, 9, 9, 9, 9};
    // An owner-less sprite writes nothing: a null vertex pointer is passed, and the index array
    // keeps its nines.
    orphan->FillBuffers(nullptr, untouched, 0, 0);
    EXPECT_EQ(untouched[0], 9);
}

TEST_F(SpriteTest, QuadFacesTheCameraWithItsTextureRectangle)
{
    // These eyes include one from below the sprite (z = -5), so the facing is not checked only
    // from above.
    const D3DXVECTOR3 eyes[] = {{0, -10, 0}, {7, -3, 4}, {-6, 2, -5}};
    for (const D3DXVECTOR3& eye : eyes) {
        LookFrom(eye);
        owner.MoveTo(0.5f, 0.25f, -0.5f);
        SmartPtr<CPSprite> sprite = MakeSprite(0.0f);
        sprite->SetTextureRect(0.1f, 0.2f, 0.3f, 0.4f);
        SPVertex out[4];
        SPIndex indices[6];
        // The base index of 100 offsets every index written, which gives 100 plus 0, 2, 1, 0, 3,
        // 2.
        sprite->FillBuffers(out, indices, 100, 0);

        D3DXVECTOR3 p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = D3DXVECTOR3(out[i].x, out[i].y, out[i].z);
        D3DXVECTOR3 view = D3DXVECTOR3(0, 0, 0) - eye;
        D3DXVec3Normalize(&view, &view);
        const D3DXVECTOR3 across = p[1] - p[0];
        const D3DXVECTOR3 down = p[3] - p[0];
        // Both edges are perpendicular to the view direction, so the quad faces the eye whatever
        // the eye's position.
        EXPECT_NEAR(D3DXVec3Dot(&across, &view), 0.0f, 1e-4f);
        EXPECT_NEAR(D3DXVec3Dot(&down, &view), 0.0f, 1e-4f);
        EXPECT_NEAR(D3DXVec3Length(&across), 2.0f, 1e-4f);
        const D3DXVECTOR3 centre = (p[0] + p[2]) * 0.5f;
        EXPECT_NEAR(centre.x, 0.5f, 1e-4f);
        EXPECT_NEAR(centre.z, -0.5f, 1e-4f);
        // Screen right goes from corner 0 to corner 1, screen up from 0 to 3.
        const D3DXVECTOR3 s0 = camera->ProjectToScreen(p[0]);
        const D3DXVECTOR3 s1 = camera->ProjectToScreen(p[1]);
        const D3DXVECTOR3 s3 = camera->ProjectToScreen(p[3]);
        EXPECT_GT(s1.x, s0.x);
        // In screen space, up is a smaller y.
        EXPECT_LT(s3.y, s0.y);

        // The first texture pair goes on corner 0 and the second on the opposite corner 2.
        EXPECT_FLOAT_EQ(out[0].u0, 0.1f);
        EXPECT_FLOAT_EQ(out[0].v0, 0.2f);
        EXPECT_FLOAT_EQ(out[2].u0, 0.3f);
        EXPECT_FLOAT_EQ(out[2].v0, 0.4f);
        EXPECT_FLOAT_EQ(out[1].nx, 0.0f);
        const SPIndex expected[6] = {100, 102, 101, 100, 103, 102};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(indices[i], expected[i]);
    }
}

TEST_F(SpriteTest, RotationTurnsTheSquareInTheViewPlaneAndEffectsRunOnTheQuad)
{
    // With no camera the quad lies flat in the x-y plane, about the owner, which is at the origin.
    MainCamera = nullptr;
    SmartPtr<CPSprite> sprite = MakeSprite(0.0f);
    sprite->SetRotation(kPi / 2);
    // The "fade" effect, set to time 0, gives white, as the last check shows.
    sprite->VertexEffects().push_back(CreateVertexEffect("fade", {"0"}));
    sprite->VertexEffects()[0]->Update(0.0f);
    SPVertex out[4];
    SPIndex indices[6];
    sprite->FillBuffers(out, indices, 0, 0);
    // Without rotation, corner 0 is at (-1, -1). A quarter turn takes it to (1, -1).
    EXPECT_NEAR(out[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(out[0].y, -1.0f, 1e-5f);
    EXPECT_EQ(out[0].diffuse, 0xFFFFFFFFu);

    sprite->SetColour(0x80402010u);
    sprite->FillBuffers(out, indices, 0, 0);
    // The effect is in the list, but it is applied only after SetHasVertexEffects(true).
    EXPECT_EQ(out[0].diffuse, 0x80402010u); // effects off
    sprite->SetHasVertexEffects(true);
    sprite->FillBuffers(out, indices, 0, 0);
    EXPECT_EQ(out[0].diffuse, 0xFFFFFFFFu); // the fade's white
}

TEST_F(SpriteTest, LightFollowsItsOwnerAndTheQueueKeepsThirty)
{
    SmartPtr<CPLight> light = new CPLight;
    light->Light().Position = {1, 2, 3};
    EXPECT_FLOAT_EQ(light->GetLight()->Position.y, 2.0f); // no owner: unchanged
    owner.MoveTo(4, 5, 6);
    light->SetOwner(&owner);
    // Once an owner is set, the light's position follows the owner's translation.
    EXPECT_FLOAT_EQ(light->GetLight()->Position.x, 4.0f);
    EXPECT_FLOAT_EQ(light->GetLight()->Position.z, 6.0f);

    CPLightQueue queue;
    plat::D3DLIGHT9 record{};
    for (int i = 0; i < 31; ++i) {
        record.Range = float(i);
        // Only the first kMaxLights records, which is 30, are accepted. The 31st is refused
        // without overwriting anything, so slot 29 keeps range 29.
        EXPECT_EQ(queue.Add(record), i < CPLightQueue::kMaxLights);
    }
    EXPECT_EQ(queue.GetCount(), 30);
    EXPECT_FLOAT_EQ(queue.Get(29).Range, 29.0f);
    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0);
}

} // namespace
