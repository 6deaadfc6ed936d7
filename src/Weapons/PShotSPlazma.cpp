/*
 * Runs the plasma bolt shot. Setup reads the row and builds a point light child plus a ribbon
 * mesh; Clone copies the tree and finds the mesh and the light again. Launch starts the flight
 * through CPShot. Each Update then tests this frame's step against the level before moving the
 * inherited position along the inherited direction. It ends on a hit, past RANGE, or once HeldStep
 * reports the bolt is no longer held.
 */
#include "Weapons/PShotSPlazma.h"

#include "Core/PGlobalTimer.h"
#include "Render/PLight.h"
#include "Render/PRenderObject.h"
#include "Weapons/PWeaponsSystem.h"
#include "Weapons/ShotRibbon.h"
#include "Weapons/WeaponsLevel.h"
#include "World/PPhysicData.h"

CPShotSPlazma::CPShotSPlazma(const std::string& prototypeName) : CPShot(prototypeName)
{
}

bool CPShotSPlazma::Setup(const std::vector<std::string>& parameters)
{
    // Fields 8 to 12 describe the light, and field 13 names the impact row.
    m_playerSide = IsPlayerSideWord(ShotParameter(parameters, 1));
    m_speed = ShotNumber(parameters, 2);
    m_damage = ShotNumber(parameters, 3);
    m_halfSize = ShotNumber(parameters, 4);
    m_textureName = ShotParameter(parameters, 5);
    m_effectName = ShotParameter(parameters, 6);
    m_layer = ShotInteger(parameters, 7);
    m_impactName = ShotParameter(parameters, 13);

    m_lightObject = new CPGameObject("light");
    SmartPtr<CPLight> light = new CPLight();
    light->SetOwner(m_lightObject.Get());
    plat::D3DLIGHT9& record = light->Light();
    record.Type = plat::D3DLIGHT_POINT;
    const plat::D3DCOLORVALUE colour{ShotNumber(parameters, 8), ShotNumber(parameters, 9),
                                     ShotNumber(parameters, 10), 0.0f};
    // One colour serves as diffuse, specular and ambient; only the linear attenuation term is
    // non-zero.
    record.Diffuse = record.Specular = record.Ambient = colour;
    record.Range = ShotNumber(parameters, 11);
    record.Attenuation0 = 0.0f;
    record.Attenuation1 = ShotNumber(parameters, 12);
    record.Attenuation2 = 0.0f;
    m_lightObject->SetLightObject(light);
    AddChild(m_lightObject);

    m_quad = MakeRibbon(*this, m_layer, m_effectName, m_textureName);
    // The texture runs along the flight from tail (v = 1) to head (v = 0).
    static const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (auto* list : {&m_quad->Vertices(), &m_quad->WorldVertices()})
        for (std::size_t i = 0; i < 4; ++i) {
            (*list)[i].u0 = uv[i][0];
            (*list)[i].v0 = uv[i][1];
        }
    return CPShot::Setup(parameters);
}

SmartPtr<CPShot> CPShotSPlazma::Clone()
{
    // Texture, effect and layer are not copied, since only Setup reads them. The light is taken as
    // the first child, which holds because Setup adds it before anything else.
    SmartPtr<CPShotSPlazma> clone = new CPShotSPlazma(GetPrototypeName());
    CopySound(*clone);
    clone->CopyFrom(SmartPtr<CPGameObject>(this));
    clone->m_speed = m_speed;
    clone->m_damage = m_damage;
    clone->m_halfSize = m_halfSize;
    clone->m_playerSide = m_playerSide;
    clone->m_impactName = m_impactName;
    clone->m_quad = clone->GetMesh();
    if (!clone->GetChildren().empty()) clone->m_lightObject = clone->GetChildren().front();
    return clone;
}

void CPShotSPlazma::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                           const SmartPtr<CPGameObject>&, void*)
{
    // The distance is reset so that each launch gets the full RANGE before it bursts.
    CPShot::Launch(position, direction, value, nullptr, nullptr);
    m_distance = 0;
}

void CPShotSPlazma::SpawnImpact(const D3DXVECTOR3& position, const D3DXVECTOR3& direction)
{
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        weapons->Spawn(m_impactName, position, direction, GetValue(), nullptr, nullptr);
}

bool CPShotSPlazma::Update()
{
    IPWeaponsLevel* level = IPWeaponsLevel::GetInstance();
    if (!level) return false;
    bool held = false;
    // HeldStep turns the raw step into the one to test and move by, and sets held. For example,
    // speed 60 × 0.02 s gives a raw step of 1.2 units.
    const float step =
        HeldStep(*level, m_playerSide, m_startPosition, m_direction, g_fDeltaTime * m_speed, held);
    LevelRayQuery query;
    // On a hit, a rigid body is pushed along the flight and the hit root is damaged even without
    // physics. The impact row spawns at the contact even when no root was hit.
    if (RayTestSide(*level, m_playerSide, m_startPosition, m_direction, step, query)) {
        const D3DXVECTOR3 contact = query.start + query.direction * query.distance;
        if (CPGameObject* root = query.hitRoot.Get()) {
            CPPhysicData* physics = root->GetPhysicData();
            if (physics && physics->GetRigidBody()) physics->ApplyImpulse(m_direction * PUSH, contact);
            D3DXVECTOR3 push(query.hitVector.x, query.hitVector.y, 0);
            D3DXVec3Normalize(&push, &push);
            root->ApplyDamage(contact, push, m_damage, 0, false);
        }
        SpawnImpact(contact, query.hitVector);
        return false;
    }

    m_startPosition += m_direction * step;
    if (m_lightObject) {
        m_lightObject->SetPosition(m_startPosition);
        m_lightObject->UpdateTransform();
    }
    const D3DXVECTOR3 along = m_direction * m_halfSize;
    // The ribbon spans one half size on either side of the head.
    if (m_quad) PlaceRibbon(*this, *m_quad, m_startPosition - along, m_startPosition + along, m_halfSize);
    m_distance += step;
    // At 1.2 units per frame, this is reached after about 125 frames; the burst is then spawned
    // pointing up.
    if (m_distance > RANGE) {
        SpawnImpact(m_startPosition, D3DXVECTOR3(0, 0, 1));
        return false;
    }
    // A player's bolt that has left the place where it can still hit an
    // opponent is spent: it goes out without its impact row, so that a
    // burst always marks a hit.
    return !held;
}
