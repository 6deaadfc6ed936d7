/*
 * Tests that a VertexObject draws only after the renderer has started and geometry has been
 * uploaded within its limits. Each test calls Prepare, which sets identity transforms, so vertex
 * positions are already in clip space and the screen's middle pixel shows whether the quad was
 * drawn. The keep flag makes an upload use the transformed drawn list instead of the base list.
 * Losing the device drops the buffers until the next SetGeometry. Texture and effect loads that
 * fail either keep the previous resource or leave none.
 */
#include "Render/RendererFixture.h"

#include "Platform/D3D9/Device.h"
#include "Render/PDeviceListener.h"
#include "VuzeridEvu/VertexObject.h"

#include <vector>

namespace {

SPVertex MakeAt(float x, float y, DWORD colour)
{
    // z is 0.5, which lies inside the [0, 1] depth range, so the quad passes the depth test
    // against a buffer cleared to 1.
    SPVertex v{};
    v.x = x, v.y = y, v.z = 0.5f;
    v.diffuse = colour;
    return v;
}

// A quad over the middle of the screen in clip space (the transforms are
// identities), red unless told otherwise.
std::vector<SPVertex> Quad(DWORD colour = 0xFFFF0000u)
{
    return {MakeAt(-0.5f, -0.5f, colour), MakeAt(0.5f, -0.5f, colour), MakeAt(0.5f, 0.5f, colour), MakeAt(-0.5f, 0.5f, colour)};
}

// Two triangles, 0-1-2 and 0-2-3, cover the square from -0.5 to 0.5, so clip point (0, 0) falls
// inside it.
const std::vector<SPIndex> kQuadIndices = {0, 1, 2, 0, 2, 3};

class VertexObjectTest : public kvtest::RendererFixture {
protected:
    void Prepare()
    {
        ASSERT_TRUE(StartRenderer());
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        for (auto state : {plat::D3DTS_WORLD, plat::D3DTS_VIEW, plat::D3DTS_PROJECTION})
            Device()->SetTransform(state, &identity);
        // With lighting off, the pixel takes the vertex diffuse colour unchanged.
        Device()->SetRenderState(plat::D3DRS_LIGHTING, 0);
        // With no culling, triangle winding does not decide whether the quad appears.
        Device()->SetRenderState(plat::D3DRS_CULLMODE, plat::D3DCULL_NONE);
        // Clearing to black means a Middle() of 0 shows that nothing was drawn there.
        Device()->Clear(0, nullptr, plat::D3DCLEAR_TARGET | plat::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    }

    // Alpha is masked off, so only RGB is compared.
    std::uint32_t Middle() { return At(ReadBackBuffer(), kWidth / 2, kHeight / 2) & 0xFFFFFF; }
};

} // namespace

TEST_F(VertexObjectTest, DrawsOnlyWithTheRenderersDeviceAndUploadedGeometry)
{
    {
        // SetGeometry is called before StartRenderer, so no buffers can be created and Draw fails.
        VertexObject early;
        early.SetGeometry(Quad(), kQuadIndices, false);
        EXPECT_FALSE(early.HasBuffers());
        EXPECT_EQ(early.Draw(), E_FAIL);
    }
    Prepare();
    VertexObject object;
    EXPECT_EQ(object.Draw(), E_FAIL); // nothing uploaded yet
    object.SetGeometry(Quad(), kQuadIndices, false);
    ASSERT_TRUE(object.HasBuffers());
    // No effect: drawn once as the device is set.
    EXPECT_EQ(object.Draw(), plat::D3D_OK);
    EXPECT_EQ(Middle(), 0xFF0000u);
    // A second effect chosen but never loaded draws nothing.
    object.SetUseSecondEffect(true);
    // A selected second effect that was never loaded makes Draw fail rather than fall back.
    EXPECT_EQ(object.Draw(), E_FAIL);
}

TEST_F(VertexObjectTest, KeepFlagUploadsTheDrawnListAsItIs)
{
    Prepare();
    VertexObject object;
    object.SetGeometry(Quad(0xFF00FF00u), kQuadIndices, false);
    D3DXMATRIX away;
    D3DXMatrixTranslation(&away, 10, 0, 0);
    // The translation moves only the drawn list: base x -0.5 becomes drawn x 9.5.
    object.TransformVertices(away);
    EXPECT_FLOAT_EQ(object.DrawnVertices()[0].x, 9.5f);
    EXPECT_FLOAT_EQ(object.BaseVertices()[0].x, -0.5f);
    EXPECT_EQ(object.DrawnVertices()[0].diffuse, 0xFF00FF00u);

    // Moved off screen and kept: the new base does not show.
    object.SetGeometry(Quad(0xFF0000FFu), kQuadIndices, true);
    EXPECT_EQ(object.BaseVertices()[0].diffuse, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(object.DrawnVertices()[0].x, 9.5f);
    // The kept drawn list spans x 9.5 to 10.5, outside clip space [-1, 1], so the middle stays
    // black.
    EXPECT_EQ(object.Draw(), plat::D3D_OK);
    EXPECT_EQ(Middle(), 0u);

    // The identity transform brings drawn x back to -0.5 from the base positions, while the drawn
    // list keeps its green diffuse.
    object.TransformVertices(*D3DXMatrixIdentity(&away));
    object.SetGeometry(object.BaseVertices(), object.Indices(), true);
    EXPECT_EQ(object.Draw(), plat::D3D_OK);
    EXPECT_EQ(Middle(), 0x00FF00u); // the drawn list keeps its own colours
}

TEST_F(VertexObjectTest, DeviceLossDropsTheBuffersUntilTheNextUpload)
{
    Prepare();
    VertexObject object;
    object.SetGeometry(Quad(), kQuadIndices, false);
    // Device loss releases the buffers. The reset at 102 does not rebuild them; only the upload at
    // 103 does.
    NotifyDeviceLost();
    EXPECT_FALSE(object.HasBuffers());
    EXPECT_EQ(object.Draw(), E_FAIL);
    NotifyDeviceReset();
    object.SetGeometry(object.BaseVertices(), object.Indices(), true);
    ASSERT_TRUE(object.HasBuffers());
    EXPECT_EQ(object.Draw(), plat::D3D_OK);
    EXPECT_EQ(Middle(), 0xFF0000u);
}

TEST_F(VertexObjectTest, GeometryThatDoesNotFitIsKeptButNeverDrawn)
{
    Prepare();
    VertexObject object;
    const std::vector<SPVertex> tooMany(VertexObject::kMaxVertices + 1, MakeAt(0, 0, 0xFFFFFFFFu));
    const std::vector<SPIndex> pastTheEnd = {0, 1, 4};
    // kMaxIndices + 3 keeps the count a multiple of three while still exceeding the limit.
    const std::vector<SPIndex> tooManyIndices(VertexObject::kMaxIndices + 3, 0);
    const struct {
        const char* name;
        std::vector<SPVertex> vertices;
        std::vector<SPIndex> indices;
    } refused[] = {
        {"too many vertices", tooMany, kQuadIndices},
        {"too many indices", Quad(), tooManyIndices},
        {"index past the vertices", Quad(), pastTheEnd},
    };
    for (const auto& c : refused) {
        object.SetGeometry(c.vertices, c.indices, false);
        // Refused geometry is still stored as the base; only the upload is skipped.
        EXPECT_EQ(object.BaseVertices().size(), c.vertices.size()) << c.name;
        EXPECT_EQ(object.Draw(), E_FAIL) << c.name;
    }
    object.SetGeometry(Quad(), kQuadIndices, false);
    EXPECT_EQ(object.Draw(), plat::D3D_OK);

    // A drawn list shorter than the base: only its vertices are uploaded.
    std::vector<SPVertex> eight = Quad();
    eight.insert(eight.end(), eight.begin(), eight.end());
    object.SetGeometry(eight, {4, 5, 6}, true);
    EXPECT_EQ(object.Draw(), E_FAIL);
    object.SetGeometry(eight, kQuadIndices, true);
    EXPECT_EQ(object.Draw(), plat::D3D_OK);
}

TEST_F(VertexObjectTest, TexturesAndEffectsComeFromDataFiles)
{
    Prepare();
    VertexObject object;
    object.LoadTexture("Data\\Textures\\cloud.tga");
    plat::CTexture* texture = object.Texture();
    ASSERT_NE(texture, nullptr);
    // A file that cannot be read leaves the earlier texture in place.
    object.LoadTexture("Data\\Textures\\no_such.tga"); // unreadable: kept
    EXPECT_EQ(object.Texture(), texture);
    m_dir->Write("Data/Textures/broken.tga", "not a picture");
    // The file exists but texture creation fails, so the texture becomes null.
    object.LoadTexture("Data\\Textures\\broken.tga"); // failed creation: none
    EXPECT_EQ(object.Texture(), nullptr);

    // Without a texture the cloud effect still draws, "tex0" left empty.
    object.LoadEffect("Data\\Effects\\volume_cloud.fx");
    object.SetGeometry(Quad(), kQuadIndices, false);
    EXPECT_EQ(object.Draw(), plat::D3D_OK);
    // A first effect that is missing draws once without one.
    object.LoadEffect("Data\\Effects\\no_such.fx");
    // The clear ensures any red in the middle comes from this draw, not the earlier one.
    Device()->Clear(0, nullptr, plat::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(object.Draw(), plat::D3D_OK);
    EXPECT_EQ(Middle(), 0xFF0000u);
}
