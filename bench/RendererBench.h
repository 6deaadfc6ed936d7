// Shared by the benchmarks that need the whole renderer: the task kernel, an
// off-screen window, the material manager and a started CPRender, torn down
// in the order they depend on each other.
#pragma once

#include "Core/PDatorManager.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Platform/Window/Window.h"
#include "Render/PMaterialManager.h"
#include "Render/PRender.h"

namespace kvbench {

struct OffscreenRenderer {
    CPTaskManager kernel;
    plat::WindowHandle window = nullptr;
    CPMaterialManager* materials = nullptr;
    SmartPtr<CPRender> render;
    bool ok = false;

    explicit OffscreenRenderer(int size) : OffscreenRenderer(size, size) {}
    OffscreenRenderer(int width, int height)
    {
        g_nScreenWidth = width;
        g_nScreenHeight = height;
        g_nFullScreen = 0;
        plat::WindowDesc desc;
        desc.title = "bench";
        desc.width = width;
        desc.height = height;
        window = plat::CreateAppWindow(desc);
        kernel.SetWindow(window);
        materials = new CPMaterialManager();
        render = new CPRender();
        ok = window && render->Start();
    }
    ~OffscreenRenderer()
    {
        IPMMObject::DeletePending();
        render->Stop();
        render = nullptr;
        IPMMObject::DeletePending();
        delete materials;
        IPMMObject::DeletePending();
        if (window) plat::DestroyAppWindow(window);
    }
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;
};

} // namespace kvbench
