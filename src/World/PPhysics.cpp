/*
 * Runs the rigid-body simulation of a level through a platform physics kit: it builds a ground
 * grid that answers the kit's terrain queries, maps kit bodies back to their CPPhysicData, and
 * each frame steps the kit in fixed steps, frees parked bodies and copies body poses into the
 * active game objects. CreateWorld comes first; the terrain then goes in through BuildTerrainGrid,
 * bodies come in through AddData or AddObject and leave through RemoveBody, which parks a body far
 * below the level and frees it once its frame count runs out in AdvanceRemovals. The kit calls
 * OnCollision and QueryForBody during Advance, so the body map and the candidate buffers must stay
 * valid for the whole step. Contacts of material-1 bodies spawn sparks through the spark emitter
 * and report impacts and slams to the level.
 */
#include "World/PPhysics.h"

#include "Core/Log.h"
#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "Platform/System/System.h"
#include "Platform/System/Trace.h"
#include "Render/PRenderObject.h"
#include "World/PCar.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// A level 3 km across needs 90,000 cells; this leaves a wide margin and still
// keeps a broken mesh from asking for gigabytes.
constexpr std::int64_t MAX_GRID_CELLS = std::int64_t(1) << 22;
// Triangle-against-cell tests a grid build may make. A real level makes a few
// per triangle; a broken mesh of huge triangles would otherwise take minutes
// and gigabytes.
constexpr std::int64_t MAX_CELL_VISITS = std::int64_t(1) << 24;
// Cell index is offset times this: with the origin at 0, x = 25 gives column 2. GatherCellPairs
// uses the matching literal 10 for cell edges, so the two must change together.
constexpr float CELL_SCALE = 0.1f; // cells are 10 units square
// Least time in seconds between two spark bursts from body-against-body contacts; ground contacts
// do not wait on it.
constexpr float SPARK_INTERVAL = 0.038f;

float RandomUnit()
{
    return float(plat::Rand()) * 0.000030518509f;
}

// The z part of the 2D cross product; its sign says on which side of vector a the vector b lies,
// which is all the tests below use.
float Cross2(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

// Segments p0-p1 and q0-q1 meet (touching counts).
bool SegmentsMeet(const D3DXVECTOR2& p0, const D3DXVECTOR2& p1, const D3DXVECTOR2& q0, const D3DXVECTOR2& q1)
{
    auto side = [](const D3DXVECTOR2& a, const D3DXVECTOR2& b, const D3DXVECTOR2& c) {
        return Cross2(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
    };
    auto within = [](const D3DXVECTOR2& a, const D3DXVECTOR2& b, const D3DXVECTOR2& c) {
        return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
               c.y <= std::max(a.y, b.y);
    };
    // d1 and d2 place p's ends against line q, d3 and d4 place q's ends against line p; a proper
    // crossing needs each pair strictly on opposite sides.
    const float d1 = side(q0, q1, p0), d2 = side(q0, q1, p1);
    const float d3 = side(p0, p1, q0), d4 = side(p0, p1, q1);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    // A zero cross product puts the point on the other segment's line, and within then checks it
    // lies inside that segment's box, so touching ends and collinear overlaps count.
    return (d1 == 0 && within(q0, q1, p0)) || (d2 == 0 && within(q0, q1, p1)) ||
           (d3 == 0 && within(p0, p1, q0)) || (d4 == 0 && within(p0, p1, q1));
}

// The triangle overlaps the closed square [x0, x1] x [y0, y1] in the plane.
bool TriangleOverlapsSquare(const D3DXVECTOR2 (&t)[3], float x0, float y0, float x1, float y1)
{
    // First case: a triangle vertex lies in the square.
    for (const D3DXVECTOR2& p : t)
        if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) return true;
    const D3DXVECTOR2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const float area = Cross2(t[1].x - t[0].x, t[1].y - t[0].y, t[2].x - t[0].x, t[2].y - t[0].y);
    // A triangle seen edge-on has no inside; its edges still count below.
    if (area != 0) {
        // Second case: a square corner lies in the triangle, meaning its three edge products never
        // take both signs. This holds for either winding, and a corner on an edge (a zero product)
        // still counts.
        for (const D3DXVECTOR2& c : corners) {
            const float e0 = Cross2(t[1].x - t[0].x, t[1].y - t[0].y, c.x - t[0].x, c.y - t[0].y);
            const float e1 = Cross2(t[2].x - t[1].x, t[2].y - t[1].y, c.x - t[1].x, c.y - t[1].y);
            const float e2 = Cross2(t[0].x - t[2].x, t[0].y - t[2].y, c.x - t[2].x, c.y - t[2].y);
            const bool negative = e0 < 0 || e1 < 0 || e2 < 0;
            const bool positive = e0 > 0 || e1 > 0 || e2 > 0;
            if (!(negative && positive)) return true;
        }
    }
    // Last case: an edge of the triangle crosses an edge of the square, which catches a triangle
    // passing through the square with no vertex or corner inside the other.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            if (SegmentsMeet(t[i], t[(i + 1) % 3], corners[k], corners[(k + 1) % 4])) return true;
    return false;
}

CPPhysicData* PhysicDataOf(CPGameObject* object)
{
    return object ? object->GetPhysicData() : nullptr;
}

// Scales the contact factor by the particle-system setting and 1.5, then caps it at the frame
// budget. With g_nPSystems 4 and k 0.5 the count is 3. A negative or NaN product gives 0.
std::int32_t SparkCount(float k)
{
    const float count = float(g_nPSystems) * k * 1.5f;
    if (!(count > 0)) return 0;
    return count >= float(CPPhysics::FRAME_SPARK_BUDGET) ? CPPhysics::FRAME_SPARK_BUDGET
                                                         : std::int32_t(count);
}

// The velocity the object's car stored in its last step; zero without a car.
D3DXVECTOR3 CarVelocity(CPGameObject* object)
{
    const CPCar* car = object ? object->GetCar() : nullptr;
    return car ? car->GetVelocity() : D3DXVECTOR3(0, 0, 0);
}

bool IsPlayer(IPPhysicsLevel* level, CPGameObject* object)
{
    return level && object && level->GetPlayerVehicle() == object;
}

// The player's car flies (its fly value is above 0).
bool PlayerFlies(IPPhysicsLevel* level)
{
    CPGameObject* player = level ? level->GetPlayerVehicle() : nullptr;
    const CPCar* car = player ? player->GetCar() : nullptr;
    return car && car->IsFlying();
}

// Relative speeds under 0.001 (square below 1e-6) read as 0.
float ContactSpeed(const D3DXVECTOR3& relative)
{
    const float square = D3DXVec3LengthSq(&relative);
    return square < 1e-6f ? 0.0f : std::sqrt(square);
}

} // namespace

CPPhysics::CPPhysics() : CPPhysics(plat::CreatePhysicsKit())
{
}

CPPhysics::CPPhysics(std::unique_ptr<plat::PhysicsKit> kit) : m_kit(std::move(kit))
{
    // The newest world becomes the instance; the destructor clears it only if it is still this
    // one.
    s_instance = this;
}

CPPhysics::~CPPhysics()
{
    // The data objects lose their handles before the kit goes.
    DestroyWorld();
    if (s_instance == this) s_instance = nullptr;
}

bool CPPhysics::CreateWorld()
{
    // Gravity pulls along -z: the ground grid lies in the x-y plane and heights are z.
    if (!m_kit->CreateWorld(D3DXVECTOR3(0, 0, -9.8f))) return false;
    // Both materials share the friction and restitution of the global settings.
    m_kit->SetMaterial(1, g_fFriction, g_fRestitution);
    m_kit->SetMaterial(0, g_fFriction, g_fRestitution);
    // Both callbacks hold this; the destructor destroys the kit world before the kit itself goes.
    m_kit->SetCollisionCallback([this](const plat::PhysicsCollision& collision) { OnCollision(collision); });
    m_kit->SetTerrainQueryCallback([this](const D3DXVECTOR3& minBound, const D3DXVECTOR3& maxBound,
                                          plat::PhysicsBodyHandle body,
                                          void*) { return QueryForBody(minBound, maxBound, body); });
    return true;
}

// Bounds and counts are ignored; the world is the same as without them.
bool CPPhysics::CreateWorld(const D3DXVECTOR3&, const D3DXVECTOR3&, std::int32_t, std::int32_t, std::int32_t)
{
    return CreateWorld();
}

bool CPPhysics::HasWorld() const
{
    return m_kit->HasWorld();
}

std::span<const D3DXVECTOR3> CPPhysics::GetTerrainVertices() const
{
    return HasWorld() ? m_kit->TerrainVertices() : std::span<const D3DXVECTOR3>();
}

std::span<const plat::PhysicsTerrainTriangle> CPPhysics::GetTerrainTriangles() const
{
    return HasWorld() ? m_kit->TerrainTriangles() : std::span<const plat::PhysicsTerrainTriangle>();
}

void CPPhysics::DestroyWorld()
{
    // Handles on the data side are cleared and pending removals dropped without FreeBody before
    // the kit world they belong to is destroyed.
    m_looseCandidates.clear();
    ClearAllHandles();
    m_removals.clear();
    m_kit->DestroyWorld();
    // Releasing the active list drops the references it holds on the game objects.
    m_activeObjects.clear();
    ClearTerrain();
}

void CPPhysics::Stop()
{
    DestroyWorld();
    IPTask::Stop();
}

// ---------------------------------------------------------------------------
// Ground grid

void CPPhysics::ClearTerrain()
{
    m_vertices.clear();
    m_triangles.clear();
    m_cellStart.clear();
    m_cellTriangles.clear();
    m_nColumns = m_nRows = 0;
    m_vGridOrigin = D3DXVECTOR2(0, 0);
    m_vMeshMin = m_vMeshMax = D3DXVECTOR3(0, 0, 0);
}

bool CPPhysics::BuildTerrainGrid(CPRenderObject* mesh)
{
    // A null mesh leaves no grid and reports failure.
    if (!mesh) {
        ClearTerrain();
        return false;
    }
    std::vector<D3DXVECTOR3> vertices;
    vertices.reserve(mesh->Vertices().size());
    for (const SPVertex& v : mesh->Vertices())
        vertices.emplace_back(v.x, v.y, v.z);
    // Only the positions of the render vertices are used.
    std::vector<int> indices(mesh->Indices().begin(), mesh->Indices().end());
    return BuildTerrainGrid(vertices, indices);
}

bool CPPhysics::BuildTerrainGrid(std::span<const D3DXVECTOR3> vertices, std::span<const int> indices)
{
    // Clearing first means a refused mesh leaves an empty grid, never the previous level's.
    ClearTerrain();
    // On failure the kit also gets an empty mesh, so the kit and the grid never disagree about the
    // ground.
    auto fail = [this](const char* why) {
        LogPrint(GetLogStream(), "Physics: level mesh refused (%s)\n", why);
        ClearTerrain();
        m_kit->SetTerrainMesh({}, {});
        return false;
    };

    for (const D3DXVECTOR3& v : vertices)
        if (!IsFiniteVector(v)) return fail("coordinate not finite");
    // Indices past the last multiple of three are ignored: 7 indices make 2 triangles.
    const std::size_t triangleCount = indices.size() / 3;
    for (std::size_t i = 0; i < triangleCount * 3; ++i)
        if (indices[i] < 0 || std::size_t(indices[i]) >= vertices.size()) return fail("index out of range");

    m_vertices.assign(vertices.begin(), vertices.end());
    m_triangles.resize(triangleCount);
    for (std::size_t t = 0; t < triangleCount; ++t)
        for (int k = 0; k < 3; ++k)
            m_triangles[t].v[k] = indices[t * 3 + k];

    // No vertices leaves 0 columns and rows, so every query finds nothing; any index would already
    // have been refused as out of range.
    if (m_vertices.empty()) {
        m_kit->SetTerrainMesh({}, {});
        return true;
    }

    MeasureMesh();
    // The origin sits at the mesh minimum, so every vertex falls in column 0 or higher.
    m_vGridOrigin = D3DXVECTOR2(m_vMeshMin.x, m_vMeshMin.y);
    // A mesh flat along an axis still gets one row or column of cells.
    const float columns = std::max(1.0f, std::ceil((m_vMeshMax.x - m_vMeshMin.x) * CELL_SCALE));
    const float rows = std::max(1.0f, std::ceil((m_vMeshMax.y - m_vMeshMin.y) * CELL_SCALE));
    // A level 2000 units square needs 200 times 200 = 40,000 cells, far under the limit.
    if (!(columns * rows <= float(MAX_GRID_CELLS))) return fail("area too large for the ground grid");
    m_nColumns = std::int32_t(columns);
    m_nRows = std::int32_t(rows);

    // The cell rectangle of each triangle, checked against the work limit
    // before any cell is tested.
    std::vector<SPCellSpan> spans(triangleCount);
    // A triangle spanning columns 2 to 4 and rows 0 to 1 adds 3 times 2 = 6 visits.
    const std::int64_t visits = MeasureCellSpans(spans);
    if (visits > MAX_CELL_VISITS) return fail("triangles cover too many cells");

    // Gather (cell, triangle) pairs in triangle order, then lay them out cell
    // by cell; each cell keeps its triangles in ascending order.
    const std::vector<std::pair<std::uint32_t, int>> pairs = GatherCellPairs(spans);

    const std::int32_t cappedCells = LayOutCells(pairs);
    if (cappedCells > 0) {
        LogPrint(GetLogStream(), "Physics: ground cells over %d triangles keep only the first %d\n",
                 MAX_CELL_TRIANGLES, MAX_CELL_TRIANGLES);
        if (plat::Tracing(plat::kTraceData))
            plat::TraceLine(plat::kTraceData, "level ground mesh",
                            "ground cells over " + std::to_string(MAX_CELL_TRIANGLES) +
                                " triangles keep only the first " + std::to_string(MAX_CELL_TRIANGLES) + " (" +
                                std::to_string(cappedCells) + " cells at the cap)");
    }

    // The kit receives the full mesh; the grid only narrows which triangles each body is tested
    // against.
    if (!m_kit->SetTerrainMesh(m_vertices, m_triangles)) return fail("refused by the simulator");
    return true;
}

// The mesh's bounding box.
void CPPhysics::MeasureMesh()
{
    // Callers check the vertex list is not empty first.
    m_vMeshMin = m_vMeshMax = m_vertices[0];
    for (const D3DXVECTOR3& v : m_vertices) {
        m_vMeshMin = D3DXVECTOR3(std::min(m_vMeshMin.x, v.x), std::min(m_vMeshMin.y, v.y),
                                 std::min(m_vMeshMin.z, v.z));
        m_vMeshMax = D3DXVECTOR3(std::max(m_vMeshMax.x, v.x), std::max(m_vMeshMax.y, v.y),
                                 std::max(m_vMeshMax.z, v.z));
    }
}

// The cell rectangle of each triangle; the number of cells they cover in all.
std::int64_t CPPhysics::MeasureCellSpans(std::vector<SPCellSpan>& spans) const
{
    std::int64_t visits = 0;
    for (std::size_t t = 0; t < m_triangles.size(); ++t) {
        float minX = m_vertices[m_triangles[t].v[0]].x, maxX = minX;
        float minY = m_vertices[m_triangles[t].v[0]].y, maxY = minY;
        for (int k = 1; k < 3; ++k) {
            const D3DXVECTOR3& v = m_vertices[m_triangles[t].v[k]];
            minX = std::min(minX, v.x);
            maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y);
            maxY = std::max(maxY, v.y);
        }
        // CellColumn and CellRow clamp, so every span lies inside the grid.
        spans[t] = {CellColumn(minX), CellColumn(maxX), CellRow(minY), CellRow(maxY)};
        visits += std::int64_t(spans[t].c1 - spans[t].c0 + 1) * (spans[t].r1 - spans[t].r0 + 1);
    }
    return visits;
}

// The (cell, triangle) pairs of the triangles that overlap each cell of
// their rectangle, in triangle order.
std::vector<std::pair<std::uint32_t, int>>
CPPhysics::GatherCellPairs(const std::vector<SPCellSpan>& spans) const
{
    std::vector<std::pair<std::uint32_t, int>> pairs;
    // Two cells per triangle is only a first guess; the vector grows past it.
    pairs.reserve(m_triangles.size() * 2);
    for (std::size_t t = 0; t < m_triangles.size(); ++t) {
        D3DXVECTOR2 corners[3];
        for (int k = 0; k < 3; ++k) {
            const D3DXVECTOR3& v = m_vertices[m_triangles[t].v[k]];
            corners[k] = D3DXVECTOR2(v.x, v.y);
        }
        for (std::int32_t row = spans[t].r0; row <= spans[t].r1; ++row) {
            for (std::int32_t column = spans[t].c0; column <= spans[t].c1; ++column) {
                // Cell squares are closed, so a triangle lying on a shared edge is listed in both
                // cells.
                const float x0 = m_vGridOrigin.x + float(column) * 10.0f;
                const float y0 = m_vGridOrigin.y + float(row) * 10.0f;
                if (TriangleOverlapsSquare(corners, x0, y0, x0 + 10.0f, y0 + 10.0f))
                    pairs.emplace_back(std::uint32_t(row * m_nColumns + column), int(t));
            }
        }
    }

    return pairs;
}

// The pairs laid out cell by cell; a cell keeps its first MAX_CELL_TRIANGLES.
// The number of cells that dropped triangles.
std::int32_t CPPhysics::LayOutCells(const std::vector<std::pair<std::uint32_t, int>>& pairs)
{
    // A counting layout: each cell's triangles lie in m_cellTriangles from m_cellStart[c] up to
    // m_cellStart[c + 1]. Counts 2, 0, 3 give starts 0, 2, 2, 5.
    const std::size_t cellCount = std::size_t(m_nColumns) * std::size_t(m_nRows);
    std::vector<std::uint32_t> counts(cellCount, 0);
    for (const auto& [cell, triangle] : pairs)
        ++counts[cell];
    std::int32_t dropped = 0;
    for (std::uint32_t& count : counts) {
        if (count > std::uint32_t(MAX_CELL_TRIANGLES)) {
            count = std::uint32_t(MAX_CELL_TRIANGLES);
            ++dropped;
        }
    }
    m_cellStart.assign(cellCount + 1, 0);
    for (std::size_t c = 0; c < cellCount; ++c)
        m_cellStart[c + 1] = m_cellStart[c] + counts[c];
    m_cellTriangles.assign(m_cellStart[cellCount], 0);
    // The second pass refills from zero; because pairs come in triangle order, a full cell keeps
    // its lowest-numbered triangles and drops the later ones.
    std::fill(counts.begin(), counts.end(), 0);
    for (const auto& [cell, triangle] : pairs) {
        if (counts[cell] < std::uint32_t(MAX_CELL_TRIANGLES))
            m_cellTriangles[m_cellStart[cell] + counts[cell]++] = triangle;
    }
    return dropped;
}

std::int32_t CPPhysics::CellColumn(float x) const
{
    const float f = (x - m_vGridOrigin.x) * CELL_SCALE;
    // Points left of the origin, at it, or NaN give column 0, and points past the far edge give
    // the last column. With 10 columns from 0: x = -3 gives 0, x = 57 gives 5, x = 250 gives 9.
    if (!(f > 0) || m_nColumns <= 0) return 0;
    return f >= float(m_nColumns) ? m_nColumns - 1 : std::int32_t(f);
}

std::int32_t CPPhysics::CellRow(float y) const
{
    const float f = (y - m_vGridOrigin.y) * CELL_SCALE;
    if (!(f > 0) || m_nRows <= 0) return 0;
    return f >= float(m_nRows) ? m_nRows - 1 : std::int32_t(f);
}

std::span<const int> CPPhysics::GetCellTriangles(std::int32_t column, std::int32_t row) const
{
    // Cells outside the grid, and every cell of an empty grid, have no triangles.
    if (column < 0 || row < 0 || column >= m_nColumns || row >= m_nRows) return {};
    const std::size_t cell = std::size_t(row) * std::size_t(m_nColumns) + std::size_t(column);
    return {m_cellTriangles.data() + m_cellStart[cell], m_cellStart[cell + 1] - m_cellStart[cell]};
}

std::span<const int> CPPhysics::QueryTerrainTriangles(const D3DXVECTOR3& minBound,
                                                      const D3DXVECTOR3& maxBound, CPPhysicData* data)
{
    // A body with data gets the candidates in its own array, so they stay valid for the kit until
    // its step ends.
    if (data) {
        data->m_nTerrainCandidateCount =
            GatherCandidates(minBound, maxBound, data->m_terrainCandidates.data());
        return data->GetTerrainCandidates();
    }
    // Every query without data shares this one buffer, so each such query overwrites the last
    // one's result.
    std::vector<int>& buffer = m_looseCandidates[LOOSE_QUERY];
    buffer.resize(MAX_CELL_TRIANGLES);
    return {buffer.data(), std::size_t(GatherCandidates(minBound, maxBound, buffer.data()))};
}

std::span<const int> CPPhysics::QueryForBody(const D3DXVECTOR3& minBound, const D3DXVECTOR3& maxBound,
                                             plat::PhysicsBodyHandle body)
{
    if (CPPhysicData* data = DataOfBody(body)) return QueryTerrainTriangles(minBound, maxBound, data);
    // A body made straight through the kit keeps its own buffer too: the kit
    // holds every body's candidates until its step ends.
    std::vector<int>& buffer = m_looseCandidates[body.slot];
    buffer.resize(MAX_CELL_TRIANGLES);
    return {buffer.data(), std::size_t(GatherCandidates(minBound, maxBound, buffer.data()))};
}

std::int32_t CPPhysics::GatherCandidates(const D3DXVECTOR3& minBound, const D3DXVECTOR3& maxBound,
                                         int* buffer) const
{
    std::int32_t count = 0;
    // Without a grid there are no candidates.
    if (m_nColumns <= 0 || m_nRows <= 0) return 0;
    const std::int32_t c0 = CellColumn(minBound.x), c1 = CellColumn(maxBound.x);
    const std::int32_t r0 = CellRow(minBound.y), r1 = CellRow(maxBound.y);
    for (std::int32_t row = r0; row <= r1; ++row) {
        for (std::int32_t column = c0; column <= c1; ++column) {
            // Whole cells while they fit; a full cell fits an empty buffer.
            const std::span<const int> cell = GetCellTriangles(column, row);
            // Cells are taken row by row and the first cell that does not fit ends the query, so
            // the later cells of the box are left out. A buffer of MAX_CELL_TRIANGLES therefore
            // never overflows.
            if (count + std::int32_t(cell.size()) > MAX_CELL_TRIANGLES) {
                if (plat::Tracing(plat::kTraceData))
                    plat::TraceLineOnce(plat::kTraceData, "terrain query", "level ground mesh",
                                        "a body's box covers more than " +
                                            std::to_string(MAX_CELL_TRIANGLES) +
                                            " ground triangles; the cells past them are left out");
                return count;
            }
            std::copy(cell.begin(), cell.end(), buffer + count);
            count += std::int32_t(cell.size());
        }
    }
    return count;
}

float CPPhysics::GetNearestVertexHeight(const D3DXVECTOR3& point) const
{
    // Vertices 1000 units or more away across the ground are ignored; when none is found the
    // point's own height is returned.
    float best = 1000.0f * 1000.0f;
    float height = point.z;
    // Only the cell under the point is searched.
    for (int triangle : GetCellTriangles(CellColumn(point.x), CellRow(point.y))) {
        for (int k = 0; k < 3; ++k) {
            const D3DXVECTOR3& v = m_vertices[m_triangles[triangle].v[k]];
            const float dx = v.x - point.x, dy = v.y - point.y;
            const float distance = dx * dx + dy * dy;
            if (distance < best) {
                best = distance;
                height = v.z;
            }
        }
    }
    return height;
}

D3DXVECTOR2 CPPhysics::GetTerrainExtents() const
{
    // Both sizes are 0 before a mesh is built or after it is cleared.
    return D3DXVECTOR2(m_vMeshMax.x - m_vMeshMin.x, m_vMeshMax.y - m_vMeshMin.y);
}

D3DXVECTOR3 CPPhysics::GetTerrainCentre() const
{
    return (m_vMeshMin + m_vMeshMax) * 0.5f;
}

// ---------------------------------------------------------------------------
// Bodies

void CPPhysics::RegisterBody(plat::PhysicsBodyHandle body, CPPhysicData* data)
{
    data->m_pWorld = this;
    // The map is keyed by slot alone; DataOfBody compares the whole handle, so an entry left
    // behind for a slot the kit has reused yields null.
    m_bodyData[body.slot] = data;
}

CPPhysicData* CPPhysics::DataOfBody(plat::PhysicsBodyHandle body) const
{
    const auto it = m_bodyData.find(body.slot);
    if (it == m_bodyData.end()) return nullptr;
    CPPhysicData* data = it->second;
    return data->m_rigidBody == body || data->m_animatedBody == body ? data : nullptr;
}

void CPPhysics::ForgetData(CPPhysicData* data)
{
    // Unlike RemoveBody, both bodies are freed at once with no parking. The map entry is erased
    // only if it still points at this data.
    for (plat::PhysicsBodyHandle* body : {&data->m_rigidBody, &data->m_animatedBody}) {
        if (!*body) continue;
        const auto it = m_bodyData.find(body->slot);
        if (it != m_bodyData.end() && it->second == data) m_bodyData.erase(it);
        m_kit->FreeBody(*body);
        *body = {};
    }
    for (CPPhysicData::SPGeometry& geometry : data->m_geometries)
        geometry.geometry = {};
    data->m_pWorld = nullptr;
}

void CPPhysics::ClearAllHandles()
{
    // Handles are cleared on the data side only, with no FreeBody; the candidate count goes to 0
    // so an old candidate span reads as empty.
    for (auto& [slot, data] : m_bodyData) {
        data->m_rigidBody = {};
        data->m_animatedBody = {};
        data->m_pWorld = nullptr;
        data->m_nTerrainCandidateCount = 0;
        for (CPPhysicData::SPGeometry& geometry : data->m_geometries)
            geometry.geometry = {};
    }
    m_bodyData.clear();
}

void CPPhysics::AddObject(CPGameObject* object, std::int32_t material, bool active)
{
    AddData(PhysicDataOf(object), material, active);
}

void CPPhysics::AddData(CPPhysicData* data, std::int32_t material, bool active)
{
    // Data without an owner gets no body. The owner becomes the body's user data, which the
    // collision handlers read back as a CPGameObject.
    CPGameObject* object = data ? data->m_pOwner : nullptr;
    if (!object) return;
    CreateBody(data, object->GetPosition(), object->GetOrientation(), material, active);
    if (data->m_animatedBody)
        m_kit->SetUserData(data->m_animatedBody, object);
    else if (data->m_rigidBody)
        m_kit->SetUserData(data->m_rigidBody, object);
}

void CPPhysics::CreateBody(CPPhysicData* data, const D3DXVECTOR3& position, const D3DXQUATERNION& rotation,
                           std::int32_t material, bool active)
{
    // A second body for the same data would be left in the world with nobody
    // to remove it.
    if (!data || data->HasBody() || !m_kit->HasWorld()) return;
    // A negative mass makes an animated body: mass -1 gives one. Otherwise the particle flag
    // chooses between a rigid particle and a full rigid body.
    const bool animated = data->m_fMass < 0;
    plat::PhysicsBodyHandle body = animated            ? m_kit->CreateAnimatedBody()
                                   : data->m_bParticle ? m_kit->CreateRigidParticle()
                                                       : m_kit->CreateRigidBody();
    if (!body) return;
    (animated ? data->m_animatedBody : data->m_rigidBody) = body;
    // The body is registered before its shapes are added, so terrain queries and removal can find
    // it.
    RegisterBody(body, data);

    for (CPPhysicData::SPGeometry& geometry : data->m_geometries) {
        const D3DXMATRIX local = plat::PhysicsGeometryTransform(geometry.position, geometry.rotation);
        if (geometry.type == CPPhysicData::GEOMETRY_BOX)
            geometry.geometry =
                m_kit->AddBox(body, local, geometry.size.x, geometry.size.z, geometry.size.y, material);
        else if (geometry.type == CPPhysicData::GEOMETRY_CYLINDER)
            geometry.geometry = m_kit->AddCylinder(body, local, geometry.diameter, geometry.size.y, material);
    }
    m_kit->UpdateBoundingInfo(body);

    // Only the animated body is posed here; a rigid body takes its pose from ApplyToBody, and only
    // it takes the active flag.
    if (animated) {
        D3DXQUATERNION normalised;
        D3DXQuaternionNormalize(&normalised, &rotation);
        m_kit->SetPosition(body, position);
        m_kit->SetRotation(body, normalised);
    } else {
        data->m_bActive = active;
    }
}

void CPPhysics::RemoveBody(CPPhysicData* data)
{
    // Acts only on a body of this world. With both bodies present the rigid one goes first and the
    // animated one needs a further call.
    if (data && (data->m_rigidBody || data->m_animatedBody) && data->m_pWorld == this) {
        plat::PhysicsBodyHandle& body = data->m_rigidBody ? data->m_rigidBody : data->m_animatedBody;
        SPRemoval removal;
        (data->m_rigidBody ? removal.rigidBody : removal.animatedBody) = body;
        m_removals.push_back(removal);
        // The parked body waits at the current park depth, inactive, until AdvanceRemovals frees
        // it.
        m_kit->SetPosition(body, D3DXVECTOR3(0, 0, m_fParkDepth));
        m_kit->SetActive(body, false);
        const auto it = m_bodyData.find(body.slot);
        if (it != m_bodyData.end() && it->second == data) m_bodyData.erase(it);
        body = {};
        if (!data->HasBody()) {
            data->m_pWorld = nullptr;
            for (CPPhysicData::SPGeometry& geometry : data->m_geometries)
                geometry.geometry = {};
        }
    }
    // The depth drops 500 on every call, even one that removed nothing, so parked bodies do not
    // pile up at one point; from -99,800 it goes to -100,300 and then wraps to -1000.
    m_fParkDepth -= 500.0f;
    if (m_fParkDepth < -100000.0f) m_fParkDepth = -1000.0f;
}

void CPPhysics::AdvanceRemovals()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_removals.size(); ++i) {
        SPRemoval& removal = m_removals[i];
        // Each frame counts a removal down and frees it once the count goes below 0; the kept
        // entries are compacted in their order.
        if (--removal.framesLeft < 0) {
            m_kit->FreeBody(removal.rigidBody ? removal.rigidBody : removal.animatedBody);
            continue;
        }
        m_removals[kept++] = removal;
    }
    m_removals.resize(kept);
}

void CPPhysics::ActivateObject(CPGameObject* object)
{
    if (!object) return;
    // An object is listed at most once.
    if (!IsObjectActive(object)) m_activeObjects.emplace_back(object);
    if (CPPhysicData* data = PhysicDataOf(object)) data->m_bActive = true;
}

void CPPhysics::DeactivateObject(CPGameObject* object)
{
    if (!object) return;
    // Keep the object alive until its data is done with.
    SmartPtr<CPGameObject> hold(object);
    std::erase_if(m_activeObjects, [object](const SmartPtr<CPGameObject>& o) { return o.Get() == object; });
    if (CPPhysicData* data = PhysicDataOf(object)) {
        data->m_bActive = false;
        if (data->m_pWorld == this) {
            if (data->m_rigidBody) m_kit->SetActive(data->m_rigidBody, false);
            if (data->m_animatedBody) m_kit->SetActive(data->m_animatedBody, false);
        }
    }
}

bool CPPhysics::IsObjectActive(CPGameObject* object) const
{
    return std::any_of(m_activeObjects.begin(), m_activeObjects.end(),
                       [object](const SmartPtr<CPGameObject>& o) { return o.Get() == object; });
}

// ---------------------------------------------------------------------------
// Stepping

void CPPhysics::Update()
{
    // A frame without time (the timer cleared, the game paused) changes
    // nothing: no step, no removal, no copy-back, whatever remainder is left.
    if (!(g_fDeltaTime > 0)) return;
    // The spark timer runs on frame time, not on steps.
    m_fSparkTimer += g_fDeltaTime;

    std::int32_t steps = 0;
    // The new remainder replaces the old one; steps gets the number of whole steps due.
    m_fStepRemainder = Carried(g_fDeltaTime, steps);
    for (std::int32_t i = 0; i < steps; ++i)
        m_kit->Advance(plat::PHYSICS_STEP);
    AdvanceRemovals();
    CopyTransforms();
}

float CPPhysics::Carried(float frameTime, std::int32_t& steps) const
{
    steps = 0;
    if (!(frameTime > 0)) return m_fStepRemainder;
    // The frame time is capped at MOST_FRAME and scaled by TIME_SCALE before it is added. If a
    // step were 0.01, a remainder of 0.004 plus 0.025 would give 2 steps and carry 0.009.
    float remainder = m_fStepRemainder + std::min(frameTime, MOST_FRAME) * TIME_SCALE;
    while (remainder >= plat::PHYSICS_STEP) {
        remainder -= plat::PHYSICS_STEP;
        ++steps;
    }
    return remainder;
}

std::int32_t CPPhysics::StepsIn(float frameTime) const
{
    // Uses the same sum as Update without storing the remainder, so it only previews the step
    // count.
    std::int32_t steps = 0;
    Carried(frameTime, steps);
    return steps;
}

void CPPhysics::CopyTransforms()
{
    // The copy-back may not change the set, but index anyway: SetPosition
    // reaches code of other subsystems.
    for (std::size_t i = 0; i < m_activeObjects.size(); ++i) {
        // The copy holds the object for the whole iteration.
        SmartPtr<CPGameObject> object = m_activeObjects[i];
        CPPhysicData* data = PhysicDataOf(object.Get());
        // Scripts may activate any object; only those with a body follow one.
        if (!data || !data->m_rigidBody || data->m_pWorld != this) continue;
        const D3DXQUATERNION rotation = m_kit->GetRotation(data->m_rigidBody);
        const D3DXMATRIX transform = m_kit->GetTransform(data->m_rigidBody);
        // The position comes from the translation row of the kit's transform.
        object->SetPosition(D3DXVECTOR3(transform._41, transform._42, transform._43));
        object->SetRotation(rotation);
        object->UpdateTransform();
    }
}

// ---------------------------------------------------------------------------
// Collisions

void CPPhysics::OnCollision(const plat::PhysicsCollision& collision)
{
    // Only contacts whose first body has material 1 are handled. A second body that is terrain or
    // of material 0 counts as ground; one of material 1 counts as a pair.
    if (collision.materialA != 1) return;
    if (collision.typeB == plat::PhysicsBodyKind::Terrain || collision.materialB == 0) {
        const D3DXVECTOR3& n = collision.collisionNormal;
        // The contact is vertical when the normal points exactly along z.
        SparksForGround(collision, n.x == 0 && n.y == 0 && n.z != 0);
    } else if (collision.materialB == 1) {
        SparksForPair(collision);
    }
}

void CPPhysics::SparksForGround(const plat::PhysicsCollision& collision, bool vertical)
{
    CPGameObject* object = static_cast<CPGameObject*>(collision.userDataA);
    if (!object) return;
    IPPhysicsLevel* level = IPPhysicsLevel::GetInstance();
    // A relative speed of 50 gives k = 0.4; with g_nPSystems 10 that makes 6 sparks.
    const float k = ContactSpeed(collision.relativeVelocity) * 0.008f;
    const D3DXVECTOR3 car = CarVelocity(object);
    // Sparks fly against the car's horizontal motion and are lifted by 0.45 of its larger
    // horizontal speed. The vector is then normalised and scaled to length 10.
    D3DXVECTOR3 velocity(-car.x, -car.y, 0.45f * std::max(std::fabs(car.x), std::fabs(car.y)));
    D3DXVec3Normalize(&velocity, &velocity);
    velocity = velocity * 10.0f;
    const D3DXVECTOR3& point = collision.worldContactPointA;
    // The direction runs from the contact point toward the object's centre.
    D3DXVECTOR3 direction = object->GetPosition() - point;
    D3DXVec3Normalize(&direction, &direction);
    SpawnSparks(point, velocity, direction, SparkCount(k));

    // Sparks are spawned even without a level; only the slam and the impact flag need one.
    if (!level) return;
    if (IsPlayer(level, object) && !PlayerFlies(level)) level->PlaySlam();
    // A landing flat on a level triangle is no impact; slopes and edges are.
    if (!vertical) level->SetImpactFlag(object);
}

void CPPhysics::SparksForPair(const plat::PhysicsCollision& collision)
{
    CPGameObject* a = static_cast<CPGameObject*>(collision.userDataA);
    CPGameObject* b = static_cast<CPGameObject*>(collision.userDataB);
    IPPhysicsLevel* level = IPPhysicsLevel::GetInstance();
    if (level) {
        if (a) level->SetImpactFlag(a);
        if (b) level->SetImpactFlag(b);
    }

    // Pair sparks wait on the interval, and the timer restarts only when a burst is actually
    // spawned.
    if (m_fSparkTimer >= SPARK_INTERVAL) {
        const std::int32_t count = SparkCount(ContactSpeed(collision.relativeVelocity) * 0.08f);
        if (count > 0) {
            m_fSparkTimer = 0;
            // The pair's mean velocity, scattered a little.
            D3DXVECTOR3 velocity =
                (m_kit->GetVelocity(collision.bodyA) + m_kit->GetVelocity(collision.bodyB)) * 0.5f;
            velocity.x += (RandomUnit() - 0.5f) * 4.0f;
            velocity.y += (RandomUnit() - 0.5f) * 4.0f;
            velocity.z += RandomUnit() * 4.0f;
            SpawnSparks(collision.worldContactPointA, velocity, collision.collisionNormal, count);
        }
    }

    // With no level IsPlayer is false, so level is never used here while null.
    if ((IsPlayer(level, a) || IsPlayer(level, b)) && !PlayerFlies(level)) level->PlaySlam();
}

void CPPhysics::SpawnSparks(const D3DXVECTOR3& point, const D3DXVECTOR3& velocity,
                            const D3DXVECTOR3& direction, std::int32_t count)
{
    IPSparkEmitter* emitter = IPSparkEmitter::GetInstance();
    if (!emitter) return;
    // No sparks appear while the player's car flies.
    if (PlayerFlies(IPPhysicsLevel::GetInstance())) return;
    // g_nFrameSpawnCount shares the frame budget among all callers; the request is cut to what is
    // left of it.
    const std::int32_t n = std::min(count, FRAME_SPARK_BUDGET - g_nFrameSpawnCount);
    if (n <= 0) return;
    for (std::int32_t i = 0; i < n; ++i) {
        SPSpark spark;
        spark.position = point;
        spark.velocity = velocity;
        spark.direction = direction;
        spark.size = 0.005f + 0.01f * RandomUnit();
        spark.lifetime = 0.5f + 5.5f * RandomUnit();
        spark.angles.x = RandomUnit() * TWO_PI;
        spark.angles.y = RandomUnit() * TWO_PI;
        spark.angles.z = RandomUnit() * TWO_PI;
        emitter->EmitSpark(spark);
    }
    g_nFrameSpawnCount += n;
}
