// Shared by the physics benchmarks: the level-sized scene (a rolling ground
// of 50,000 triangles, 60 boxes dropped on it, 4 car-sized bodies) and its
// baseline, the same shapes stepped with Bullet directly.
#pragma once

#include "platform/PhysicsBenchScene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace kvbench {

constexpr int STEPS = 600;
constexpr int BODIES = 60;
constexpr int CARS = 4;
constexpr int COLUMNS = 125; // quads along x
constexpr int ROWS = 200;    // quads along y: 125 x 200 x 2 = 50,000 triangles
constexpr float SPACING = 4.0f;

inline float Height(float x, float y)
{
    return 1.5f * std::sin(x * 0.05f) * std::cos(y * 0.04f);
}

inline plat::PhysicsBenchSceneDesc MakeScene()
{
    plat::PhysicsBenchSceneDesc desc;
    for (int j = 0; j <= ROWS; ++j)
        for (int i = 0; i <= COLUMNS; ++i) {
            const float x = float(i) * SPACING, y = float(j) * SPACING;
            desc.vertices.push_back(D3DXVECTOR3(x, y, Height(x, y)));
        }
    for (int j = 0; j < ROWS; ++j)
        for (int i = 0; i < COLUMNS; ++i) {
            const int a = j * (COLUMNS + 1) + i, b = a + 1, c = a + COLUMNS + 2, d = a + COLUMNS + 1;
            desc.triangles.push_back({{a, b, c}, 0});
            desc.triangles.push_back({{a, c, d}, 0});
        }
    const float cx = COLUMNS * SPACING * 0.5f, cy = ROWS * SPACING * 0.5f;
    for (int i = 0; i < BODIES; ++i) {
        const float x = cx + float(i % 10 - 4.5f) * 5, y = cy + float(i / 10 - 2.5f) * 5;
        plat::PhysicsBenchBody b;
        b.position = D3DXVECTOR3(x, y, Height(x, y) + 2 + float(i % 5) * 0.5f);
        b.size = D3DXVECTOR3(1 + float(i % 3) * 0.5f, 1 + float(i % 2) * 0.5f, 0.8f);
        b.mass = 1.0f + float(i % 4);
        desc.bodies.push_back(b);
    }
    for (int i = 0; i < CARS; ++i) {
        const float x = cx + (float(i) - 1.5f) * 12, y = cy + 30;
        plat::PhysicsBenchBody b;
        b.position = D3DXVECTOR3(x, y, Height(x, y) + 1.5f);
        b.size = D3DXVECTOR3(2, 4, 1);
        b.mass = 10;
        desc.bodies.push_back(b);
    }
    return desc;
}

inline const plat::PhysicsBenchSceneDesc& Scene()
{
    static const plat::PhysicsBenchSceneDesc desc = MakeScene();
    return desc;
}

// The baseline: the scene's shapes stepped STEPS times with Bullet directly.
inline void BM_BareBullet(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<plat::PhysicsBareBulletScene>(Scene());
        state.ResumeTiming();
        for (int i = 0; i < STEPS; ++i)
            scene->Step();
        state.PauseTiming();
        benchmark::DoNotOptimize(scene->Position(BODIES));
        scene.reset();
        state.ResumeTiming();
    }
}

} // namespace kvbench
