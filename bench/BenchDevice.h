// Shared by the drawing benchmarks: a windowed device on an off-screen window.
#pragma once

#include "Platform/D3D9/Device.h"
#include "Platform/D3D9/Direct3D.h"
#include "Platform/Window/Window.h"

namespace kvbench {

// Window, Direct3D object and HAL device with hardware vertex processing. ok is true only when
// CreateDevice succeeds, so callers check it before using device. Copying is deleted because the
// destructor releases what it holds.
struct DeviceSetup {
    plat::WindowHandle window = nullptr;
    plat::CDirect3D* d3d = nullptr;
    plat::CDevice* device = nullptr;
    bool ok = false;

    DeviceSetup(int width, int height, bool depth)
    {
        plat::WindowDesc desc;
        desc.title = "bench";
        desc.width = width;
        desc.height = height;
        window = plat::CreateAppWindow(desc);
        // With no window, no Direct3D object is made, and the early return leaves ok false and
        // device null.
        d3d = window ? plat::Direct3DCreate(plat::D3D_SDK_VERSION) : nullptr;
        if (!d3d) return;
        plat::D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = UINT(width);
        pp.BackBufferHeight = UINT(height);
        pp.BackBufferFormat = plat::D3DFMT_A8R8G8B8;
        pp.SwapEffect = plat::D3DSWAPEFFECT_DISCARD;
        pp.Windowed = 1;
        // A D16 depth buffer is requested only when depth is true.
        pp.EnableAutoDepthStencil = depth ? 1 : 0;
        pp.AutoDepthStencilFormat = plat::D3DFMT_D16;
        pp.hDeviceWindow = window;
        ok = SUCCEEDED(d3d->CreateDevice(0, plat::D3DDEVTYPE_HAL, window, plat::D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                         &pp, &device));
    }
    // Releases in reverse order of creation: the device, then Direct3D, then the window.
    ~DeviceSetup()
    {
        if (device) device->Release();
        if (d3d) d3d->Release();
        if (window) plat::DestroyAppWindow(window);
    }
    DeviceSetup(const DeviceSetup&) = delete;
    DeviceSetup& operator=(const DeviceSetup&) = delete;
};

} // namespace kvbench
