/*
 * Tests CPRenderBlock, which groups render objects into one batch per material and writes their
 * dynamic geometry into a ring of vertex and index buffer pairs. ProbeObject records, on each
 * fill, the ring pair and offsets it was written at, through the global g_ring set in SetUp. The
 * tests check batch order, object-tree traversal, ring advance, batches that move to a new pair or
 * go on in continuations, static buffers, device loss and release, and finally a real draw.
 * Frame() submits and fills. EndFrame() clears the material draw lists and the block, and each
 * test calls it between frames.
 */
#include "Core/SmartPtr.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PLight.h"
#include "Render/PLightQueue.h"
#include "Render/PMaterial.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/PStaticBufferTable.h"
#include "RenderFixture.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kvtest::FakeOwner;
using kvtest::MakeVertex;

// Where in the ring each object was written.
struct FillRecord {
    // The ring position when the object was filled.
    int pair;
    // Vertex and index offsets are counted in elements from the pair's base pointers.
    long vertexOffset;
    long indexOffset;
    SPIndex baseVertex;
};

// A global because the FillBuffers override cannot reach the fixture. SetUp sets it and TearDown
// clears it.
CPIVertexBuffer* g_ring = nullptr;

class ProbeObject : public CPRenderObject {
public:
    ProbeObject() : CPRenderObject(nullptr) {}
    void FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex, std::int32_t reserved) override
    {
        // Pointer differences from the ring's base pointers give element offsets within the
        // current pair.
        fills.push_back({g_ring->GetRingPosition(), long(vertices - g_ring->GetVertexBase()),
                         long(indices - g_ring->GetIndexBase()), baseVertex});
        // Calls the base class, so the geometry is really written and the drawing test sees it.
        CPRenderObject::FillBuffers(vertices, indices, baseVertex, reserved);
    }
    std::vector<FillRecord> fills;
};

// A fan of nv vertices (nv - 2 triangles) in one colour, laid out in the
// rectangle given in clip space.
SmartPtr<ProbeObject> MakeObject(CPMaterial* material, int nv, DWORD colour = 0xFFFFFFFFu, float x0 = -1,
                                 float y0 = -1, float x1 = 1, float y1 = 1)
{
    SmartPtr<ProbeObject> object = new ProbeObject;
    // The fan has nv-2 triangles. nv=5 gives (0,1,2), (0,2,3) and (0,3,4), and vertex 4 lies on
    // corner 0. nv=3 gives one triangle, half the rectangle.
    for (int i = 0; i < nv; ++i) {
        // Corners first, the rest on the first corner (degenerate).
        const float xs[4] = {x0, x1, x1, x0};
        const float ys[4] = {y0, y0, y1, y1};
        object->Vertices().push_back(MakeVertex(xs[i < 4 ? i : 0], ys[i < 4 ? i : 0], 0.5f, colour));
    }
    // The world vertices start as a copy of the local ones, with the same clip-space positions.
    object->WorldVertices() = object->Vertices();
    for (int i = 1; i + 1 < nv; ++i) {
        object->Indices().push_back(0);
        object->Indices().push_back(SPIndex(i));
        object->Indices().push_back(SPIndex(i + 1));
    }
    object->SetMaterial(material);
    return object;
}

class RenderBlockTest : public kvtest::RenderFixture {
protected:
    void SetUp() override
    {
        kvtest::RenderFixture::SetUp();
        // Leaves the block null if the base fixture failed, and TearDown checks for that.
        if (HasFatalFailure()) return;
        block = new CPRenderBlock;
        // Four pairs of 64 vertices and 300 indices each. The wrap at frame % 4 and the overflow
        // tests rely on these sizes.
        ASSERT_TRUE(block->CreateVertexBuffer(false, 4, kVertexCapacity, kIndexCapacity));
        g_ring = block->GetVertexBuffer();
        block->SetLightQueue(&lights);
        // Three materials on layers 16, 17 and 20, with no effect and no textures.
        for (int layer : {16, 17, 20})
            materials.push_back(new CPMaterial(layer, nullptr, nullptr));
    }
    void TearDown() override
    {
        if (block) block->ReleaseAll();
        block = nullptr;
        materials.clear();
        g_ring = nullptr;
        kvtest::RenderFixture::TearDown();
    }

    void Frame()
    {
        block->Submit(1);
        block->FillBuffers();
    }
    // Clears the draw lists before the block, so the next frame starts with no items and no frame
    // batches.
    void EndFrame()
    {
        for (auto& m : materials)
            m->ClearDrawList();
        block->Clear();
    }

    static constexpr int kVertexCapacity = 64;
    static constexpr int kIndexCapacity = 300;
    SmartPtr<CPRenderBlock> block;
    std::vector<SmartPtr<CPMaterial>> materials;
    CPLightQueue lights;
};

// Batches follow each material's first use. o1 added twice is counted and filled twice.
TEST_F(RenderBlockTest, OneBatchPerMaterialInOrderOfFirstUseSubmittedToItsMaterial)
{
    CPMaterial* a = materials[0].Get();
    CPMaterial* b = materials[1].Get();
    auto o1 = MakeObject(a, 4), o2 = MakeObject(b, 5), o3 = MakeObject(a, 3);
    block->AddRenderObject(o1.Get());
    block->AddRenderObject(o2.Get());
    block->AddRenderObject(o3.Get());
    block->AddRenderObject(o1.Get()); // twice in a frame: filled and drawn twice

    const auto& frame = block->GetFrameBatches();
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_EQ(frame[0].first, a);
    EXPECT_EQ(frame[1].first, b);
    CPIVBlock* batchA = frame[0].second.Get();
    EXPECT_EQ(batchA->GetObjects().size(), 3u);
    // 4 + 3 + 4 = 11 vertices. The index count covers 2 + 1 + 2 triangles, 15 indices.
    EXPECT_EQ(batchA->GetVertexCount(), 11);
    EXPECT_EQ(batchA->GetIndexCount(), 3 * (2 + 1 + 2));

    Frame();
    ASSERT_EQ(a->GetDrawList().size(), 1u);
    EXPECT_EQ(a->GetDrawList().front(), batchA);
    EXPECT_EQ(b->GetDrawList().front(), frame[1].second.Get());
    EXPECT_TRUE(materials[2]->GetDrawList().empty());

    // Within the batch the objects follow one another with absolute indices.
    ASSERT_EQ(o1->fills.size(), 2u);
    // o1 takes vertices 0 to 3 and o3 takes 4 to 6. o1's second copy starts at 7. Batch b follows
    // at vertex 11 and index 15 in the same pair.
    EXPECT_EQ(o1->fills[0].vertexOffset, 0);
    EXPECT_EQ(o3->fills[0].vertexOffset, 4);
    EXPECT_EQ(o3->fills[0].baseVertex, 4);
    EXPECT_EQ(o1->fills[1].baseVertex, 7);
    EXPECT_EQ(o2->fills[0].vertexOffset, 11);
    EXPECT_EQ(o2->fills[0].indexOffset, 15);
    EXPECT_TRUE(batchA->IsFilled());
    EXPECT_EQ(batchA->GetFirstVertex(), 0);
    EXPECT_EQ(batchA->GetVertexCount(), 11);
    EXPECT_EQ(frame[1].second->GetFirstVertex(), 11);
    EXPECT_EQ(frame[1].second->GetFirstIndex(), 15);
    EXPECT_TRUE(batchA->GetContinuations().empty());

    // The next frame: a material not used gets no draw item though its batch
    // lives on.
    EndFrame();
    block->AddRenderObject(o2.Get());
    Frame();
    EXPECT_TRUE(a->GetDrawList().empty());
    // The block keeps both batches across frames. Only o2's batch is in this frame's list.
    EXPECT_EQ(block->GetBatchCount(), 2u);
    EXPECT_EQ(block->GetFrameBatches().size(), 1u);
}

// The root's mesh and its visible animated child go to their own material. The grandchild has no
// material, and the invisible child cuts off its whole subtree. The lamp adds one light, and the
// sprite without a render object adds nothing. The shadow pass takes only shadow-casting objects
// that have a render object.
TEST_F(RenderBlockTest, GameObjectsByKindVisibilityAndShadow)
{
    CPMaterial* own = materials[0].Get();
    CPMaterial* shadow = materials[2].Get();
    FakeOwner root, child, grandchild, hiddenChild, lamp, noMesh;
    auto mesh = MakeObject(own, 3), childMesh = MakeObject(own, 4), deepMesh = MakeObject(own, 5);
    auto bare = MakeObject(nullptr, 3); // no material: not batched
    root.renderable = mesh.Get();
    root.shadow = true;
    child.renderable = childMesh.Get();
    child.kind = RENDERKIND_ANIMATED;
    child.children = {&grandchild};
    grandchild.renderable = bare.Get();
    hiddenChild.visible = false;
    hiddenChild.renderable = deepMesh.Get();
    hiddenChild.children = {&grandchild};
    SmartPtr<CPLight> light = new CPLight;
    lamp.kind = RENDERKIND_LIGHT;
    lamp.light = light.Get();
    light->SetOwner(&lamp);
    lamp.MoveTo(1, 2, 3);
    lamp.shadow = true;
    noMesh.kind = RENDERKIND_SPRITE; // sprite kind without a render object
    noMesh.shadow = true;
    root.children = {&child, &hiddenChild, &lamp, &noMesh};

    block->AddObjectTree(&root);
    block->AddObjectTreeWithMaterial(&root, shadow);

    const auto& frame = block->GetFrameBatches();
    ASSERT_EQ(frame.size(), 2u);
    // Own material: the root and its visible animated child.
    EXPECT_EQ(frame[0].second->GetObjects().size(), 2u);
    // Shadow: only the shadow-casting root.
    EXPECT_EQ(frame[1].first, shadow);
    ASSERT_EQ(frame[1].second->GetObjects().size(), 1u);
    EXPECT_EQ(frame[1].second->GetObjects()[0].Get(), mesh.Get());
    // The tree was walked twice, yet there is one light, so the shadow pass adds no lights.
    ASSERT_EQ(lights.GetCount(), 1);
    EXPECT_FLOAT_EQ(lights.Get(0).Position.z, 3.0f);

    // An invisible root stops the descent.
    EndFrame();
    lights.Clear();
    root.visible = false;
    block->AddObjectTree(&root);
    EXPECT_TRUE(block->GetFrameBatches().empty());
    EXPECT_EQ(lights.GetCount(), 0);
}

TEST_F(RenderBlockTest, ConsecutiveFramesWalkTheRing)
{
    auto object = MakeObject(materials[0].Get(), 4);
    // Each frame takes the next pair: frames 4 and 5 wrap back to pairs 0 and 1. Each batch starts
    // at vertex 0.
    for (int frame = 0; frame < 6; ++frame) {
        block->AddRenderObject(object.Get());
        Frame();
        const CPIVBlock* batch = block->GetFrameBatches()[0].second.Get();
        EXPECT_EQ(batch->GetD3DVertexBuffer(), g_ring->GetVertexBuffer(frame % 4)) << frame;
        EXPECT_EQ(batch->GetD3DIndexBuffer(), g_ring->GetIndexBuffer(frame % 4)) << frame;
        EXPECT_EQ(batch->GetFirstVertex(), 0);
        EndFrame();
    }
}

TEST_F(RenderBlockTest, BatchThatDoesNotFitTheRestOfAPairStartsInTheNext)
{
    struct Case {
        int firstVertices;  // written by the first batch
        int secondVertices; // the second batch
        bool moves;
    };
    // A pair never holds the full capacity: 1 + 63 = 64 moves on, 1 + 62 stays.
    const Case cases[] = {{4, 59, false}, {4, 60, true}, {3, 60, false}};
    // 4 + 59 = 63 stays at vertex 4. 4 + 60 = 64 reaches the capacity, so the second batch starts
    // at vertex 0 of the next pair. 3 + 60 = 63 stays. Indices, at most 6 + 174 = 180, stay under
    // 300, so vertices decide.
    for (const Case& c : cases) {
        auto first = MakeObject(materials[0].Get(), c.firstVertices);
        auto second = MakeObject(materials[1].Get(), c.secondVertices);
        block->AddRenderObject(first.Get());
        block->AddRenderObject(second.Get());
        // Read before the frame, because the fill may move the ring on.
        const int pair = g_ring->GetRingPosition();
        Frame();
        const CPIVBlock* batch = block->GetFrameBatches()[1].second.Get();
        ASSERT_TRUE(batch->IsFilled());
        EXPECT_EQ(batch->GetD3DVertexBuffer(), g_ring->GetVertexBuffer((pair + (c.moves ? 1 : 0)) % 4))
            << c.firstVertices << "+" << c.secondVertices;
        EXPECT_EQ(batch->GetFirstVertex(), c.moves ? 0 : c.firstVertices);
        EXPECT_EQ(batch->GetVertexCount(), c.secondVertices);
        EXPECT_TRUE(batch->GetContinuations().empty());
        EndFrame();
    }
}

TEST_F(RenderBlockTest, BatchLargerThanAPairGoesOnInContinuationsWithinTheRing)
{
    CPMaterial* m = materials[0].Get();
    std::vector<SmartPtr<ProbeObject>> objects;
    // 30 vertices and 28 triangles each: two objects make 60 vertices and 168 indices. A third
    // would pass 64 vertices, so each pair holds two.
    for (int i = 0; i < 5; ++i) {
        objects.push_back(MakeObject(m, 30));
        block->AddRenderObject(objects.back().Get());
    }
    Frame();
    const CPIVBlock* batch = block->GetFrameBatches()[0].second.Get();
    ASSERT_TRUE(batch->IsFilled());
    // Two objects per pair: 60 vertices in the first pair, then 60, then 30.
    EXPECT_EQ(batch->GetD3DVertexBuffer(), g_ring->GetVertexBuffer(0));
    EXPECT_EQ(batch->GetVertexCount(), 60);
    EXPECT_EQ(batch->GetIndexCount(), 2 * 28 * 3);
    const auto& more = batch->GetContinuations();
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[0].vertexBuffer, g_ring->GetVertexBuffer(1));
    EXPECT_EQ(more[0].indexBuffer, g_ring->GetIndexBuffer(1));
    EXPECT_EQ(more[0].firstVertex, 0);
    EXPECT_EQ(more[0].vertexCount, 60);
    EXPECT_EQ(more[1].vertexBuffer, g_ring->GetVertexBuffer(2));
    EXPECT_EQ(more[1].vertexCount, 30);
    // The object that met the end of a pair is written at the start of the
    // next, its indices based there.
    ASSERT_EQ(objects[2]->fills.size(), 1u);
    // objects[2] was the first to overflow pair 0. It is written at vertex 0 of pair 1, with base
    // vertex 0.
    EXPECT_EQ(objects[2]->fills[0].pair, 1);
    EXPECT_EQ(objects[2]->fills[0].baseVertex, 0);
    EXPECT_EQ(objects[3]->fills[0].baseVertex, 30);
    EndFrame();

    // More than the whole ring: the pairs of this frame are never written
    // twice; what does not fit is left out of the frame.
    for (int i = 0; i < 6; ++i)
        objects.push_back(MakeObject(m, 30));
    for (auto& o : objects) {
        o->fills.clear();
        block->AddRenderObject(o.Get());
    }
    const int startPair = g_ring->GetRingPosition();
    Frame();
    const CPIVBlock* big = block->GetFrameBatches()[0].second.Get();
    std::vector<int> pairs;
    int written = 0;
    for (auto& o : objects) {
        for (const FillRecord& r : o->fills) {
            pairs.push_back(r.pair);
            ++written;
        }
    }
    EXPECT_EQ(written, 8);
    EXPECT_EQ(big->GetContinuations().size(), 3u);
    for (int i = 0; i < written; ++i)
        EXPECT_EQ(pairs[std::size_t(i)], (startPair + i / 2) % 4);
}

TEST_F(RenderBlockTest, StaticAndAnimatedObjectsAreListedByTheirPair)
{
    CPStaticBufferTable table;
    std::vector<SPVertex> v = {MakeVertex(0, 0, 0), MakeVertex(1, 0, 0), MakeVertex(0, 1, 0)};
    std::vector<SPIndex> idx = {0, 1, 2};
    // tree and rock share the same geometry under different names. empty has none.
    SmartPtr<SPStaticBuffer> tree = table.GetStaticBuffer("tree", v.data(), idx.data(), 3, 3);
    SmartPtr<SPStaticBuffer> rock = table.GetStaticBuffer("rock", v.data(), idx.data(), 3, 3);
    SmartPtr<SPStaticBuffer> empty = table.GetStaticBuffer("empty", v.data(), idx.data(), 0, 0);
    ASSERT_FALSE(tree->IsEmpty());
    ASSERT_TRUE(empty->IsEmpty());

    CPMaterial* m = materials[0].Get();
    auto makeStatic = [&](const SmartPtr<SPStaticBuffer>& buffer, std::int32_t mode) {
        auto object = MakeObject(m, 3);
        object->SetRenderMode(mode);
        object->SetStaticBuffer("x", buffer);
        return object;
    };
    auto tree1 = makeStatic(tree, RENDERMODE_STATIC), rock1 = makeStatic(rock, RENDERMODE_ANIMATED);
    auto tree2 = makeStatic(tree, RENDERMODE_STATIC), none = makeStatic(empty, RENDERMODE_STATIC);
    // Per the expectations below, the two static tree objects come first in the draw list, then
    // the animated rock1. none, whose buffer is empty, is not listed.
    for (auto* o : {tree1.Get(), rock1.Get(), none.Get(), tree2.Get()})
        block->AddRenderObject(o);
    const CPIVBlock* batch = block->GetFrameBatches()[0].second.Get();
    // Objects with static buffers add nothing to the batch's dynamic counts, not even rock1, which
    // is filled.
    EXPECT_EQ(batch->GetVertexCount(), 0); // they add no dynamic counts
    Frame();
    ASSERT_TRUE(batch->IsFilled());
    EXPECT_EQ(batch->GetVertexCount(), 0);
    const auto& list = batch->GetObjectDrawList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Get(), tree1.Get());
    EXPECT_EQ(list[1].Get(), tree2.Get());
    EXPECT_EQ(list[2].Get(), rock1.Get());
    EXPECT_TRUE(tree1->fills.empty());
    EXPECT_EQ(rock1->fills.size(), 1u); // animated objects advance in the fill
}

TEST_F(RenderBlockTest, NothingIsWrittenWithoutALockOrARing)
{
    auto object = MakeObject(materials[0].Get(), 4);

    // The ring lost its pairs (device lost): the lock fails, nothing is
    // filled, and the block still wants a fill.
    g_ring->OnLostDevice();
    block->AddRenderObject(object.Get());
    Frame();
    EXPECT_FALSE(block->GetFrameBatches()[0].second->IsFilled());
    EXPECT_TRUE(object->fills.empty());
    EXPECT_TRUE(block->NeedsFill());
    g_ring->OnResetDevice();
    block->FillBuffers();
    EXPECT_TRUE(block->GetFrameBatches()[0].second->IsFilled());
    EndFrame();

    // No ring at all: dynamic geometry stays out, static objects are listed.
    SetRenderDevice(nullptr);
    // With no device the ring cannot be created, and the block is left with none.
    EXPECT_FALSE(block->CreateVertexBuffer(false, 4, 0, 0));
    SetRenderDevice(device);
    EXPECT_EQ(block->GetVertexBuffer(), nullptr);
    // Cleared so ProbeObject could not read a stale ring. No fill is expected anyway.
    g_ring = nullptr;
    object->fills.clear();
    block->AddRenderObject(object.Get());
    Frame();
    const CPIVBlock* batch = block->GetFrameBatches()[0].second.Get();
    EXPECT_TRUE(object->fills.empty());
    EXPECT_EQ(batch->GetIndexCount(), 0);
    // ProbeObject has no static buffer here, so the batch lists no objects and has no indices.
    EXPECT_TRUE(batch->GetObjectDrawList().empty());
}

TEST_F(RenderBlockTest, DeviceLossRefillsAndReleaseAllDropsTheMaterials)
{
    auto object = MakeObject(materials[0].Get(), 4);
    block->AddRenderObject(object.Get());
    Frame();
    CPIVBlock* batch = block->GetFrameBatches()[0].second.Get();
    ASSERT_TRUE(batch->IsFilled());
    // A second FillBuffers in the same frame does not fill again, so fills stays at 1.
    block->FillBuffers(); // filled once per frame
    EXPECT_EQ(object->fills.size(), 1u);

    // Device loss marks the batch unfilled. After reset, FillBuffers writes the object again,
    // giving 2 fills.
    NotifyDeviceLost();
    EXPECT_FALSE(batch->IsFilled());
    EXPECT_TRUE(block->NeedsFill());
    NotifyDeviceReset();
    block->FillBuffers();
    EXPECT_TRUE(batch->IsFilled());
    EXPECT_EQ(object->fills.size(), 2u);

    const auto before = materials[0]->GetRefCount();
    block->ReleaseAll();
    EXPECT_TRUE(materials[0]->GetDrawList().empty());
    // ReleaseAll drops the block's reference to the material, clears its draw list and removes
    // every batch.
    EXPECT_EQ(materials[0]->GetRefCount(), before - 1);
    EXPECT_EQ(block->GetBatchCount(), 0u);
    EXPECT_TRUE(block->GetFrameBatches().empty());
}

// m0 holds red and white, 30 + 20 = 50 vertices. m1 holds green and blue, 80 vertices, more than a
// pair holds.
TEST_F(RenderBlockTest, DrawnBatchesShowEveryObjectIncludingContinuations)
{
    // Four coloured quadrants, in two batches; the second batch is too large
    // for one pair and goes on in the next.
    CPMaterial* m0 = materials[0].Get();
    CPMaterial* m1 = materials[1].Get();
    auto red = MakeObject(m0, 30, 0xFFFF0000u, -1, 0, 0, 1);
    auto green = MakeObject(m1, 40, 0xFF00FF00u, 0, 0, 1, 1);
    auto blue = MakeObject(m1, 40, 0xFF0000FFu, -1, -1, 0, 0);
    auto white = MakeObject(m0, 20, 0xFFFFFFFFu, 0, -1, 1, 0);
    for (auto* o : {red.Get(), green.Get(), blue.Get(), white.Get()})
        block->AddRenderObject(o);
    Frame();

    // Without lighting, culling or depth, the fans' winding and order do not matter, and the
    // vertex colours show as they are.
    device->SetRenderState(plat::D3DRS_LIGHTING, 0);
    device->SetRenderState(plat::D3DRS_CULLMODE, plat::D3DCULL_NONE);
    device->SetRenderState(plat::D3DRS_ZENABLE, 0);
    ASSERT_EQ(device->Clear(0, nullptr, plat::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), plat::D3D_OK);
    ASSERT_EQ(device->BeginScene(), plat::D3D_OK);
    device->SetFVF(SPVERTEX_FVF);
    for (const auto& [material, batch] : block->GetFrameBatches()) {
        // The first range and any continuations each come from their own pair of buffers.
        std::vector<SPBatchRange> ranges = {batch->GetFirstRange()};
        ranges.insert(ranges.end(), batch->GetContinuations().begin(), batch->GetContinuations().end());
        for (const SPBatchRange& r : ranges) {
            // Skips ranges that received no indices.
            if (r.indexCount == 0) continue;
            device->SetStreamSource(0, r.vertexBuffer, 0, sizeof(SPVertex));
            device->SetIndices(r.indexBuffer);
            // Indices are absolute within a pair, so the base vertex is 0. firstVertex and
            // vertexCount bound the vertices the indices reach.
            ASSERT_EQ(device->DrawIndexedPrimitive(plat::D3DPT_TRIANGLELIST, 0, UINT(r.firstVertex),
                                                   UINT(r.vertexCount), UINT(r.firstIndex),
                                                   UINT(r.indexCount / 3)),
                      plat::D3D_OK);
        }
    }
    ASSERT_EQ(device->EndScene(), plat::D3D_OK);
    EXPECT_FALSE(block->GetFrameBatches()[1].second->GetContinuations().empty());
    // Samples the centre of each quadrant. Clip-space y runs upwards, so red's y of 0..1 is the
    // top-left.
    EXPECT_TRUE(kvtest::ColorNear(Pixel(kWidth / 4, kHeight / 4), 0xFFFF0000u));
    EXPECT_TRUE(kvtest::ColorNear(Pixel(3 * kWidth / 4, kHeight / 4), 0xFF00FF00u));
    EXPECT_TRUE(kvtest::ColorNear(Pixel(kWidth / 4, 3 * kHeight / 4), 0xFF0000FFu));
    EXPECT_TRUE(kvtest::ColorNear(Pixel(3 * kWidth / 4, 3 * kHeight / 4), 0xFFFFFFFFu));
}

} // namespace
