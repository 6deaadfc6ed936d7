/*
 * Tests the D3DX-style creation of 2D and cube textures from a file held in memory. It covers the
 * arguments the creation refuses, the image information and faces of a cube map, and, through
 * CPTextureCache, a device profile without DXT5. File reads a named file from the render test
 * textures whole.
 */
#include "RenderFixture.h"

#include "Platform/D3D9/Device.h"
#include "Platform/D3DX/TextureCreate.h"
#include "Render/PTextureCache.h"

#include <gtest/gtest.h>

#include <cstring>

using kvtest::RenderFixture;

namespace {

class TextureCreateTest : public RenderFixture {
protected:
    std::string File(const char* name)
    {
        return kvtest::ReadWholeFile(kvtest::DataDir() / "render/Data/Textures" / name);
    }
};

} // namespace

TEST_F(TextureCreateTest, RefusesWhatItCannotHonour)
{
    const std::string tga = File("checker.tga");
    struct Case {
        const char* what;
        plat::CDevice* device;
        const void* data;
        UINT size, width, height;
        plat::D3DCOLOR colorKey;
        HRESULT expected;
    } cases[] = {
        {"no device", nullptr, tga.data(), UINT(tga.size()), plat::D3DX_DEFAULT, plat::D3DX_DEFAULT, 0,
         plat::D3DERR_INVALIDCALL},
        {"no data", device, nullptr, 10, plat::D3DX_DEFAULT, plat::D3DX_DEFAULT, 0, plat::D3DERR_INVALIDCALL},
        {"an explicit size", device, tga.data(), UINT(tga.size()), 16, 16, 0, plat::D3DERR_INVALIDCALL},
        {"a colour key", device, tga.data(), UINT(tga.size()), 0, 0, 0xFF000000, plat::D3DERR_INVALIDCALL},
        {"a cut file", device, tga.data(), 40, 0, 0, 0, plat::D3DXERR_INVALIDDATA},
    };
    // Each case changes one argument of a valid call: no device, no data, an explicit 16 x 16
    // size, a non-zero colour key, or only the first 40 bytes of the file. The cut file is
    // reported as bad data rather than as a bad call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pointer starts non-null so the check below shows that a refused call writes null
        // back; why must also receive a reason.
        plat::CTexture* texture = reinterpret_cast<plat::CTexture*>(1);
        std::string why;
        EXPECT_EQ(plat::D3DXCreateTextureFromFileInMemoryEx(
                      c.device, c.data, c.size, c.width, c.height, plat::D3DX_DEFAULT, 0,
                      plat::D3DFMT_UNKNOWN, plat::D3DPOOL_MANAGED, plat::D3DX_DEFAULT, plat::D3DX_DEFAULT,
                      c.colorKey, nullptr, &texture, &why),
                  c.expected);
        EXPECT_EQ(texture, nullptr);
        EXPECT_FALSE(why.empty());
    }
    // A plain file asked for as a cube map.
    plat::CCubeTexture* cube = nullptr;
    // A plain TGA is no cube map, so the cube form fails and leaves its output null.
    EXPECT_TRUE(FAILED(plat::D3DXCreateCubeTextureFromFileInMemoryEx(
        device, tga.data(), UINT(tga.size()), 0, 0, 0, plat::D3DFMT_UNKNOWN, plat::D3DPOOL_MANAGED, 0, 0, 0,
        nullptr, &cube)));
    EXPECT_EQ(cube, nullptr);
}

TEST_F(TextureCreateTest, ReportsTheFileAndCopiesEveryFace)
{
    const std::string dds = File("sky.dds");
    plat::D3DXIMAGE_INFO info;
    plat::CCubeTexture* cube = nullptr;
    // Passing 1 as the level count gives a single level, and info is filled with the file's
    // resource type and size.
    ASSERT_EQ(plat::D3DXCreateCubeTextureFromFileInMemoryEx(device, dds.data(), UINT(dds.size()), 0, 1, 0,
                                                            plat::D3DFMT_UNKNOWN, plat::D3DPOOL_MANAGED, 0, 0,
                                                            0, &info, &cube),
              plat::D3D_OK);
    EXPECT_EQ(info.ResourceType, plat::D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    // Each face holds its own colour.
    const plat::D3DCOLOR expected[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                        0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
    for (DWORD f = 0; f < 6; ++f) {
        plat::D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(plat::D3DCUBEMAP_FACES(f), 0, &locked, nullptr, 0), plat::D3D_OK);
        plat::D3DCOLOR texel;
        // Pitch * 3 + 12 addresses the texel at (3, 3): row 3, then 3 texels of 4 bytes into it.
        std::memcpy(&texel, static_cast<const BYTE*>(locked.pBits) + locked.Pitch * 3 + 12, 4);
        cube->UnlockRect(plat::D3DCUBEMAP_FACES(f), 0);
        EXPECT_EQ(texel, expected[f]) << "face " << f;
    }
    // The cube was created outside any cache, so the test releases it itself.
    cube->Release();
}

TEST_F(TextureCreateTest, AFormatTheDeviceRefusesGivesWayToTheFilesOwn)
{
    plat::CapabilityProfile profile = plat::GetCapabilityProfile();
    profile.noDxt5 = true;
    plat::ScopedCapabilityProfile scoped(profile);
    g_nDxt5 = 1;
    CPTextureCache cache;
    // With noDxt5 in the profile, the DXT5 that g_nDxt5 asks for cannot be had. The cache still
    // loads the file itself, not error.tga, in X8R8G8B8 with all 10 levels of a 512-wide image.
    SmartPtr<CPTexture> t = cache.GetTexture("plain512.tga", false);
    ASSERT_TRUE(t->GetTexture());
    EXPECT_EQ(t->GetSpecification(), "plain512.tga");
    EXPECT_EQ(t->GetWidth(), 512);
    EXPECT_EQ(t->GetTexture()->Format(), plat::D3DFMT_X8R8G8B8);
    EXPECT_EQ(t->GetTexture()->GetLevelCount(), 10u);
}
