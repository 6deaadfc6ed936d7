#include "RenderFixture.h"

#include "Platform/D3D9/Device.h"
#include "Platform/System/Trace.h"
#include "Render/PEffectCache.h"
#include "Render/PTextureCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

using kvtest::RenderFixture;

namespace {

class EffectCacheTest : public RenderFixture {
protected:
    void TearDown() override
    {
        effects.reset();
        textures.reset();
        RenderFixture::TearDown();
    }

    static std::string Technique(CPEffect* effect)
    {
        if (!effect->GetEffect()) return "<none>";
        plat::D3DXTECHNIQUE_DESC desc{};
        effect->GetEffect()->GetTechniqueDesc(effect->GetEffect()->GetCurrentTechnique(), &desc);
        return desc.Name ? desc.Name : "";
    }

    std::unique_ptr<CPTextureCache> textures = std::make_unique<CPTextureCache>();
    std::unique_ptr<CPEffectCache> effects = std::make_unique<CPEffectCache>();
};

} // namespace

TEST_F(EffectCacheTest, LoadsSharesAndFallsBack)
{
    struct Case {
        const char* spec;
        const char* technique;
        const char* loadedAs;
    } cases[] = {
        {"simple.fx", "Simple", "simple.fx"},
        {"flat.fx", "Flat", "flat.fx"},
        // A missing file is drawn with "simple.fx" but keeps its own name.
        {"missing.fx", "Simple", "missing.fx"},
        // So is one that would climb out of the effects folder.
        {"..\\Effects\\flat.fx", "Simple", "..\\Effects\\flat.fx"},
        // A file that does not compile gets the error effect, not "simple.fx".
        {"broken.fx", "Error", "error.fx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        SmartPtr<CPEffect> e = effects->GetEffect(c.spec);
        ASSERT_TRUE(e);
        ASSERT_TRUE(e->HasEffect());
        EXPECT_EQ(Technique(e.Get()), c.technique);
        EXPECT_EQ(e->GetSpecification(), c.loadedAs);
        EXPECT_EQ(std::string(e->GetClassName()), std::string("CPEffect - ") + c.loadedAs);
        EXPECT_EQ(effects->GetEffect(c.spec).Get(), e.Get());
    }
    // Two names that fail give two error effects.
    EXPECT_NE(effects->GetEffect("broken.fx").Get(), effects->GetEffect("missing2.fx,broken").Get());
    EXPECT_NE(effects->GetEffect("broken.fx").Get(), effects->GetEffect("also-missing.fx").Get());
}

TEST_F(EffectCacheTest, TheTraceSwitchTellsWhyAnEffectFallsBack)
{
    using ::testing::HasSubstr;
    const char* const before = std::getenv("KIRVALEST_TRACE");
    const std::string saved = before ? before : "";
    struct Case {
        const char* trace; // null: the switch unset
        bool printed;
    } cases[] = {{nullptr, false}, {"all", true}, {"textures,effects", true}, {"device,files,script", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace ? c.trace : "(unset)");
        c.trace ? setenv("KIRVALEST_TRACE", c.trace, 1) : unsetenv("KIRVALEST_TRACE");
        plat::ReadTraceSwitch();
        effects = std::make_unique<CPEffectCache>();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Technique(effects->GetEffect("broken.fx").Get()), "Error");
        const std::string printed = ::testing::internal::GetCapturedStderr();
        if (!c.printed) {
            EXPECT_EQ(printed, "");
            continue;
        }
        // The compiler's complaint names what it did not know; then the
        // stand-in, one line each.
        EXPECT_THAT(printed, HasSubstr("kirvalest effects: data\\effects\\broken.fx: does not compile"));
        EXPECT_THAT(printed, HasSubstr("missingValue"));
        EXPECT_THAT(
            printed,
            HasSubstr("kirvalest effects: broken.fx: cannot be used; drawn with \"error.fx\" instead\n"));
        // "all" takes in the engine's log messages too; of the rest, the
        // effects category prints exactly those two lines.
        std::size_t effectLines = 0;
        std::istringstream lines(printed);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("kirvalest log: ", 0) == 0) continue;
            EXPECT_EQ(line.rfind("kirvalest effects: ", 0), 0u) << line;
            ++effectLines;
        }
        EXPECT_EQ(effectLines, 2u);
    }
    before ? setenv("KIRVALEST_TRACE", saved.c_str(), 1) : unsetenv("KIRVALEST_TRACE");
    plat::ReadTraceSwitch();
}

TEST_F(EffectCacheTest, TextureParametersStopAtTheFirstGap)
{
    SmartPtr<CPEffect> gap = effects->GetEffect("texparams.fx");
    EXPECT_EQ(gap->GetTextureParameters().size(), 2u); // tex0, tex1; tex3 is past the gap
    EXPECT_EQ(effects->GetEffect("lit.fx")->GetTextureParameters().size(), 0u);
}

TEST_F(EffectCacheTest, TheFirstSharedEffectCarriesTheSharedParameters)
{
    SmartPtr<CPEffect> plain = effects->GetEffect("lit.fx");
    EXPECT_EQ(effects->GetSharedParameterEffect(), nullptr);
    // A missing shared effect stands in with "simple.fx" outside the pool and
    // cannot carry the shared values.
    SmartPtr<CPEffect> missing = effects->GetEffect("gone.fx,shared");
    EXPECT_EQ(effects->GetSharedParameterEffect(), nullptr);

    SmartPtr<CPEffect> shared = effects->GetEffect("lit.fx,shared");
    EXPECT_NE(shared.Get(), plain.Get());
    EXPECT_TRUE(shared->IsShared());
    ASSERT_EQ(effects->GetSharedParameterEffect(), shared.Get());
    for (int i = 0; i < CPEffectCache::SharedParameterCount; ++i)
        EXPECT_NE(effects->GetSharedHandle(CPEffectCache::SharedParameter(i)), nullptr) << i;
    SmartPtr<CPEffect> later = effects->GetEffect("flat.fx,shared");
    EXPECT_EQ(effects->GetSharedParameterEffect(), shared.Get());

    // A value set through the shared-parameter effect reaches the other effects
    // of the pool, not the one outside it.
    const D3DXVECTOR4 light(0.25f, 0.5f, 0.75f, 1.0f);
    CPEffect* carrier = effects->GetSharedParameterEffect();
    ASSERT_EQ(carrier->GetEffect()->SetVector(effects->GetSharedHandle(CPEffectCache::LightColor), &light),
              plat::D3D_OK);
    SmartPtr<CPEffect> another = effects->GetEffect("lit.fx,shared,again");
    D3DXVECTOR4 seen, outside;
    ASSERT_EQ(another->GetEffect()->GetVector("g_vLightColor", &seen), plat::D3D_OK);
    EXPECT_EQ(seen.z, 0.75f);
    ASSERT_EQ(plain->GetEffect()->GetVector("g_vLightColor", &outside), plat::D3D_OK);
    EXPECT_NE(outside.z, 0.75f);

    // The cache keeps the shared-parameter effect when every user lets go.
    shared = nullptr;
    IPMMObject::DeletePending();
    ASSERT_EQ(effects->GetSharedParameterEffect(), carrier);
    EXPECT_TRUE(carrier->HasEffect());
    EXPECT_EQ(effects->GetEffect("lit.fx,shared").Get(), carrier);
}

TEST_F(EffectCacheTest, EffectsFromAPackAndAnErrorEffectThatCannotLoad)
{
    kvtest::TempDir dir;
    SPPackSource root{"Data", true, {}, {}};
    SPPackSource folder{"Effects", true, {}, {}};
    for (const char* name : {"flat.fx", "simple.fx"}) {
        const std::string bytes = kvtest::ReadWholeFile(kvtest::DataDir() / "render/Data/Effects" / name);
        folder.children.push_back({name, false, {}, std::vector<BYTE>(bytes.begin(), bytes.end())});
    }
    root.children.push_back(folder);
    std::vector<BYTE> archive;
    ASSERT_TRUE(BuildPackArchive(root, archive));
    dir.Write("Data/game3.dat", std::string(archive.begin(), archive.end()));
    // A loose copy that does not compile, which the pack must not hide.
    dir.Write("Data/Effects/broken.fx", "technique T { pass P { PixelShader = compile ps_2_0 Nope(); } }");

    kvtest::ScopedChdir cd(dir.Path());
    ASSERT_EQ(MountPacks(), S_OK);
    EXPECT_EQ(Technique(effects->GetEffect("FLAT.fx").Get()), "Flat");
    EXPECT_EQ(Technique(effects->GetEffect("nothere.fx").Get()), "Simple");

    // "error.fx" itself falls back to "simple.fx" when it is missing.
    EXPECT_EQ(Technique(effects->GetEffect("broken.fx").Get()), "Simple");
    UnmountPacks();

    // Neither the file, nor "error.fx", nor "simple.fx" builds: an effect
    // without a compiled effect, which binds nothing and survives a reset.
    SmartPtr<CPEffect> hollow = effects->GetEffect("broken.fx,again");
    ASSERT_TRUE(hollow);
    EXPECT_FALSE(hollow->HasEffect());
    hollow->SetTextures(textures->GetTextureBlock({"x.tga"}, false).Get());
    NotifyDeviceLost();
    NotifyDeviceReset();
}

TEST_F(EffectCacheTest, TheBundledEffectsAllCompile)
{
    // The game folder's own effects, each under its own name: none may fall
    // back to "simple.fx" or the error effect.
    const std::filesystem::path demo = kvtest::DataDir() / "../../demo";
    kvtest::ScopedChdir cd(demo);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(demo / "Data/Effects")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        SmartPtr<CPEffect> e = effects->GetEffect(name);
        ASSERT_TRUE(e);
        ASSERT_TRUE(e->HasEffect());
        if (name != "error.fx") {
            EXPECT_NE(Technique(e.Get()), "Error");
        }
        if (name != "simple.fx") {
            EXPECT_NE(Technique(e.Get()), "Simple");
        }
        ++count;
    }
    EXPECT_GE(count, 7);
}
