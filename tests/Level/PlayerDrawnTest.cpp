// The player vehicle drawn: what Draw hands to the frame, the respawn fade,
// and pictures of the car and its shadow on flat and sloped ground.
#include "LevelTestSupport.h"

#include "Core/PGlobalTimer.h"
#include "DataWriter.h"
#include "Level/LevelCamera.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "Render/MainCamera.h"
#include "Render/PMaterial.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/RendererFixture.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"
#include "World/PRenderObjectLoader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

// Hands Draw whatever camera the test last set up; heading resets are ignored.
class FixedCamera : public IPLevelCamera {
public:
    CPPerspectiveCamera* GetRenderCamera() override { return camera.Get(); }
    void ResetFollowHeading(float) override {}
    SmartPtr<CPPerspectiveCamera> camera;
};

// A 32-bit TGA, top row first, of a dark blob: opaque in the middle, clear
// at the rim.
std::string BlobTga(int size)
{
    // 18-byte TGA header: type 2 is uncompressed true colour, bytes 12 and 14 hold the low bytes
    // of width and height (so size stays below 256), 16 is 32 bits per pixel, and 0x28 is 8 alpha
    // bits plus the top-left origin flag.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = char(size), tga[14] = char(size);
    tga[16] = 32;
    tga[17] = 0x28;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Offset of the pixel centre from the image centre, each in [-0.5, 0.5].
            const float dx = (x + 0.5f) / size - 0.5f, dy = (y + 0.5f) / size - 0.5f;
            // Alpha is 1 at the centre and falls to 0 at distance 1/2.4, about 0.42, so corners
            // (about 0.69 away) are clear.
            const float a = std::clamp(1.0f - 2.4f * std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            tga += std::string(3, '\0');
            // Colour bytes are zero and alpha is doubled and capped: a = 0.25 gives 127, and any a
            // of 0.5 or more gives 255.
            tga += char(std::min(255, int(a * 2.0f * 255.0f)));
        }
    return tga;
}

class PlayerDrawn : public kvtest::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // Brightness maps projected points onto this 320 by 240 screen.
        g_nScreenWidth = 320;
        g_nScreenHeight = 240;
        m_dir->Write("Data/Effects/vertexcolour.fx", kvtest::kVertexColourEffect);
        m_dir->Write("Data/Textures/blob.tga", BlobTga(32));
    }
    void TearDown() override
    {
        // References to the camera, vehicle, ground and level are dropped, then the physics world
        // destroyed, before the renderer fixture tears itself down.
        MainCamera = nullptr;
        view.camera = nullptr;
        player = nullptr;
        ground = nullptr;
        if (level) level->player = nullptr;
        level.reset();
        if (physics) physics->DestroyWorld();
        physics.reset();
        RendererFixture::TearDown();
    }

    // Z is up; the camera is made the global MainCamera and the camera of layer 120, the layer the
    // shadow material is fetched on.
    void Camera(const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        view.camera = new CPPerspectiveCamera();
        view.camera->SetEye(eye);
        view.camera->SetTarget(target);
        view.camera->SetUp(D3DXVECTOR3(0, 0, 1));
        view.camera->SetFieldOfView(1.0f);
        view.camera->SetPlanes(0.5f, 500.0f);
        view.camera->UpdateMatrices();
        MainCamera = view.camera.Get();
        m_render->SetLayerCamera(120, view.camera);
    }

    static SmartPtr<CPRenderObject> Mesh(CPGameObject* owner, const std::vector<D3DXVECTOR3>& points,
                                         const std::vector<SPIndex>& indices, DWORD colour)
    {
        // Every vertex gets normal +z and the one colour; the indices are copied as given.
        SmartPtr<CPRenderObject> mesh = new CPRenderObject(owner);
        for (const D3DXVECTOR3& p : points) {
            SPVertex v{};
            v.x = p.x, v.y = p.y, v.z = p.z;
            v.nz = 1;
            v.diffuse = colour;
            mesh->Vertices().push_back(v);
        }
        mesh->Indices() = indices;
        return mesh;
    }

    // A 40 x 40 ground of grey quads rising by the slope along x, as a drawn
    // object and as the physics world's ground.
    void Ground(float slope)
    {
        std::vector<D3DXVECTOR3> points;
        std::vector<int> indices;
        std::vector<SPIndex> drawn;
        // 20 cells of 2 units per axis span -20 to 20 with 21 by 21 points; at slope 0.25, the
        // edge at x = 20 stands 5 high.
        const int n = 20;
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x) {
                const float wx = -20.0f + 2.0f * x;
                points.emplace_back(wx, -20.0f + 2.0f * y, slope * wx);
            }
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Corners of one cell, e.g. x = y = 0 gives a = 0, b = 1, c = 21, d = 22, split
                // into triangles a-b-d and a-d-c.
                const int a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        // The same triangles go to the physics as int and to the drawn mesh as SPIndex.
        for (int i : indices)
            drawn.push_back(SPIndex(i));
        physics = std::make_unique<CPPhysics>();
        // The terrain grid is built before the world is created from it.
        ASSERT_TRUE(physics->BuildTerrainGrid(points, indices));
        ASSERT_TRUE(physics->CreateWorld());
        ground = new CPGameObject("ground");
        SmartPtr<CPRenderObject> mesh = Mesh(ground.Get(), points, drawn, 0xFFA0A0A0);
        mesh->SetMaterial(m_materials->GetMaterial(20, "vertexcolour.fx", {}));
        ground->SetRenderObject(mesh);
        ground->UpdateTransform();
    }

    // The car: a red box body above the ground, its footprint the shadow's
    // box of half size (1, 2.1), and the ground under it as its candidates.
    void Car(const D3DXVECTOR3& position, float slope)
    {
        player = new CPPlayer();
        // The body spans 0.6 by 1.4 half size from height 0.5 to 1.2, matching the box below
        // centred at 0.85 with half height 0.35.
        const float hx = 0.6f, hy = 1.4f, bottom = 0.5f, top = 1.2f;
        std::vector<D3DXVECTOR3> corners;
        for (float z : {bottom, top})
            for (float y : {-hy, hy})
                for (float x : {-hx, hx})
                    corners.emplace_back(x, y, z);
        // Corner index is x + 2y + 4z in bits, so these twelve triangles are the box's six faces.
        const std::vector<SPIndex> faces = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                            2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 3, 7, 1, 7, 5};
        SmartPtr<CPRenderObject> body = Mesh(player.Get(), corners, faces, 0xFFC02020);
        body->SetMaterial(m_materials->GetMaterial(20, "vertexcolour.fx", {}));
        player->SetRenderObject(body);
        CPOrientedBox box(D3DXVECTOR3(0, 0, 0.85f), D3DXVECTOR3(hx, hy, 0.35f));
        D3DXMatrixIdentity(&box.localMatrix);
        player->PartBoxes().push_back(box);
        player->SetBoundingBox(box);
        player->SetShadow(false);
        player->SetPhysicData(new CPPhysicData(player.Get()));
        const D3DXVECTOR3 axis(0, 1, 0);
        D3DXQUATERNION tilt;
        // Turning by -atan(slope) about y tips the car's x axis to (cos, 0, sin), so it lies along
        // ground rising with x; slope 0.25 gives about 14 degrees.
        D3DXQuaternionRotationAxis(&tilt, &axis, -std::atan(slope));
        player->SetPosition(position);
        player->SetRotation(tilt);
        player->UpdateTransform();
        // Terrain triangles within 4 units each way of the car are handed to its physic data as
        // the shadow's candidates.
        physics->QueryTerrainTriangles(position - D3DXVECTOR3(4, 4, 4), position + D3DXVECTOR3(4, 4, 4),
                                       player->GetPhysicData());

        SmartPtr<CPGameObject> shadow = new CPGameObject("shadow");
        shadow->SetRenderObject(new CPRenderObject(shadow.Get()));
        // The footprint (half 1 by 2.1) is wider than the body (half 0.6 by 1.4), so the shadow
        // shows beside the body.
        CPOrientedBox footprint(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1.0f, 2.1f, 0.7f));
        D3DXMatrixIdentity(&footprint.localMatrix);
        shadow->PartBoxes().push_back(footprint);
        player->SetupShadowObject(shadow);
        // The shadow texture is the car's; this car has no car model, so
        // the test gives the material its blob.
        shadow->GetMesh()->SetMaterial(m_materials->GetMaterial(120, "shadow.fx", {"blob.tga"}));
    }

    std::vector<std::uint32_t> DrawFrame(const std::string& screenshot)
    {
        // Each frame gets a new number; the ground is queued before the vehicle draws itself and
        // its shadow.
        ++g_nFrameNumber;
        m_render->GetMainRenderBlock()->AddObjectTree(ground.Get());
        player->Draw(&view, *m_render->GetMainRenderBlock());
        m_render->Update();
        return Screenshot(screenshot);
    }

    int Brightness(const std::vector<std::uint32_t>& pixels, const D3DXVECTOR3& world)
    {
        // Projects a world point to clip space, divides by w, and maps x from [-1, 1] to [0,
        // width] and y flipped; NDC (0, 0) lands on pixel (160, 120).
        const D3DXMATRIX viewProjection = view.camera->GetView() * view.camera->GetProjection();
        D3DXVECTOR4 q;
        D3DXVec3Transform(&q, &world, &viewProjection);
        const int x = int(std::lround((q.x / q.w + 1) * 0.5f * float(g_nScreenWidth)));
        const int y = int(std::lround((1 - q.y / q.w) * 0.5f * float(g_nScreenHeight)));
        const std::uint32_t c = At(pixels, x, y);
        return int((c >> 8) & 0xFF); // green: the ground is grey, the car red
    }

    FixedCamera view;
    std::unique_ptr<CPPhysics> physics;
    std::unique_ptr<CPLevel> level;
    SmartPtr<CPGameObject> ground;
    SmartPtr<CPPlayer> player;
};

TEST_F(PlayerDrawn, ShadowOnFlatAndSlopedGround)
{
    ASSERT_TRUE(StartRenderer());
    struct Case {
        const char* screenshot;
        float slope;
    };
    for (const Case& c : {Case{"shadow_flat.png", 0.0f}, Case{"shadow_slope.png", 0.25f}}) {
        SCOPED_TRACE(c.screenshot);
        Ground(c.slope);
        Car(D3DXVECTOR3(0, 0, 0), c.slope);
        Camera(D3DXVECTOR3(6, -9, 7), D3DXVECTOR3(0, 0, 0));
        const std::vector<std::uint32_t> pixels = DrawFrame(c.screenshot);
        ASSERT_FALSE(player->GetShadowObject()->GetMesh()->Vertices().empty());
        // Under the footprint's middle edge beside the body, darkened; well
        // beside the car, the plain ground.
        auto onGround = [&](float x, float y) { return D3DXVECTOR3(x, y, c.slope * x + 0.02f); };
        // x = -0.85 lies between the body's edge at -0.6 and the footprint's at -1, so only the
        // shadow covers it; sample points sit 0.02 above the ground.
        const int under = Brightness(pixels, onGround(-0.85f, -0.3f));
        const int beside = Brightness(pixels, onGround(-3.0f, -0.3f));
        EXPECT_GT(beside, 140);
        // The shadowed sample must be at least 40 levels of green darker than plain ground.
        EXPECT_LT(under, beside - 40);
        // The next case's Ground replaces the physics, so this world is destroyed first.
        physics->DestroyWorld();
    }
}

TEST_F(PlayerDrawn, DrawQueuesTheVisibleCarAndItsNearShadowAndRunsTheFade)
{
    ASSERT_TRUE(StartRenderer());
    Ground(0.0f);
    Car(D3DXVECTOR3(0, 0, 0), 0.0f);
    CPRenderBlock& block = *m_render->GetMainRenderBlock();

    // Looking away: nothing.
    Camera(D3DXVECTOR3(0, -20, 5), D3DXVECTOR3(0, -40, 5));
    player->Draw(&view, block);
    EXPECT_EQ(block.GetFrameBatches().size(), 0u);
    // Far: the car without its shadow; near: both.
    Camera(D3DXVECTOR3(0, -120, 5), D3DXVECTOR3(0, 0, 0));
    player->Draw(&view, block);
    EXPECT_EQ(block.GetFrameBatches().size(), 1u);
    EXPECT_TRUE(player->GetShadowObject()->GetMesh()->Vertices().empty());
    block.Clear();
    Camera(D3DXVECTOR3(0, -20, 5), D3DXVECTOR3(0, 0, 0));
    player->Draw(&view, block);
    EXPECT_EQ(block.GetFrameBatches().size(), 2u);
    EXPECT_FALSE(player->GetShadowObject()->GetMesh()->Vertices().empty());
    block.Clear();
    // With no view, Draw queues nothing.
    player->Draw(nullptr, block);
    EXPECT_EQ(block.GetFrameBatches().size(), 0u);

    // The fade runs for the level's vehicle only: 0.1 s to black, then 0.4 s
    // back.
    player->Spawn(true);
    EXPECT_FALSE(player->IsFadingOut());
    level = std::make_unique<CPLevel>();
    level->player = player;
    player->Spawn(true); // the first call started the cooldown
    EXPECT_FALSE(player->IsFadingOut());
    player->FixedUpdate(1.0f); // the cooldown runs out
    player->Spawn(true);
    ASSERT_TRUE(player->IsFadingOut());
    const float full = float(CPRender::kDefaultFadeMaximum);
    // At 0.05 s a frame, the 0.1 s fade-out gives 0.5 then 0, and the 0.4 s fade-in adds 0.125 a
    // frame: 0.125, 0.25.
    g_fDeltaTime = 0.05f;
    const float expected[] = {0.5f, 0.0f, 0.125f, 0.25f};
    for (float want : expected) {
        player->Draw(&view, block);
        EXPECT_NEAR(m_render->GetFadeValue(), want * full, 0.01f * full);
    }
    // Six more frames are 0.3 s, ending the fade-in exactly at full.
    for (int i = 0; i < 6; ++i)
        player->Draw(&view, block);
    EXPECT_EQ(m_render->GetFadeValue(), full);
    EXPECT_FALSE(player->IsFadingIn() || player->IsFadingOut());
    block.Clear();
}

TEST_F(PlayerDrawn, EquipmentLoadsTheShadowQuad)
{
    ASSERT_TRUE(StartRenderer());
    CPRenderObjectLoader loader;
    // A quad whose stream ends without a part-transform table: the loaded
    // tree is left to its first transform update.
    kvdata::MeshNode quad;
    quad.name = "shadow";
    for (float y : {-1.0f, 1.0f})
        for (float x : {-1.0f, 1.0f}) {
            SPVertex v{};
            v.x = x, v.y = y;
            quad.vertices.push_back(v);
        }
    // Two triangles over the 2 by 2 quad; the part box gives the shadow its collision half size.
    quad.indices = {0, 1, 2, 2, 1, 3};
    quad.partBoxes.push_back({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1.0f, 2.1f, 0.7f)});
    m_dir->Write("Data/Meshes/shadow.msh", kvdata::MeshStream(false, {quad}));
    m_dir->Write("Data/Meshes/shadow.rdf", "mesh=shadow.msh\n[shadow]\neffectfile=shadow.fx\n");

    player = new CPPlayer();
    EXPECT_TRUE(player->ApplyEquipment());
    const SmartPtr<CPGameObject>& shadow = player->GetShadowObject();
    ASSERT_TRUE(shadow);
    // The car has no car model here, so no shadow texture name.
    EXPECT_EQ(shadow->GetMesh()->GetMaterial(), m_materials->GetMaterial(120, "shadow.fx", {""}));
    EXPECT_TRUE(shadow->IsVisible());
    EXPECT_TRUE(shadow->IsTreeDrawn());
    EXPECT_EQ(shadow->GetMesh()->GetRenderMode(), 0);
    EXPECT_FALSE(shadow->GetPhysicData());
    EXPECT_FALSE(shadow->IsActive());
    const D3DXVECTOR3& half = shadow->GetCollisionBounds().halfSize;
    EXPECT_NEAR(half.x, 1.0f, 1e-5f);
    EXPECT_NEAR(half.y, 2.1f, 1e-5f);

    // A damaged stream builds nothing: no shadow, and Draw still works.
    m_dir->Write("Data/Meshes/shadow.msh", "damaged");
    player = new CPPlayer();
    EXPECT_TRUE(player->ApplyEquipment());
    EXPECT_FALSE(player->GetShadowObject());
    Camera(D3DXVECTOR3(0, -20, 5), D3DXVECTOR3(0, 0, 0));
    player->Draw(&view, *m_render->GetMainRenderBlock());
}

} // namespace
