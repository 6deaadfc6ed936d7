// The projected shadow: the footprint frame, the triangles it copies from the
// ground under the car, and what it does with stale or missing ground.
#include "Core/PMMObject.h"
#include "Render/PRenderObject.h"
#include "World/GroundShadow.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A shadow object with a mesh and one part box of the half size at the
// origin, its bounds updated.
SmartPtr<CPGameObject> MakeShadow(const D3DXVECTOR3& half)
{
    SmartPtr<CPGameObject> shadow = new CPGameObject("shadow");
    shadow->SetRenderObject(new CPRenderObject(shadow.Get()));
    CPOrientedBox box(D3DXVECTOR3(0, 0, 0), half);
    D3DXMatrixIdentity(&box.localMatrix);
    shadow->PartBoxes().push_back(box);
    shadow->UpdateTransform();
    return shadow;
}

class Shadow : public ::testing::Test {
protected:
    void TearDown() override
    {
        shadow = nullptr;
        data = nullptr;
        physics.reset();
        IPMMObject::DeletePending();
    }

    // A world over the ground; the data's candidates are the given triangle
    // indices.
    void Ground(const std::vector<D3DXVECTOR3>& vertices, const std::vector<int>& indices)
    {
        physics = std::make_unique<CPPhysics>();
        ASSERT_TRUE(physics->BuildTerrainGrid(vertices, indices));
        ASSERT_TRUE(physics->CreateWorld());
    }
    void Candidates(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum)
    {
        physics->QueryTerrainTriangles(minimum, maximum, data.Get());
    }
    CPRenderObject& Mesh() { return *shadow->GetMesh(); }

    std::unique_ptr<CPPhysics> physics;
    SmartPtr<CPGameObject> shadow = MakeShadow(D3DXVECTOR3(1, 2, 0.5f));
    SmartPtr<CPPhysicData> data = new CPPhysicData(nullptr);
};

TEST_F(Shadow, FlatGroundIsTexturedAcrossTheGrownFootprint)
{
    // Two triangles that both lie well inside the footprint, so every corner
    // must land between the frame's edges.
    Ground({{-1, -2, 0}, {1, -2, 0}, {1, 2, 0}, {-1, 2, 0}, {-1.1f, -2.1f, 0}, {1.1f, 2.1f, 0}},
           {0, 1, 2, 0, 2, 3, 4, 1, 5});
    Candidates(D3DXVECTOR3(-5, -5, -1), D3DXVECTOR3(5, 5, 1));
    ASSERT_EQ(data->GetTerrainCandidateCount(), 3);
    ProjectObjectShadow(shadow, IdentityMatrix(), data.Get());

    ASSERT_EQ(Mesh().Vertices().size(), 9u);
    ASSERT_EQ(Mesh().Indices().size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        const SPVertex& v = Mesh().Vertices()[i];
        EXPECT_EQ(Mesh().Indices()[i], i);
        EXPECT_NEAR(v.z, 0.01f, 1e-6f);
        EXPECT_EQ(v.nz, 1.0f);
        EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
        // s runs from x = -1.1 to 1.1, t from y = -2.1 to 2.1.
        EXPECT_NEAR(v.u0, (v.x + 1.1f) / 2.2f, 1e-5f);
        EXPECT_NEAR(v.v0, (v.y + 2.1f) / 4.2f, 1e-5f);
    }
    // The corners of the third triangle are the frame's corners.
    EXPECT_NEAR(Mesh().Vertices()[6].u0, 0.0f, 1e-5f);
    EXPECT_NEAR(Mesh().Vertices()[6].v0, 0.0f, 1e-5f);
    EXPECT_NEAR(Mesh().Vertices()[8].u0, 1.0f, 1e-5f);
    EXPECT_NEAR(Mesh().Vertices()[8].v0, 1.0f, 1e-5f);
    EXPECT_EQ(Mesh().WorldVertices().size(), 9u);
}

TEST_F(Shadow, TheFrameFollowsTheCar)
{
    Ground({{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}}, {0, 1, 2, 0, 2, 3});
    Candidates(D3DXVECTOR3(-5, -5, -1), D3DXVECTOR3(5, 5, 1));
    // Turned a quarter round and moved to (10, 5): the car's x axis runs
    // along world y.
    D3DXMATRIX car;
    D3DXMatrixRotationZ(&car, 1.5707964f);
    car._41 = 10, car._42 = 5, car._43 = 0.5f;
    ProjectObjectShadow(shadow, car, data.Get());
    ASSERT_EQ(Mesh().Vertices().size(), 6u);
    // The ground corner (50, 50): local x = y - 5 = 45, local y = -(x - 10) = -40.
    const SPVertex& v = Mesh().Vertices()[2];
    EXPECT_NEAR(v.u0, (45.0f + 1.1f) / 2.2f, 1e-3f);
    EXPECT_NEAR(v.v0, (-40.0f + 2.1f) / 4.2f, 1e-3f);
}

TEST_F(Shadow, SteepTrianglesAndStaleCandidatesAreSkipped)
{
    // Triangle 0 flat; 1 with -n.z = 0.7 (kept); 2 with -n.z = 0.3 (refused).
    const float s7 = std::sqrt(1 - 0.49f) / 0.7f;   // slope giving n.z = 0.7
    const float s3 = std::sqrt(1 - 0.09f) / 0.3f;   // and 0.3
    Ground({{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
            {0, 0, 0}, {1, 0, s7}, {0, 1, 0},
            {0, 0, 0}, {1, 0, s3}, {0, 1, 0}},
           {0, 1, 2, 3, 4, 5, 6, 7, 8});
    physics->QueryTerrainTriangles(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(2, 2, 9), data.Get());
    ASSERT_EQ(data->GetTerrainCandidateCount(), 3);
    ProjectObjectShadow(shadow, IdentityMatrix(), data.Get());
    ASSERT_EQ(Mesh().Vertices().size(), 6u); // the flat one and the 46-degree one
    EXPECT_NEAR(Mesh().Vertices()[4].z, s7 + 0.01f, 1e-5f);

    // A new, smaller ground: the old candidates point past its arrays.
    Ground({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}}, {0, 1, 2});
    ProjectObjectShadow(shadow, IdentityMatrix(), data.Get());
    EXPECT_EQ(Mesh().Vertices().size(), 3u);
}

TEST(ShadowFrame, DuplicateCandidatesAreEmittedOnce)
{
    CPPhysics physics;
    const std::vector<D3DXVECTOR3> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::vector<int> indices = {0, 1, 2, 2, 1, 3, 1, 2, 0};
    ASSERT_TRUE(physics.BuildTerrainGrid(vertices, indices));
    ASSERT_TRUE(physics.CreateWorld());
    SmartPtr<CPPhysicData> data = new CPPhysicData(nullptr);
    // Triangle 2 repeats triangle 0 with its vertices in another order.
    physics.QueryTerrainTriangles(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(2, 2, 1), data.Get());
    ASSERT_EQ(data->GetTerrainCandidateCount(), 3);
    SmartPtr<CPGameObject> shadow = MakeShadow(D3DXVECTOR3(1, 1, 1));
    ProjectObjectShadow(shadow, IdentityMatrix(), data.Get());
    EXPECT_EQ(shadow->GetMesh()->Vertices().size(), 6u);
    shadow = nullptr;
    data = nullptr;
    IPMMObject::DeletePending();
}

TEST_F(Shadow, NoCandidatesNoWorldOrASingularFrame)
{
    Ground({{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}}, {0, 1, 2, 0, 2, 3});
    Candidates(D3DXVECTOR3(-5, -5, -1), D3DXVECTOR3(5, 5, 1));
    ProjectObjectShadow(shadow, IdentityMatrix(), data.Get());
    ASSERT_EQ(Mesh().Vertices().size(), 6u);

    // A car on its side: its footprint collapses to a line and the frame
    // stays singular, so the last geometry is kept.
    D3DXMATRIX side;
    D3DXMatrixRotationY(&side, 1.5707964f);
    side._11 = 0, side._13 = -1, side._31 = 1, side._33 = 0; // exact quarter turn
    ProjectObjectShadow(shadow, side, data.Get());
    EXPECT_EQ(Mesh().Vertices().size(), 6u);

    // No candidates: nothing.
    SmartPtr<CPPhysicData> empty = new CPPhysicData(nullptr);
    ProjectObjectShadow(shadow, IdentityMatrix(), empty.Get());
    EXPECT_TRUE(Mesh().Vertices().empty());
    EXPECT_TRUE(Mesh().Indices().empty());

    // The world gone (the level stopped): nothing either.
    ProjectObjectShadow(shadow, IdentityMatrix(), data.Get());
    ASSERT_EQ(Mesh().Vertices().size(), 6u);
    physics->DestroyWorld();
    ProjectObjectShadow(shadow, IdentityMatrix(), data.Get());
    EXPECT_TRUE(Mesh().Vertices().empty());

    // A shadow object without a mesh is left alone.
    SmartPtr<CPGameObject> bare = new CPGameObject("shadow");
    ProjectObjectShadow(bare, IdentityMatrix(), data.Get());
    ProjectObjectShadow(nullptr, IdentityMatrix(), data.Get());
}

TEST(ShadowFrame, GrowsToHoldTheFarCornerAndRepairsSingularFrames)
{
    struct Case {
        D3DXVECTOR2 o, a, b, x;
        D3DXVECTOR2 wantO, wantA, wantB;
    };
    const Case cases[] = {
        // The footprint: B grows from 0.2 to the full length.
        {{-1.1f, -2.1f}, {2.2f, 0}, {0, 0.2f}, {-1.1f, 1.9f}, {-1.1f, -2.1f}, {2.2f, 0}, {0, 4.2f}},
        // A point behind the origin grows the frame backwards.
        {{0, 0}, {1, 0}, {0, 1}, {-2, -3}, {-2, -3}, {3, 0}, {0, 4}},
        // A zero axis is replaced by the way to X.
        {{0, 0}, {0, 0}, {0, 1}, {3, 4}, {0, 0}, {3, 4}, {0, 1}},
        {{0, 0}, {1, 0}, {0, 0}, {3, 4}, {0, 0}, {1, 0}, {3, 4}},
        // Parallel axes, B behind A: the origin moves back along A.
        {{0, 0}, {1, 0}, {-2, 0}, {0, 5}, {-2, 0}, {3, 0}, {0, 5}},
        // Parallel, B beyond A: A becomes B.
        {{0, 0}, {1, 0}, {3, 0}, {0, 5}, {0, 0}, {3, 0}, {0, 5}},
    };
    for (const Case& c : cases) {
        D3DXVECTOR2 o = c.o, a = c.a, b = c.b;
        GrowShadowFrame(o, a, b, c.x);
        EXPECT_NEAR(o.x, c.wantO.x, 1e-5f);
        EXPECT_NEAR(o.y, c.wantO.y, 1e-5f);
        EXPECT_NEAR(a.x, c.wantA.x, 1e-5f);
        EXPECT_NEAR(a.y, c.wantA.y, 1e-5f);
        EXPECT_NEAR(b.x, c.wantB.x, 1e-5f);
        EXPECT_NEAR(b.y, c.wantB.y, 1e-5f);
    }
}

} // namespace
