// Dynamic write-only vertex buffers in the default pool: locks for writing on
// the device's thread write into GL's storage directly, others go through the
// CPU copy. Either way what was written is what gets drawn, and what a lock
// leaves alone stays as it was.
#include "Platform/D3D9/Colors.h"
#include "Platform/D3D9/DeviceFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace plat;
using kvtest::ColorNear;
using kvtest::DeviceFixture;
using kvtest::kBlack;
using kvtest::kBlue;
using kvtest::kGreen;
using kvtest::kRed;
using kvtest::kScreenFvf;
using kvtest::kWhite;
using kvtest::ScreenVertex;

namespace {

constexpr UINT kQuadBytes = 4 * sizeof(ScreenVertex);

// Quad q covers columns [10q, 10q + 8) of rows [0, 8).
void WriteQuad(void* at, int q, D3DCOLOR color)
{
    // Corners sit half a pixel before the covered pixels: for q = 2, x runs from 19.5 to 27.5 and
    // y from -0.5 to 7.5, so the quad covers columns 20 to 27 and rows 0 to 7. The strip order is
    // top-left, top-right, bottom-left, bottom-right.
    const float x0 = float(q * 10) - 0.5f, x1 = x0 + 8.0f;
    const ScreenVertex v[4] = {{x0, -0.5f, 0.5f, 1, color, 0, 0},
                               {x1, -0.5f, 0.5f, 1, color, 0, 0},
                               {x0, 7.5f, 0.5f, 1, color, 0, 0},
                               {x1, 7.5f, 0.5f, 1, color, 0, 0}};
    // This writes exactly kQuadBytes, so `at` must point into a locked region with room for one
    // whole quad.
    std::memcpy(at, v, sizeof v);
}

// Each test starts with an unwritten three-quad buffer bound to stream 0 and with the ScreenVertex
// format set.
class DeviceDynamicBufferTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // Lighting and depth are off and stage 0 selects the diffuse colour, so each covered pixel
        // takes the vertex colour unchanged and no earlier draw can hide a later one.
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        // The buffer is dynamic, write-only and in the default pool, which is the case these tests
        // are about. It is sized for exactly three quads, so quad q starts at byte q * kQuadBytes
        // and at vertex q * 4.
        ASSERT_EQ(device->CreateVertexBuffer(3 * kQuadBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                             kScreenFvf, D3DPOOL_DEFAULT, &vb),
                  D3D_OK);
        device->SetFVF(kScreenFvf);
        device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    }

    void TearDown() override
    {
        // The stream is unbound before the release so no binding still names the buffer when the
        // fixture's TearDown expects the device's count to reach zero.
        device->SetStreamSource(0, nullptr, 0, 0);
        if (vb) vb->Release();
        DeviceFixture::TearDown();
    }

    // Draws the three quads over black and returns their colours.
    std::vector<D3DCOLOR> Quads()
    {
        // Clearing to black first means a colour left from an earlier step cannot pass for this
        // one.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
        // Each quad is its own two-triangle strip starting at vertex q * 4, so the three quads
        // never join into one strip.
        for (UINT q = 0; q < 3; ++q)
            EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, q * 4, 2), D3D_OK);
        const std::vector<D3DCOLOR> pixels = Read();
        // Pixels 4, 14 and 24 of row 4 lie inside quads 0, 1 and 2.
        return {pixels.at(4 * kWidth + 4), pixels.at(4 * kWidth + 14), pixels.at(4 * kWidth + 24)};
    }

    CVertexBuffer* vb = nullptr;
};

} // namespace

TEST_F(DeviceDynamicBufferTest, WhatEachLockWritesIsDrawnAndTheRestIsKept)
{
    struct Step {
        const char* what;
        DWORD flags;
        int firstQuad, quadCount; // the locked range; a count of 0 locks to the end
        int onlyQuad;             // the one quad written, or -1: every locked quad
        D3DCOLOR color;
        D3DCOLOR expected[3];
    };
    // The steps run in order on one buffer, so each expected row carries over earlier results. The
    // tail discard writes only quad 2, yet quads 0 and 1 must still show red and green, so a
    // discard may not drop contents outside its range.
    const Step steps[] = {
        {"discard of the whole buffer", D3DLOCK_DISCARD, 0, 0, -1, kRed, {kRed, kRed, kRed}},
        {"no-overwrite of the middle", D3DLOCK_NOOVERWRITE, 1, 1, -1, kGreen, {kRed, kGreen, kRed}},
        {"discard of the tail", D3DLOCK_DISCARD, 2, 0, -1, kBlue, {kRed, kGreen, kBlue}},
        {"plain lock of the head", 0, 0, 1, -1, kWhite, {kWhite, kGreen, kBlue}},
        {"no-overwrite to the end",
         D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK,
         1,
         0,
         -1,
         kRed,
         {kWhite, kRed, kRed}},
        {"discard again, whole", D3DLOCK_DISCARD, 0, 3, -1, kGreen, {kGreen, kGreen, kGreen}},
        {"plain lock of the whole, middle written", 0, 0, 0, 1, kBlue, {kGreen, kBlue, kGreen}},
    };
    for (const Step& s : steps) {
        void* p = nullptr;
        // Offsets and sizes are in bytes, and a size of 0 locks from the offset to the end of the
        // buffer.
        ASSERT_EQ(vb->Lock(UINT(s.firstQuad) * kQuadBytes, UINT(s.quadCount) * kQuadBytes, &p, s.flags),
                  D3D_OK)
            << s.what;
        ASSERT_NE(p, nullptr) << s.what;
        // With a count of 0, the quads locked are those from the first one to the end: the
        // no-overwrite-to-the-end step starts at quad 1 and writes quads 1 and 2.
        const int count = s.quadCount ? s.quadCount : 3 - s.firstQuad;
        // The pointer addresses the start of the locked range, so the lock's quad q is quad
        // firstQuad + q of the buffer. With onlyQuad set, the other locked quads are left
        // unwritten and must keep their colour, as quads 0 and 2 stay green in the last step.
        for (int q = 0; q < count; ++q)
            if (s.onlyQuad < 0 || s.onlyQuad == s.firstQuad + q)
                WriteQuad(static_cast<BYTE*>(p) + q * kQuadBytes, s.firstQuad + q, s.color);
        ASSERT_EQ(vb->Unlock(), D3D_OK) << s.what;
        const std::vector<D3DCOLOR> quads = Quads();
        for (int q = 0; q < 3; ++q)
            EXPECT_TRUE(ColorNear(quads[std::size_t(q)], s.expected[q])) << s.what << ", quad " << q;
    }

    // A read-only lock leaves the contents alone.
    void* p = nullptr;
    // A read-only lock of the whole buffer must leave the last step's colours unchanged.
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    const std::vector<D3DCOLOR> quads = Quads();
    const D3DCOLOR last[3] = {kGreen, kBlue, kGreen};
    for (int q = 0; q < 3; ++q)
        EXPECT_TRUE(ColorNear(quads[std::size_t(q)], last[q])) << "after the read-only lock, quad " << q;
}

TEST_F(DeviceDynamicBufferTest, ABufferIsNotDrawnFromWhileLocked)
{
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    for (int q = 0; q < 3; ++q)
        WriteQuad(static_cast<BYTE*>(p) + q * kQuadBytes, q, kBlue);
    // The draw is refused while the lock is open, even though all three quads are already written.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
    CIndexBuffer* ib = nullptr;
    // The index buffer is managed and unlocked, so only the vertex buffer is locked when the
    // indexed draw is tried.
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib),
              D3D_OK);
    void* indices = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &indices, 0), D3D_OK);
    const WORD quad[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(indices, quad, sizeof quad);
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    device->SetIndices(ib);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);

    ASSERT_EQ(vb->Unlock(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    // A base vertex of 4 shifts the indices onto vertices 4 to 7, which are quad 1. So pixel (14,
    // 4) turns blue while quad 0's pixel (4, 4) stays black.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    EXPECT_TRUE(ColorNear(Pixel(14, 4), kBlue));
    EXPECT_TRUE(ColorNear(Pixel(4, 4), kBlack));
    device->SetIndices(nullptr);
    ib->Release();
}

TEST_F(DeviceDynamicBufferTest, ALockTakenOnAnotherThreadIsDrawnAfterTheUnlock)
{
    // A thread without the device's context writes through the CPU copy.
    std::thread writer([this] {
        void* p = nullptr;
        // The lock is taken and left open on the writer thread. The join orders those writes
        // before the main thread's unlock, after which the draw must show them.
        ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
        for (int q = 0; q < 3; ++q)
            WriteQuad(static_cast<BYTE*>(p) + q * kQuadBytes, q, q == 1 ? kGreen : kBlue);
    });
    writer.join();
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    const std::vector<D3DCOLOR> quads = Quads();
    EXPECT_TRUE(ColorNear(quads[0], kBlue));
    EXPECT_TRUE(ColorNear(quads[1], kGreen));
    EXPECT_TRUE(ColorNear(quads[2], kBlue));
}

TEST_F(DeviceDynamicBufferTest, TheIndexBoundSeesEveryIndexWritten)
{
    // 99 indices of one quad, one of them pointing far past the vertices:
    // wherever it sits, in either index size, the draw is refused, and once
    // it is written back in range the draw goes through.
    constexpr UINT kCount = 99;
    const D3DFORMAT formats[] = {D3DFMT_INDEX16, D3DFMT_INDEX32};
    // These positions lie on both sides of each multiple of 32, plus the last of the 99 indices.
    const UINT positions[] = {0, 31, 32, 63, 64, 95, 98};
    for (D3DFORMAT format : formats) {
        const UINT size = format == D3DFMT_INDEX16 ? 2 : 4;
        CIndexBuffer* ib = nullptr;
        ASSERT_EQ(device->CreateIndexBuffer(kCount * size, D3DUSAGE_WRITEONLY, format, D3DPOOL_MANAGED, &ib),
                  D3D_OK);
        device->SetIndices(ib);
        // Each round rewrites all 99 indices, so only this round's position holds a far value.
        for (UINT at : positions) {
            void* p = nullptr;
            ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
            for (UINT i = 0; i < kCount; ++i) {
                // The other indices cycle through 0, 1 and 2, so the 33 triangles touch only the
                // three declared vertices. The 16-bit form writes 60000 instead, because 70000 + i
                // does not fit in 16 bits.
                const std::uint32_t v = i == at ? 70000 + i : std::uint32_t(i % 3);
                if (size == 2) {
                    const WORD w = WORD(i == at ? 60000 : v);
                    std::memcpy(static_cast<BYTE*>(p) + i * 2, &w, 2);
                } else {
                    std::memcpy(static_cast<BYTE*>(p) + i * 4, &v, 4);
                }
            }
            ASSERT_EQ(ib->Unlock(), D3D_OK);
            // Start index 0 and 99 / 3 = 33 triangles cover every index, so the one far index must
            // be found wherever it sits.
            EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, kCount / 3),
                      D3DERR_INVALIDCALL)
                << "format " << format << ", far index at " << at;

            // A lock of that one index puts it back in range.
            ASSERT_EQ(ib->Lock(at * size, size, &p, 0), D3D_OK);
            // Zero is in range, and only this index is relocked, so the bound has to take in a
            // partial lock.
            std::memset(p, 0, size);
            ASSERT_EQ(ib->Unlock(), D3D_OK);
            EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, kCount / 3), D3D_OK)
                << "format " << format << ", index at " << at << " mended";
        }
        device->SetIndices(nullptr);
        ib->Release();
    }
}

TEST_F(DeviceDynamicBufferTest, WhatEachIndexLockWritesIsDrawnAndTheRestIsKept)
{
    // Vertices of every quad in every colour; each six-index slot of the
    // index buffer picks the colour its quad is drawn in.
    const D3DCOLOR colors[3] = {kRed, kGreen, kBlue};
    // The vertices of quad q in colour c start at vertex (q * 3 + c) * 4, so the index data alone
    // picks each quad's colour.
    CVertexBuffer* all = nullptr;
    ASSERT_EQ(
        device->CreateVertexBuffer(9 * kQuadBytes, D3DUSAGE_WRITEONLY, kScreenFvf, D3DPOOL_MANAGED, &all),
        D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(all->Lock(0, 0, &p, 0), D3D_OK);
    for (int q = 0; q < 3; ++q)
        for (int c = 0; c < 3; ++c)
            WriteQuad(static_cast<BYTE*>(p) + (q * 3 + c) * kQuadBytes, q, colors[c]);
    ASSERT_EQ(all->Unlock(), D3D_OK);
    device->SetStreamSource(0, all, 0, sizeof(ScreenVertex));

    struct Step {
        const char* what;
        DWORD flags;
        int firstSlot, slotCount; // the locked range; a count of 0 locks to the end
        int color;                // index into colors
        int expected[3];
    };
    const Step steps[] = {
        {"discard of the whole buffer", D3DLOCK_DISCARD, 0, 0, 0, {0, 0, 0}},
        {"plain lock of the middle", 0, 1, 1, 1, {0, 1, 0}},
        {"discard of the tail", D3DLOCK_DISCARD, 2, 0, 2, {0, 1, 2}},
        {"no-overwrite of the head", D3DLOCK_NOOVERWRITE, 0, 1, 2, {2, 1, 2}},
        {"plain lock of the whole", 0, 0, 3, 1, {1, 1, 1}},
    };
    // Each format gets a fresh buffer, and the first step discards and writes all three slots.
    for (D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
        const UINT size = format == D3DFMT_INDEX16 ? 2 : 4;
        const UINT slotBytes = 6 * size;
        CIndexBuffer* ib = nullptr;
        ASSERT_EQ(device->CreateIndexBuffer(3 * slotBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, format,
                                            D3DPOOL_DEFAULT, &ib),
                  D3D_OK);
        device->SetIndices(ib);
        for (const Step& s : steps) {
            ASSERT_EQ(ib->Lock(UINT(s.firstSlot) * slotBytes, UINT(s.slotCount) * slotBytes, &p, s.flags),
                      D3D_OK)
                << s.what;
            const int count = s.slotCount ? s.slotCount : 3 - s.firstSlot;
            for (int slot = 0; slot < count; ++slot) {
                // For example, slot 1 with colour 2 gives base (1 * 3 + 2) * 4 = 20, so it uses
                // vertices 20 to 23, which are quad 1 in blue.
                const std::uint32_t base = std::uint32_t(((s.firstSlot + slot) * 3 + s.color) * 4);
                const std::uint32_t quad[6] = {base, base + 1, base + 2, base + 1, base + 3, base + 2};
                for (int i = 0; i < 6; ++i) {
                    BYTE* at = static_cast<BYTE*>(p) + std::size_t(slot) * slotBytes + std::size_t(i) * size;
                    // Every index here is below 36, so the 16-bit copy loses nothing.
                    const WORD w = WORD(quad[i]);
                    std::memcpy(at, size == 2 ? static_cast<const void*>(&w) : &quad[i], size);
                }
            }
            ASSERT_EQ(ib->Unlock(), D3D_OK) << s.what;

            device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
            for (UINT slot = 0; slot < 3; ++slot)
                EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 36, slot * 6, 2), D3D_OK)
                    << s.what;
            const std::vector<D3DCOLOR> pixels = Read();
            for (int q = 0; q < 3; ++q)
                EXPECT_TRUE(ColorNear(pixels.at(4 * kWidth + 4 + 10 * std::size_t(q)), colors[s.expected[q]]))
                    << "format " << format << ", " << s.what << ", quad " << q;
        }
        device->SetIndices(nullptr);
        ib->Release();
    }
    // The fixture's buffer is rebound before `all` is released, so `all` is no longer bound at its
    // release and TearDown finds its own buffer in place.
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    all->Release();
}
