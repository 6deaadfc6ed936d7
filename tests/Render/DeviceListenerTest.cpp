#include "RenderFixture.h"

#include "Platform/D3D9/Device.h"
#include "Render/PDeviceListener.h"
#include "Render/PIVertexBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using kvtest::RenderFixture;

namespace {

std::vector<std::string> g_calls;

class Recorder : public IPDeviceListener {
public:
    explicit Recorder(std::string name) : m_name(std::move(name)) {}
    void OnLostDevice() override
    {
        g_calls.push_back("lost " + m_name);
        if (onLost) onLost();
    }
    void OnResetDevice() override { g_calls.push_back("reset " + m_name); }
    std::function<void()> onLost;

private:
    std::string m_name;
};

} // namespace

TEST(DeviceListenerTest, ListenersAreToldInCreationOrderUntilTheyGo)
{
    g_calls.clear();
    auto a = std::make_unique<Recorder>("a");
    auto b = std::make_unique<Recorder>("b");
    auto c = std::make_unique<Recorder>("c");
    b.reset();
    auto d = std::make_unique<Recorder>("d");
    NotifyDeviceLost();
    NotifyDeviceReset();
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"lost a", "lost c", "lost d", "reset a", "reset c", "reset d"}));

    // A listener that destroys a later one, and creates another, while it is
    // told: the destroyed one is skipped, the new one is told as well.
    g_calls.clear();
    std::unique_ptr<Recorder> e;
    a->onLost = [&] {
        d.reset();
        e = std::make_unique<Recorder>("e");
    };
    NotifyDeviceLost();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"lost a", "lost c", "lost e"}));
    a->onLost = nullptr;
    g_calls.clear();
    NotifyDeviceReset();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"reset a", "reset c", "reset e"}));
}

namespace {

class VertexRingTest : public RenderFixture {};

} // namespace

TEST_F(VertexRingTest, FramesWalkTheRingOfPairs)
{
    SmartPtr<CPIVertexBuffer> ring = new CPIVertexBuffer(4);
    ASSERT_TRUE(ring->Create(false, 0, 0));
    EXPECT_EQ(ring->GetVertexCapacity(), 0x10000);
    EXPECT_EQ(ring->GetIndexCapacity(), 0x40000);
    plat::D3DVERTEXBUFFER_DESC desc{};
    ring->GetVertexBuffer(0)->GetDesc(&desc);
    EXPECT_EQ(desc.Size, 0x10000u * 48);
    EXPECT_EQ(desc.Pool, plat::D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Usage, plat::D3DUSAGE_WRITEONLY | plat::D3DUSAGE_DONOTCLIP | plat::D3DUSAGE_DYNAMIC);
    // A ring that already has buffers is not created again.
    EXPECT_FALSE(ring->Create(false, 16, 16));
    EXPECT_EQ(ring->GetVertexCapacity(), 0x10000);

    std::vector<int> pairs;
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(ring->Lock(0, 0, true, -1));
        pairs.push_back(ring->GetRingPosition());
        ASSERT_NE(ring->GetVertexBase(), nullptr);
        ASSERT_NE(ring->GetIndexBase(), nullptr);
        EXPECT_FALSE(ring->Lock(0, 0, true, -1)); // locked already
        ring->Unlock(true);
    }
    EXPECT_EQ(pairs, (std::vector<int>{0, 1, 2, 3, 0}));
    ring->Unlock(true); // not locked: nothing moves
    EXPECT_EQ(ring->GetRingPosition(), 1);
    EXPECT_FALSE(ring->Lock(0, 0, true, 4)); // no such pair
}

TEST_F(VertexRingTest, ADeviceResetReleasesAndRebuildsThePairs)
{
    SmartPtr<CPIVertexBuffer> ring = new CPIVertexBuffer(2);
    ASSERT_TRUE(ring->Create(false, 64, 96));
    ASSERT_TRUE(ring->Lock(0, 0, true, 1));

    // Lost while locked: unlocked and released, so the device can be reset.
    NotifyDeviceLost();
    EXPECT_FALSE(ring->IsLocked());
    EXPECT_EQ(ring->GetVertexBuffer(0), nullptr);
    EXPECT_EQ(ring->GetIndexBuffer(1), nullptr);
    // A pair without buffers cannot be locked, so nothing gets written.
    EXPECT_FALSE(ring->Lock(0, 0, true, -1));
    EXPECT_EQ(ring->VertexWritePointer(), nullptr);
    ring->Unlock(true);

    plat::D3DPRESENT_PARAMETERS pp = params;
    ASSERT_EQ(device->Reset(&pp), plat::D3D_OK);
    NotifyDeviceReset();
    ASSERT_NE(ring->GetVertexBuffer(1), nullptr);
    EXPECT_EQ(ring->GetVertexCapacity(), 64);
    EXPECT_EQ(ring->GetIndexCapacity(), 96);
    ASSERT_TRUE(ring->Lock(0, 0, true, -1));
    EXPECT_EQ(ring->GetRingPosition(), 0);
    ring->Unlock(true);
}

TEST_F(VertexRingTest, StaticRingsLockWithoutDiscard)
{
    SmartPtr<CPIVertexBuffer> ring = new CPIVertexBuffer(1);
    ASSERT_TRUE(ring->Create(true, 8, 12));
    plat::D3DINDEXBUFFER_DESC desc{};
    ring->GetIndexBuffer(0)->GetDesc(&desc);
    EXPECT_EQ(desc.Usage, plat::D3DUSAGE_WRITEONLY);
    EXPECT_EQ(desc.Size, 24u);
    // What is written into a static pair survives the next lock.
    ASSERT_TRUE(ring->Lock(0, 0, true, -1));
    ring->IndexWritePointer()[5] = 0x1234;
    ring->Unlock(true);
    ASSERT_TRUE(ring->Lock(0, 0, false, -1));
    EXPECT_EQ(ring->GetIndexBase()[5], 0x1234);
    // Counts beyond the capacity are refused.
    ring->Unlock(false);
    EXPECT_FALSE(ring->Lock(9, 0, true, -1));
}
