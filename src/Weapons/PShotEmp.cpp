/*
 * Implements the burst. Setup reads the model, damage factor, colour, radius and duration and
 * prepares a point light, and Clone copies these into a fresh object. Launch places the burst,
 * damages every object the level finds in the sphere, puts the light just ahead along the
 * direction and starts the animation. Each Update then submits the light until the duration
 * passes.
 */
#include "Weapons/PShotEmp.h"

#include "Core/PGlobalTimer.h"
#include "Core/PTokenizer.h"
#include "Render/PRender.h"
#include "Weapons/WeaponsLevel.h"
#include "World/AnimationStartParams.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr float COLOUR_SCALE = 20.0f;
constexpr float RANGE_PER_RADIUS = 30.0f;
constexpr float LIGHT_OFFSET = 0.5f;

} // namespace

CPShotEmp::CPShotEmp(const std::string& prototypeName) : CPShot(prototypeName)
{
    SetTreeDrawn(false);
}

bool CPShotEmp::Setup(const std::vector<std::string>& parameters)
{
    LoadShotModel(*this, ShotParameter(parameters, 1) + ".rdf");
    m_damageFactor = ShotNumber(parameters, 2);
    float colour[3] = {0, 0, 0};
    CPTokenizer tokenizer(ShotParameter(parameters, 3), ",", true);
    std::string number;
    for (float& channel : colour)
        if (tokenizer.NextToken(number)) channel = float(std::atof(number.c_str()));
    m_radius = ShotNumber(parameters, 4);
    m_duration = ShotNumber(parameters, 5);

    m_light = {};
    m_light.Type = plat::D3DLIGHT_POINT;
    // Each channel is multiplied by 20, so "0.1,0.2,0" gives a diffuse colour of (2, 4, 0).
    m_light.Diffuse = {COLOUR_SCALE * colour[0], COLOUR_SCALE * colour[1], COLOUR_SCALE * colour[2], 1.0f};
    m_light.Specular = m_light.Diffuse;
    // Range is 30 per unit of radius: radius 4 gives 120. Launch sets it the same way again.
    m_light.Range = RANGE_PER_RADIUS * m_radius;
    m_light.Attenuation1 = 0.5f;
    return CPShot::Setup(parameters);
}

SmartPtr<CPShot> CPShotEmp::Clone()
{
    SmartPtr<CPShotEmp> clone = new CPShotEmp(GetPrototypeName());
    CopySound(*clone);
    clone->CopyFrom(SmartPtr<CPGameObject>(this));
    clone->m_light = m_light;
    clone->m_damageFactor = m_damageFactor;
    clone->m_radius = m_radius;
    clone->m_duration = m_duration;
    return clone;
}

void CPShotEmp::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                       const SmartPtr<CPGameObject>&, void*)
{
    m_timer = 0;
    SetPosition(position);
    UpdateTransform();
    m_light.Range = RANGE_PER_RADIUS * m_radius;
    CPShot::Launch(position, direction, value, nullptr, nullptr);

    if (IPWeaponsLevel* level = IPWeaponsLevel::GetInstance()) {
        std::vector<SmartPtr<CPGameObject>> struck;
        level->FindObjectsInSphere(position, m_radius, struck);
        for (const auto& object : struck) {
            D3DXVECTOR3 v = object->GetPosition() - position;
            const float distance = D3DXVec3Length(&v);
            // The push keeps only X and Y, normalised, so the height difference never adds to it.
            D3DXVECTOR3 away(v.x, v.y, 0);
            // Straight above or below there is no horizontal direction.
            if (D3DXVec3LengthSq(&away) > 0.0f) D3DXVec3Normalize(&away, &away);
            // Falloff is linear and clamped at 0: with radius 10 and factor 2, an object 4 away
            // takes (10-4)*2 = 12, and one past the radius takes 0.
            const float amount = std::max(0.0f, (m_radius - distance) * m_damageFactor);
            // -away points from the object back towards the burst in X and Y; it is the zero
            // vector for an object straight above or below.
            object->ApplyDamage(object->GetPosition(), -away, amount, 0, false);
        }
    }

    // The light sits half a unit along the launch direction from the burst.
    const D3DXVECTOR3 light = position + direction * LIGHT_OFFSET;
    m_light.Position = {light.x, light.y, light.z};

    AnimationStartParams animation;
    animation.name = "exp";
    animation.speed = 1.5f;
    animation.mode = 1;
    SetAnimation(animation, true);
}

bool CPShotEmp::Update()
{
    // The queue refuses lights beyond its capacity.
    if (CPRender* render = GetRender()) render->AddLight(m_light);
    m_timer += g_fDeltaTime;
    // With <=, a timer exactly at the duration keeps the burst for that update; a duration of 0
    // ends it on the first update with any elapsed time.
    return m_timer <= m_duration;
}
