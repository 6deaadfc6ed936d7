// A renderer started the way the application starts it: an offscreen main
// window held by the task kernel, the material manager, and a data folder
// with a copy of the demo data. The settings the renderer reads are put back
// afterwards. Screenshots go to <build>/tests/screenshots as PNG files.
#pragma once

#include "Core/PDatorManager.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Core/PackArchive.h"
#include "Platform/D3D9/Device.h"
#include "Platform/D3D9/DeviceFixture.h"
#include "Platform/D3D9/Direct3D.h"
#include "Platform/Window/Window.h"
#include "Render/MainCamera.h"
#include "Render/PMaterialManager.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Render/RenderGlobals.h"
#include "Render/RenderLevel.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "TestSupport/ScriptedWorld.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

// A PNG of stored (uncompressed) deflate blocks: enough for a person to look
// at what the renderer drew. Pixels are ARGB, top row first.
inline bool WritePng(const std::filesystem::path& path, int width, int height,
                     const std::vector<std::uint32_t>& argb)
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    auto crc = [&](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes)
            c = table[(c ^ b) & 0xFF] ^ (c >> 8);
        return c ^ 0xFFFFFFFFu;
    };
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(std::uint32_t(data.size())) + type + data + be32(crc(type + data));
    };
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += char(0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = argb[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            raw += char(p >> 16), raw += char(p >> 8), raw += char(p), raw += char(0xFF);
        }
    }
    std::string z = "\x78\x01";
    std::uint32_t a = 1, b = 0;
    for (unsigned char ch : raw)
        a = (a + ch) % 65521, b = (b + a) % 65521;
    for (std::size_t pos = 0; pos < raw.size() || pos == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + n >= raw.size();
        z += char(last ? 1 : 0);
        z += char(n & 0xFF), z += char(n >> 8), z += char(~n & 0xFF), z += char((~n >> 8) & 0xFF);
        z += raw.substr(pos, n);
        pos += n;
        if (last) break;
    }
    z += be32((b << 16) | a);
    const std::string header =
        be32(std::uint32_t(width)) + be32(std::uint32_t(height)) + "\x08\x06" + std::string(3, '\0');
    std::ofstream out(path, std::ios::binary);
    out << "\x89PNG\r\n\x1a\n" << chunk("IHDR", header) << chunk("IDAT", z) << chunk("IEND", "");
    return bool(out);
}

// An effect that draws the vertex colour through the main camera's matrices.
inline const char* const kVertexColourEffect = R"(
float4x4 g_mWorldViewProjection;
struct VS_OUTPUT { float4 Pos : POSITION; float4 Diffuse : COLOR0; };
VS_OUTPUT VS(float4 pos : POSITION, float4 diffuse : COLOR0)
{
    VS_OUTPUT o;
    o.Pos = mul(pos, g_mWorldViewProjection);
    o.Diffuse = diffuse;
    return o;
}
float4 PS(VS_OUTPUT i) : COLOR { return i.Diffuse; }
technique T { pass P0 { CullMode = None; VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

inline std::filesystem::path ScreenshotPath(const std::string& name)
{
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    return folder / name;
}

// A 60-degree camera with z up, looking from the eye at the target, made the
// main camera; the caller keeps it alive while it is drawn through.
inline SmartPtr<CPPerspectiveCamera> LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target,
                                            float nearPlane = 1.0f)
{
    SmartPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera();
    camera->SetEye(eye);
    camera->SetTarget(target);
    camera->SetUp(D3DXVECTOR3(0, 0, 1));
    camera->SetFieldOfView(1.0471976f);
    camera->SetPlanes(nearPlane, 100.0f);
    camera->UpdateMatrices();
    MainCamera = camera.Get();
    return camera;
}

// A level as the frame sees it, with a velocity the test chooses.
class FakeRenderLevel : public IPRenderLevel {
public:
    CPBaseCamera* GetSkyCamera() override { return nullptr; }
    bool GetBlurVelocity(D3DXVECTOR3* velocity) override
    {
        *velocity = this->velocity;
        return blurMoves;
    }
    D3DXVECTOR3 velocity{0, 0, 0};
    bool blurMoves = true;
};

class RendererFixture : public ::testing::Test, protected ScriptedWorld {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    void SetUp() override
    {
        UnmountPacks();
        m_dir = std::make_unique<TempDir>();
        std::filesystem::copy(DataDir() / "../../demo/Data", m_dir->Path() / "Data",
                              std::filesystem::copy_options::recursive);
        m_cd = std::make_unique<ScopedChdir>(m_dir->Path());
        g_nScreenWidth = kWidth;
        g_nScreenHeight = kHeight;
        g_nScreenBPP = 32;
        g_nFullScreen = 0;
        g_nAniso = 1;
        g_nBloom = 0;
        g_nBlur = 0;
        g_nStatic = 0;
        g_nMulti = 0;
        g_nFsaa = 0;
        g_nQuality = 0;
        g_nContrast = 0;
        g_nDistance = 500;
        StartKernel();
    }

    void TearDown() override
    {
        SetRenderLevel(nullptr);
        if (m_render) {
            m_render->Stop();
            m_render = nullptr;
        }
        IPMMObject::DeletePending();
        m_materials.reset();
        IPMMObject::DeletePending();
        if (m_window) plat::DestroyAppWindow(m_window);
        kernel.reset();
        m_cd.reset();
        m_dir.reset();
        UnmountPacks();
        g_nScreenWidth = m_saved[0], g_nScreenHeight = m_saved[1], g_nScreenBPP = m_saved[2];
        g_nFullScreen = m_saved[3], g_nAniso = m_saved[4], g_nBloom = m_saved[5], g_nBlur = m_saved[6];
        g_nStatic = m_saved[7], g_nMulti = m_saved[8], g_nFsaa = m_saved[9], g_nQuality = m_saved[10];
        g_nContrast = m_saved[11], g_nDistance = m_saved[12];
    }

    // Opens the main window and starts a renderer on it.
    bool StartRenderer()
    {
        plat::WindowDesc desc;
        desc.title = "renderer test";
        desc.width = g_nScreenWidth;
        desc.height = g_nScreenHeight;
        m_window = plat::CreateAppWindow(desc);
        EXPECT_NE(m_window, nullptr);
        kernel->SetWindow(m_window);
        if (!m_materials) m_materials = std::make_unique<CPMaterialManager>();
        m_render = new CPRender();
        return m_render->Start();
    }

    plat::CDevice* Device() const { return m_render->GetDevice(); }

    std::vector<std::uint32_t> ReadBackBuffer()
    {
        std::vector<std::uint32_t> pixels;
        plat::CSurface* surface = nullptr;
        EXPECT_EQ(Device()->GetRenderTarget(0, &surface), plat::D3D_OK);
        EXPECT_EQ(Device()->ReadSurface(surface, &pixels), plat::D3D_OK);
        surface->Release();
        return pixels;
    }

    std::vector<std::uint32_t> Screenshot(const std::string& name)
    {
        std::vector<std::uint32_t> pixels = ReadBackBuffer();
        EXPECT_TRUE(WritePng(ScreenshotPath(name), g_nScreenWidth, g_nScreenHeight, pixels));
        return pixels;
    }

    static std::uint32_t At(const std::vector<std::uint32_t>& pixels, int x, int y)
    {
        return pixels.at(std::size_t(y) * std::size_t(g_nScreenWidth) + std::size_t(x));
    }

    GlobalsGuard m_globals; // the frame globals, put back after everything else
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ScopedChdir> m_cd;
    std::unique_ptr<CPMaterialManager> m_materials;
    plat::WindowHandle m_window = nullptr;
    SmartPtr<CPRender> m_render;
    const std::array<int, 13> m_saved{g_nScreenWidth, g_nScreenHeight, g_nScreenBPP, g_nFullScreen, g_nAniso,
                                      g_nBloom,       g_nBlur,         g_nStatic,    g_nMulti,      g_nFsaa,
                                      g_nQuality,     g_nContrast,     g_nDistance};
};

} // namespace kvtest
