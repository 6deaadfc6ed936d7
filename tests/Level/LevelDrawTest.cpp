/*
 * Draws a built level tree through the renderer fixture and counts what reaches the renderer's
 * blocks. A perspective camera at the origin, looking along +x, decides which leaves are visible.
 * MeshObject gives a box a render object with a chosen material, so each material can be told
 * apart in the batch counts. The second test checks that, with the static setting on, building the
 * tree fills the static block while the main block stays empty until something is drawn.
 */
#include "LevelTestSupport.h"
#include "Render/RendererFixture.h"

#include "Level/PLevelBranch.h"
#include "Render/MainCamera.h"
#include "Render/PMaterial.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderObject.h"

#include <gtest/gtest.h>

using namespace leveltest;

namespace {

class LevelDrawTest : public kvtest::RendererFixture {
protected:
    // Returns a box object with a render object that uses the given material.
    SmartPtr<CPGameObject> MeshObject(const char* name, const D3DXVECTOR3& position,
                                      const SmartPtr<CPMaterial>& material)
    {
        SmartPtr<CPGameObject> object = BoxObject(name, position);
        SmartPtr<CPRenderObject> mesh = new CPRenderObject(object.Get());
        mesh->SetMaterial(material);
        object->SetRenderObject(mesh);
        return object;
    }
};

TEST_F(LevelDrawTest, VisibleLeavesGoToTheSceneBlock)
{
    PendingSweep sweep;
    // The renderer must be running before any tree is built or drawn.
    ASSERT_TRUE(StartRenderer());
    SmartPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera();
    camera->SetEye(D3DXVECTOR3(0, 0, 0));
    camera->SetTarget(D3DXVECTOR3(1, 0, 0));
    camera->SetUp(D3DXVECTOR3(0, 0, 1));
    camera->SetFieldOfView(1.0f);
    camera->SetPlanes(1.0f, 1000.0f);
    // Matrices are updated after the eye, target, up, field of view and planes are set, so that
    // visibility uses the final values.
    camera->UpdateMatrices();
    // The global camera is set here and cleared at the end of the test.
    MainCamera = camera;

    SmartPtr<CPMaterial> ahead = new CPMaterial(20, nullptr, nullptr);
    SmartPtr<CPMaterial> behind = new CPMaterial(20, nullptr, nullptr);
    SmartPtr<CPMaterial> farMaterial = new CPMaterial(20, nullptr, nullptr);
    // Beyond its last level of detail, which has no model, the far object
    // draws nothing, though its leaf is seen.
    SmartPtr<CPGameObject> far = MeshObject("far", {150, 0, 0}, farMaterial);
    far->AddLevelOfDetail(far.Get(), 0);
    far->AddLevelOfDetail(nullptr, 100);
    SmartPtr<CPLevelBranch> root = new CPLevelBranch();
    root->SetObjects(
        {MeshObject("ahead", {50, 0, 0}, ahead), MeshObject("behind", {-50, 0, 0}, behind), far});
    root->Build();

    // "behind" at x -50 lies behind the eye and is skipped. The leaves of "ahead" and "far" are
    // counted, but only "ahead" adds a batch, since "far" at 150 is past the level-of-detail
    // switch at 100, which has no model.
    root->DrawVisible(*camera);
    EXPECT_EQ(m_render->GetDrawnObjectCount(), 2); // the two leaves in front
    EXPECT_EQ(m_render->GetMainRenderBlock()->GetBatchCount(), 1u);

    // Objects a script owns are drawn as they are, every time.
    far->SetTreeDrawn(false);
    SmartPtr<CPLevelBranch> scripted = new CPLevelBranch();
    scripted->SetObjects({far});
    // Drawing the leaf directly with "far" no longer drawn by the tree ignores its detail levels,
    // adding a second batch.
    scripted->DrawLeaf();
    EXPECT_EQ(m_render->GetMainRenderBlock()->GetBatchCount(), 2u);
    MainCamera = nullptr;
}

TEST_F(LevelDrawTest, StaticSettingAlsoKeepsDetailObjectsInTheStaticBlock)
{
    PendingSweep sweep;
    ASSERT_TRUE(StartRenderer());
    g_nStatic = 1; // the fixture puts it back
    SmartPtr<CPMaterial> material = new CPMaterial(20, nullptr, nullptr);
    SmartPtr<CPGameObject> scripted = MeshObject("scripted", {0, 0, 0}, material);
    scripted->SetTreeDrawn(false);
    SmartPtr<CPLevelBranch> root = new CPLevelBranch();
    // "a", "b" and the scripted object all share one material.
    root->SetObjects({MeshObject("a", {0, 0, 0}, material), MeshObject("b", {9, 0, 0}, material), scripted});
    root->Build();
    // Building alone puts one batch, for the shared material, into the static block.
    EXPECT_EQ(m_render->GetStaticBlock()->GetBatchCount(), 1u);
    EXPECT_EQ(m_render->GetMainRenderBlock()->GetBatchCount(), 0u); // nothing drawn yet
    // The static block is emptied before the fixture tears down.
    m_render->GetStaticBlock()->ReleaseAll();
}

} // namespace
