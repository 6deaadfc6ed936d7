// The followed vehicle as a real car on flat ground, and what a script's
// number must never leave behind in it or in the menus' pointer: a value
// that is not finite.
#pragma once

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Input/NInput.h"
#include "Level/PLevel.h"
#include "Level/PPlayer.h"
#include "TestSupport.h"
#include "World/PCar.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace gameapitest {

// A vehicle of mass 10 with the test car's description and four wheels,
// standing 1 above flat ground of 100 x 100 in the physics world, which it
// builds. Null (with a failure) when a step fails.
inline SmartPtr<CPPlayer> MakeCarOnFlatGround(CPPhysics& physics)
{
    g_nWeightDiv = 1;
    std::vector<D3DXVECTOR3> vertices = {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}};
    std::vector<int> indices = {0, 1, 2, 0, 2, 3};
    if (!physics.BuildTerrainGrid(vertices, indices) || !physics.CreateWorld()) {
        ADD_FAILURE() << "no physics world";
        return nullptr;
    }
    SmartPtr<CPPlayer> object = new CPPlayer();
    object->SetName("car");
    {
        kvtest::ScopedChdir cars(kvtest::DataDir() / "cars");
        object->SetDescriptionName("testcar.xml");
        if (!object->LoadDescription()) {
            ADD_FAILURE() << "the test car's description does not load";
            return nullptr;
        }
    }
    const float wheels[4][2] = {{-0.9f, -1.5f}, {0.9f, -1.5f}, {-0.9f, 1.5f}, {0.9f, 1.5f}};
    for (const auto& w : wheels) {
        SmartPtr<CPGameObject> node = new CPGameObject("w");
        node->SetPosition(D3DXVECTOR3(w[0], w[1], -0.8f));
        object->AddChild(node);
    }
    SmartPtr<CPPhysicData> data = new CPPhysicData(object.Get());
    data->SetMassAndSize(4, 2, 1, 10);
    data->AddBox(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 2, 1, 4, 10);
    object->SetPhysicData(data);
    object->SetPosition(D3DXVECTOR3(0, 0, 1.0f));
    object->UpdateTransform();
    physics.AddObject(object.Get(), 1, true);
    physics.ActivateObject(object.Get());
    if (!physics.CreateCar(object.Get(), false)) {
        ADD_FAILURE() << "no car";
        return nullptr;
    }
    return object;
}

// Names each value that is not finite, or not where it must be, the first
// time it is found so: the frame's delta, the pointer's speed and the pointer
// itself (on the screen), and of the level's followed vehicle its place,
// turn, matrix, life and damage, its aim, its stored controls, every value of its car and the
// speed of its body.
class FiniteValues {
public:
    // Empty when everything holds; else the names met for the first time.
    std::string Check(const CPLevel* level)
    {
        m_found.clear();
        Expect("frame delta", g_fDeltaTime);
        Expect("pointer speed", g_fMouse);
        if (const CNInput* input = CNInput::GetInstance()) {
            const float x = input->CursorX(), y = input->CursorY();
            Expect("pointer x", x, x >= 0 && x <= float(g_nScreenWidth - 1));
            Expect("pointer y", y, y >= 0 && y <= float(g_nScreenHeight - 1));
        }
        if (level) Expect("player speed", level->playerSpeed);
        const CPGameObject* player = level ? level->viewPlayer : nullptr;
        if (!player) return m_found;
        const D3DXVECTOR3 position = player->GetPosition();
        const D3DXQUATERNION turn = player->GetOrientation();
        Expect("position", position);
        Expect("orientation", D3DXVECTOR3(turn.x, turn.y, turn.z));
        Expect("orientation w", turn.w);
        const D3DXMATRIX& world = player->GetWorldMatrix();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                Expect("world matrix " + std::to_string(r) + std::to_string(c), world(r, c));
        Expect("life", player->GetLife());
        if (const auto* vehicle = dynamic_cast<const CPPlayer*>(player)) {
            Expect("damage", vehicle->damage);
            Expect("aim", vehicle->targetPoint);
            Expect("stored throttle", vehicle->GetStoredThrottle());
            Expect("stored steering", vehicle->GetStoredSteering());
        }
        const CPCar* car = player->GetCar();
        if (!car) return m_found;
        for (int i = 0; i < CPCar::TUNING_VALUES; ++i)
            Expect("tuning value " + std::to_string(i), car->GetTuningValue(i));
        Expect("fly value", car->GetFlyValue());
        Expect("fly sign 1", car->GetFlyParam1());
        Expect("fly sign 2", car->GetFlyParam2());
        Expect("nitro input", car->GetNitroInput());
        Expect("nitro reserve", car->GetNitroReserve());
        Expect("drive force", car->GetDriveForce());
        Expect("steering", car->GetSteering());
        const CPPhysicData* data = player->GetPhysicData();
        const CPPhysics* physics = CPPhysics::GetInstance();
        if (data && data->GetRigidBody() && physics && physics->GetKit()) {
            plat::PhysicsKit& kit = *physics->GetKit();
            if (kit.IsValid(data->GetRigidBody())) {
                Expect("body velocity", kit.GetVelocity(data->GetRigidBody()));
                Expect("body spin", kit.GetAngularVelocity(data->GetRigidBody()));
            }
        }
        return m_found;
    }

private:
    void Expect(const std::string& name, float value, bool where = true)
    {
        if ((std::isfinite(value) && where) || !m_reported.insert(name).second) return;
        m_found += (m_found.empty() ? "" : ", ") + name + " " + std::to_string(value);
    }
    void Expect(const std::string& name, const D3DXVECTOR3& v)
    {
        Expect(name + " x", v.x);
        Expect(name + " y", v.y);
        Expect(name + " z", v.z);
    }

    std::set<std::string> m_reported;
    std::string m_found;
};

} // namespace gameapitest
