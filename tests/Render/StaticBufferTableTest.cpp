/*
 * Tests CPStaticBufferTable, which uploads named vertex and index data into device buffers once
 * per name and hands out shared SPStaticBuffer records. Each test fills vertices with Vertices and
 * checks an upload by locking the record's vertex buffer through ReadBack. The tests cover lookup
 * that ignores case, records that live on after the table is emptied, and refused input that
 * yields an empty record the table does not keep. TearDown empties the table before the base
 * fixture's teardown.
 */
#include "RenderFixture.h"

#include "Platform/D3D9/Device.h"
#include "Render/PStaticBufferTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

using kvtest::RenderFixture;

namespace {

// x is the tag plus the vertex's place, so a test can tell uploads apart. For example, vertex 3
// with tag 10 has x = 13. The diffuse is opaque, with the place in its low byte.
std::vector<SPVertex> Vertices(int count, float tag)
{
    std::vector<SPVertex> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        v[std::size_t(i)] = SPVertex{};
        v[std::size_t(i)].x = tag + float(i);
        v[std::size_t(i)].diffuse = 0xFF000000u | DWORD(i);
    }
    return v;
}

class StaticBufferTableTest : public RenderFixture {
protected:
    // The table lets go of its records before the fixture's last sweep.
    void TearDown() override
    {
        table.ReleaseStaticBuffers();
        RenderFixture::TearDown();
    }

    // What the record's vertex buffer holds.
    std::vector<SPVertex> ReadBack(SPStaticBuffer* record)
    {
        void* data = nullptr;
        // Offset 0 and size 0 lock the whole buffer. GetVertexCount vertices are then copied out.
        EXPECT_EQ(record->GetVertexBuffer()->Lock(0, 0, &data, plat::D3DLOCK_READONLY), plat::D3D_OK);
        std::vector<SPVertex> out(std::size_t(record->GetVertexCount()));
        std::memcpy(out.data(), data, out.size() * sizeof(SPVertex));
        record->GetVertexBuffer()->Unlock();
        return out;
    }

    CPStaticBufferTable table;
};

} // namespace

TEST_F(StaticBufferTableTest, UploadsOncePerNameInAnyCase)
{
    const std::vector<SPVertex> first = Vertices(4, 10.0f);
    // Seven indices make 7 / 3 = 2 whole triangles, with one index left over.
    const std::vector<SPIndex> indices = {0, 1, 2, 2, 1, 3, 0};
    SmartPtr<SPStaticBuffer> tree = table.GetStaticBuffer("Tree", first.data(), indices.data(), 4, 7);
    ASSERT_FALSE(tree->IsEmpty());
    EXPECT_EQ(tree->GetVertexCount(), 4);
    EXPECT_EQ(tree->GetTriangleCount(), 2); // the seventh index is left over
    plat::D3DVERTEXBUFFER_DESC vd{};
    tree->GetVertexBuffer()->GetDesc(&vd);
    // The size is four vertices of 48 bytes each. The index size of 14 is seven 16-bit indices.
    EXPECT_EQ(vd.Size, 4u * 48);
    EXPECT_EQ(vd.FVF, 0x2D2u);
    EXPECT_EQ(vd.Pool, plat::D3DPOOL_MANAGED);
    plat::D3DINDEXBUFFER_DESC id{};
    tree->GetIndexBuffer()->GetDesc(&id);
    EXPECT_EQ(id.Size, 14u);
    EXPECT_EQ(id.Format, plat::D3DFMT_INDEX16);

    // Another case of the same name: the first record, whatever the data.
    const std::vector<SPVertex> second = Vertices(3, 99.0f);
    // The name matches without regard to case, and the new data is ignored, as the read back of 13
    // from the first upload shows.
    EXPECT_EQ(table.GetStaticBuffer("tREE", second.data(), indices.data(), 3, 3).Get(), tree.Get());
    EXPECT_EQ(ReadBack(tree.Get())[3].x, 13.0f);
    EXPECT_EQ(table.GetCount(), 1u);
}

TEST_F(StaticBufferTableTest, RecordsOutliveTheTableWhileHeld)
{
    const std::vector<SPVertex> v = Vertices(3, 1.0f);
    const std::vector<SPIndex> i = {0, 1, 2};
    SmartPtr<SPStaticBuffer> held = table.GetStaticBuffer("weapon", v.data(), i.data(), 3, 3);
    plat::CVertexBuffer* buffer = held->GetVertexBuffer();

    // A level stop empties the table while a prototype still holds the record.
    table.ReleaseStaticBuffers();
    // After the table is emptied and the sweep runs, the SmartPtr still holds the record, so its
    // buffer pointer and contents are unchanged.
    IPMMObject::DeletePending();
    EXPECT_EQ(table.GetCount(), 0u);
    ASSERT_FALSE(held->IsEmpty());
    EXPECT_EQ(held->GetVertexBuffer(), buffer);
    EXPECT_EQ(ReadBack(held.Get())[2].x, 3.0f);

    // The name uploads afresh for the next level.
    SmartPtr<SPStaticBuffer> again = table.GetStaticBuffer("weapon", v.data(), i.data(), 3, 3);
    // After the release the name is no longer in the table, so this call makes a fresh record.
    EXPECT_NE(again.Get(), held.Get());
    EXPECT_FALSE(again->IsEmpty());
}

TEST_F(StaticBufferTableTest, RefusedGeometryGivesAnEmptyRecordAndIsTriedAgain)
{
    const std::vector<SPVertex> v = Vertices(4, 0.0f);
    const std::vector<SPIndex> good = {0, 1, 2};
    const std::vector<SPIndex> past = {0, 1, 4};
    // Each case is refused. An index of 4 with four vertices is past the end, and index 2 is past
    // the end when only two vertices are given. The int maximum, times the vertex size, overflows.
    struct Case {
        const char* what;
        const SPVertex* vertices;
        const SPIndex* indices;
        int vertexCount, indexCount;
    } cases[] = {
        {"an index past the last vertex", v.data(), past.data(), 4, 3},
        {"an index past a smaller vertex count", v.data(), good.data(), 2, 3},
        {"no vertices", v.data(), good.data(), 0, 3},
        {"negative vertex count", v.data(), good.data(), -1, 3},
        {"negative index count", v.data(), good.data(), 4, -3},
        {"fewer than three indices", v.data(), good.data(), 4, 2},
        {"a vertex count whose size overflows", v.data(), good.data(), std::numeric_limits<int>::max(), 3},
        {"no vertex data", nullptr, good.data(), 4, 3},
        {"no index data", v.data(), nullptr, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmartPtr<SPStaticBuffer> r =
            table.GetStaticBuffer("thing", c.vertices, c.indices, c.vertexCount, c.indexCount);
        // A refusal still returns a record, but an empty one, with zero vertices and triangles.
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->IsEmpty());
        EXPECT_EQ(r->GetVertexCount(), 0);
        EXPECT_EQ(r->GetTriangleCount(), 0);
        // Refused records are not entered, so the count stays 0 and the same name can still upload
        // later.
        EXPECT_EQ(table.GetCount(), 0u);
    }
    // Not entered: sound data under the same name uploads.
    EXPECT_FALSE(table.GetStaticBuffer("thing", v.data(), good.data(), 4, 3)->IsEmpty());

    // Without a device nothing can be uploaded either.
    SetRenderDevice(nullptr);
    // After SetRenderDevice(nullptr), a name not seen before also gives an empty record.
    EXPECT_TRUE(table.GetStaticBuffer("other", v.data(), good.data(), 4, 3)->IsEmpty());
}
