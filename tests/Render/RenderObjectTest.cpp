/*
 * Tests a render object's fill of a caller's vertex and index buffers. FillBuffers copies the
 * world vertex list, or transforms the vertex list when the owner has moved, and adds a base to
 * each index. It runs the object's vertex effects in order when its flag is set, and writes
 * nothing outside dynamic mode or without vertices. MakeTriangle builds the shared object, whose
 * world list differs from its vertex list only in u1, so each test can tell which list reached the
 * output. ProbeEffect logs each Apply and adds its mark to u1, which shows the order, the in-place
 * step and the summed marks.
 */
#include "Core/PGlobalTimer.h"
#include "Core/SmartPtr.h"
#include "Render/PRenderObject.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvtest::FakeOwner;
using kvtest::MakeVertex;

// Records how it was applied and marks the vertices it wrote.
class ProbeEffect : public IPVertexEffect {
public:
    // The log vector belongs to the test and must outlive this effect and every clone of it.
    ProbeEffect(std::vector<std::string>* log, std::string name, float mark)
        : m_log(log), m_name(std::move(name)), m_mark(mark)
    {
    }
    void Update(float) override {}
    void Apply(SPVertex* destination, const SPVertex* source, int count) override
    {
        // Comparing the two pointers is the only way to see whether FillBuffers passed the
        // destination itself as the source.
        m_log->push_back(m_name + (destination == source ? " in place " : " copy ") + std::to_string(count));
        for (int i = 0; i < count; ++i) {
            // Copying before adding the mark gives the same result in place and into a copy:
            // source u1 plus the mark.
            destination[i] = source[i];
            destination[i].u1 += m_mark;
        }
    }
    // The clone copies the log pointer, so a clone logs into the same vector; the Assign test
    // counts on this after the source is gone.
    std::unique_ptr<IPVertexEffect> Clone() const override { return std::make_unique<ProbeEffect>(*this); }
    float Mark() const { return m_mark; }

private:
    // Not owned; only pushed to.
    std::vector<std::string>* m_log;
    std::string m_name;
    float m_mark;
};

// The vertex list holds the three unit-axis points with normal x set to 1. The world list is a
// copy whose u1 is 0.5, so an output u1 of 0.5 shows the world list was the source.
SmartPtr<CPRenderObject> MakeTriangle(IPRenderOwner* owner)
{
    SmartPtr<CPRenderObject> object = new CPRenderObject(owner);
    object->Vertices() = {MakeVertex(1, 0, 0), MakeVertex(0, 1, 0), MakeVertex(0, 0, 1)};
    for (SPVertex& v : object->Vertices())
        v.nx = 1.0f;
    // Copied before u1 is changed, so the vertex list keeps MakeVertex's u1 and only the world
    // list carries 0.5.
    object->WorldVertices() = object->Vertices();
    for (SPVertex& v : object->WorldVertices())
        v.u1 = 0.5f; // what the loader stored besides the transformed fields
    object->Indices() = {0, 1, 2};
    return object;
}

class RenderObjectTest : public kvtest::SweepFixture {};

TEST_F(RenderObjectTest, FillTransformsOnlyWhenTheOwnerMovedAndClearsTheFlag)
{
    FakeOwner owner;
    SmartPtr<CPRenderObject> object = MakeTriangle(&owner);
    object->Vertices()[0].diffuse = 0xFF00FF00u;
    SPVertex out[3];
    SPIndex indices[3];

    // Not moved: the stored world list goes out as it is.
    owner.world._41 = 100.0f;
    object->FillBuffers(out, indices, 0, 0);
    EXPECT_FLOAT_EQ(out[0].x, 1.0f);
    EXPECT_EQ(out[0].diffuse, 0xFFFFFFFFu);

    // Moved: positions with translation, normals by the 3x3 part, diffuse
    // from the vertex list; the loader's other fields stay.
    D3DXMatrixRotationZ(&owner.world, 3.14159265f / 2);
    // With the rotation kept and an offset of (10,20,30), vertex 0 at (1,0,0) turns to (0,1,0) and
    // lands at (10,21,30). Its normal (1,0,0) turns to (0,1,0) and takes no offset.
    owner.MoveTo(10, 20, 30);
    object->FillBuffers(out, indices, 0, 0);
    // The fill clears the owner's moved flag, so the next fill knows nothing has changed.
    EXPECT_FALSE(owner.moved);
    EXPECT_NEAR(out[0].x, 10.0f, 1e-5f);
    EXPECT_NEAR(out[0].y, 21.0f, 1e-5f);
    EXPECT_NEAR(out[0].z, 30.0f, 1e-5f);
    EXPECT_NEAR(out[0].nx, 0.0f, 1e-5f);
    EXPECT_NEAR(out[0].ny, 1.0f, 1e-5f);
    EXPECT_EQ(out[0].diffuse, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(out[0].u1, 0.5f);

    // The next fill without a move repeats the same world vertices.
    owner.world._41 = -500.0f;
    SPVertex again[3];
    object->FillBuffers(again, indices, 0, 0);
    EXPECT_NEAR(again[0].x, 10.0f, 1e-5f);
}

// Base 7 is added to each index, so index 2 comes out as 9.
TEST_F(RenderObjectTest, WithoutAnOwnerTheWorldListIsCopiedUnchanged)
{
    SmartPtr<CPRenderObject> object = MakeTriangle(nullptr);
    SPVertex out[3];
    SPIndex indices[3];
    object->FillBuffers(out, indices, 7, 0);
    EXPECT_FLOAT_EQ(out[1].y, 1.0f);
    EXPECT_EQ(indices[2], 9);
}

// SPIndex is 16 bits: 0+65535 stays 65535, while 1+65535 wraps to 0 and 2+65535 wraps to 1.
TEST_F(RenderObjectTest, IndicesGetTheBaseVertexIn16Bits)
{
    SmartPtr<CPRenderObject> object = MakeTriangle(nullptr);
    SPVertex out[3];
    SPIndex indices[3];
    object->FillBuffers(out, indices, 65535, 0);
    EXPECT_EQ(indices[0], 65535);
    EXPECT_EQ(indices[1], 0);
    EXPECT_EQ(indices[2], 1);
}

TEST_F(RenderObjectTest, EveryIndexIsRebasedAndNoneBeyondTheList)
{
    // Lists shorter than, equal to and around multiples of the lengths the
    // rebase works through at a time; the base wraps some indices past 65535.
    for (std::size_t count : {1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 1001u}) {
        SmartPtr<CPRenderObject> object = MakeTriangle(nullptr);
        object->Indices().clear();
        for (std::size_t i = 0; i < count; ++i)
            object->Indices().push_back(SPIndex(i * 37 % 1000));
        std::vector<SPVertex> out(3);
        // Nine extra slots are set to 0xABCD, so any write past the list shows up in the second
        // loop.
        std::vector<SPIndex> indices(count + 9, 0xABCD);
        const SPIndex base = 65000;
        object->FillBuffers(out.data(), indices.data(), base, 0);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(indices[i], SPIndex(object->Indices()[i] + base)) << count << " indices, index " << i;
        for (std::size_t i = count; i < indices.size(); ++i)
            ASSERT_EQ(indices[i], 0xABCD) << count << " indices, written past the list at " << i;
    }
}

// Static and animated objects leave the sentinels in place. An object with indices but no vertices
// writes no indices, so a null vertex buffer is accepted there.
TEST_F(RenderObjectTest, NothingIsWrittenOutsideDynamicModeOrWithoutVertices)
{
    const SPVertex sentinel = MakeVertex(-7, -7, -7);
    for (std::int32_t mode : {RENDERMODE_STATIC, RENDERMODE_ANIMATED}) {
        SmartPtr<CPRenderObject> object = MakeTriangle(nullptr);
        object->SetRenderMode(mode);
        SPVertex out[3] = {sentinel, sentinel, sentinel};
        SPIndex indices[3] = {99, 99, 99};
        object->FillBuffers(out, indices, 0, 0);
        EXPECT_FLOAT_EQ(out[0].x, -7.0f) << mode;
        EXPECT_EQ(indices[0], 99) << mode;
    }
    SmartPtr<CPRenderObject> empty = new CPRenderObject(nullptr);
    empty->Indices() = {0, 1, 2}; // no vertices: no indices either
    SPIndex indices[3] = {99, 99, 99};
    empty->FillBuffers(nullptr, indices, 0, 0);
    EXPECT_EQ(indices[0], 99);
    EXPECT_EQ(empty->GetVertexCount(), 0);
    EXPECT_EQ(empty->GetIndexCount(), 3);
}

// The number of vertices written follows GetVertexCount, the vertex list's three. A longer world
// list still writes three, and a world list of one still writes all three slots.
TEST_F(RenderObjectTest, FillWritesExactlyTheCountedVerticesWhenTheListsDisagree)
{
    SmartPtr<CPRenderObject> object = MakeTriangle(nullptr);
    object->WorldVertices().resize(5, MakeVertex(3, 3, 3)); // longer than the vertex list
    std::vector<SPVertex> out(6, MakeVertex(-7, -7, -7));
    SPIndex indices[3];
    ASSERT_EQ(object->GetVertexCount(), 3);
    object->FillBuffers(out.data(), indices, 0, 0);
    EXPECT_FLOAT_EQ(out[2].z, 1.0f);
    EXPECT_FLOAT_EQ(out[3].x, -7.0f); // nothing past the counted room

    SmartPtr<CPRenderObject> shorter = MakeTriangle(nullptr);
    shorter->WorldVertices().resize(1);
    std::vector<SPVertex> out2(4, MakeVertex(-7, -7, -7));
    shorter->FillBuffers(out2.data(), indices, 0, 0);
    // Slot 2 no longer holds the sentinel -7, so it was written even though the world list has a
    // single vertex.
    EXPECT_FLOAT_EQ(out2[2].x, 0.0f); // the whole counted room is written
    EXPECT_FLOAT_EQ(out2[3].x, -7.0f);
}

// Effect a reads the world list and writes the destination. Effect b then works in place on the
// destination, so u1 becomes 0.5+1+10 = 11.5 while the world list stays at 0.5.
TEST_F(RenderObjectTest, EffectsChainFromTheWorldListIntoTheDestination)
{
    std::vector<std::string> log;
    SmartPtr<CPRenderObject> object = MakeTriangle(nullptr);
    object->VertexEffects().push_back(std::make_unique<ProbeEffect>(&log, "a", 1.0f));
    object->VertexEffects().push_back(std::make_unique<ProbeEffect>(&log, "b", 10.0f));
    SPVertex out[3];
    SPIndex indices[3];

    // Effects only run when the flag says so.
    object->FillBuffers(out, indices, 0, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_FLOAT_EQ(out[0].u1, 0.5f);

    object->SetHasVertexEffects(true);
    object->FillBuffers(out, indices, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a copy 3", "b in place 3"}));
    EXPECT_FLOAT_EQ(out[0].u1, 11.5f);
    EXPECT_FLOAT_EQ(object->WorldVertices()[0].u1, 0.5f); // the source is untouched
}

// Scale (2,3,4) with x offset 1: vertex 1 at (0,1,0) becomes (1,3,0). Normal (1,0,0) uses only the
// 3x3 part, giving nx 2. The world list keeps its old y of 1.
TEST_F(RenderObjectTest, TransformVerticesBakesTheMatrixIntoTheVertexList)
{
    SmartPtr<CPRenderObject> object = MakeTriangle(nullptr);
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, 2, 3, 4);
    m._41 = 1;
    object->TransformVertices(m);
    EXPECT_FLOAT_EQ(object->Vertices()[1].x, 1.0f);
    EXPECT_FLOAT_EQ(object->Vertices()[1].y, 3.0f);
    EXPECT_FLOAT_EQ(object->Vertices()[0].nx, 2.0f); // not renormalised, no translation
    EXPECT_FLOAT_EQ(object->WorldVertices()[1].y, 1.0f);
}

// With base 0 the indices are copied as they are. first and last report the first and last entries
// in list order (4 and 2), not the smallest and largest, which would be 0 and 4.
TEST_F(RenderObjectTest, CopyIndicesCopiesWithoutBaseAndReportsTheEnds)
{
    SmartPtr<CPRenderObject> object = MakeTriangle(nullptr);
    object->Indices() = {4, 0, 2};
    SPIndex out[3] = {};
    SPIndex first = 0, last = 0;
    object->CopyIndices(out, 0, &first, &last);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(last, 2);
}

// Assign takes the owner, geometry, indices, effect flag and fresh clones of the effects. It takes
// the static buffer name only from a static source.
TEST_F(RenderObjectTest, AssignCopiesGeometryMaterialModeAndClonesEffects)
{
    FakeOwner owner;
    std::vector<std::string> log;
    SmartPtr<CPRenderObject> source = MakeTriangle(&owner);
    source->VertexEffects().push_back(std::make_unique<ProbeEffect>(&log, "a", 1.0f));
    source->SetHasVertexEffects(true);

    SmartPtr<CPRenderObject> copy = new CPRenderObject(nullptr);
    copy->SetStaticBuffer("kept", nullptr);
    copy->Assign(source);
    EXPECT_EQ(copy->GetOwner(), &owner);
    EXPECT_EQ(copy->GetVertexCount(), 3);
    EXPECT_EQ(copy->Indices(), source->Indices());
    EXPECT_TRUE(copy->HasVertexEffects());
    ASSERT_EQ(copy->VertexEffects().size(), 1u);
    EXPECT_NE(copy->VertexEffects()[0].get(), source->VertexEffects()[0].get());
    // A dynamic source leaves the static buffer name alone.
    EXPECT_EQ(copy->GetStaticBufferName(), "kept");

    // A static source passes its mode and buffer name on to the copy.
    source->SetRenderMode(RENDERMODE_STATIC);
    source->SetStaticBuffer("tree", nullptr);
    copy->Assign(source);
    EXPECT_EQ(copy->GetRenderMode(), RENDERMODE_STATIC);
    EXPECT_EQ(copy->GetStaticBufferName(), "tree");

    // The copy's effects outlive the source's.
    source = nullptr;
    IPMMObject::DeletePending();
    copy->SetRenderMode(RENDERMODE_DYNAMIC);
    SPVertex out[3];
    SPIndex indices[3];
    copy->FillBuffers(out, indices, 0, 0);
    EXPECT_EQ(log.size(), 1u);

    // Assigning an object to itself keeps its three vertices and its one effect.
    copy->Assign(copy); // onto itself: nothing lost
    EXPECT_EQ(copy->GetVertexCount(), 3);
    EXPECT_EQ(copy->VertexEffects().size(), 1u);
}

} // namespace
