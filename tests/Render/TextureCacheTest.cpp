/*
 * Tests CPTextureCache, which hands out shared CPTexture objects by a specification string: a file
 * name, optionally followed by comma options such as nomip or cube. A file that cannot be loaded
 * is replaced by error.tga but stays filed under the name asked for. Released entries leave the
 * cache only when IPMMObject::DeletePending sweeps them. Texture blocks are shared by their
 * ordered name list. Most tests use the fixture's cache, but those that depend on the globals
 * g_nDxt5 and g_nTexLod build a local cache so that the first request meets the settings; loading
 * from a mounted pack archive and the IsDataFileName check on names come last.
 */
#include "RenderFixture.h"

#include "Platform/D3D9/Device.h"
#include "Platform/System/Trace.h"
#include "Render/PTextureCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using kvtest::RenderFixture;

namespace {

class TextureCacheTest : public RenderFixture {
protected:
    // The cache is destroyed before the fixture's own teardown runs, so it goes while the
    // fixture's state is still in place.
    void TearDown() override
    {
        cache.reset();
        RenderFixture::TearDown();
    }

    // The colour of texel (x, y) of level 0 of a 32-bit texture.
    plat::D3DCOLOR Texel(CPTexture* texture, int x, int y)
    {
        plat::D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->GetTexture()->LockRect(0, &locked, nullptr, 0), plat::D3D_OK);
        // The texel sits at byte offset y * Pitch + x * 4; the pitch is used rather than the width
        // because rows may be padded. For (3, 0) that is bytes 12 to 15 of the first row, and
        // memcpy reads them without relying on their alignment.
        const auto* row = static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch;
        plat::D3DCOLOR c;
        std::memcpy(&c, row + x * 4, 4);
        // The lock is released before the colour is returned.
        texture->GetTexture()->UnlockRect(0);
        return c;
    }

    // Each test gets a fresh cache, since gtest builds a new fixture object per test.
    std::unique_ptr<CPTextureCache> cache = std::make_unique<CPTextureCache>();
};

} // namespace

TEST_F(TextureCacheTest, LoadsFilesAndSharesThemBySpecification)
{
    SmartPtr<CPTexture> a = cache->GetTexture("checker.tga", false);
    ASSERT_TRUE(a->GetTexture());
    EXPECT_FALSE(a->IsCube());
    EXPECT_EQ(a->GetWidth(), 4);
    EXPECT_EQ(a->GetHeight(), 4);
    // A 4 x 4 image with a full mip chain has the levels 4, 2 and 1, hence three.
    EXPECT_EQ(a->GetTexture()->GetLevelCount(), 3u);
    // The class name joins a fixed prefix and the specification.
    EXPECT_STREQ(a->GetClassName(), "CPTexture - checker.tga");
    // Top-left red, top-right green, bottom-left blue, bottom-right white.
    EXPECT_EQ(Texel(a.Get(), 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Texel(a.Get(), 3, 0), 0xFF00FF00u);
    EXPECT_EQ(Texel(a.Get(), 0, 3), 0xFF0000FFu);
    EXPECT_EQ(Texel(a.Get(), 3, 3), 0xFFFFFFFFu);

    // A second request for the same specification returns the very object the first one did.
    EXPECT_EQ(cache->GetTexture("checker.tga", false).Get(), a.Get());
    // Options make another specification, and so another texture.
    SmartPtr<CPTexture> single = cache->GetTexture("checker.tga,nomip", false);
    EXPECT_NE(single.Get(), a.Get());
    EXPECT_EQ(single->GetTexture()->GetLevelCount(), 1u);
    // Three entries: checker.tga, checker.tga,nomip and the reserved video entry.
    EXPECT_EQ(cache->GetTextureCount(), 3u); // with the reserved "video"
}

TEST_F(TextureCacheTest, UnloadableFilesFallBackToTheErrorTexture)
{
    // The names cover a missing file, a file that is no image, a plain file asked for as a cube
    // map, an empty name, a relative path out of the folder and two absolute paths.
    for (const char* spec : {"missing.tga", "lying.tga", "checker.tga,cube", "", "..\\Textures\\checker.tga",
                             "/etc/hostname", "C:\\checker.tga"}) {
        SCOPED_TRACE(spec);
        SmartPtr<CPTexture> t = cache->GetTexture(spec, false);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->GetTexture());
        EXPECT_FALSE(t->IsCube());
        EXPECT_EQ(t->GetWidth(), 8); // error.tga
        // The texture reports error.tga as its specification, although the cache files it under
        // spec.
        EXPECT_EQ(t->GetSpecification(), "error.tga");
        // Entered under the name asked for: the next request is a hit.
        EXPECT_EQ(cache->GetTexture(spec, false).Get(), t.Get());
    }
    // Each failed name has an error texture of its own.
    EXPECT_NE(cache->GetTexture("missing.tga", false).Get(), cache->GetTexture("lying.tga", false).Get());
}

TEST_F(TextureCacheTest, ATextureThatIsNotReadIsToldOnceWithItsStandIn)
{
    // The trace mask is switched to the data category alone for the messages checked below, and
    // the saved mask is put back at the end.
    const unsigned saved = plat::g_traceCategories;
    plat::g_traceCategories = plat::kTraceData;
    // Every report ends with this text, which names the error texture used in place of the file.
    const std::string standIn = "; in its place: data\\textures\\error.tga\n";
    struct Case {
        const char* spec;
        std::string told; // the start of the line and its end; empty: nothing
    } cases[] = {
        {"checker.tga", ""},
        {"told-missing.tga", "kirvalest data: data\\textures\\told-missing.tga: needed file not found"},
        {"told-missing.tga,nomip", ""}, // the same file
        // A file that is there but is no image says why.
        {"lying.tga", "kirvalest data: data\\textures\\lying.tga: needed file not read (the image is not readable"},
    };
    // Each request runs with stderr captured so its output can be matched. checker.tga loads and
    // says nothing, and told-missing.tga is reported. told-missing.tga,nomip is a new
    // specification for the same file and is not reported again.
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        cache->GetTexture(c.spec, false);
        const std::string told = ::testing::internal::GetCapturedStderr();
        if (c.told.empty()) {
            EXPECT_EQ(told, "") << c.spec;
            continue;
        }
        // rfind with start position 0 can only match at the beginning, so this checks that the
        // output starts with the expected text.
        EXPECT_EQ(told.rfind(c.told, 0), 0u) << told;
        ASSERT_GE(told.size(), standIn.size()) << told;
        // The output must also end with standIn; with one newline in all, it is a single line.
        EXPECT_EQ(told.substr(told.size() - standIn.size()), standIn) << told;
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    }
    plat::g_traceCategories = saved;
}

TEST_F(TextureCacheTest, CubeMapsBindTheirCubeTexture)
{
    SmartPtr<CPTexture> sky = cache->GetTexture("sky.dds,cube", false);
    ASSERT_TRUE(sky->IsCube());
    ASSERT_TRUE(sky->GetCubeTexture());
    // A cube map has no 2D texture, and its base texture is the cube texture itself.
    EXPECT_EQ(sky->GetTexture(), nullptr);
    EXPECT_EQ(sky->GetBaseTexture(), sky->GetCubeTexture());
    EXPECT_EQ(sky->GetWidth(), 4);
    EXPECT_EQ(sky->GetCubeTexture()->GetLevelCount(), 3u);
}

TEST_F(TextureCacheTest, CompressionAndDetailFollowTheSettingsAndTheFirstRequest)
{
    // Both globals are set before any local cache loads: g_nDxt5 asks for DXT5, and g_nTexLod
    // gives the level of detail set on mipmapped textures.
    g_nDxt5 = 1;
    g_nTexLod = 1;
    struct Case {
        const char* spec;
        bool firstAs2D;
        plat::D3DFORMAT format;
        DWORD levels;
        DWORD lod;
    } cases[] = {
        {"plain512.tga", false, plat::D3DFMT_DXT5, 10, 1},
        {"plain512.tga,nomip", false, plat::D3DFMT_DXT5, 1, 0},
        {"checker.tga", true, plat::D3DFMT_A8R8G8B8, 3, 0},
    };
    // Traced cases: plain512.tga, first asked for without the 2D flag, is compressed, keeps its 10
    // levels (512 down to 1) and gets LOD 1. With nomip it has one level and LOD 0. checker.tga,
    // first asked for with the flag set, stays A8R8G8B8 with LOD 0. Each case has its own cache so
    // that its first request decides.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        CPTextureCache fresh;
        SmartPtr<CPTexture> first = fresh.GetTexture(c.spec, c.firstAs2D);
        // A later request with the other flag gets the same texture.
        SmartPtr<CPTexture> second = fresh.GetTexture(c.spec, !c.firstAs2D);
        EXPECT_EQ(first.Get(), second.Get());
        ASSERT_TRUE(first->GetTexture());
        EXPECT_EQ(first->GetTexture()->Format(), c.format);
        EXPECT_EQ(first->GetTexture()->GetLevelCount(), c.levels);
        EXPECT_EQ(first->GetTexture()->GetLOD(), c.lod);
        // Both references are dropped and the pending sweep runs while the local cache still
        // exists, before it is destroyed at the end of the pass.
        first = nullptr;
        second = nullptr;
        IPMMObject::DeletePending();
    }
    // "texlod" -1 leaves the top level in place.
    g_nTexLod = -1;
    CPTextureCache fresh;
    EXPECT_EQ(fresh.GetTexture("plain512.tga", false)->GetTexture()->GetLOD(), 0u);
}

TEST_F(TextureCacheTest, BlocksAreSharedByTheirTextureList)
{
    SmartPtr<CPTextureBlock> ab = cache->GetTextureBlock({"checker.tga", "plain512.tga"}, false);
    ASSERT_EQ(ab->GetCount(), 2);
    EXPECT_EQ(ab->GetTexture(0), cache->GetTexture("checker.tga", false).Get());
    EXPECT_EQ(cache->GetTextureBlock({"checker.tga", "plain512.tga"}, false).Get(), ab.Get());
    // The list is ordered: the same names reversed make a different block.
    EXPECT_NE(cache->GetTextureBlock({"plain512.tga", "checker.tga"}, false).Get(), ab.Get());

    // A name given twice fills two slots with one shared texture.
    SmartPtr<CPTextureBlock> twice = cache->GetTextureBlock({"checker.tga", "checker.tga"}, false);
    ASSERT_EQ(twice->GetCount(), 2);
    EXPECT_EQ(twice->GetTexture(0), twice->GetTexture(1));

    // An empty list still gives a block, of count 0, and it is shared like any other.
    SmartPtr<CPTextureBlock> none = cache->GetTextureBlock({}, false);
    EXPECT_EQ(none->GetCount(), 0);
    EXPECT_EQ(cache->GetTextureBlock({}, false).Get(), none.Get());
}

TEST_F(TextureCacheTest, ReleasedTexturesAndBlocksLeaveTheCache)
{
    SmartPtr<CPTextureBlock> block = cache->GetTextureBlock({"checker.tga", "missing.tga"}, false);
    // Three textures (checker.tga, missing.tga and the reserved video entry) and one block.
    EXPECT_EQ(cache->GetTextureCount(), 3u);
    EXPECT_EQ(cache->GetBlockCount(), 1u);
    block = nullptr;
    IPMMObject::DeletePending();
    // With the block's references gone, the sweep removes both its textures and the block, leaving
    // only the video entry.
    EXPECT_EQ(cache->GetTextureCount(), 1u);
    EXPECT_EQ(cache->GetBlockCount(), 0u);
    // A released texture that is asked for again before the sweep comes back.
    SmartPtr<CPTexture> t = cache->GetTexture("checker.tga", false);
    CPTexture* raw = t.Get();
    t = nullptr;
    // No sweep runs between the release and the second request, so the same object comes back.
    EXPECT_EQ(cache->GetTexture("checker.tga", false).Get(), raw);
}

TEST_F(TextureCacheTest, TheVideoEntryIsReservedAndEmpty)
{
    SmartPtr<CPTexture> video = cache->GetTexture("video", false);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->GetTexture(), nullptr);
    EXPECT_EQ(video->GetSpecification(), "");
    cache->CreateVideoPlayer(); // the filter graph player for "obsolete" 0
    // The video player exists exactly when g_nObsolete is 0, and no AVI player is made.
    EXPECT_EQ(bool(cache->GetVideoPlayer()), g_nObsolete == 0);
    EXPECT_FALSE(cache->GetAVIPlayer());
    EXPECT_EQ(video->GetTexture(), nullptr); // until a video opens
    // Materials name it like any texture.
    EXPECT_EQ(cache->GetTextureBlock({"video"}, false)->GetTexture(0), video.Get());
}

TEST_F(TextureCacheTest, TexturesComeFromPackArchivesToo)
{
    kvtest::TempDir dir;
    // A Data folder holds a Textures folder with copies of checker.tga and error.tga from the test
    // data. The second field is true for the two folders and false for the two files, which carry
    // their bytes.
    SPPackSource root{"Data", true, {}, {}};
    SPPackSource textures{"Textures", true, {}, {}};
    for (const char* name : {"checker.tga", "error.tga"}) {
        const std::string bytes = kvtest::ReadWholeFile(kvtest::DataDir() / "render/Data/Textures" / name);
        textures.children.push_back({name, false, {}, std::vector<BYTE>(bytes.begin(), bytes.end())});
    }
    root.children.push_back(textures);
    std::vector<BYTE> archive;
    ASSERT_TRUE(BuildPackArchive(root, archive));
    // The archive is written as Data/game1.dat in a temporary folder. That folder becomes the
    // working directory for the rest of the test, before MountPacks runs.
    dir.Write("Data/game1.dat", std::string(archive.begin(), archive.end()));

    kvtest::ScopedChdir cd(dir.Path());
    ASSERT_EQ(MountPacks(), S_OK);
    // The mixed-case name still finds checker.tga in the archive, whose top-right texel is green.
    SmartPtr<CPTexture> packed = cache->GetTexture("Checker.TGA", false);
    ASSERT_TRUE(packed->GetTexture());
    EXPECT_EQ(packed->GetWidth(), 4);
    EXPECT_EQ(Texel(packed.Get(), 3, 0), 0xFF00FF00u);
    // A name absent from the archive falls back to the packed error.tga, which is 8 texels wide.
    EXPECT_EQ(cache->GetTexture("other.tga", false)->GetWidth(), 8);
    UnmountPacks();

    // Without "error.tga" anywhere the fallback has no device texture.
    SmartPtr<CPTexture> bare = cache->GetTexture("gone.tga", false);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->GetTexture(), nullptr);
    EXPECT_EQ(bare->GetBaseTexture(), nullptr);
}

TEST(DataFileNameTest, NamesStayInsideTheirFolder)
{
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"rock.tga", true},       {"cars\\jeep.tga", true}, {"cars/jeep..tga", true},
        {"..", false},            {"..\\x.tga", false},     {"a\\..\\..\\x.tga", false},
        {"a/../x.tga", false},    {"\\x.tga", false},       {"/x.tga", false},
        {"C:x.tga", false},       {"", false},
    };
    // Accepted names are relative and may use either separator, and a doubled dot inside a file
    // name is allowed. Refused are .. as a path part, a leading separator, a drive prefix and the
    // empty name.
    for (const Case& c : cases)
        EXPECT_EQ(IsDataFileName(c.name), c.ok) << c.name;
}
