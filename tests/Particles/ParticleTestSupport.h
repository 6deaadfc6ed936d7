// A particle manager started on a data folder, with the frame delta, the
// random generator and the main camera under the test's control.
#pragma once

#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PackArchive.h"
#include "Particles/PParticlesManager.h"
#include "Platform/System/System.h"
#include "Render/MainCamera.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kvtest {

// A request of size 1 without motion.
inline ParticleDesc Request(const char* name, float lifetime, D3DXVECTOR3 position = {})
{
    ParticleDesc request;
    request.name = name;
    request.lifetime = lifetime;
    request.position = position;
    request.size = 1;
    return request;
}

class ParticleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        UnmountPacks();
        MainCamera = nullptr;
        plat::SRand(1);
        g_fDeltaTime = 0;
    }

    void TearDown() override
    {
        manager = nullptr;
        MainCamera = nullptr;
        IPMMObject::DeletePending();
        m_cd.reset();
        m_dir.reset();
    }

    // Starts a manager in a folder holding the four files (a null text
    // leaves that file out).
    bool StartWith(const char* particles, const char* spots, const char* systems, const char* flames)
    {
        m_cd.reset();
        m_dir = std::make_unique<TempDir>();
        const std::pair<const char*, const char*> files[] = {{"Data/particles.dat", particles},
                                                              {"Data/spots.dat", spots},
                                                              {"Data/particlesystems.dat", systems},
                                                              {"Data/flames.dat", flames}};
        for (const auto& [path, text] : files)
            if (text) m_dir->Write(path, text);
        return StartIn(m_dir->Path());
    }

    // Starts a manager with the fixture folder or any other as working
    // directory.
    bool StartIn(const std::filesystem::path& folder)
    {
        manager = nullptr;
        IPMMObject::DeletePending();
        m_cd = std::make_unique<ScopedChdir>(folder);
        manager = new CPParticlesManager();
        return manager->Start();
    }

    // One frame of the manager with the given delta.
    void Frame(float dt)
    {
        g_fDeltaTime = dt;
        manager->Update();
    }

    CPParticleBatch* Batch(const std::string& name) { return manager->FindTemplate(name); }

    SmartPtr<CPParticlesManager> manager;
    GlobalsGuard m_globals;
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ScopedChdir> m_cd;
};

// The vertices and indices a batch writes this frame.
struct Filled {
    std::vector<SPVertex> vertices;
    std::vector<SPIndex> indices;
};

inline Filled Fill(CPParticleBatch& batch, SPIndex base = 0)
{
    Filled out;
    out.vertices.resize(std::size_t(batch.GetVertexCount()));
    out.indices.resize(std::size_t(batch.GetIndexCount()));
    batch.FillBuffers(out.vertices.data(), out.indices.data(), base, 0);
    return out;
}

} // namespace kvtest
