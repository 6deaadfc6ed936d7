/*
 * Checks that the material manager shares one material per layer, effect and texture list, and
 * that layers from 198 load textures uncompressed. It also checks that draw lists register their
 * material with the registrar and are emptied after the task manager's loop, and that drawing
 * gives the expected pixels for textures, fallbacks and video textures. The fixture installs
 * Register as the material registrar so each registration lands in g_registered. TearDown removes
 * the registrar and destroys the manager before the render fixture tears down. MaterialDrawTest
 * adds a helper that draws a static buffer with a material, and a full-target quad builder.
 */
#include "RenderFixture.h"
#include "RendererFixture.h"
#include "TestSupport/GlobalsGuard.h"

#include "Core/PTaskManager.h"
#include "Platform/D3D9/Device.h"
#include "Platform/Video/FilterGraph.h"
#include "Platform/Video/MediaEncoder.h"
#include "Render/PAVIPlayer.h"
#include "Render/PMaterialManager.h"
#include "Render/PStaticBufferTable.h"
#include "Render/PVideoPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using kvtest::ColorNear;
using kvtest::RenderFixture;

namespace {

// Every material passed to the registrar, in call order. SetUp clears it, so each test sees only
// its own registrations.
std::vector<CPMaterial*> g_registered;
void Register(CPMaterial* material)
{
    g_registered.push_back(material);
}

class MaterialManagerTest : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        g_registered.clear();
        // TearDown sets the registrar back to nullptr, so nothing pushes into g_registered outside
        // a test.
        SetMaterialRegistrar(&Register);
    }
    void TearDown() override
    {
        SetMaterialRegistrar(nullptr);
        // The manager and its materials are destroyed before the base fixture's teardown runs, not
        // after it.
        manager.reset();
        RenderFixture::TearDown();
    }

    // Batches are only pointed at by the draw lists.
    static CPIVBlock* Batch(int n) { return reinterpret_cast<CPIVBlock*>(std::uintptr_t(0x1000 + 16 * n)); }

    // Each test gets a fresh manager, created when the fixture is constructed, before SetUp runs.
    std::unique_ptr<CPMaterialManager> manager = std::make_unique<CPMaterialManager>();
};

} // namespace

// A material is keyed by layer, effect name and texture list. The effect and texture block are
// shared across layers even when the materials differ.
TEST_F(MaterialManagerTest, OneMaterialPerLayerEffectAndTextures)
{
    SmartPtr<CPMaterial> m = manager->GetMaterial(16, "flat.fx", {"checker.tga"});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetLayerId(), 16);
    EXPECT_STREQ(m->GetClassName(), "CPMaterial - flat.fx");
    // Asking again with the same key returns the same object, not a new material.
    EXPECT_EQ(manager->GetMaterial(16, "flat.fx", {"checker.tga"}).Get(), m.Get());

    SmartPtr<CPMaterial> otherLayer = manager->GetMaterial(17, "flat.fx", {"checker.tga"});
    EXPECT_NE(otherLayer.Get(), m.Get());
    EXPECT_EQ(otherLayer->GetEffect(), m->GetEffect());
    EXPECT_EQ(otherLayer->GetTextureBlock(), m->GetTextureBlock());

    // Two effects that fail give two error effects, so two materials.
    SmartPtr<CPMaterial> b1 = manager->GetMaterial(16, "broken.fx", {});
    // A different effect name, even one that also fails, gives its own error effect and so its own
    // material.
    SmartPtr<CPMaterial> b2 = manager->GetMaterial(16, "broken.fx,x", {});
    EXPECT_NE(b1.Get(), b2.Get());
    // No textures at all is a valid material (the shadow material).
    EXPECT_EQ(b1->GetTextureBlock()->GetCount(), 0);

    // Four materials so far: m, otherLayer, b1 and b2.
    EXPECT_EQ(manager->GetMaterials().size(), 4u);
    // Dropping the last reference only queues b2. The manager's list shrinks from 4 to 3 only
    // after DeletePending runs, and m keeps first place, so the order of creation is kept.
    b2 = nullptr;
    IPMMObject::DeletePending();
    EXPECT_EQ(manager->GetMaterials().size(), 3u);
    EXPECT_EQ(manager->GetMaterials().front(), m.Get());
}

TEST_F(MaterialManagerTest, LayersFrom198LoadTheirTexturesAs2D)
{
    // Turns DXT5 compression on, so the scene layer's texture comes back as DXT5 and the layer-198
    // one does not.
    g_nDxt5 = 1;
    SmartPtr<CPMaterial> interfaceLayer = manager->GetMaterial(198, "flat.fx", {"plain512.tga"});
    SmartPtr<CPMaterial> sceneLayer = manager->GetMaterial(197, "flat.fx", {"checker.tga"});
    EXPECT_EQ(interfaceLayer->GetTextureBlock()->GetTexture(0)->GetTexture()->Format(),
              plat::D3DFMT_X8R8G8B8);
    EXPECT_EQ(sceneLayer->GetTextureBlock()->GetTexture(0)->GetTexture()->Format(), plat::D3DFMT_DXT5);
    // The first request decides: a scene material sharing the interface texture keeps it uncompressed.
    SmartPtr<CPMaterial> shared = manager->GetMaterial(10, "flat.fx", {"plain512.tga"});
    // plain512.tga was first loaded for layer 198, so layer 10 gets that same uncompressed block
    // rather than a DXT5 copy.
    EXPECT_EQ(shared->GetTextureBlock(), interfaceLayer->GetTextureBlock());
}

// Registration happens on a material's first draw item, not on every one. The after-loop hook
// clears every draw list, and the hook goes away with the manager.
TEST_F(MaterialManagerTest, DrawListsRegisterOnceAndEmptyAfterTheMainLoop)
{
    SmartPtr<CPMaterial> a = manager->GetMaterial(16, "flat.fx", {"checker.tga"});
    SmartPtr<CPMaterial> b = manager->GetMaterial(20, "simple.fx", {});
    a->AddDrawItem(Batch(1));
    a->AddDrawItem(Batch(2));
    b->AddDrawItem(Batch(3));
    EXPECT_EQ(a->GetDrawList(), (std::list<CPIVBlock*>{Batch(1), Batch(2)}));
    // a registered once, on Batch(1), though it got two batches. b registered on its only batch.
    EXPECT_EQ(g_registered, (std::vector<CPMaterial*>{a.Get(), b.Get()}));
    // Aged out of its layer, the material registers again with its next batch.
    a->SetRegistered(false);
    a->AddDrawItem(Batch(4));
    // With the flag cleared, a's next batch registers it again, so the count goes from 2 to 3.
    EXPECT_EQ(g_registered.size(), 3u);

    // The kernel's loop ends at once without tasks; then the draw lists go.
    CPTaskManager kernel;
    {
        // The change to g_bAppActive is made inside this guard's scope, so it is limited to the
        // kernel run.
        kvtest::GlobalsGuard globals;
        g_bAppActive = true;
        EXPECT_EQ(kernel.Run(), 0);
    }
    // The emptying happens in the kernel's after-loop hook, which the manager installed.
    EXPECT_TRUE(a->GetDrawList().empty());
    EXPECT_TRUE(b->GetDrawList().empty());

    // Once the manager is gone the kernel has nothing more to call.
    manager.reset();
    // Destroying the manager removed the hook, so the kernel holds no pointer into it.
    EXPECT_EQ(CPTaskManager::GetAfterLoopHook(), nullptr);
}

namespace {

// Draws with the material's own effect and texture block, then checks the framebuffer pixels.
class MaterialDrawTest : public MaterialManagerTest {
protected:
    // Draws the record's geometry with the material as the frame does for a
    // static object, world-view-projection the identity.
    void Draw(CPMaterial* material, SPStaticBuffer* record)
    {
        // A failing effect still yields an error effect, so a null plat::CEffect here means the
        // manager returned no effect at all.
        plat::CEffect* fx = material->GetEffect()->GetEffect();
        ASSERT_NE(fx, nullptr);
        ASSERT_FALSE(record->IsEmpty());
        device->Clear(0, nullptr, plat::D3DCLEAR_TARGET | plat::D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        UINT passes = 0;
        // Begin reports the number of passes. Each pass draws the whole record once.
        ASSERT_EQ(fx->Begin(&passes, 0), plat::D3D_OK);
        // Binds the material's texture block through its effect wrapper, inside Begin, before any
        // pass draws.
        material->GetEffect()->SetTextures(material->GetTextureBlock());
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // With the identity, the quad's clip-space coordinates reach the screen unchanged.
        fx->SetMatrix("g_mWorldViewProjection", &identity);
        device->SetFVF(SPVERTEX_FVF);
        device->SetStreamSource(0, record->GetVertexBuffer(), 0, sizeof(SPVertex));
        device->SetIndices(record->GetIndexBuffer());
        for (UINT p = 0; p < passes; ++p) {
            ASSERT_EQ(fx->BeginPass(p), plat::D3D_OK);
            EXPECT_EQ(device->DrawIndexedPrimitive(plat::D3DPT_TRIANGLELIST, 0, 0,
                                                   UINT(record->GetVertexCount()), 0,
                                                   UINT(record->GetTriangleCount())),
                      plat::D3D_OK);
            fx->EndPass();
        }
        fx->End();
        device->EndScene();
        // Leaves no buffer of the record bound after the draw, so releasing the record later does
        // not meet a bound stream.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
    }

    // A quad over the whole target in clip space, texture v down the screen.
    static std::vector<SPVertex> Quad(DWORD colour)
    {
        std::vector<SPVertex> v(4);
        const float xy[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i) {
            v[std::size_t(i)] = SPVertex{};
            v[std::size_t(i)].x = xy[i][0];
            v[std::size_t(i)].y = xy[i][1];
            v[std::size_t(i)].z = 0.5f;
            v[std::size_t(i)].diffuse = colour;
            v[std::size_t(i)].u0 = (xy[i][0] + 1) * 0.5f;
            v[std::size_t(i)].v0 = (1 - xy[i][1]) * 0.5f;
        }
        return v;
    }
};

} // namespace

// The model's SmartPtr keeps it alive after its table released everything, so it can still be
// drawn.
TEST_F(MaterialDrawTest, AStaticModelDrawsWithItsMaterialAfterTheTableWasReleased)
{
    SmartPtr<CPMaterial> material = manager->GetMaterial(16, "flat.fx", {"checker.tga"});
    CPStaticBufferTable table;
    const std::vector<SPVertex> quad = Quad(0xFFFFFFFF);
    const std::vector<SPIndex> indices = {0, 1, 2, 2, 1, 3};
    SmartPtr<SPStaticBuffer> model = table.GetStaticBuffer("Model", quad.data(), indices.data(), 4, 6);

    // The level stops; the model (say a weapon prototype) lives on.
    table.ReleaseStaticBuffers();
    // Processes the deletions that the release queued. The model survives because this test still
    // holds a reference.
    IPMMObject::DeletePending();
    Draw(material.Get(), model.Get());
    // The checker's quadrants: red, green / blue, white.
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0xFFFF0000));
    // Each sample is inset 4 pixels from a corner, so it falls well inside one quadrant.
    EXPECT_TRUE(ColorNear(Pixel(kWidth - 4, 4), 0xFF00FF00));
    EXPECT_TRUE(ColorNear(Pixel(4, kHeight - 4), 0xFF0000FF));
    EXPECT_TRUE(ColorNear(Pixel(kWidth - 4, kHeight - 4), 0xFFFFFFFF));
}

TEST_F(MaterialDrawTest, MissingTexturesAndEffectsDrawTheirFallbacks)
{
    CPStaticBufferTable table;
    const std::vector<SPVertex> quad = Quad(0xFF808080);
    const std::vector<SPIndex> indices = {0, 1, 2, 2, 1, 3};
    SmartPtr<SPStaticBuffer> model = table.GetStaticBuffer("quad", quad.data(), indices.data(), 4, 6);

    // A missing texture shows error.tga's magenta and black checks, here
    // darkened by the vertex colour.
    SmartPtr<CPMaterial> noTexture = manager->GetMaterial(16, "flat.fx", {"nowhere.tga"});
    Draw(noTexture.Get(), model.Get());
    // The grey vertex colour 0xFF808080 halves magenta to 0x800080. A tolerance of 3 covers the
    // rounding of that product.
    EXPECT_TRUE(ColorNear(Pixel(0, 0), 0xFF800080, 3));
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 4 + 4, 0), 0xFF000000, 3));

    // An effect that does not compile draws the error effect's plain magenta.
    SmartPtr<CPMaterial> noEffect = manager->GetMaterial(16, "broken.fx", {"checker.tga"});
    Draw(noEffect.Get(), model.Get());
    // Unlike the texture fallback, the error effect's magenta shows at full strength; the grey
    // vertex colour leaves it untouched.
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 2, kHeight / 2), 0xFFFF00FF));
}

TEST_F(MaterialDrawTest, AMaterialNamingVideoShowsThePlayersPicture)
{
    // A picture in quadrants: red, green / blue, white.
    constexpr int W = 30, H = 22;
    kvtest::TempDir dir;
    // The material is requested after the chdir below, so flat.fx must exist under the temporary
    // directory.
    dir.Write("Data/Effects/flat.fx", kvtest::ReadWholeFile(kvtest::DataDir() / "render/Data/Effects/flat.fx"));
    plat::video::EncodeSpec spec;
    spec.width = W;
    spec.height = H;
    spec.frames = 2;
    // Top-left: right=false and bottom=false give (255,0,0), red. Top-right gives (0,255,0),
    // green. Bottom-left gives (0,0,255), blue. Bottom-right gives (255,255,255), white.
    spec.paint = [](int, std::vector<std::uint8_t>& rgb) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool right = x >= W / 2, bottom = y >= H / 2;
                std::uint8_t* p = &rgb[std::size_t(y * W + x) * 3];
                p[0] = right == bottom ? 255 : 0;
                p[1] = right ? 255 : 0;
                p[2] = bottom ? 255 : 0;
            }
    };
    std::filesystem::create_directories(dir.Path() / "Data/Video");
    // Two 30 x 22 frames are written to the path that both players open relative to the new
    // working directory.
    ASSERT_TRUE(plat::video::EncodeMedia((dir.Path() / "Data/Video/quads.mkv").string(), spec));
    kvtest::ScopedChdir cd(dir.Path());
    // Pins the filter graph's clock at 0.0 for this test. The clock is unset again at the end.
    plat::video::CFilterGraph::SetTestClock([] { return 0.0; });
    const std::int32_t bits = g_nScreenBPP;
    // The original depth is kept in bits and restored after the loop.
    g_nScreenBPP = 32;

    // Per the assertion below, the texture named "video" ends up as whichever player's texture is
    // current.
    SmartPtr<CPMaterial> material = manager->GetMaterial(16, "flat.fx", {"video"});
    CPStaticBufferTable table;
    const std::vector<SPIndex> indices = {0, 1, 2, 2, 1, 3};
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "multimedia streaming" : "filter graph");
        SmartPtr<IPTask> task;
        plat::CTexture* texture = nullptr;
        if (streaming) {
            SmartPtr<CPAVIPlayer> player = new CPAVIPlayer();
            ASSERT_EQ(player->Open("quads.mkv", true), S_OK);
            player->Start();
            player->Update();
            texture = player->GetTexture();
            task = player.Get();
        } else {
            SmartPtr<CPVideoPlayer> player = new CPVideoPlayer();
            ASSERT_EQ(player->Open("quads.mkv"), S_OK);
            player->Start();
            // Waits for the filter graph's threads to go idle before Update reads the frame into
            // the texture.
            plat::video::CFilterGraph::WaitAllIdle();
            player->Update();
            texture = player->GetTexture();
            task = player.Get();
        }
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(material->GetTextureBlock()->GetTexture(0)->GetTexture(), texture);

        // The picture over the whole target. The filter graph's rows run
        // bottom-up, the surface copy's top-down.
        plat::D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        std::vector<SPVertex> quad = Quad(0xFFFFFFFF);
        for (SPVertex& v : quad) {
            // The texture may be larger than the picture, so u is scaled to cover only W texels.
            // With a 32-texel-wide texture, u would run up to 30/32 = 0.9375.
            v.u0 *= float(W) / float(desc.Width);
            // The filter-graph path also flips v. Both paths scale v to H texels of the texture's
            // height.
            v.v0 = (streaming ? v.v0 : 1 - v.v0) * float(H) / float(desc.Height);
        }
        SmartPtr<SPStaticBuffer> model =
            table.GetStaticBuffer(streaming ? "avi" : "graph", quad.data(), indices.data(), 4, 6);
        Draw(material.Get(), model.Get());
        // Reads the whole target once and saves it as a screenshot before checking the four
        // quadrants.
        const std::vector<plat::D3DCOLOR> image = Read();
        EXPECT_TRUE(kvtest::WritePng(kvtest::ScreenshotPath(streaming ? "video_avi.png" : "video.png"), int(kWidth),
                                     int(kHeight), image));
        auto at = [&](unsigned x, unsigned y) { return image.at(std::size_t(y) * kWidth + x); };
        EXPECT_TRUE(ColorNear(at(4, 4), 0xFFFF0000));
        EXPECT_TRUE(ColorNear(at(kWidth - 4, 4), 0xFF00FF00));
        EXPECT_TRUE(ColorNear(at(4, kHeight - 4), 0xFF0000FF));
        EXPECT_TRUE(ColorNear(at(kWidth - 4, kHeight - 4), 0xFFFFFFFF));
        task->Stop();
        if (streaming) {
            // The player lets go of the texture before it goes.
            task = nullptr;
            IPMMObject::DeletePending();
            // Only the streaming player is checked for letting go. The filter-graph player's
            // texture is not checked after Stop.
            EXPECT_EQ(material->GetTextureBlock()->GetTexture(0)->GetTexture(), nullptr);
        }
    }
    g_nScreenBPP = bits;
    plat::video::CFilterGraph::SetTestClock(nullptr);
    // After both players stop, no filter-graph thread may still be running.
    EXPECT_EQ(plat::video::CFilterGraph::LiveThreadCount(), 0);
}
