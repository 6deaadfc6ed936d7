#include "Core/PFile.h"
#include "Core/PGlobalTimer.h"
#include "DataWriter.h"
#include "Platform/D3D9/Device.h"
#include "Render/MainCamera.h"
#include "Render/PAnimatedObject.h"
#include "Render/PAnimation.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/PStaticBufferTable.h"
#include "RendererFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace plat;

namespace {

// Vertex colour through the main camera's matrices.
const char* const kShaderColour = kvtest::kVertexColourEffect;

// Vertex colour through the device transforms, that is the layer's camera.
const char* const kFixedColour = R"(
technique T
{
    pass P0
    {
        Lighting = false;
        CullMode = None;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;
    }
}
)";

// The camera position from the shared parameters, as colour: red for the
// distance along -y, green while the effect sees no camera at the origin.
const char* const kSharedCamera = R"(
shared float4 g_vCameraPos;
float4x4 g_mWorldViewProjection;
float4 VS(float4 pos : POSITION) : POSITION { return mul(pos, g_mWorldViewProjection); }
float4 PS() : COLOR
{
    return float4(saturate(-g_vCameraPos.y / 10), g_vCameraPos.w - length(g_vCameraPos.xyz), 0, 1);
}
technique T { pass P0 { CullMode = None; VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

SPVertex Vertex(float x, float y, float z, DWORD colour)
{
    SPVertex v{};
    v.x = x, v.y = y, v.z = z;
    v.diffuse = colour;
    return v;
}

class FrameTest : public kvtest::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        m_dir->Write("Data/Effects/vcolor.fx", kShaderColour);
        m_dir->Write("Data/Effects/ffcolor.fx", kFixedColour);
        m_dir->Write("Data/Effects/camera.fx", kSharedCamera);
        ASSERT_TRUE(StartRenderer());
        m_camera = kvtest::LookAt(D3DXVECTOR3(0, -10, 0), D3DXVECTOR3(0, 0, 0));
    }

    void TearDown() override
    {
        MainCamera = nullptr;
        m_objects.clear();
        m_camera = nullptr;
        RendererFixture::TearDown();
    }

    // A quad between two corners in the plane the two first axes span.
    SmartPtr<CPRenderObject> Quad(int layer, const char* effect, D3DXVECTOR3 a, D3DXVECTOR3 b, DWORD colour)
    {
        SmartPtr<CPRenderObject> object = new CPRenderObject(nullptr);
        const bool xz = a.y == b.y;
        auto corner = [&](float s, float t) {
            return xz ? Vertex(s ? b.x : a.x, a.y, t ? b.z : a.z, colour)
                      : Vertex(s ? b.x : a.x, t ? b.y : a.y, a.z, colour);
        };
        object->Vertices() = {corner(0, 0), corner(1, 0), corner(0, 1), corner(1, 1)};
        object->WorldVertices() = object->Vertices();
        object->Indices() = {0, 1, 2, 2, 1, 3};
        object->SetMaterial(m_materials->GetMaterial(layer, effect, {}));
        m_objects.push_back(object);
        return object;
    }

    void Frame()
    {
        ++g_nFrameNumber;
        for (auto& object : m_objects)
            m_render->GetMainRenderBlock()->AddRenderObject(object.Get());
        m_render->Update();
    }

    SmartPtr<CPPerspectiveCamera> m_camera;
    std::vector<SmartPtr<CPRenderObject>> m_objects;
};

bool IsRed(std::uint32_t p)
{
    return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 40 && (p & 0xFF) < 40;
}

TEST_F(FrameTest, LayersAreDrawnWithTheirCamerasAndLinesAfterLayerTwenty)
{
    // Layer 16: the main camera, a red square round the origin.
    m_render->SetLayerCamera(16, SmartPtr<CPBaseCamera>(m_camera.Get()));
    Quad(16, "vcolor.fx", {-1, 0, -1}, {1, 0, 1}, 0xFFFF0000);
    // Layer 20: a small white square top right.
    Quad(20, "vcolor.fx", {2.5f, 0, 2}, {3.5f, 0, 3}, 0xFFFFFFFF);
    // Layer 120: its own camera, in pixels; layer 195: the screen camera.
    SmartPtr<CPBaseCamera> pixels = new CPBaseCamera();
    D3DXMATRIX ortho;
    D3DXMatrixOrthoOffCenterLH(&ortho, 0, float(kWidth), float(kHeight), 0, 0, 1);
    pixels->SetMatrix(ortho);
    m_render->SetLayerCamera(120, pixels);
    Quad(120, "ffcolor.fx", {130, 10, 0.5f}, {150, 30, 0.5f}, 0xFF0000FF);
    Quad(195, "ffcolor.fx", {10, 10, 0.5f}, {30, 30, 0.5f}, 0xFF00FF00);
    m_render->AddLine(0xFFFFFF00, D3DXVECTOR3(-3, 0, -2), D3DXVECTOR3(3, 0, -2));

    Frame();
    const auto image = Screenshot("frame_layers.png");
    EXPECT_TRUE(IsRed(At(image, 80, 60)));
    EXPECT_TRUE(kvtest::ColorNear(At(image, 20, 20), 0xFF00FF00));
    EXPECT_TRUE(kvtest::ColorNear(At(image, 140, 20), 0xFF0000FF));
    EXPECT_EQ(At(image, 5, 115) & 0xFFFFFF, 0u);
    // The white square: x 2.5..3.5, z 2..3 at distance 10 with a 60 degree
    // view, 120 rows high. Looking along +y with z up, +x is to the left.
    const float scale = 60.0f / (10.0f * std::tan(0.5235988f));
    EXPECT_TRUE(kvtest::ColorNear(At(image, int(80 - 3.0f * scale), int(60 - 2.5f * scale)), 0xFFFFFFFF, 8));
    // The line at z -2 runs below the red square.
    int lineRow = -1;
    for (int y = 61; y < kHeight; ++y)
        if ((At(image, 80, y) & 0xFFFFFF) != 0) lineRow = y;
    EXPECT_NEAR(lineRow, int(60 + 2.0f * scale), 2);
    EXPECT_EQ(m_render->GetQueuedLineVertexCount(), 0u);
    // Everything drawn went out of the draw lists and the block.
    for (auto& object : m_objects)
        EXPECT_TRUE(object->GetMaterial()->GetDrawList().empty());
    EXPECT_TRUE(m_render->GetMainRenderBlock()->GetFrameBatches().empty());
}

TEST_F(FrameTest, LinesWaitForAFrameThatDrawsLayerTwenty)
{
    m_render->SetLayerCamera(16, SmartPtr<CPBaseCamera>(m_camera.Get()));
    Quad(16, "vcolor.fx", {-1, 0, -1}, {1, 0, 1}, 0xFFFF0000);
    m_render->AddLine(0xFFFFFF00, D3DXVECTOR3(-3, 0, -2), D3DXVECTOR3(3, 0, -2));
    Frame();
    Frame();
    EXPECT_EQ(m_render->GetQueuedLineVertexCount(), 2u);
    Quad(20, "vcolor.fx", {2.5f, 0, 2}, {3.5f, 0, 3}, 0xFFFFFFFF);
    Frame();
    EXPECT_EQ(m_render->GetQueuedLineVertexCount(), 0u);
}

// Frames that do not draw layer 20 (a menu) keep only the lines of their
// last two frames, oldest dropped first; the frame that draws layer 20 again
// shows those and no older ones.
TEST_F(FrameTest, UndrawnLinesKeepOnlyTheLastTwoFrames)
{
    m_render->SetLayerCamera(16, SmartPtr<CPBaseCamera>(m_camera.Get()));
    Quad(16, "vcolor.fx", {-1, 0, -1}, {1, 0, 1}, 0xFFFF0000);
    const struct {
        int frames;
        int linesPerFrame;
    } cases[] = {{1, 1}, {2, 3}, {3, 1}, {200, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames of " << c.linesPerFrame);
        // Frame f draws its lines at z = -2.5 + 0.5 f, each across the view.
        for (int f = 0; f < c.frames; ++f) {
            const float z = -2.5f + 0.5f * float(f % 10);
            for (int i = 0; i < c.linesPerFrame; ++i)
                m_render->AddLine(0xFF000000u | DWORD(f), D3DXVECTOR3(-3, 0, z), D3DXVECTOR3(3, 0, z));
            Frame();
        }
        const int kept = std::min(c.frames, 2);
        const std::vector<SPVertex>& queue = m_render->GetQueuedLines();
        ASSERT_EQ(queue.size(), std::size_t(2 * kept * c.linesPerFrame));
        for (std::size_t v = 0; v < queue.size(); ++v) {
            const int frame = c.frames - kept + int(v) / (2 * c.linesPerFrame);
            EXPECT_EQ(queue[v].diffuse, 0xFF000000u | DWORD(frame)) << "vertex " << v;
        }
    }
    // Layer 20 drawn again: the queue goes out in that frame.
    Quad(20, "vcolor.fx", {2.5f, 0, 2}, {3.5f, 0, 3}, 0xFFFFFFFF);
    Frame();
    EXPECT_EQ(m_render->GetQueuedLineVertexCount(), 0u);
}

TEST_F(FrameTest, WithoutAMainCameraTheEffectsSeeIdentityMatrices)
{
    MainCamera = nullptr;
    // In clip space: the middle half of the screen.
    Quad(16, "vcolor.fx", {-0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 0xFFFF0000);
    Frame();
    const auto image = Screenshot("frame_no_camera.png");
    EXPECT_TRUE(IsRed(At(image, 80, 60)));
    EXPECT_TRUE(IsRed(At(image, 45, 35)));
    EXPECT_EQ(At(image, 35, 60) & 0xFFFFFF, 0u);
}

// The loading screen draws without depth; the frames after it are drawn with
// depth again, also with "bloom" 0 (the fixture's), where no screen pass of
// the frame turns it back on: a near quad drawn before a far one stays in
// front.
TEST_F(FrameTest, AfterTheLoadingScreenTheSceneIsDrawnWithDepth)
{
    ASSERT_EQ(g_nBloom, 0);
    // Stage 0's texture, which the screen draws its logos with, comes back.
    plat::CTexture* texture = nullptr;
    ASSERT_EQ(Device()->CreateTexture(4, 4, 1, 0, plat::D3DFMT_A8R8G8B8, plat::D3DPOOL_MANAGED, &texture),
              plat::D3D_OK);
    Device()->SetTexture(0, texture);
    m_render->DrawLoadingScreen(100);
    plat::CBaseTexture* after = nullptr;
    Device()->GetTexture(0, &after);
    EXPECT_EQ(after, texture) << "stage 0 keeps the logo";
    if (after) after->Release();
    Device()->SetTexture(0, nullptr);
    texture->Release();
    Quad(16, "vcolor.fx", {-1, 0, -1}, {1, 0, 1}, 0xFFFF0000);   // near, first
    Quad(16, "vcolor.fx", {-3, 5, -3}, {3, 5, 3}, 0xFF0000FF);   // far, behind it
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Frame();
        const auto image = Screenshot("frame_after_loading_screen.png");
        EXPECT_TRUE(IsRed(At(image, 80, 60)));
        EXPECT_TRUE(kvtest::ColorNear(At(image, 80, 45), 0xFF0000FF)); // the far quad round it
    }
}

TEST_F(FrameTest, TheFadeDarkensTheWholePicture)
{
    Quad(16, "vcolor.fx", {-1, 0, -1}, {1, 0, 1}, 0xFFFF0000);
    struct Case {
        float level;
        int red;
    };
    for (const Case& c : {Case{1.0f, 255}, Case{0.5f, 128}, Case{0.0f, 0}}) {
        SCOPED_TRACE(c.level);
        m_render->SetFade(c.level);
        Frame();
        const auto image = Screenshot("frame_fade_" + std::to_string(int(c.level * 100)) + ".png");
        EXPECT_NEAR(int((At(image, 80, 60) >> 16) & 0xFF), c.red, 3);
    }
}

TEST_F(FrameTest, SharedParametersCarryTheCameraOrTheOriginWithoutOne)
{
    Quad(16, "camera.fx,shared", {-1, 0, -1}, {1, 0, 1}, 0xFFFFFFFF);
    Frame();
    auto image = Screenshot("frame_shared_camera.png");
    EXPECT_TRUE(kvtest::ColorNear(At(image, 80, 60), 0xFFFF0000, 3));

    // No camera: the quad's corners are taken as clip coordinates, and the
    // camera position is (0, 0, 0, 1).
    MainCamera = nullptr;
    Quad(16, "camera.fx,shared", {-0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 0xFFFFFFFF);
    Frame();
    image = Screenshot("frame_shared_no_camera.png");
    EXPECT_TRUE(kvtest::ColorNear(At(image, 80, 60), 0xFF00FF00, 3));
}

// Static objects are drawn one call each from their own buffers at their
// world matrix; an object whose buffers were refused is left out.
TEST_F(FrameTest, StaticObjectsAreDrawnFromTheirOwnBuffersAtTheirWorld)
{
    CPStaticBufferTable table;
    SmartPtr<CPRenderObject> moved = Quad(16, "vcolor.fx", {-1, 0, -1}, {1, 0, 1}, 0xFF0000FF);
    moved->SetRenderMode(RENDERMODE_STATIC);
    moved->SetStaticBuffer(
        "quad", table.GetStaticBuffer("quad", moved->Vertices().data(), moved->Indices().data(), 4, 6));
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, -3, 0, 0); // three units to the right on screen
    moved->SetWorldMatrix(world);
    SmartPtr<CPRenderObject> refused = Quad(16, "vcolor.fx", {-1, 0, -1}, {1, 0, 1}, 0xFFFF0000);
    refused->SetRenderMode(RENDERMODE_STATIC);
    refused->SetStaticBuffer("nothing", table.GetStaticBuffer("nothing", nullptr, nullptr, 0, 0));
    // A dynamic object of the same material after them still gets its world.
    Quad(16, "vcolor.fx", {-0.2f, 0, -0.2f}, {0.2f, 0, 0.2f}, 0xFF00FF00);

    Frame();
    const auto image = Screenshot("frame_static.png");
    const float scale = 60.0f / (10.0f * std::tan(0.5235988f));
    EXPECT_TRUE(kvtest::ColorNear(At(image, int(80 + 3.0f * scale), 60), 0xFF0000FF));
    EXPECT_TRUE(kvtest::ColorNear(At(image, 80, 60), 0xFF00FF00));
    EXPECT_EQ(At(image, 80 - 8, 60) & 0xFFFFFF, 0u); // no red: the refused object is not drawn
}

TEST_F(FrameTest, FadeLevelsAreClampedToTheMaximum)
{
    struct Case {
        float level;
        float value;
    };
    const Case cases[] = {{-1.0f, 0.0f},  {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {2.0f, 256.0f}, {0.999f, 255.744f},
                          {0.0f, 0.0f},   {1.0f, 256.0f}};
    for (const Case& c : cases) {
        m_render->SetFade(c.level);
        EXPECT_NEAR(m_render->GetFadeValue(), c.value, 1e-3f) << c.level;
    }
}

TEST_F(FrameTest, ALostDeviceSkipsFramesWithoutPilingUpDrawItems)
{
    Quad(16, "vcolor.fx", {-1, 0, -1}, {1, 0, 1}, 0xFFFF0000);
    Frame();
    CPMaterial* material = m_objects[0]->GetMaterial().Get();
    {
        CapabilityProfile profile;
        profile.deviceLost = true;
        ScopedCapabilityProfile scoped(profile);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_POINT;
        for (int i = 0; i < 3; ++i) {
            m_render->AddLight(light);
            Frame();
            EXPECT_TRUE(material->GetDrawList().empty());
            EXPECT_EQ(m_render->GetLightQueue().GetCount(), 0);
            EXPECT_TRUE(m_render->GetMainRenderBlock()->GetFrameBatches().empty());
        }
    }
    m_render->ResetDevice();
    Frame();
    const auto image = Screenshot("frame_after_lost.png");
    EXPECT_TRUE(IsRed(At(image, 80, 60)));
}

TEST_F(FrameTest, AMaterialWithoutBatchesLeavesItsLayerAfterTenFrames)
{
    SmartPtr<CPRenderObject> quad = Quad(16, "vcolor.fx", {-1, 0, -1}, {1, 0, 1}, 0xFFFF0000);
    Frame();
    CPMaterial* material = quad->GetMaterial().Get();
    auto entries = [&] {
        const auto& layers = m_render->GetLayers();
        auto it = layers.find(16);
        if (it == layers.end()) return -1;
        int n = 0;
        for (const auto& e : it->second.effects)
            n += int(e.second.materials.size());
        return n;
    };
    EXPECT_EQ(entries(), 1);
    m_objects.clear();
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(entries(), 1);
    EXPECT_TRUE(material->IsRegistered());
    Frame();
    EXPECT_EQ(entries(), 0);
    EXPECT_FALSE(material->IsRegistered());
    EXPECT_EQ(m_render->GetLayers().at(16).useCount, 0);

    // It comes back with counts from 1.
    m_objects.push_back(quad);
    Frame();
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(m_render->GetLayers().at(16).useCount, 1);
    EXPECT_TRUE(IsRed(At(ReadBackBuffer(), 80, 60)));
}

TEST_F(FrameTest, ALayerWithANegativeIdIsNotDrawnAndKeepsNoDrawItems)
{
    SmartPtr<CPRenderObject> hidden = Quad(-5, "vcolor.fx", {-1, 0, -1}, {1, 0, 1}, 0xFFFF0000);
    for (int i = 0; i < 3; ++i) {
        Frame();
        EXPECT_TRUE(hidden->GetMaterial()->GetDrawList().empty());
    }
    EXPECT_EQ(At(ReadBackBuffer(), 80, 60) & 0xFFFFFF, 0u);
}

TEST_F(FrameTest, DirectionsProjectThroughTheCameraOrientation)
{
    Frame();
    const D3DXVECTOR3 ahead = m_render->ProjectToScreen(D3DXVECTOR3(0, 10, 0));
    EXPECT_NEAR(ahead.x, kWidth / 2.0f, 1e-3f);
    EXPECT_NEAR(ahead.y, kHeight / 2.0f, 1e-3f);
    // The camera's own position does not count: only its direction.
    m_camera->SetEye(D3DXVECTOR3(50, -10, 0));
    m_camera->SetTarget(D3DXVECTOR3(50, 0, 0));
    m_camera->UpdateMatrices();
    Frame();
    const D3DXVECTOR3 again = m_render->ProjectToScreen(D3DXVECTOR3(0, 10, 0));
    EXPECT_NEAR(again.x, ahead.x, 1e-3f);
    const D3DXVECTOR3 up = m_render->ProjectToScreen(D3DXVECTOR3(0, 10, 1));
    EXPECT_LT(up.y, ahead.y);
}

TEST_F(FrameTest, FogColourKeepsTheLowBytesOfTheComponents)
{
    SetFogColor(255.9f, 12.2f, 300.0f);
    DWORD fog = 0;
    Device()->GetRenderState(D3DRS_FOGCOLOR, &fog);
    EXPECT_EQ(fog, 0xFFFF0C2Cu);
    SetFogColor(std::numeric_limits<float>::infinity(), -1.0f, 0.0f);
    Device()->GetRenderState(D3DRS_FOGCOLOR, &fog);
    EXPECT_EQ(fog, 0xFF00FF00u);
}

TEST(AnimationFrame, TimeIsWrappedByTheLengthAndClampedToTheFrames)
{
    struct Case {
        double t;
        float length, duration;
        int count, frame;
    };
    const Case cases[] = {
        {0.0, 1.0f, 0.25f, 4, 0},  {0.3, 1.0f, 0.25f, 4, 1},  {1.0, 1.0f, 0.25f, 4, 3}, // exactly the length
        {1.3, 1.0f, 0.25f, 4, 1},  {1e9, 1.0f, 0.25f, 4, 0},  {0.9, 1.0f, 0.1f, 4, 3},  // clamped
        {-0.5, 1.0f, 0.25f, 4, 0}, {5.0, 0.0f, 0.25f, 4, -1}, {5.0, -1.0f, 0.25f, 4, -1},
        {0.5, 1.0f, 0.0f, 4, -1},  {0.5, 1.0f, 0.25f, 0, -1}, {0.5, 1e-30f, 0.25f, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectAnimationFrame(c.t, c.length, c.duration, c.count), c.frame)
            << c.t << " " << c.length << " " << c.duration << " " << c.count;
}

} // namespace

TEST_F(FrameTest, AnimatedObjectsShowTheFrameOfTheirTimeAtTheirWorld)
{
    // Two frames of one second: a quad left of the centre, then right of it,
    // stored red and drawn in the default vertex colour.
    SetDefaultVertexColor(0xFF00FF00);
    auto quad = [](float x0, float x1) {
        return kvdata::AnimationFrame{{Vertex(x0, 0, -1, 0xFFFF0000), Vertex(x1, 0, -1, 0xFFFF0000),
                                       Vertex(x0, 0, 1, 0xFFFF0000), Vertex(x1, 0, 1, 0xFFFF0000)},
                                      {0, 1, 2, 2, 1, 3}};
    };
    m_dir->Write("Data/flag.bin", kvdata::FrameData(2400.0f, {quad(-3, -1), quad(1, 3)}));
    CPFile file("Data\\flag.bin", false);
    ASSERT_EQ(file.Load(), S_OK);
    SmartPtr<CPAnimation> flag = new CPAnimation("flag");
    ASSERT_TRUE(flag->Load(file, 1.0f));
    SetDefaultVertexColor(0xFFFFFFFF);
    ASSERT_FALSE(flag->Frames()[0].buffer->IsEmpty());

    SmartPtr<CPAnimatedObject> object = new CPAnimatedObject();
    object->AddAnimation("flag", flag);
    object->SetRenderMode(RENDERMODE_ANIMATED);
    object->SetMaterial(m_materials->GetMaterial(16, "vcolor.fx", {}));
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0, 0, 2); // up on screen
    object->SetWorldMatrix(world);

    const float scale = 60.0f / (10.0f * std::tan(0.5235988f));
    const int left = int(80 - 2.0f * scale), right = int(80 + 2.0f * scale), up = int(60 - 2.0f * scale);
    std::vector<std::uint32_t> shots[2];
    for (int i = 0; i < 2; ++i) {
        g_dTotalTime = 0.25 + 0.5 * i; // the playback factor is 2.0 until a start
        ++g_nFrameNumber;
        m_render->GetMainRenderBlock()->AddRenderObject(object.Get());
        m_render->Update();
        EXPECT_EQ(object->GetCurrentFrame(), i);
        shots[i] = Screenshot("frame_animated_" + std::to_string(i) + ".png");
    }
    // x grows to the left on screen from this camera.
    EXPECT_TRUE(kvtest::ColorNear(At(shots[0], right, up), 0xFF00FF00));
    EXPECT_EQ(At(shots[0], left, up) & 0xFFFFFF, 0u);
    EXPECT_TRUE(kvtest::ColorNear(At(shots[1], left, up), 0xFF00FF00));
    EXPECT_EQ(At(shots[1], right, up) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(shots[1], left, 60 + 20) & 0xFFFFFF, 0u); // drawn at its world, not at the origin
}
