/*
 * Checks the minimap on a fixed 1024 x 768 screen: the textured quad that FillBuffers writes for
 * the map, where UpdateMarkers places markers for tracked objects around the player, and a map set
 * up with zero size. Each test installs a marker model and tracks objects by marker index with
 * SetMarkerObject. It then calls UpdateMarkers before it reads marker positions or fills buffers.
 */
#include "LevelTestSupport.h"

#include "Core/PDatorManager.h"
#include "Level/PMiniMap.h"
#include "Render/Vertex.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace leveltest;

namespace {

// Sets the global screen size for one scope and restores the earlier values on destruction, so no
// test leaves its screen size in the globals.
struct Screen {
    Screen(int width, int height) : savedWidth(g_nScreenWidth), savedHeight(g_nScreenHeight)
    {
        g_nScreenWidth = width;
        g_nScreenHeight = height;
    }
    ~Screen()
    {
        g_nScreenWidth = savedWidth;
        g_nScreenHeight = savedHeight;
    }
    int savedWidth, savedHeight;
};

// Members initialise in declaration order, so the screen size is set before the map is built and
// Init runs. The model leaves out "f5", which counts as marker 6 (checkpoint 0, target 1, f1 to f5
// as 2 to 6).
struct MiniMapFixture : ::testing::Test {
    MiniMapFixture()
    {
        map->Init("Textures\\level1", 2000.0f, 1500.0f, 100.0f, 50.0f, 7.0f);
        map->SetMarkerModel(MarkerModel("f5"));
    }
    Screen screen{1024, 768};
    SmartPtr<CPMiniMap> map = new CPMiniMap();
};

} // namespace

TEST_F(MiniMapFixture, QuadCoversTheCornerAndTurnsWithTheView)
{
    EXPECT_FLOAT_EQ(map->GetMapSize(), 2000.0f);
    map->UpdateMarkers(D3DXVECTOR3(100, 50, 0), PI / 2);
    SPVertex vertices[4];
    SPIndex indices[6];
    // The third argument is added to every index: with 10 the two triangles read 10, 11, 12 and
    // 10, 12, 13 over the four vertices.
    map->FillBuffers(vertices, indices, 10, 0);
    // The quad is 258 by 258, from x 8 to 266 and from y 550 to 808.
    const float expected[4][2] = {{266, 550}, {8, 550}, {8, 808}, {266, 808}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(vertices[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(vertices[i].y, expected[i][1]) << i;
    }
    const SPIndex order[6] = {10, 11, 12, 10, 12, 13};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(indices[i], order[i]);
    // The view angle pi/2 leaves the corners unturned; the player at the
    // centre puts the window around (0.5, 0.5).
    EXPECT_NEAR(vertices[0].u0, 0.1f, 1e-5f);
    EXPECT_NEAR(vertices[0].v0, 0.9f, 1e-5f);
    EXPECT_NEAR(vertices[2].u0, 0.9f, 1e-5f);
    EXPECT_NEAR(vertices[2].v0, 0.1f, 1e-5f);
    EXPECT_EQ(vertices[3].u1, 1.0f);
    EXPECT_EQ(vertices[3].v1, 1.0f);
}

TEST_F(MiniMapFixture, MarkersStayInsideTheirRectangle)
{
    SmartPtr<CPGameObject> here = new CPGameObject("here");
    SmartPtr<CPGameObject> far = new CPGameObject("far");
    here->SetPosition(D3DXVECTOR3(300, 400, 5));
    map->SetMarkerObject(here.Get(), 0);
    EXPECT_TRUE(map->GetMarkerModel()->IsVisible());
    EXPECT_FALSE(map->GetMarker(0)->IsVisible()); // one flag: the model's

    struct Case {
        D3DXVECTOR3 position;
        float x, y;
    } cases[] = {
        {D3DXVECTOR3(300, 400, 0), 137.0f, 679.0f},             // at the player: the centre
        {D3DXVECTOR3(300 + 100000.0f, 400, 0), 137.0f, 625.0f}, // far ahead: top edge
        {D3DXVECTOR3(300, 400 - 100000.0f, 0), 33.0f, 679.0f},
        {D3DXVECTOR3(300 - 5000, 400 + 5000, 0), 241.0f, 730.0f},
    };
    // With view angle 0, a far object's marker is clamped to a rectangle around the centre (137,
    // 679): 100000 ahead in x lands on the top edge at y 625, and 100000 back in y lands on the
    // left edge at x 33.
    for (const Case& c : cases) {
        far->SetPosition(c.position);
        map->SetMarkerObject(far.Get(), 3);
        map->UpdateMarkers(D3DXVECTOR3(300, 400, 0), 0.0f);
        const D3DXVECTOR3& p = map->GetMarker(3)->GetPosition();
        EXPECT_NEAR(p.x, c.x, 1e-3f);
        EXPECT_NEAR(p.y, c.y, 1e-3f);
    }
    EXPECT_NEAR(map->GetMarker(0)->GetPosition().x, 137.0f, 1e-3f);

    // Out of range and missing markers are ignored.
    map->SetMarkerObject(far.Get(), 7);
    map->SetMarkerObject(far.Get(), -1);
    map->SetMarkerObject(far.Get(), 6); // "f5" is missing from the model
    map->UpdateMarkers(D3DXVECTOR3(300, 400, 0), 0.0f);
    // Index 7 and index -1 lie outside the markers, and index 6 has no child, so none of the three
    // calls yields a marker.
    EXPECT_FALSE(map->GetMarker(6));
    map->SetMarkerObject(nullptr, 3);
    // Clearing marker 3 is expected to hide the whole marker model, even though marker 0 still
    // tracks "here".
    EXPECT_FALSE(map->GetMarkerModel()->IsVisible());
    EXPECT_FALSE(map->GetTrackedObject(3));
}

TEST(MiniMap, WithoutSizeNothingIsPlacedOrDrawn)
{
    Screen screen(1024, 768);
    SmartPtr<CPMiniMap> map = new CPMiniMap();
    // With zero sizes the test expects every marker to stay at the origin, and every quad vertex
    // to have x 0 and a finite texture coordinate rather than a NaN.
    map->Init("Textures\\level1", 0.0f, 0.0f, 0, 0, 0);
    map->SetMarkerModel(MarkerModel());
    SmartPtr<CPGameObject> tracked = new CPGameObject("t");
    map->SetMarkerObject(tracked.Get(), 1);
    map->UpdateMarkers(D3DXVECTOR3(5, 5, 0), 1.0f);
    const D3DXVECTOR3& p = map->GetMarker(1)->GetPosition();
    EXPECT_EQ(p, D3DXVECTOR3(0, 0, 0));
    SPVertex vertices[4];
    SPIndex indices[6];
    map->FillBuffers(vertices, indices, 0, 0);
    for (const SPVertex& v : vertices)
        EXPECT_TRUE(std::isfinite(v.u0) && v.x == 0.0f);
}
