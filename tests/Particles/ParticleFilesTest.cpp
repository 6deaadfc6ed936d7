// The four particle files: what each line makes, damaged lines, missing
// files, and the bundled demo data.
#include "Particles/PParticleSystem.h"
#include "Particles/PSpotBatch.h"
#include "ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using kvtest::DataDir;
using kvtest::Request;

namespace {

// StartFixture starts the manager on the four files under the particles fixture directory.
class ParticleFiles : public kvtest::ParticleFixture {
protected:
    bool StartFixture() { return StartIn(DataDir() / "particles"); }
};

TEST_F(ParticleFiles, TemplateLinesMakeFramesKeysAndKinds)
{
    ASSERT_TRUE(StartFixture());
    struct Case {
        const char* name;
        bool spot;
        std::int32_t columns, rows;
        std::size_t keys;
    } cases[] = {
        {"plain", false, 1, 1, 0},   {"grid", false, 4, 2, 0},   {"keyed", false, 1, 1, 2},
        {"short", false, 1, 1, 1},   {"undersized", false, 1, 1, 0}, {"endless", false, 1, 1, 1},
        {"two words", false, 1, 1, 0}, {"mark", true, 1, 1, 0},  {"twice", true, 2, 2, 0},
        {"bare", false, 1, 1, 0},
    };
    // Per template: spot lines become CPSpotBatch, frames exist only for a grid of more than one
    // cell, and both kinds report the class name and size of CPRenderObject.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPParticleBatch* batch = Batch(c.name);
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(dynamic_cast<CPSpotBatch*>(batch) != nullptr, c.spot);
        EXPECT_EQ(batch->GetColumns(), c.columns);
        EXPECT_EQ(batch->GetRows(), c.rows);
        EXPECT_EQ(batch->HasFrames(), c.columns * c.rows > 1);
        EXPECT_EQ(batch->GetKeys().size(), c.keys);
        EXPECT_EQ(batch->HasKeys(), c.keys > 0);
        EXPECT_STREQ(batch->GetClassName(), "CPRenderObject");
        EXPECT_EQ(batch->GetSize(), sizeof(CPRenderObject));
    }
    // A grid above 256 is refused; an extra blank shifts the fields, so the
    // texture field is empty and the name still counts.
    EXPECT_EQ(Batch("oversized"), nullptr);
    EXPECT_NE(Batch("shifted"), nullptr);

    // Frame 5 of 4 x 2: left 0.25, top 0.5.
    CPParticleBatch* grid = Batch("grid");
    // 4 × 2 cells make 8 frames; frame 5 is column 5 % 4 = 1, row 5 / 4 = 1.
    EXPECT_EQ(grid->GetFrameCount(), 8);
    EXPECT_FLOAT_EQ(grid->GetFrameLeft(5), 0.25f);
    EXPECT_FLOAT_EQ(grid->GetFrameTop(5), 0.5f);

    // Keys: missing parts and numbers that are not finite read as 0.
    const SPParticleKey& s = Batch("short")->GetKeys()[0];
    EXPECT_EQ((std::vector<float>{s.alpha, s.red, s.green, s.blue, s.size}),
              (std::vector<float>{0.5f, 0.25f, 0, 0, 0}));
    const SPParticleKey& e = Batch("endless")->GetKeys()[0];
    EXPECT_EQ((std::vector<float>{e.alpha, e.red, e.green, e.blue, e.size}),
              (std::vector<float>{0, 0, 0, 0, 0.5f}));
    const SPParticleKey& k = Batch("keyed")->GetKeys()[1];
    EXPECT_EQ((std::vector<float>{k.alpha, k.red, k.green, k.blue, k.size}),
              (std::vector<float>{0, 1, 1, 1, 3}));
}

TEST_F(ParticleFiles, EmitterAndFlameLines)
{
    ASSERT_TRUE(StartFixture());
    const EmitterDesc* seventeen = manager->FindEmitterDesc("seventeen");
    ASSERT_NE(seventeen, nullptr);
    EXPECT_EQ(seventeen->particle, "plain");
    EXPECT_FLOAT_EQ(seventeen->lifetime, 1);
    EXPECT_FLOAT_EQ(seventeen->size, 0.5f);
    EXPECT_FLOAT_EQ(seventeen->growth, 0.25f);
    EXPECT_TRUE(seventeen->fade);
    EXPECT_FLOAT_EQ(seventeen->speed, 2);
    EXPECT_EQ(seventeen->coneAngle, 40);
    // Normalised in place by the flame built from it.
    EXPECT_EQ(seventeen->direction, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(seventeen->acceleration, D3DXVECTOR3(0, 0, -1));
    EXPECT_EQ(seventeen->jitter, D3DXVECTOR3(0.1f, 0.2f, 0.3f));
    EXPECT_FALSE(seventeen->streak);
    EXPECT_TRUE(manager->FindEmitterDesc("streaked")->streak);
    EXPECT_FALSE(manager->FindEmitterDesc("unstreaked")->streak);
    // An emitter line with missing fields reads them as 0, while its direction still ends up (0,
    // 0, 1).
    const EmitterDesc* endless = manager->FindEmitterDesc("endless");
    EXPECT_EQ(endless->lifetime, 0);
    EXPECT_EQ(endless->size, 0);
    EXPECT_EQ(endless->growth, 0);
    EXPECT_EQ(endless->speed, 0);
    EXPECT_EQ(endless->direction, D3DXVECTOR3(0, 0, 1));
    EXPECT_FLOAT_EQ(manager->FindEmitterDesc("twice")->lifetime, 2);
    EXPECT_EQ(manager->FindEmitterDesc("Twice"), nullptr); // exact names

    // Flames: emitters by name, unknown ones skipped; an empty line field
    // by field gives an empty system.
    const auto& flames = manager->GetFlames();
    // Three flame lines; the first uses two emitters with interval 0.1, lifetime 6 and damage 0.5.
    ASSERT_EQ(flames.size(), 3u);
    EXPECT_EQ(flames[0]->GetEmitters().size(), 2u);
    EXPECT_FLOAT_EQ(flames[0]->GetInterval(), 0.1f);
    EXPECT_FLOAT_EQ(flames[0]->GetLifetime(), 6);
    EXPECT_FLOAT_EQ(flames[0]->GetDamage(), 0.5f);
    EXPECT_EQ(flames[1]->GetEmitters().size(), 1u);
    // The unknown name stays in the name list but yields no emitter, so the two sizes differ.
    EXPECT_EQ(flames[1]->GetEmitterNames(), (std::vector<std::string>{"unknown", "seventeen"}));
    EXPECT_TRUE(flames[2]->GetEmitters().empty());
    // The empty flame has no emitters and a zero interval.
    EXPECT_EQ(flames[2]->GetInterval(), 0);

    // The prototypes as game objects see them; out of range gives null.
    EXPECT_EQ(IPParticleSystemTable::GetInstance(), manager.Get());
    EXPECT_EQ(manager->GetPrototypeCount(), 3);
    EXPECT_EQ(manager->GetPrototype(1), flames[1].Get());
    // Valid prototype indices run from 0 to 2, so −1, 3 and 1000 each give null and no clone.
    for (std::int32_t index : {-1, 3, 1000}) {
        EXPECT_EQ(manager->GetPrototype(index), nullptr);
        EXPECT_FALSE(manager->CloneFlame(index));
    }
    SmartPtr<CPParticleSystem> clone = manager->CloneFlame(0);
    ASSERT_TRUE(clone);
    // A clone is a separate system carrying the prototype's emitters and damage.
    EXPECT_NE(clone.Get(), flames[0].Get());
    EXPECT_EQ(clone->GetEmitters().size(), 2u);
    EXPECT_FLOAT_EQ(clone->GetDamage(), 0.5f);
}

TEST_F(ParticleFiles, AMissingFileRefusesTheStartAndDropsRequests)
{
    const char* line = "p tex.tga p.fx 1 1 0 0 0\n";
    // Each round drops one file in turn (particles, spots, particle systems, flames). The start is
    // refused and the manager does not run.
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(StartWith(missing == 0 ? nullptr : line, missing == 1 ? nullptr : "s tex.tga p.fx 1 1 0 0 0",
                               missing == 2 ? nullptr : "e p 1 1 0 0 1 0 0 0 1",
                               missing == 3 ? nullptr : "e;0.1;0;0"));
        EXPECT_FALSE(manager->IsRunning());
        // What was read before the failure stays; nothing is emitted.
        if (missing > 0) {
            ASSERT_NE(Batch("p"), nullptr);
            manager->EmitParticle(Request("p", 1));
            EXPECT_TRUE(manager->GetActiveBatches().empty());
            EXPECT_TRUE(Batch("p")->GetParticles().empty());
        }
    }
    // With all four files present, even empty ones, the start succeeds, a second Start is refused,
    // and emissions take effect.
    ASSERT_TRUE(StartWith(line, "", "", ""));
    EXPECT_TRUE(manager->IsRunning());
    EXPECT_FALSE(manager->Start()); // already running
    manager->EmitParticle(Request("p", 1));
    EXPECT_EQ(Batch("p")->GetParticles().size(), 1u);
}

TEST_F(ParticleFiles, TheBundledDataHasEveryNameTheGameUses)
{
    // The demo data sits two directories above the fixture data directory.
    ASSERT_TRUE(StartIn(DataDir() / "../../demo"));
    for (const char* name : {"iskra", "pil_", "firethrower", "wall", "gib1", "fire", "smoke", "scorch"})
        EXPECT_NE(Batch(name), nullptr) << name;
    EXPECT_NE(dynamic_cast<CPSpotBatch*>(Batch("scorch")), nullptr);
    EXPECT_EQ(Batch("fire")->GetFrameCount(), 8);
    ASSERT_EQ(manager->GetFlames().size(), 3u);
    // Every emitter a flame names exists, and every emitter's template.
    for (const auto& flame : manager->GetFlames()) {
        // Equal sizes mean every name a flame lists resolved to an emitter.
        EXPECT_EQ(flame->GetEmitters().size(), flame->GetEmitterNames().size());
        for (const EmitterDesc& emitter : flame->GetEmitters())
            EXPECT_NE(Batch(emitter.particle), nullptr) << emitter.particle;
    }
    for (const auto& [name, emitter] : manager->GetEmitters())
        EXPECT_NE(Batch(emitter.particle), nullptr) << name;
}

// Damaged copies of the fixture files: every start, emission, update and
// fill stays inside its buffers.
TEST_F(ParticleFiles, DamagedFilesNeverReadOutside)
{
    const char* names[] = {"particles.dat", "spots.dat", "particlesystems.dat", "flames.dat"};
    std::string original[4];
    for (int f = 0; f < 4; ++f)
        original[f] = kvtest::ReadWholeFile(DataDir() / "particles" / "Data" / names[f]);
    // A fixed seed makes every run damage the files the same way.
    plat::SRand(7);
    // random(0) returns 0, so an empty text never reaches % 0.
    auto random = [](std::size_t n) { return n == 0 ? 0 : std::size_t(plat::Rand()) % n; };
    const char noise[] = " ,:;\"\n1-0.e9xn";
    for (int round = 0; round < 60; ++round) {
        std::string text[4];
        for (int f = 0; f < 4; ++f) {
            text[f] = original[f];
            // One to six edits per file: insert a noise character, erase 1 to 8 characters,
            // overwrite one with a random byte, or cut the text at that point.
            for (int edits = 1 + int(random(6)); edits > 0; --edits) {
                const std::size_t at = random(text[f].size() + 1);
                switch (random(4)) {
                case 0: text[f].insert(at, 1, noise[random(sizeof(noise) - 1)]); break;
                case 1: if (at < text[f].size()) text[f].erase(at, 1 + random(8)); break;
                case 2: if (at < text[f].size()) text[f][at] = char(plat::Rand() & 0xFF); break;
                default: text[f].resize(at); break;
                }
            }
        }
        SCOPED_TRACE(round);
        // Drawing the round's seed before the start and reseeding after it keeps the later draws
        // the same, whatever the start itself draws.
        const unsigned seed = unsigned(plat::Rand());
        // A running manager or a refused start, never neither.
        const bool started = StartWith(text[0].c_str(), text[1].c_str(), text[2].c_str(), text[3].c_str());
        EXPECT_EQ(manager->IsRunning(), started);
        if (!started) continue;
        plat::SRand(seed);
        // Every prototype is cloned, started and updated once with a step of 0.35.
        for (std::int32_t i = 0; i < manager->GetPrototypeCount(); ++i) {
            SmartPtr<CPParticleSystem> system = manager->CloneFlame(i);
            g_fDeltaTime = 0.35f;
            system->Start();
            system->Update();
        }
        for (const auto& [name, batch] : manager->GetTemplates()) {
            // A lifetime of 0, 1 or 2 brings the zero-lifetime case into the mix, and streak is
            // chosen at random.
            ParticleDesc request = Request(name.c_str(), float(random(3)));
            request.streak = random(2) == 1;
            request.fade = true;
            manager->EmitParticle(request);
        }
        // A zero step comes first, so fills also run on unmoved particles. Every position and size
        // must stay finite through all three steps.
        for (float dt : {0.0f, 0.4f, 0.7f}) {
            Frame(dt);
            for (const auto& batch : manager->GetActiveBatches()) {
                kvtest::Fill(*batch);
                for (const SPParticle& p : batch->GetParticles())
                    EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y) &&
                                std::isfinite(p.position.z) && std::isfinite(p.size));
            }
        }
    }
}

} // namespace
