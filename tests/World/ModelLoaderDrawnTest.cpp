// The model loader with a renderer: materials and their companion files,
// static geometry, the bundled models, and a picture of two of them.
#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "DataWriter.h"
#include "DemoFiles.h"
#include "Render/MainCamera.h"
#include "Render/PAnimatedObject.h"
#include "Render/PAnimationManager.h"
#include "Render/PMaterial.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"
#include "Render/RendererFixture.h"
#include "World/PGameObject.h"
#include "World/PRenderObjectLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

// Runs the loader against a started renderer; m_dir, m_render, m_materials, StartRenderer,
// Screenshot and At used below come from kvtest::RendererFixture.
class ModelsDrawn : public kvtest::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // A 320 by 240 screen: the pixel lambda in TheShowcaseAndTheCoin and the centre sample in
        // DemoFacesShowOnTheSideOfTheirNormal both work out screen positions from these two
        // globals.
        g_nScreenWidth = 320;
        g_nScreenHeight = 240;
    }
    void TearDown() override
    {
        // The global camera is cleared first. Then g_nShadows gets back the value m_shadows
        // captured at construction. The loader and animation manager are destroyed before the base
        // tears the renderer down.
        MainCamera = nullptr;
        g_nShadows = m_shadows;
        m_loader.reset();
        m_animations.reset();
        RendererFixture::TearDown();
    }

    // An empty SmartPtr comes back when the loader makes nothing; the default layer 20 is the one
    // the material expectations below start from.
    SmartPtr<CPGameObject> Load(const std::string& name, std::int32_t layer = 20)
    {
        SmartPtr<CPGameObject> result;
        m_loader->LoadRenderObject(result, name, layer);
        return result;
    }
    // Tests compare this result with a loaded object's material, so a match means the loader asked
    // for the same layer, effect and texture list.
    SmartPtr<CPMaterial> Material(int layer, const std::string& effect, const std::vector<std::string>& textures)
    {
        return m_materials->GetMaterial(layer, effect, textures);
    }
    // A one-node model "<name>.rdf" whose node takes the section given.
    void Model(const std::string& name, const std::string& node, const std::string& lines)
    {
        // The stream is a plain (non-physics) one with a single square node named after the
        // section; the description then names that stream and adds the given lines.
        m_dir->Write("Data/Meshes/" + name + ".msh", kvdata::MeshStream(false, {Square(node)}));
        m_dir->Write("Data/Meshes/" + name + ".rdf", "mesh=" + name + ".msh\n" + lines);
    }
    static kvdata::MeshNode Square(const std::string& name)
    {
        kvdata::MeshNode node;
        node.name = name;
        // Corners of a 2 by 2 square in z = 0, in the order (-1,-1), (1,-1), (-1,1), (1,1), so
        // indices 0 1 2 and 2 1 3 make two triangles sharing the edge between vertices 1 and 2.
        for (float y : {-1.0f, 1.0f})
            for (float x : {-1.0f, 1.0f}) {
                SPVertex v{};
                v.x = x, v.y = y;
                node.vertices.push_back(v);
            }
        node.indices = {0, 1, 2, 2, 1, 3};
        return node;
    }

    // Declaration order sets construction order: the animation manager exists before the loader,
    // and m_shadows reads g_nShadows before any test changes it.
    std::unique_ptr<CPAnimationManager> m_animations = std::make_unique<CPAnimationManager>();
    std::unique_ptr<CPRenderObjectLoader> m_loader = std::make_unique<CPRenderObjectLoader>();
    const std::int32_t m_shadows = g_nShadows;
};

TEST_F(ModelsDrawn, MaterialsShadowTexturesAndTheFireOverride)
{
    ASSERT_TRUE(StartRenderer());
    m_dir->Write("Data/Textures/shadows/hull_sh.tga", "x");
    m_dir->Write("Data/Effects/body_sh.fx", "x");
    m_dir->Write("Data/Textures/body_fire.tga", "x");
    // Textures one and three with no two, type 1 and shadow 0. The expectations show the names
    // lowercased, the gap skipped, and type 1 turning the loaded layer 20 into 21.
    const std::string section = "[hull]\n"
                                "effectfile=Body.fx\n"
                                "texturefile1=body.old.tga\n"
                                "texturefile3=third.tga\n"
                                "type=1\n"
                                "shadow=0\n";
    // The rule's fields are a folder, a texture suffix and an effect suffix, written here in other
    // cases than the files. The expected names put the node name plus the texture suffix in the
    // folder. The effect becomes the effect name less its last three characters, plus the effect
    // suffix.
    Model("rule", "hull", "shadowtextures=Shadows,_sh.tga,_SH.fx\n" + section);
    Model("plain", "hull", section);
    Model("holey", "hull", "[hull]\neffectfile=holey.fx\ntexturefile1=leaf.tga\n");
    Model("bare", "hull", "");
    Model("short", "hull", "shadowtextures=shadows,_sh.tga,_sh.fx\n[hull]\neffectfile=fx\n");

    // Each pass reloads the model; the shadow companions join only when g_nShadows is nonzero.
    for (int shadows : {0, 1}) {
        SCOPED_TRACE(shadows);
        g_nShadows = shadows;
        // With the rule, both companion files present as loose files: the
        // shadow texture joins the list and the effect is the shadow one.
        SmartPtr<CPGameObject> rule = Load("rule.rdf");
        ASSERT_TRUE(rule);
        const SmartPtr<CPMaterial> expected =
            shadows ? Material(21, "body_sh.fx", {"body.old.tga", "third.tga", "shadows\\hull_sh.tga"})
                    : Material(21, "body.fx", {"body.old.tga", "third.tga"});
        EXPECT_EQ(rule->GetMesh()->GetMaterial(), expected);
        // After the load the rule is no longer active on the loader, so it does not carry over to
        // the next description.
        EXPECT_FALSE(m_loader->IsShadowTexturesActive());
        // The shadow material was taken while the flag was still set.
        EXPECT_FALSE(rule->HasShadow());
        EXPECT_EQ(rule->GetShadowMaterial(), m_render->GetShadowMaterial());
        // "<texture up to its first dot>_fire.tga" as a loose file.
        EXPECT_EQ(rule->GetMaterialOverride(), Material(20, "holey.fx", {"body_fire.tga"}));
    }
    // g_nShadows is still 1 from the loop's last pass, so this shows that without a rule the flag
    // alone changes nothing.
    SmartPtr<CPGameObject> plain = Load("plain.rdf");
    EXPECT_EQ(plain->GetMesh()->GetMaterial(), Material(21, "body.fx", {"body.old.tga", "third.tga"}));

    // A companion file missing leaves the ordinary material.
    std::filesystem::remove(m_dir->Path() / "Data/Effects/body_sh.fx");
    g_nShadows = 1;
    EXPECT_EQ(Load("rule.rdf")->GetMesh()->GetMaterial(), Material(21, "body.fx", {"body.old.tga", "third.tga"}));
    // An effect name shorter than three characters takes no rule.
    EXPECT_EQ(Load("short.rdf")->GetMesh()->GetMaterial(), Material(20, "fx", {""}));

    SmartPtr<CPGameObject> holey = Load("holey.rdf");
    // Without a rule, the shadow material takes layer 16, "_shadow" before the effect's extension
    // and the node's texture. No leaf_fire.tga exists, so there is no override either.
    EXPECT_EQ(holey->GetShadowMaterial(), Material(16, "holey_shadow.fx", {"leaf.tga"}));
    EXPECT_FALSE(holey->GetMaterialOverride());
    SmartPtr<CPGameObject> bare = Load("bare.rdf", 120);
    // A node with no section gets an empty effect and a list of one empty texture name, at the
    // layer it was loaded with, here 120.
    EXPECT_EQ(bare->GetMesh()->GetMaterial(), Material(120, "", {""}));
}

TEST_F(ModelsDrawn, EveryBundledDescriptionLoadsUnderItsOwnName)
{
    ASSERT_TRUE(StartRenderer());
    int count = 0;
    // Walks every description the fixture put under Data/Meshes and loads each by its own file
    // name.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir->Path() / "Data/Meshes")) {
        if (entry.path().extension() != ".rdf") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        SmartPtr<CPGameObject> root = Load(name);
        ASSERT_TRUE(root);
        // Apart from the fallback model itself, a root or node named "wrong" would mean the load
        // fell back instead of reading the description.
        if (name != "wrong.rdf") {
            EXPECT_EQ(root->FindByName("wrong"), nullptr);
            EXPECT_NE(root->GetName(), "wrong");
        }
        ++count;
    }
    EXPECT_GE(count, 3);

    SmartPtr<CPGameObject> showcase = Load("showcase.rdf");
    ASSERT_TRUE(showcase);
    EXPECT_EQ(showcase->GetName(), "base");
    for (const char* node : {"arm", "banner", "w1", "w2", "glow", "lamp", "smoke"})
        EXPECT_TRUE(showcase->FindByName(node)) << node;
    EXPECT_TRUE(showcase->GetChild("arm")->GetPartAnimation("idle"));
    EXPECT_TRUE(showcase->GetChild("banner")->GetMesh()->HasVertexEffects());
    EXPECT_EQ(showcase->GetChild("w1")->GetMesh()->GetMaterial(), showcase->GetChild("w2")->GetMesh()->GetMaterial());
    // Two levels of detail: the model itself and a second entry whose distance is 400.
    ASSERT_EQ(showcase->GetLevelsOfDetail().size(), 2u);
    EXPECT_EQ(showcase->GetLevelsOfDetail()[1].distance, 400);
}

// The showcase and the coin through a perspective camera, drawn after the
// renderer let go of its static buffers.
TEST_F(ModelsDrawn, TheShowcaseAndTheCoin)
{
    ASSERT_TRUE(StartRenderer());
    const D3DXVECTOR3 eye(0, -1.3f, 0.2f);
    // The eye sits in front of the models on the -y side and slightly above, aimed just above the
    // origin.
    SmartPtr<CPPerspectiveCamera> camera = kvtest::LookAt(eye, D3DXVECTOR3(0, 0, 0.05f), 0.1f);

    SmartPtr<CPGameObject> showcase = Load("showcase.rdf");
    SmartPtr<CPGameObject> coin = Load("coin.rdf");
    ASSERT_TRUE(showcase && coin);
    showcase->SetPosition(D3DXVECTOR3(-0.4f, 0, 0));
    coin->SetPosition(D3DXVECTOR3(0.45f, 0, 0));
    // The static buffers made while loading are dropped, and the count check proves the table is
    // empty before anything is drawn.
    m_render->ReleaseStaticBuffers();
    EXPECT_EQ(m_render->GetStaticBufferTable().GetCount(), 0u);

    ++g_nFrameNumber;
    // Positions were set after loading, so transforms are updated before the trees are queued on
    // the main render block.
    for (CPGameObject* root : {showcase.Get(), coin.Get()}) {
        root->UpdateTransform();
        m_render->GetMainRenderBlock()->AddObjectTree(root);
    }
    m_render->Update();
    const std::vector<std::uint32_t> pixels = Screenshot("models.png");

    const D3DXMATRIX viewProjection = camera->GetView() * camera->GetProjection();
    // Projects a world point to a pixel. Clip coordinates over w run from -1 to 1; x maps to
    // 0..320, and y is flipped because rows count downward. A point at the screen centre (0, 0)
    // samples (160, 120). The colour word is split into its red, green and blue bytes.
    auto pixel = [&](const D3DXVECTOR3& world) {
        D3DXVECTOR4 q;
        D3DXVec3Transform(&q, &world, &viewProjection);
        const int x = int(std::lround((q.x / q.w + 1) * 0.5f * float(g_nScreenWidth)));
        const int y = int(std::lround((1 - q.y / q.w) * 0.5f * float(g_nScreenHeight)));
        const std::uint32_t c = At(pixels, x, y);
        return std::array<int, 3>{int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
    };
    // The crate's front face, away from its darker rim and diagonal.
    const auto crate = pixel(D3DXVECTOR3(-0.4f + 0.06f, -0.12f, -0.02f));
    // Each channel may be up to 12 off the expected crate colour.
    EXPECT_NEAR(crate[0], 190, 12);
    EXPECT_NEAR(crate[1], 130, 12);
    EXPECT_NEAR(crate[2], 60, 12);
    // The banner: red or white stripes, however far its texture moved.
    const auto banner = pixel(D3DXVECTOR3(-0.4f, 0, 0.23f));
    EXPECT_GT(banner[0], 200);
    // Green must be either low or high, so the check passes on a red or a white stripe whatever
    // the texture's offset.
    EXPECT_TRUE(banner[1] < 60 || banner[1] > 200);
    // The glow adds its cyan over the black backdrop.
    const auto glow = pixel(D3DXVECTOR3(-0.6f, 0, 0.22f));
    EXPECT_GT(glow[2], 120);
    EXPECT_GT(glow[2], glow[0]);
    // The coin: gold at its middle, whichever frame is shown.
    const auto gold = pixel(D3DXVECTOR3(0.45f, 0, 0.0f));
    EXPECT_GT(gold[0], 200);
    EXPECT_GT(gold[1], 150);
    EXPECT_LT(gold[2], 100);
    // Between the models: the backdrop.
    const auto gap = pixel(D3DXVECTOR3(0.1f, 0.5f, 0.35f));
    // Three channels summing to under 60 mean the dark backdrop shows through.
    EXPECT_LT(gap[0] + gap[1] + gap[2], 60);
}

// The demo generators' faces are drawn from the side their normals face
// and culled from the other.
TEST_F(ModelsDrawn, DemoFacesShowOnTheSideOfTheirNormal)
{
    ASSERT_TRUE(StartRenderer());
    m_dir->Write("Data/Meshes/face.msh", kvdata::MeshStream(false, {kvdemo::FlatQuadNode("face", 1, 1)}));
    m_dir->Write("Data/Meshes/face.rdf",
                 "mesh=face.msh\n[face]\neffectfile=simple.fx\ntexturefile1=crate.tga\n");
    SmartPtr<CPGameObject> face = Load("face.rdf");
    ASSERT_TRUE(face);
    face->UpdateTransform();
    // The camera sits 4 units out on +z, then on -z behind the face, both times aimed at the
    // origin.
    for (const float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        SmartPtr<CPPerspectiveCamera> camera =
            kvtest::LookAt(D3DXVECTOR3(0, -0.5f, 4 * side), D3DXVECTOR3(0, 0, 0), 0.1f);
        ++g_nFrameNumber;
        m_render->GetMainRenderBlock()->AddObjectTree(face.Get());
        m_render->Update();
        // Only the centre pixel is read; each side saves its own screenshot.
        const std::uint32_t centre = At(Screenshot(side > 0 ? "demo_face_front.png" : "demo_face_back.png"),
                                        g_nScreenWidth / 2, g_nScreenHeight / 2);
        const int brightness = int((centre >> 16) & 0xFF) + int((centre >> 8) & 0xFF) + int(centre & 0xFF);
        // Seen from its normal's side, the face sums to more than 200 over the channels; from
        // behind it is culled and the sample stays near black.
        if (side > 0)
            EXPECT_GT(brightness, 200);
        else
            EXPECT_LT(brightness, 30);
    }
}

} // namespace
