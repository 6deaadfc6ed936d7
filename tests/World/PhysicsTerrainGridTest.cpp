/*
 * Tests the grid of 10-unit square cells that CPPhysics builds over a terrain mesh's x–y bounds,
 * where each cell lists the triangles over its square. QueryTerrainTriangles gathers candidate
 * triangles for a box into a CPPhysicData buffer capped at MAX_CELL_TRIANGLES.
 * GetNearestVertexHeight looks up the height of the closest vertex. Further tests feed broken
 * meshes, which must leave no grid and no kit terrain, and use a render object as the mesh source.
 * Cell and Query copy the returned spans into vectors so they compare with EXPECT_EQ.
 */
#include "PhysicsTestSupport.h"

#include "Render/PRenderObject.h"
#include "World/Limits.h"

#include <gtest/gtest.h>

#include <limits>

using namespace physicstest;

namespace {

std::vector<int> Cell(const CPPhysics& physics, int column, int row)
{
    const std::span<const int> cell = physics.GetCellTriangles(column, row);
    return {cell.begin(), cell.end()};
}

std::vector<int> Query(CPPhysics& physics, CPPhysicData* data, D3DXVECTOR3 lo, D3DXVECTOR3 hi)
{
    const std::span<const int> found = physics.QueryTerrainTriangles(lo, hi, data);
    return {found.begin(), found.end()};
}

// 30 x 20 units from the origin, cut along the diagonal (0,0)-(30,20); the
// corners stand at different heights.
struct Rectangle {
    // Triangle 0 is (0,0), (30,0), (30,20); triangle 1 is (0,0), (30,20), (0,20).
    std::vector<D3DXVECTOR3> vertices{{0, 0, 1}, {30, 0, 2}, {30, 20, 3}, {0, 20, 4}};
    std::vector<int> indices{0, 1, 2, 0, 2, 3};
};

} // namespace

TEST(PhysicsTerrainGrid, CellsListTheTrianglesOverTheirSquare)
{
    GlobalsGuard globals;
    CPPhysics physics;
    Rectangle mesh;
    ASSERT_TRUE(physics.BuildTerrainGrid(mesh.vertices, mesh.indices));
    // 30 / 10 = 3 columns and 20 / 10 = 2 rows.
    EXPECT_EQ(physics.GetGridColumns(), 3);
    EXPECT_EQ(physics.GetGridRows(), 2);
    // Triangle 0 lies below the diagonal, triangle 1 above it.
    EXPECT_EQ(Cell(physics, 0, 0), (std::vector<int>{0, 1}));
    EXPECT_EQ(Cell(physics, 1, 0), (std::vector<int>{0, 1}));
    // Cell (2,0) spans x 20–30, y 0–10; the diagonal crosses x = 20 at y ≈ 13.3, above the cell,
    // so only triangle 0 covers it.
    EXPECT_EQ(Cell(physics, 2, 0), (std::vector<int>{0}));
    // Cell (0,1), x 0–10, y 10–20, lies wholly above the diagonal, which reaches only y ≈ 6.7 at x
    // = 10.
    EXPECT_EQ(Cell(physics, 0, 1), (std::vector<int>{1}));
    EXPECT_EQ(Cell(physics, 1, 1), (std::vector<int>{0, 1}));
    EXPECT_EQ(Cell(physics, 2, 1), (std::vector<int>{0, 1}));
    // A column past the grid gives an empty list.
    EXPECT_TRUE(Cell(physics, 3, 0).empty());

    EXPECT_EQ(physics.GetTerrainExtents().x, 30.0f);
    EXPECT_EQ(physics.GetTerrainExtents().y, 20.0f);
    // The centre is the middle of the bounds: x 15, y 10, and z halfway between heights 1 and 4.
    EXPECT_EQ(physics.GetTerrainCentre(), D3DXVECTOR3(15, 10, 2.5f));
}

TEST(PhysicsTerrainGrid, QueriesGatherWholeCellsRowByRow)
{
    GlobalsGuard globals;
    CPPhysics physics;
    Rectangle mesh;
    physics.BuildTerrainGrid(mesh.vertices, mesh.indices);
    SmartPtr<CPGameObject> owner = new CPGameObject("owner");
    SmartPtr<CPPhysicData> data = new CPPhysicData(owner.Get());

    // Whole mesh: row 0 gives {0,1}, {0,1}, {0} and row 1 gives {1}, {0,1}, {0,1}, ten entries in
    // all, with a triangle repeated for every cell it covers.
    EXPECT_EQ(Query(physics, data.Get(), {-1, -1, 0}, {40, 40, 1}),
              (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
    // The count the data keeps matches the list returned.
    EXPECT_EQ(data->GetTerrainCandidateCount(), 10);
    // This box lies inside cell (2,0) alone.
    EXPECT_EQ(Query(physics, data.Get(), {21, 1, 0}, {29, 9, 1}), (std::vector<int>{0}));
    EXPECT_EQ(data->GetTerrainCandidates().size(), 1u);
    // Far off the mesh the edge cells answer; -0.5 of a cell truncates to 0.
    EXPECT_EQ(Query(physics, data.Get(), {-500, 500, 0}, {-5, 600, 1}), (std::vector<int>{1}));
    // Columns and rows clamp to the grid: x 900 and y -900 land in cell (2,0).
    EXPECT_EQ(Query(physics, data.Get(), {900, -900, 0}, {901, -899, 1}), (std::vector<int>{0}));
    // Without data the query still answers.
    EXPECT_EQ(Query(physics, nullptr, {21, 1, 0}, {29, 9, 1}), (std::vector<int>{0}));
}

TEST(PhysicsTerrainGrid, CandidatesTakeWholeCellsWhileTheyFit)
{
    GlobalsGuard globals;
    // Cell (0,0) holds 1500 small triangles, cell (1,0) 600 and cell (2,0)
    // 2100, of which it keeps 2000.
    std::vector<D3DXVECTOR3> vertices{{0, 0, 0}, {30, 10, 0}};
    std::vector<int> indices;
    // Adds one tiny triangle's corners at x and references them count times, so a cell can hold
    // many identical triangles.
    auto addSmall = [&](float x, int count) {
        const int first = int(vertices.size());
        vertices.insert(vertices.end(), {{x, 5, 0}, {x + 0.1f, 5, 0}, {x, 5.1f, 0}});
        for (int i = 0; i < count; ++i)
            indices.insert(indices.end(), {first, first + 1, first + 2});
    };
    // Vertices 0 and 1 belong to no triangle but set the bounds to 30 × 10, three columns in one
    // row; each group of small triangles lies in the middle of one cell.
    addSmall(5, 1500);
    addSmall(15, 600);
    addSmall(25, 2100);
    CPPhysics physics;
    ASSERT_TRUE(physics.BuildTerrainGrid(vertices, indices));
    ASSERT_EQ(physics.GetGridColumns(), 3);
    EXPECT_EQ(physics.GetCellTriangles(0, 0).size(), 1500u);
    EXPECT_EQ(physics.GetCellTriangles(2, 0).size(), 2000u);
    // Triangles 2100 to 4199 fall in cell (2,0); it keeps the first 2000 in index order, ending at
    // 2100 + 1999 = 4099.
    EXPECT_EQ(physics.GetCellTriangles(2, 0).back(), 4099);

    SmartPtr<CPGameObject> owner = new CPGameObject("owner");
    SmartPtr<CPPhysicData> data = new CPPhysicData(owner.Get());
    // Cells 0 and 1 hold 1500 + 600 = 2100, more than the buffer, so only the first cell is taken.
    EXPECT_EQ(Query(physics, data.Get(), {1, 1, 0}, {19, 9, 1}).size(), 1500u);
    EXPECT_EQ(Query(physics, data.Get(), {11, 1, 0}, {19, 9, 1}).size(), 600u);
    // The cell kept at the cap fits the buffer whole.
    EXPECT_EQ(Query(physics, data.Get(), {21, 1, 0}, {29, 9, 1}).size(), 2000u);
    EXPECT_EQ(data->GetTerrainCandidateCount(), 2000);
}

// Cells side by side along x, each of so many small triangles, and a query
// over all of them: whole cells are gathered, row by row, while they fit the
// buffer of MAX_CELL_TRIANGLES; a cell holding exactly the cap is ground
// like any other.
TEST(PhysicsTerrainGrid, AFullCellIsGathered)
{
    GlobalsGuard globals;
    struct Case {
        std::vector<int> cells;
        std::size_t gathered;
    } cases[] = {
        {{MAX_CELL_TRIANGLES}, 2000}, {{MAX_CELL_TRIANGLES + 50}, 2000}, // kept at the cap
        {{1000, 1000}, 2000},         {{1999, 1}, 2000},
        {{1500, 600, 100}, 1500},     {{0, MAX_CELL_TRIANGLES}, 2000},
    };
    // MAX_CELL_TRIANGLES is 2000 here, as the first case shows. In {1500, 600, 100} the second
    // cell does not fit and the third is not taken either, though 1600 would fit, so gathering
    // stops at the first cell that is too big; {1999, 1} fills the buffer exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cells.size() << " cells, the first " << c.cells[0]);
        // The second vertex sets the bounds to 10 units of x per cell and 10 of y, giving one row.
        std::vector<D3DXVECTOR3> vertices{{0, 0, 0}, {10.0f * float(c.cells.size()), 10, 0}};
        std::vector<int> indices;
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            const int first = int(vertices.size());
            const float x = 10.0f * float(i) + 5;
            vertices.insert(vertices.end(), {{x, 5, 0}, {x + 0.1f, 5, 0}, {x, 5.1f, 0}});
            for (int t = 0; t < c.cells[i]; ++t)
                indices.insert(indices.end(), {first, first + 1, first + 2});
        }
        CPPhysics physics;
        ASSERT_TRUE(physics.BuildTerrainGrid(vertices, indices));
        SmartPtr<CPGameObject> owner = new CPGameObject("owner");
        SmartPtr<CPPhysicData> data = new CPPhysicData(owner.Get());
        EXPECT_EQ(Query(physics, data.Get(), {1, 1, 0}, {10.0f * float(c.cells.size()) - 1, 9, 1}).size(),
                  c.gathered);
        // The stored count never passes the cap.
        EXPECT_LE(data->GetTerrainCandidateCount(), MAX_CELL_TRIANGLES);
    }
}

TEST(PhysicsTerrainGrid, NearestVertexHeightLooksInThePointsCell)
{
    GlobalsGuard globals;
    CPPhysics physics;
    Rectangle mesh;
    physics.BuildTerrainGrid(mesh.vertices, mesh.indices);
    // (29,19) lies in cell (2,1), nearest to (30,20) at height 3; (1,2) is nearest to (0,0) at 1,
    // and (2,19) to (0,20) at 4.
    EXPECT_EQ(physics.GetNearestVertexHeight({29, 19, 100}), 3.0f);
    EXPECT_EQ(physics.GetNearestVertexHeight({1, 2, 100}), 1.0f);
    EXPECT_EQ(physics.GetNearestVertexHeight({2, 19, 100}), 4.0f);
    // Outside the mesh the edge cell answers, within 1000 units only.
    EXPECT_EQ(physics.GetNearestVertexHeight({-300, 25, 100}), 4.0f);
    EXPECT_EQ(physics.GetNearestVertexHeight({5000, 5000, 100}), 100.0f);
}

TEST(PhysicsTerrainGrid, BrokenOrEmptyMeshesLeaveNoGround)
{
    GlobalsGuard globals;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<D3DXVECTOR3> vertices;
        std::vector<int> indices;
        bool accepted;
        int columns;
    };
    // 450 triangles over the whole of a 200 x 200 cell grid.
    std::vector<int> blanket;
    for (int i = 0; i < 450; ++i)
        blanket.insert(blanket.end(), {0, 1, 2});
    const Case cases[] = {
        {"no vertices", {}, {}, true, 0},
        {"a coordinate that is not a number", {{0, 0, 0}, {nan, 1, 0}, {1, 1, 0}}, {0, 1, 2}, false, 0},
        {"an infinite coordinate", {{0, 0, 0}, {1, inf, 0}, {1, 1, 0}}, {0, 1, 2}, false, 0},
        {"an index past the vertices", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 3}, false, 0},
        {"a negative index", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, -1, 2}, false, 0},
        {"a mesh too wide for the grid", {{-1e30f, 0, 0}, {1e30f, 0, 0}, {0, 1e30f, 0}}, {0, 1, 2}, false, 0},
        {"huge triangles over too many cells",
         {{0, 0, 0}, {4000, 0, 0}, {0, 4000, 0}, {2000, 2000, 0}},
         blanket,
         false,
         0},
        {"a mesh on one line", {{5, 0, 0}, {5, 30, 0}, {5, 15, 0}}, {0, 1, 2}, true, 1},
        {"a stray index after the last triple", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2, 7}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPPhysics physics;
        // A good grid from before is replaced either way.
        Rectangle previous;
        physics.BuildTerrainGrid(previous.vertices, previous.indices);
        // An empty mesh is accepted but leaves no columns; a mesh on one line still gets one
        // column, and a stray index after the last triple is ignored.
        EXPECT_EQ(physics.BuildTerrainGrid(c.vertices, c.indices), c.accepted);
        EXPECT_EQ(physics.GetGridColumns(), c.columns);
        // With a grid the point finds a vertex at height 0; without one, its own z of 7 comes
        // back.
        EXPECT_EQ(physics.GetNearestVertexHeight({0.5f, 0.5f, 7}), c.columns ? 0.0f : 7.0f);
        if (!c.accepted) {
            // A rejected mesh answers every query with nothing.
            EXPECT_TRUE(physics.QueryTerrainTriangles({-10, -10, 0}, {10, 10, 1}, nullptr).empty());
        }
        physics.CreateWorld();
        // The kit's terrain takes one triangle per whole triple, 4 / 3 = 1 for the stray index,
        // and none after a rejection.
        EXPECT_EQ(physics.GetKit()->TerrainTriangles().size(), c.accepted ? c.indices.size() / 3 : 0u);
    }
}

TEST(PhysicsTerrainGrid, TheLevelMeshComesFromItsRenderObject)
{
    GlobalsGuard globals;
    SmartPtr<CPRenderObject> mesh = new CPRenderObject(nullptr);
    Rectangle source;
    // Each render vertex takes only x, y and z from the rectangle; its other members stay
    // value-initialised.
    for (const D3DXVECTOR3& p : source.vertices) {
        SPVertex v{};
        v.x = p.x;
        v.y = p.y;
        v.z = p.z;
        mesh->Vertices().push_back(v);
    }
    for (int i : source.indices)
        mesh->Indices().push_back(SPIndex(i));
    CPPhysics physics;
    // The render object's vertices and indices give the same grid as the Rectangle tests: cell
    // (0,1) holds only triangle 1.
    ASSERT_TRUE(physics.BuildTerrainGrid(mesh.Get()));
    EXPECT_EQ(Cell(physics, 0, 1), (std::vector<int>{1}));
    EXPECT_EQ(physics.GetNearestVertexHeight({29, 19, 100}), 3.0f);
    // A null render object is refused and leaves no grid behind.
    EXPECT_FALSE(physics.BuildTerrainGrid(nullptr));
    EXPECT_EQ(physics.GetGridColumns(), 0);
}
