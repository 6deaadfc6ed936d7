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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

// A PNG of stored (uncompressed) deflate blocks: enough for a person to look
// at what the renderer drew. Pixels are ARGB, top row first. The file is
// laid out in one buffer and its sums are taken over plain byte runs, so
// that the sanitizers' unoptimised build writes the hundreds of pictures
// the tests keep in a moment.
inline bool WritePng(const std::filesystem::path& path, int width, int height,
                     const std::vector<std::uint32_t>& argb)
{
    if (width <= 0 || height <= 0 || argb.size() < std::size_t(width) * std::size_t(height)) return false;
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    const std::size_t rowBytes = 1 + std::size_t(width) * 4, rawSize = rowBytes * std::size_t(height);
    const std::size_t blocks = (rawSize + 65534) / 65535;
    const std::size_t idatSize = 2 + blocks * 5 + rawSize + 4;
    // Signature, IHDR (13 bytes of data), IDAT, IEND: each chunk has its
    // length, type and CRC round its data.
    std::vector<unsigned char> file(8 + (12 + 13) + (12 + idatSize) + 12);
    unsigned char* out = file.data();
    auto put32 = [&out](std::uint32_t v) {
        out[0] = (unsigned char)(v >> 24), out[1] = (unsigned char)(v >> 16);
        out[2] = (unsigned char)(v >> 8), out[3] = (unsigned char)v;
        out += 4;
    };
    auto putBytes = [&out](const char* bytes, std::size_t n) {
        std::memcpy(out, bytes, n);
        out += n;
    };
    // The CRC of a chunk's type and data, written after them.
    auto endChunk = [&](const unsigned char* type) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (const unsigned char* b = type; b < out; ++b)
            c = table[(c ^ *b) & 0xFF] ^ (c >> 8);
        put32(c ^ 0xFFFFFFFFu);
    };
    putBytes("\x89PNG\r\n\x1a\n", 8);

    put32(13);
    const unsigned char* type = out;
    putBytes("IHDR", 4);
    put32(std::uint32_t(width));
    put32(std::uint32_t(height));
    putBytes("\x08\x06\0\0\0", 5); // 8-bit RGBA, no interlace
    endChunk(type);

    put32(std::uint32_t(idatSize));
    type = out;
    putBytes("IDAT\x78\x01", 6);
    std::uint32_t a = 1, b = 0;
    std::size_t left = rawSize, inBlock = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = argb.data() + std::size_t(y) * std::size_t(width);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            if (inBlock == 0) {
                const std::size_t n = left < 65535 ? left : 65535;
                *out++ = n == left ? 1 : 0;
                *out++ = (unsigned char)(n & 0xFF), *out++ = (unsigned char)(n >> 8);
                *out++ = (unsigned char)(~n & 0xFF), *out++ = (unsigned char)((~n >> 8) & 0xFF);
                inBlock = n;
            }
            unsigned char byte = 0; // each row starts with its filter, none
            if (i > 0) {
                const std::uint32_t p = row[(i - 1) / 4];
                const int channel = int((i - 1) % 4);
                byte = channel == 3 ? 0xFF : (unsigned char)(p >> (16 - 8 * channel));
            }
            *out++ = byte;
            a += byte;
            if (a >= 65521) a -= 65521;
            b += a;
            if (b >= 65521) b -= 65521;
            --inBlock, --left;
        }
    }
    put32((b << 16) | a);
    endChunk(type);

    put32(0);
    type = out;
    putBytes("IEND", 4);
    endChunk(type);

    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return bool(stream);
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
        ReadBackBuffer(pixels);
        return pixels;
    }
    // Into a picture kept from an earlier read: a test that reads many
    // frames keeps one buffer.
    void ReadBackBuffer(std::vector<std::uint32_t>& pixels)
    {
        plat::CSurface* surface = nullptr;
        EXPECT_EQ(Device()->GetRenderTarget(0, &surface), plat::D3D_OK);
        EXPECT_EQ(Device()->ReadSurface(surface, &pixels), plat::D3D_OK);
        surface->Release();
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
