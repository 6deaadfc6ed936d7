// A window and a device on it for the device tests, with pixel readback.
#pragma once

#include "Platform/D3D9/Device.h"
#include "Platform/D3D9/Direct3D.h"
#include "Platform/Window/Window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kvtest {

// These are the parameters the fixture opens with. Tests copy and adjust them, as the full-screen
// test does, and Open fills in the device window.
inline plat::D3DPRESENT_PARAMETERS WindowedParams(unsigned width, unsigned height)
{
    plat::D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = plat::D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.MultiSampleType = plat::D3DMULTISAMPLE_NONE;
    pp.SwapEffect = plat::D3DSWAPEFFECT_DISCARD;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = plat::D3DFMT_D16;
    pp.PresentationInterval = plat::D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

// Vertex of the pre-transformed quads (FVF 0x144).
struct ScreenVertex {
    // The member order is the vertex layout the device reads, with sizeof(ScreenVertex) as the
    // stride. The tests always set rhw to 1.
    float x, y, z, rhw;
    plat::D3DCOLOR diffuse;
    float u, v;
};

// Vertex of the scene geometry (FVF 0x2D2).
struct SceneVertex {
    float x, y, z;
    float nx, ny, nz;
    plat::D3DCOLOR diffuse;
    plat::D3DCOLOR specular;
    float u0, v0, u1, v1;
};

constexpr DWORD kScreenFvf = 0x144;
constexpr DWORD kSceneFvf = 0x2D2;

class DeviceFixture : public ::testing::Test {
protected:
    // This is the back-buffer size, so readback rows are 64 pixels wide.
    static constexpr unsigned kWidth = 64;
    static constexpr unsigned kHeight = 48;

    void SetUp() override { Open(WindowedParams(kWidth, kHeight)); }

    // A zero width or height in the parameters falls back to the fixture's size for the window.
    void Open(plat::D3DPRESENT_PARAMETERS pp)
    {
        plat::WindowDesc desc;
        desc.title = "device test";
        desc.width = int(pp.BackBufferWidth ? pp.BackBufferWidth : kWidth);
        desc.height = int(pp.BackBufferHeight ? pp.BackBufferHeight : kHeight);
        window = plat::CreateAppWindow(desc);
        ASSERT_NE(window, nullptr);
        d3d = plat::Direct3DCreate(plat::D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        // params is set before CreateDevice so it holds the parameters even if the assertion below
        // stops Open early. After success it is set again, now with the window and whatever
        // CreateDevice left in pp, so Reset(&params) reuses them.
        params = pp;
        pp.hDeviceWindow = window;
        ASSERT_EQ(d3d->CreateDevice(0, plat::D3DDEVTYPE_HAL, window,
                                    plat::D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  plat::D3D_OK);
        params = pp;
    }

    // Release must bring the device's count to 0, so each test has to release and unbind
    // everything it took from the device. Teardown goes in reverse order of creation.
    void TearDown() override
    {
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d) d3d->Release();
        if (window) plat::DestroyAppWindow(window);
    }

    // The pixels of a surface (the current render target when null), top row first.
    std::vector<plat::D3DCOLOR> Read(plat::CSurface* surface = nullptr)
    {
        std::vector<plat::D3DCOLOR> pixels;
        plat::CSurface* s = surface;
        // A render target fetched here holds a reference, which is dropped after the readback. A
        // surface the caller passes in is never released here.
        if (!s) {
            EXPECT_EQ(device->GetRenderTarget(0, &s), plat::D3D_OK);
        }
        EXPECT_EQ(device->ReadSurface(s, &pixels), plat::D3D_OK);
        if (!surface) s->Release();
        return pixels;
    }

    plat::D3DCOLOR Pixel(unsigned x, unsigned y, plat::CSurface* surface = nullptr)
    {
        plat::D3DSURFACE_DESC desc{};
        plat::CSurface* s = surface;
        if (!s) device->GetRenderTarget(0, &s);
        s->GetDesc(&desc);
        const std::vector<plat::D3DCOLOR> pixels = Read(s);
        if (!surface) s->Release();
        // The index is row * width + column, using the surface's own width: Pixel(14, 4) on a
        // 64-wide target reads element 4 * 64 + 14 = 270.
        return pixels.at(std::size_t(y) * desc.Width + x);
    }

    // A pre-transformed rectangle covering pixel columns [x0, x1) and rows [y0, y1)
    // with Direct3D's pixel centres (corners at -0.5).
    void DrawRect(float x0, float y0, float x1, float y1, plat::D3DCOLOR color, float z = 0.5f)
    {
        // For example, x0 = 0 and x1 = 8 put the corners at -0.5 and 7.5, covering columns 0 to 7.
        // The FVF is set on each call because DrawPrimitiveUP reads this layout.
        const ScreenVertex quad[4] = {
            {x0 - 0.5f, y0 - 0.5f, z, 1.0f, color, 0.0f, 0.0f},
            {x1 - 0.5f, y0 - 0.5f, z, 1.0f, color, 1.0f, 0.0f},
            {x0 - 0.5f, y1 - 0.5f, z, 1.0f, color, 0.0f, 1.0f},
            {x1 - 0.5f, y1 - 0.5f, z, 1.0f, color, 1.0f, 1.0f},
        };
        device->SetFVF(kScreenFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(plat::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)),
                  plat::D3D_OK);
    }

    plat::WindowHandle window = nullptr;
    plat::CDirect3D* d3d = nullptr;
    plat::CDevice* device = nullptr;
    plat::D3DPRESENT_PARAMETERS params{};
};

// Channel-wise comparison with a tolerance.
inline ::testing::AssertionResult ColorNear(plat::D3DCOLOR actual, plat::D3DCOLOR expected, int tolerance = 2)
{
    // All four bytes are compared, alpha included. With the default tolerance of 2, a channel at
    // 0xFD passes against 0xFF, but one at 0xFC fails.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "got 0x%08X, expected 0x%08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace kvtest
