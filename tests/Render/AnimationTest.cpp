// Frame animations: the frame data read from a stream (by hand-written bytes
// and by the data writer, whole and damaged), the frame for a time, sharing
// and reloading by name, and what the animated render object draws from.
#include "Core/PFile.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "DataWriter.h"
#include "Render/PAnimatedObject.h"
#include "Render/PAnimation.h"
#include "Render/PAnimationManager.h"
#include "Render/RenderGlobals.h"
#include "RenderTestSupport.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvtest::Le32;
using kvtest::LeFloat;

using kvtest::MakeVertex;

// Frames of one triangle each, moved along x by the frame number.
std::vector<kvdata::AnimationFrame> Triangles(int count)
{
    std::vector<kvdata::AnimationFrame> frames(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        frames[std::size_t(i)] = {{MakeVertex(float(i), 0, 0), MakeVertex(float(i) + 1, 0, 0), MakeVertex(float(i), 0, 1)},
                                  {0, 1, 2}};
    return frames;
}

class Animations : public ::testing::Test {
protected:
    void TearDown() override
    {
        m_manager.reset();
        IPMMObject::DeletePending();
    }

    // Loads the bytes as a stream from the start.
    bool Load(CPAnimation& animation, const std::string& bytes, float scale = 1.0f)
    {
        m_dir.Write("stream.bin", bytes);
        CPFile file("stream.bin", false);
        EXPECT_EQ(file.Load(), S_OK);
        return animation.Load(file, scale);
    }
    SmartPtr<CPAnimation> GetOrLoad(const std::string& name, const std::string& bytes)
    {
        m_dir.Write("stream.bin", bytes);
        CPFile file("stream.bin", false);
        EXPECT_EQ(file.Load(), S_OK);
        return m_manager->GetOrLoad(name, file, 1.0f);
    }

    kvtest::GlobalsGuard m_globals;
    kvtest::TempDir m_dir;
    kvtest::ScopedChdir m_cd{m_dir.Path()};
    std::unique_ptr<CPAnimationManager> m_manager = std::make_unique<CPAnimationManager>();
};

TEST_F(Animations, FrameDataIsReadAsStoredAndScaled)
{
    // Two frames, frame time 24 (0.01 s): three vertices and a triangle, then
    // an empty frame.
    auto vertex = [](float x, float y, float z) {
        return LeFloat(x) + LeFloat(y) + LeFloat(z) + LeFloat(0) + LeFloat(0) + LeFloat(1) + Le32(0x80112233) +
               Le32(0) + LeFloat(0.5f) + LeFloat(0.25f) + LeFloat(0) + LeFloat(0);
    };
    const std::string bytes = Le32(2) + LeFloat(24.0f) + Le32(3) + vertex(1, 2, 3) + vertex(-1, 0, 4) +
                              vertex(0, -2, -5) + Le32(3) + std::string("\0\0\1\0\2\0", 6) + Le32(0) + Le32(0);
    SmartPtr<CPAnimation> walk = new CPAnimation("walk");
    ASSERT_TRUE(Load(*walk, bytes, 2.0f));
    EXPECT_STREQ(walk->GetClassName(), "CPAnimation");
    EXPECT_EQ(walk->GetFrameCount(), 2);
    EXPECT_NEAR(walk->GetFrameDuration(), 0.01f, 1e-7f);
    EXPECT_NEAR(walk->GetLength(), 0.02f, 1e-7f);
    ASSERT_EQ(walk->Frames().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const SPAnimationFrame& frame = walk->Frames()[std::size_t(i)];
        EXPECT_EQ(frame.number, i);
        EXPECT_EQ(frame.bufferName, "walk" + std::to_string(i));
        EXPECT_TRUE(frame.vertices.empty()); // the geometry lives in the pair
        EXPECT_TRUE(frame.indices.empty());
        ASSERT_TRUE(frame.buffer);
        EXPECT_TRUE(frame.buffer->IsEmpty()); // no renderer here
    }
    // The box around the scaled positions.
    EXPECT_NEAR(walk->GetBoxCentre().x, 0, 1e-6f);
    EXPECT_NEAR(walk->GetBoxCentre().y, 0, 1e-6f);
    EXPECT_NEAR(walk->GetBoxCentre().z, -1, 1e-6f);
    EXPECT_NEAR(walk->GetBoxHalfExtents().x, 2, 1e-6f);
    EXPECT_NEAR(walk->GetBoxHalfExtents().y, 4, 1e-6f);
    EXPECT_NEAR(walk->GetBoxHalfExtents().z, 9, 1e-6f);

    // Frames without any vertex give a zero box at the origin.
    SmartPtr<CPAnimation> empty = new CPAnimation("empty");
    ASSERT_TRUE(Load(*empty, kvdata::FrameData(24.0f, {{}, {}})));
    EXPECT_EQ(empty->GetFrameCount(), 2);
    EXPECT_EQ(empty->GetBoxCentre().x, 0.0f);
    EXPECT_EQ(empty->GetBoxHalfExtents().y, 0.0f);
}

TEST_F(Animations, TheFrameForATime)
{
    SmartPtr<CPAnimation> hundred = new CPAnimation("hundred");
    ASSERT_TRUE(Load(*hundred, kvdata::FrameData(24.0f, Triangles(100))));
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        double t;
        int frame;
    } cases[] = {{0.0, 0}, {0.0149, 1}, {0.995, 99}, {1.0, 99}, {1.0151, 1}, {2.5051, 50}, {-3.0, 0}, {inf, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(hundred->GetFrameIndex(c.t), c.frame) << c.t;
        const SPAnimationFrame* frame = hundred->GetFrame(c.t);
        EXPECT_EQ(frame ? frame->number : -1, c.frame);
        EXPECT_EQ(hundred->GetFramePair(c.t), frame ? frame->buffer.Get() : nullptr);
    }

    // Nothing to show without frames or with a length that is not positive.
    for (float frameTime : {0.0f, -24.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SmartPtr<CPAnimation> still = new CPAnimation("still");
        ASSERT_TRUE(Load(*still, kvdata::FrameData(frameTime, Triangles(3))));
        EXPECT_EQ(still->GetFrame(0.5), nullptr) << frameTime;
    }
    SmartPtr<CPAnimation> none = new CPAnimation("none");
    ASSERT_TRUE(Load(*none, kvdata::FrameData(24.0f, {})));
    EXPECT_EQ(none->GetFrame(0.0), nullptr);
    EXPECT_EQ(none->GetFramePair(0.0), nullptr);
}

TEST_F(Animations, DamagedStreamsKeepTheWholeFramesBeforeTheFault)
{
    const std::string whole = kvdata::FrameData(24.0f, Triangles(2));
    const std::size_t frameBytes = 4 + 3 * 48 + 4 + 3 * 2;
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        SmartPtr<CPAnimation> cut = new CPAnimation("cut");
        EXPECT_FALSE(Load(*cut, whole.substr(0, size)));
        const int complete = size < 8 ? 0 : int((size - 8) / frameBytes);
        EXPECT_EQ(cut->GetFrameCount(), complete);
        EXPECT_EQ(cut->Frames().size(), std::size_t(complete));
    }

    // Counts beyond the bytes stop the load before anything is sized.
    const std::string frame0 = whole.substr(8, frameBytes);
    const std::string huge = Le32(0x7FFFFFFF);
    for (const std::string& bytes : {huge + LeFloat(24) + frame0, Le32(1) + LeFloat(24) + huge,
                                     Le32(1) + LeFloat(24) + Le32(3) + whole.substr(12, 3 * 48) + huge,
                                     Le32(0xFFFFFFFF) + LeFloat(24), Le32(1) + LeFloat(24) + Le32(0xFFFFFFFE)}) {
        SmartPtr<CPAnimation> damaged = new CPAnimation("damaged");
        EXPECT_FALSE(Load(*damaged, bytes));
        EXPECT_LE(damaged->GetFrameCount(), 1);
    }
}

TEST_F(Animations, SharedByNameAndReadAgainFromAnotherStream)
{
    SmartPtr<CPAnimation> first = GetOrLoad("crab&walk.ani", kvdata::FrameData(24.0f, Triangles(3)));
    ASSERT_TRUE(first);
    EXPECT_EQ(m_manager->Find("crab&walk.ani"), first.Get());
    EXPECT_EQ(first->GetFrameCount(), 3);

    SmartPtr<CPAnimation> again = GetOrLoad("crab&walk.ani", kvdata::FrameData(48.0f, Triangles(5)));
    EXPECT_EQ(again.Get(), first.Get());
    EXPECT_EQ(first->GetFrameCount(), 5);
    EXPECT_NEAR(first->GetFrameDuration(), 0.02f, 1e-7f);
    EXPECT_EQ(first->Frames()[4].bufferName, "crab&walk.ani4");

    // A second animation of a known name stays out of the table; only its
    // own entry leaves with an animation.
    SmartPtr<CPAnimation> twin = new CPAnimation("crab&walk.ani");
    twin = nullptr;
    IPMMObject::DeletePending();
    EXPECT_EQ(m_manager->Find("crab&walk.ani"), first.Get());
    first = again = nullptr;
    IPMMObject::DeletePending();
    EXPECT_EQ(m_manager->Find("crab&walk.ani"), nullptr);
    EXPECT_EQ(m_manager->GetCount(), 0u);

    // An animation may outlive the manager.
    SmartPtr<CPAnimation> last = GetOrLoad("last", kvdata::FrameData(24.0f, Triangles(1)));
    m_manager.reset();
    EXPECT_EQ(CPAnimationManager::GetInstance(), nullptr);
    last = nullptr;
    IPMMObject::DeletePending();
}

TEST_F(Animations, AnimatedObjectsDrawTheirShownFrameOrTheFrameOfTheirTime)
{
    SmartPtr<CPAnimation> flag = GetOrLoad("flag", kvdata::FrameData(2400.0f, Triangles(4))); // 1 s per frame
    SmartPtr<CPAnimatedObject> object = new CPAnimatedObject();
    EXPECT_STREQ(object->GetClassName(), "CPAnimatedObject");
    object->AddAnimation("wave", flag);
    object->AddAnimation("other", GetOrLoad("other", kvdata::FrameData(24.0f, Triangles(1))));
    EXPECT_EQ(object->GetCurrentAnimation(), flag.Get());
    EXPECT_EQ(object->GetCurrentAnimationName(), "wave");
    EXPECT_EQ(object->GetDrawBuffer(), nullptr); // dynamic objects have no pair

    object->SetRenderMode(RENDERMODE_ANIMATED);
    g_dTotalTime = 2.5; // before the first fill: the time alone, without the factor
    EXPECT_EQ(object->GetCurrentFrame(), -1);
    EXPECT_EQ(object->GetDrawBuffer(), flag->Frames()[2].buffer.Get());
    // The batching fills with null destinations when it cannot write; the
    // play goes on (factor 2.0 until a start says otherwise).
    object->FillBuffers(nullptr, nullptr, 0, 0);
    EXPECT_EQ(object->GetCurrentFrame(), 1); // 5 s into a 4 s animation
    EXPECT_EQ(object->GetPlayCount(), 0);
    EXPECT_EQ(object->GetDrawBuffer(), flag->Frames()[1].buffer.Get());

    // A reload with fewer frames leaves the shown frame inside the new ones.
    g_dTotalTime = 1.9;
    object->FillBuffers(nullptr, nullptr, 0, 0);
    EXPECT_EQ(object->GetCurrentFrame(), 3);
    GetOrLoad("flag", kvdata::FrameData(2400.0f, Triangles(2)));
    EXPECT_EQ(object->GetCurrentFrame(), 1);
    EXPECT_EQ(object->GetDrawBuffer(), flag->Frames()[1].buffer.Get());
    EXPECT_EQ(object->GetVertexCount(), 0); // loaded frames keep no geometry

    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    object->SetWorldMatrix(world);
    EXPECT_EQ(object->GetDrawWorldMatrix()._42, 2.0f);
}

TEST_F(Animations, DynamicFillWritesTheShownFrameScaledAndKeepsTheWindingWhenMirrored)
{
    SmartPtr<CPAnimation> shape = new CPAnimation("shape");
    shape->Frames().resize(1);
    shape->Frames()[0].vertices = {MakeVertex(1, 0, 0), MakeVertex(0, 1, 0), MakeVertex(0, 0, 1)};
    shape->Frames()[0].vertices[0].nx = 1;
    shape->Frames()[0].indices = {0, 1, 2, 2, 1};
    SmartPtr<CPAnimatedObject> object = new CPAnimatedObject();
    kvtest::FakeOwner owner;
    object->SetOwner(&owner);
    object->SetScale(2.0f);
    object->AddAnimation("shape", shape);
    // A frame of its own: no timing, so the fill shows nothing new and keeps
    // to the frame counted.
    EXPECT_EQ(object->GetVertexCount(), 0);

    // One frame at a length of 1 s.
    SmartPtr<CPAnimation> timed = new CPAnimation("timed");
    ASSERT_TRUE(Load(*timed, kvdata::FrameData(2400.0f, Triangles(1))));
    timed->Frames()[0].vertices = shape->Frames()[0].vertices;
    timed->Frames()[0].indices = shape->Frames()[0].indices;
    object = new CPAnimatedObject();
    object->SetOwner(&owner);
    object->SetScale(2.0f);
    object->AddAnimation("timed", timed);
    g_dTotalTime = 0.1;
    owner.world._11 = -1; // mirrored in x, then moved
    owner.world._41 = 10;
    ASSERT_EQ(object->GetVertexCount(), 3);
    ASSERT_EQ(object->GetIndexCount(), 5);
    SPVertex vertices[3];
    SPIndex indices[5];
    object->FillBuffers(vertices, indices, 7, 0);
    EXPECT_EQ(vertices[0].x, 8.0f); // -(1 x 2) + 10
    EXPECT_EQ(vertices[0].nx, -2.0f);
    EXPECT_EQ(vertices[1].y, 2.0f);
    EXPECT_EQ(vertices[2].z, 2.0f);
    EXPECT_EQ(vertices[2].diffuse, 0xFFFFFFFFu);
    // Whole triangles swap their last two corners; the rest stays.
    EXPECT_EQ(std::vector<SPIndex>(indices, indices + 5), (std::vector<SPIndex>{7, 9, 8, 9, 8}));
}

} // namespace
