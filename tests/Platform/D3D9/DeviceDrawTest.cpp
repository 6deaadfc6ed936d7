/*
 * Draws through the device's fixed-function pipeline into the fixture's render target and reads
 * pixels back, checking face culling, depth comparison, blending, the colour write mask, indexed
 * and user-pointer draws, buffer locks and program caching. DeviceDrawTest's SetUp turns lighting
 * off and makes stage 0 pass the vertex diffuse for both colour and alpha, so each pixel holds the
 * vertex colour after the depth test and blending. Tests clear the target, and usually the depth
 * buffer, before each draw, so no earlier case can change the pixel read. A subclass reruns the
 * depth checks on a device created without clip control.
 */
#include "Platform/D3D9/Colors.h"
#include "Platform/D3D9/DeviceFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace plat;
using kvtest::ColorNear;
using kvtest::DeviceFixture;
using kvtest::kBlack;
using kvtest::kGreen;
using kvtest::kRed;
using kvtest::kSceneFvf;
using kvtest::kScreenFvf;
using kvtest::SceneVertex;
using kvtest::ScreenVertex;

namespace {

class DeviceDrawTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }

    // A triangle given in screen pixels.
    HRESULT Triangle(const float (&xy)[3][2], D3DCOLOR color, float z = 0.5f)
    {
        ScreenVertex v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = {xy[i][0], xy[i][1], z, 1.0f, color, 0.0f, 0.0f};
        device->SetFVF(kScreenFvf);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex));
    }
};

// A triangle in the upper-left corner, clockwise as seen on the screen
// (right, then down-left), and the same corners the other way round.
constexpr float kClockwise[3][2] = {{0, 0}, {30, 0}, {0, 30}};
// Both triangles cover the corner from (0, 0) to 30 pixels along each axis, so pixel (5, 5) lies
// inside either one.
constexpr float kCounterClockwise[3][2] = {{0, 0}, {0, 30}, {30, 0}};

} // namespace

TEST_F(DeviceDrawTest, CullingFollowsTheWindingSeenOnTheScreen)
{
    struct Case {
        DWORD cull;
        bool clockwiseDrawn;
        bool counterClockwiseDrawn;
    };
    // The default CCW mode removes triangles counter-clockwise on the screen, CW removes clockwise
    // ones, and NONE draws both.
    const Case cases[] = {
        {D3DCULL_CCW, true, false},
        {D3DCULL_CW, false, true},
        {D3DCULL_NONE, true, true},
    };
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        for (bool clockwise : {true, false}) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
            ASSERT_EQ(Triangle(clockwise ? kClockwise : kCounterClockwise, kRed), D3D_OK);
            const bool drawn = clockwise ? c.clockwiseDrawn : c.counterClockwiseDrawn;
            EXPECT_TRUE(ColorNear(Pixel(5, 5), drawn ? kRed : kBlack))
                << "cull " << c.cull << (clockwise ? " clockwise" : " counter-clockwise");
        }
    }
}

TEST_F(DeviceDrawTest, CullingOfTransformedGeometryWithTheDefaultCamera)
{
    // World, view and projection identity: clip space is the screen with y up.
    // Counter-clockwise in clip space shows clockwise on the screen.
    const SceneVertex tri[3] = {
        {-1, -1, 0.5f, 0, 0, 0, kGreen, 0, 0, 0, 0, 0},
        {-1, 1, 0.5f, 0, 0, 0, kGreen, 0, 0, 0, 0, 0},
        {1, 1, 0.5f, 0, 0, 0, kGreen, 0, 0, 0, 0, 0},
    };
    device->SetFVF(kSceneFvf);
    for (DWORD cull : {DWORD(D3DCULL_CCW), DWORD(D3DCULL_CW)}) {
        device->SetRenderState(D3DRS_CULLMODE, cull);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(SceneVertex)), D3D_OK);
        // The triangle covers the upper-left half of the screen.
        EXPECT_TRUE(ColorNear(Pixel(4, 4), cull == D3DCULL_CCW ? kGreen : kBlack)) << "cull " << cull;
        EXPECT_TRUE(ColorNear(Pixel(kWidth - 4, kHeight - 4), kBlack));
    }
}

TEST_F(DeviceDrawTest, DepthFunctionsCompareAgainstTheClearedDepth)
{
    struct Case {
        DWORD func;
        float z;
        bool drawn;
    };
    // The depth is cleared to 0.5 before each case, and each rectangle passes or fails against
    // that value: LESSEQUAL takes 0.25 and 0.5 but not 0.75, LESS refuses an equal 0.5, and EQUAL
    // takes it.
    const Case cases[] = {
        {D3DCMP_LESSEQUAL, 0.25f, true}, {D3DCMP_LESSEQUAL, 0.5f, true},    {D3DCMP_LESSEQUAL, 0.75f, false},
        {D3DCMP_LESS, 0.5f, false},      {D3DCMP_GREATER, 0.75f, true},     {D3DCMP_GREATER, 0.25f, false},
        {D3DCMP_EQUAL, 0.5f, true},      {D3DCMP_NOTEQUAL, 0.5f, false},    {D3DCMP_NEVER, 0.25f, false},
        {D3DCMP_ALWAYS, 0.75f, true},    {D3DCMP_GREATEREQUAL, 0.5f, true},
    };
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 0.5f, 0);
        device->SetRenderState(D3DRS_ZFUNC, c.func);
        DrawRect(0, 0, 16, 16, kRed, c.z);
        EXPECT_TRUE(ColorNear(Pixel(8, 8), c.drawn ? kRed : kBlack)) << "func " << c.func << " z " << c.z;
    }

    // With the depth test off everything passes; with writes off the depth stays.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 0.5f, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // With depth writes off, the red rectangle at 0.25 passes LESS against 0.5 but leaves 0.5 in
    // the buffer. Green at 0.4 then passes, where it would fail against 0.25.
    DrawRect(0, 0, 16, 16, kRed, 0.25f);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    DrawRect(0, 0, 16, 16, kGreen, 0.4f);
    EXPECT_TRUE(ColorNear(Pixel(8, 8), kGreen));
    device->SetRenderState(D3DRS_ZENABLE, 0);
    // With the depth test off, red at 0.9 replaces green, though 0.9 is behind the 0.4 now stored.
    DrawRect(0, 0, 16, 16, kRed, 0.9f);
    EXPECT_TRUE(ColorNear(Pixel(8, 8), kRed));
}

TEST_F(DeviceDrawTest, BlendFactorsAndOperations)
{
    struct Case {
        DWORD src, dst, op;
        D3DCOLOR source, dest, expected;
    };
    // SRCALPHA with INVSRCALPHA at alpha 0x80 (≈0.502): red 255 × 0.502 = 0x80, blue 255 × 0.498 =
    // 0x7F, alpha 0x80 × 0.502 + 0xFF × 0.498 ≈ 0xBF. REVSUBTRACT gives dest − source, 0x90 − 0x20
    // = 0x70. MAX takes each channel's larger value whatever the factors. BOTHSRCALPHA also
    // replaces the ZERO destination factor with 1 − 0.251, giving alpha 0x40 × 0.251 + 0xFF ×
    // 0.749 ≈ 0xCF.
    const Case cases[] = {
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x80FF0000, 0xFF0000FF, 0xBF80007F},
        {D3DBLEND_SRCCOLOR, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFF808080, 0xFF202020, 0xFF606060},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xFF808080, 0xFF909090, 0xFFFFFFFF},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x00202020, 0xFF909090, 0xFF707070},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, 0x10A01010, 0x40108010, 0x40A08010},
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 0xFF808080, 0xFFFFFFFF, 0xFF808080},
        {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x40FFFFFF, 0xFF000000, 0xCF404040},
    };
    device->SetRenderState(D3DRS_ZENABLE, 0);
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        // Clearing puts the case's destination colour under the rectangle; blending is turned on
        // only after the clear.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, c.dest, 1.0f, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_SRCBLEND, c.src);
        device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        device->SetRenderState(D3DRS_BLENDOP, c.op);
        DrawRect(0, 0, 8, 8, c.source);
        // A tolerance of 3 per channel absorbs rounding in the factor products.
        EXPECT_TRUE(ColorNear(Pixel(4, 4), c.expected, 3))
            << "src " << c.src << " dst " << c.dst << " op " << c.op;
    }
}

TEST_F(DeviceDrawTest, ColorWriteMaskKeepsTheMaskedChannels)
{
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x11223344, 1.0f, 0);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
    DrawRect(0, 0, 8, 8, 0xFFFFFFFF);
    // Only red and alpha take the white source; the cleared green 0x33 and blue 0x44 stay.
    EXPECT_TRUE(ColorNear(Pixel(4, 4), 0xFFFF3344, 1));
}

TEST_F(DeviceDrawTest, IndexedDrawsFromManagedBuffersUseAbsoluteIndices)
{
    CVertexBuffer* vb = nullptr;
    CIndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY, kScreenFvf,
                                         D3DPOOL_MANAGED, &vb),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(12 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib),
              D3D_OK);
    // Two quads: vertices 0-3 cover the left, 4-7 the right part.
    const ScreenVertex verts[8] = {
        {-0.5f, -0.5f, 0.5f, 1, kRed, 0, 0},   {9.5f, -0.5f, 0.5f, 1, kRed, 0, 0},
        {-0.5f, 9.5f, 0.5f, 1, kRed, 0, 0},    {9.5f, 9.5f, 0.5f, 1, kRed, 0, 0},
        {19.5f, -0.5f, 0.5f, 1, kGreen, 0, 0}, {29.5f, -0.5f, 0.5f, 1, kGreen, 0, 0},
        {19.5f, 9.5f, 0.5f, 1, kGreen, 0, 0},  {29.5f, 9.5f, 0.5f, 1, kGreen, 0, 0},
    };
    const WORD indices[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK); // length 0: the whole buffer
    std::memcpy(p, verts, sizeof verts);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), D3D_OK);

    device->SetFVF(kScreenFvf);
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    device->SetIndices(ib);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    // Only the second quad: indices 6..11, vertices 4..7.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 4, 6, 2), D3D_OK);
    EXPECT_TRUE(ColorNear(Pixel(5, 5), kBlack));
    EXPECT_TRUE(ColorNear(Pixel(25, 5), kGreen));
    // A base vertex shifts every index: -4 makes the first quad's indices read the second quad.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    // Base vertex 4 with start index 0 turns indices 0..3 into vertices 4..7, so the green quad is
    // drawn again.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 4, 4, 0, 2), D3D_OK);
    EXPECT_TRUE(ColorNear(Pixel(25, 5), kGreen));

    // No primitives: nothing to do, and that is fine.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 0), D3D_OK);

    struct Bad {
        const char* what;
        INT base;
        UINT start;
        UINT prims;
    };
    // Start 6 plus 3 triangles needs indices up to 15 of 12. Base 1 with 4 triangles reaches index
    // 7 + 1 = vertex 8 of 0..7. Base −1 turns index 0 into vertex −1.
    const Bad bad[] = {
        {"indices past the index buffer", 0, 6, 3},
        {"base vertex past the vertex buffer", 1, 0, 4},
        {"negative vertex", -1, 0, 2},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, b.base, 0, 8, b.start, b.prims),
                  D3DERR_INVALIDCALL)
            << b.what;

    // An index buffer whose data points past the vertices is refused, not drawn.
    ASSERT_EQ(ib->Lock(2, 2, &p, 0), D3D_OK);
    const WORD far = 500;
    std::memcpy(p, &far, 2);
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    // Only a draw that reads the overwritten index, the second entry, is refused; the draw of
    // indices 6..11 still succeeds.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 4, 6, 2), D3D_OK);

    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(DeviceDrawTest, BufferLocksCheckTheirRangeAndZeroLengthBuffersWork)
{
    CVertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, kSceneFvf,
                                         D3DPOOL_DEFAULT, &vb),
              D3D_OK);
    struct Case {
        UINT offset, size;
        HRESULT expected;
    };
    // A lock needs offset + size ≤ 96. Size 0 at offset 96 is allowed; 48 + 49 = 97 and offset 97
    // are not.
    const Case cases[] = {{0, 0, D3D_OK},
                          {48, 48, D3D_OK},
                          {96, 0, D3D_OK},
                          {48, 49, D3DERR_INVALIDCALL},
                          {97, 0, D3DERR_INVALIDCALL}};
    for (const Case& c : cases) {
        void* p = nullptr;
        EXPECT_EQ(vb->Lock(c.offset, c.size, &p, D3DLOCK_DISCARD), c.expected) << c.offset << "+" << c.size;
        if (c.expected == D3D_OK) {
            EXPECT_NE(p, nullptr);
            void* again = nullptr;
            // A locked buffer can't be locked again, and unlocking a buffer that is not locked
            // fails.
            EXPECT_EQ(vb->Lock(0, 0, &again, 0), D3DERR_INVALIDCALL); // already locked
            EXPECT_EQ(vb->Unlock(), D3D_OK);
        }
    }
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 96u);
    EXPECT_EQ(desc.FVF, kSceneFvf);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    vb->Release();

    // A zero-length pair (an empty mesh node made static) is created, locked
    // and drawn with no primitives like any other.
    CVertexBuffer* emptyVb = nullptr;
    CIndexBuffer* emptyIb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(0, D3DUSAGE_WRITEONLY, kSceneFvf, D3DPOOL_MANAGED, &emptyVb),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(0, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &emptyIb),
              D3D_OK);
    void* p = nullptr;
    // Even a zero-length buffer hands out a non-null pointer. A draw of 0 primitives succeeds,
    // while 1 primitive needs indices it doesn't have.
    ASSERT_EQ(emptyVb->Lock(0, 0, &p, 0), D3D_OK);
    EXPECT_NE(p, nullptr);
    std::memcpy(p, "", 0);
    ASSERT_EQ(emptyVb->Unlock(), D3D_OK);
    device->SetFVF(kSceneFvf);
    device->SetStreamSource(0, emptyVb, 0, sizeof(SceneVertex));
    device->SetIndices(emptyIb);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 0, 0, 0), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 0, 0, 1), D3DERR_INVALIDCALL);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    emptyVb->Release();
    emptyIb->Release();
}

TEST_F(DeviceDrawTest, UserPointerDrawsLeaveStreamZeroUnbound)
{
    CVertexBuffer* vb = nullptr;
    CIndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(ScreenVertex), 0, kScreenFvf, D3DPOOL_MANAGED, &vb),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
    device->SetIndices(ib);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    DrawRect(0, 0, 4, 4, kRed);

    CVertexBuffer* stream = nullptr;
    // Preset to non-zero values, so the zeros read back show the draw itself cleared stream 0.
    UINT offset = 1, stride = 1;
    ASSERT_EQ(device->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(stride, 0u);
    CIndexBuffer* indices = nullptr;
    ASSERT_EQ(device->GetIndices(&indices), D3D_OK);
    // Retrieving the index buffer adds a reference, which is released at once.
    EXPECT_EQ(indices, ib); // the indices stay
    indices->Release();

    // The indexed form gives up the indices as well.
    const ScreenVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, kGreen, 0, 0},
                                  {3.5f, -0.5f, 0.5f, 1, kGreen, 0, 0},
                                  {-0.5f, 3.5f, 0.5f, 1, kGreen, 0, 0},
                                  {3.5f, 3.5f, 0.5f, 1, kGreen, 0, 0}};
    const WORD idx[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, idx, D3DFMT_INDEX16, quad,
                                             sizeof(ScreenVertex)),
              D3D_OK);
    EXPECT_TRUE(ColorNear(Pixel(1, 1), kGreen));
    ASSERT_EQ(device->GetIndices(&indices), D3D_OK);
    EXPECT_EQ(indices, nullptr);
    // An index past the vertices handed in would read past the caller's array.
    const WORD badIdx[3] = {0, 1, 4};
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, badIdx, D3DFMT_INDEX16, quad,
                                             sizeof(ScreenVertex)),
              D3DERR_INVALIDCALL);
    // A stride shorter than the vertex format is refused.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 16), D3DERR_INVALIDCALL);
    vb->Release();
    ib->Release();
}

TEST_F(DeviceDrawTest, RepeatedStateChangesCostNoNewProgram)
{
    device->SetRenderState(D3DRS_ZENABLE, 0);
    DrawRect(0, 0, 4, 4, kRed);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    DrawRect(0, 0, 4, 4, kRed);
    // The two warm-up draws cover alpha test off and on. The loop's redundant sets and
    // blend-factor changes must then reuse those programs.
    const std::size_t programs = device->FixedFunctionProgramCount();
    for (int i = 0; i < 20; ++i) {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, i & 1);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, i & 1); // redundant
        device->SetRenderState(D3DRS_SRCBLEND, (i & 1) ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
        DrawRect(0, 0, 4, 4, kRed);
    }
    EXPECT_EQ(device->FixedFunctionProgramCount(), programs);
}

namespace {

// The same device on a driver without clip control: the programs move clip
// z from 0..w to -w..w themselves.
class DeviceWithoutClipControlTest : public DeviceDrawTest {
protected:
    void SetUp() override
    {
        CapabilityProfile profile;
        profile.noClipControl = true;
        // The profile is active only until SetUp returns, so it must cover the base SetUp, where
        // the device is created. The device then keeps the choice it made, as UsesClipControl
        // confirms.
        ScopedCapabilityProfile scoped(profile);
        DeviceDrawTest::SetUp();
    }
};

} // namespace

TEST_F(DeviceWithoutClipControlTest, DepthComparesTheSameWay)
{
    ASSERT_FALSE(device->UsesClipControl());
    struct Case {
        DWORD func;
        float z;
        bool drawn;
    };
    // With the depth cleared to 0.5, the results match the clip-control device case for case.
    const Case cases[] = {{D3DCMP_LESSEQUAL, 0.25f, true},
                          {D3DCMP_LESSEQUAL, 0.75f, false},
                          {D3DCMP_GREATER, 0.75f, true},
                          {D3DCMP_EQUAL, 0.5f, true}};
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 0.5f, 0);
        device->SetRenderState(D3DRS_ZFUNC, c.func);
        DrawRect(0, 0, 16, 16, kRed, c.z);
        EXPECT_TRUE(ColorNear(Pixel(8, 8), c.drawn ? kRed : kBlack)) << "func " << c.func << " z " << c.z;
    }
    // Transformed geometry: identity transforms put clip z straight into the depth buffer.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetFVF(kSceneFvf);
    for (float z : {0.25f, 0.75f}) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 0.5f, 0);
        const SceneVertex tri[3] = {{-1, -1, z, 0, 0, 0, kGreen, 0, 0, 0, 0, 0},
                                    {-1, 1, z, 0, 0, 0, kGreen, 0, 0, 0, 0, 0},
                                    {1, 1, z, 0, 0, 0, kGreen, 0, 0, 0, 0, 0}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(SceneVertex)), D3D_OK);
        // With identity transforms, clip z lands directly in the depth buffer, so z 0.25 passes
        // LESSEQUAL against 0.5 and z 0.75 does not.
        EXPECT_TRUE(ColorNear(Pixel(4, 4), z < 0.5f ? kGreen : kBlack)) << "z " << z;
    }
}
