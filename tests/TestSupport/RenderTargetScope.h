// For tests that draw into a render-target texture: at the end of the scope
// the target that was bound before is bound again, and the texture, its
// surface and that previous target are released, also when an assertion
// ended the test early. The test fills the pointers it hands over (the
// surface from the texture, the previous target from the device) as before.
#pragma once

#include "Platform/D3D9/Device.h"

namespace kvtest {

class RenderTargetScope {
public:
    RenderTargetScope(plat::CDevice* device, plat::CTexture*& texture, plat::CSurface*& surface,
                      plat::CSurface*& previous)
        : m_device(device), m_texture(texture), m_surface(surface), m_previous(previous)
    {
    }
    ~RenderTargetScope()
    {
        if (m_previous) m_device->SetRenderTarget(0, m_previous);
        if (m_surface) m_surface->Release();
        if (m_previous) m_previous->Release();
        if (m_texture) m_texture->Release();
    }
    RenderTargetScope(const RenderTargetScope&) = delete;
    RenderTargetScope& operator=(const RenderTargetScope&) = delete;

private:
    plat::CDevice* m_device;
    plat::CTexture*& m_texture;
    plat::CSurface*& m_surface;
    plat::CSurface*& m_previous;
};

} // namespace kvtest
