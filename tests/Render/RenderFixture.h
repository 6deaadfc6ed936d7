// A device on an offscreen window, published as the render device, with the
// fixture data folder tests/data/render as the working directory and the
// settings the resources read put back afterwards.
#pragma once

#include "Platform/D3D9/DeviceFixture.h"

#include "Core/PDatorManager.h"
#include "Core/PMMObject.h"
#include "Core/PackArchive.h"
#include "Render/RenderGlobals.h"
#include "TestSupport.h"

#include <memory>

namespace kvtest {

class RenderFixture : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        if (HasFatalFailure()) return;
        UnmountPacks();
        m_cd = std::make_unique<ScopedChdir>(DataDir() / "render");
        SetRenderDevice(device);
    }

    void TearDown() override
    {
        // Whatever the test left pending goes now, while the device is there.
        IPMMObject::DeletePending();
        SetRenderDevice(nullptr);
        m_cd.reset();
        UnmountPacks();
        g_nDxt5 = m_dxt5;
        g_nTexLod = m_texLod;
        g_nScreenWidth = m_screenWidth;
        g_nScreenHeight = m_screenHeight;
        DeviceFixture::TearDown();
    }

    std::unique_ptr<ScopedChdir> m_cd;
    const int m_dxt5 = g_nDxt5;
    const int m_texLod = g_nTexLod;
    const int m_screenWidth = g_nScreenWidth;
    const int m_screenHeight = g_nScreenHeight;
};

} // namespace kvtest
