/*
 * Builds, clones and runs the explosion shot. Setup turns a parameter row into fields, a frame
 * grid, a point light record and a child tree: the stacked sprites first, then one glow sprite.
 * Clone copies that tree and finds the sprites and the glow again by child position. Launch places
 * the blast, emits the particles and strikes what is in reach, once. Each Update fades the glow
 * and light, turns the shot to the camera, shows the current cell on every sprite and moves the
 * frame on from the age, returning false once the last frame has passed.
 */
#include "Weapons/PShotSExplosion.h"

#include "Core/Log.h"
#include "Core/PGlobalTimer.h"
#include "Core/PTokenizer.h"
#include "Core/Utils.h"
#include "Particles/ParticleDesc.h"
#include "Render/PMaterialManager.h"
#include "Render/PRender.h"
#include "Render/PSprite.h"
#include "Weapons/WeaponsLevel.h"
#include "World/PPhysicData.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int SPRITE_LAYER = 133;
constexpr int GLOW_LAYER = 134;
constexpr float GLOW_SCALE = 7.0f;
constexpr float GLOW_DISTANCE = 10.0f;
// Below this distance from the centre the blast pushes straight up.
constexpr float CENTRE_DISTANCE = 1e-6f;

// The new sprite is also handed back through the out parameter, so the caller can keep it in
// m_sprites or m_glow.
SmartPtr<CPGameObject> MakeSpriteChild(float size, const SmartPtr<CPMaterial>& material,
                                       SmartPtr<CPSprite>& sprite)
{
    SmartPtr<CPGameObject> child = new CPGameObject("explosion");
    sprite = new CPSprite(size);
    sprite->SetOwner(child.Get());
    sprite->SetMaterial(material);
    child->SetSprite(sprite);
    return child;
}

// Without a material manager this yields null, and the sprites are made with no material.
SmartPtr<CPMaterial> Material(int layer, const std::string& effect, const std::string& texture)
{
    CPMaterialManager* materials = GetMaterialManager();
    return materials ? materials->GetMaterial(layer, effect, {texture}) : nullptr;
}

} // namespace

// The silent flag is fixed at construction; Clone passes it on, so a silent prototype's clones
// stay silent.
CPShotSExplosion::CPShotSExplosion(const std::string& prototypeName, bool silent)
    : CPShot(prototypeName), m_silent(silent)
{
    SetTreeDrawn(false);
}

bool CPShotSExplosion::Setup(const std::vector<std::string>& parameters)
{
    const std::string& texture = ShotParameter(parameters, 1);
    {
        CPTokenizer names(ShotParameter(parameters, 2), ",", true);
        std::string name;
        while (names.NextToken(name))
            m_storedNames.push_back(name);
    }
    m_storedName = ShotParameter(parameters, 3);
    m_storedNumber = ShotNumber(parameters, 4);
    m_impulseFactor = ShotNumber(parameters, 5);
    m_damageFactor = ShotNumber(parameters, 6);
    const int columns = GridSide(ShotInteger(parameters, 7));
    const int rows = GridSide(ShotInteger(parameters, 8));
    m_framesPerSecond = ShotNumber(parameters, 9);
    m_size = ShotNumber(parameters, 10);
    m_spriteCount = std::max(0, ShotInteger(parameters, 11));
    const float sizeStep = ShotNumber(parameters, 12);
    const float spacing = ShotNumber(parameters, 13);
    {
        CPTokenizer channels(ShotParameter(parameters, 14), ",", true);
        // Missing channels default to 0, so "1,0.5" gives (1, 0.5, 0); alpha is always 1.
        float* colour[3] = {&m_baseColour.r, &m_baseColour.g, &m_baseColour.b};
        std::string channel;
        for (float* value : colour)
            *value = channels.NextToken(channel) ? float(std::atof(channel.c_str())) : 0.0f;
        m_baseColour.a = 1.0f;
    }
    m_smokeName = ShotParameter(parameters, 15);
    m_smokeCount =
        CappedCount(GetPrototypeName(), "smoke count", ShotInteger(parameters, 16), MAX_SHOT_BURST_PARTICLES);
    m_flameName = ShotParameter(parameters, 17);
    m_flameCount =
        CappedCount(GetPrototypeName(), "flame count", ShotInteger(parameters, 18), MAX_SHOT_BURST_PARTICLES);
    m_cloudName = ShotParameter(parameters, 19);
    // Checked before the grid is built and before any child is made, so a refused row leaves the
    // frames and children as they were.
    if (!IsFrameGridAcceptable(columns, rows) || m_spriteCount > MAX_SPRITES) {
        LogPrint(GetLogStream(), "CPShotSExplosion: %s asks for %d x %d frames and %d sprites; refused\n",
                 GetPrototypeName().c_str(), columns, rows, m_spriteCount);
        TraceWeaponsRow(GetPrototypeName(), "refused",
                        "asks for " + std::to_string(columns) + " x " + std::to_string(rows) + " frames and " +
                            std::to_string(m_spriteCount) + " sprites (at most " + std::to_string(MAX_SPRITES) +
                            "); refused");
        return false;
    }
    m_frames = BuildFrameGrid(columns, rows);

    m_light = {};
    m_light.Type = plat::D3DLIGHT_POINT;
    m_light.Diffuse = m_baseColour;
    m_light.Specular = {m_baseColour.r, m_baseColour.g, m_baseColour.b, 0.0f};
    // The light reaches three sizes, and its linear attenuation is the inverse of that: size 2
    // gives range 6 and 1/6.
    m_light.Range = 3.0f * m_size;
    m_light.Attenuation1 = m_size > 0.0f ? 1.0f / (3.0f * m_size) : 0.0f;

    ClearRenderObject();
    m_currentFrame = 0;
    const SmartPtr<CPMaterial> material = Material(SPRITE_LAYER, "light_nofog.fx", texture);
    const SPFrameRect& first = m_frames.front();
    // Sprites are added before the glow so that CloneInto finds the stack at the first
    // m_spriteCount children and the glow after it. Each sprite is one step smaller and one
    // spacing further along z: size 4 and step 0.5 give 4, 3.5 and 3.
    for (int i = 0; i < m_spriteCount; ++i) {
        SmartPtr<CPSprite> sprite;
        SmartPtr<CPGameObject> child = MakeSpriteChild(m_size - float(i) * sizeStep, material, sprite);
        sprite->SetRotation(ShotRandom() * TWO_PI);
        sprite->SetTextureRect(first.left, first.top, first.right, first.bottom);
        child->SetPosition(D3DXVECTOR3(0, 0, float(i) * spacing));
        AddChild(child);
        m_sprites.push_back(sprite);
    }
    m_glowObject = MakeSpriteChild(GLOW_SCALE * (m_size - float(m_spriteCount) * sizeStep),
                                   Material(GLOW_LAYER, "particle_light.fx", "glow_shot.tga"), m_glow);
    m_glowObject->SetPosition(D3DXVECTOR3(0, 0, GLOW_DISTANCE));
    AddChild(m_glowObject);
    UpdateTransform();
    return CPShot::Setup(parameters);
}

// The frame is reset and the age keeps its default of 0, so a clone starts its animation at the
// first cell.
void CPShotSExplosion::CopyFields(CPShotSExplosion& target) const
{
    target.m_storedNames = m_storedNames;
    target.m_storedName = m_storedName;
    target.m_storedNumber = m_storedNumber;
    target.m_impulseFactor = m_impulseFactor;
    target.m_damageFactor = m_damageFactor;
    target.m_baseColour = m_baseColour;
    target.m_light = m_light;
    target.m_framesPerSecond = m_framesPerSecond;
    target.m_spriteCount = m_spriteCount;
    target.m_size = m_size;
    target.m_smokeName = m_smokeName;
    target.m_smokeCount = m_smokeCount;
    target.m_flameName = m_flameName;
    target.m_flameCount = m_flameCount;
    target.m_cloudName = m_cloudName;
    target.m_frames = m_frames;
    target.m_currentFrame = 0;
}

SmartPtr<CPShot> CPShotSExplosion::Clone()
{
    SmartPtr<CPShotSExplosion> clone = new CPShotSExplosion(GetPrototypeName(), m_silent);
    CloneInto(*clone, 0);
    return clone;
}

// The clone's children are scanned by index from firstSprite. Indices below firstSprite +
// m_spriteCount that carry a sprite fill m_sprites, and the first sprite-bearing child after them
// becomes the glow. A child without a sprite still uses up one of those indices.
void CPShotSExplosion::CloneInto(CPShotSExplosion& clone, std::size_t firstSprite)
{
    CopySound(clone);
    clone.CopyFrom(SmartPtr<CPGameObject>(this));
    CopyFields(clone);
    const auto& children = clone.GetChildren();
    for (std::size_t i = firstSprite; i < children.size(); ++i) {
        CPSprite* sprite = children[i]->GetSprite();
        if (!sprite) continue;
        if (i < firstSprite + std::size_t(m_spriteCount)) {
            clone.m_sprites.push_back(sprite);
        } else if (!clone.m_glow) {
            clone.m_glow = sprite;
            clone.m_glowObject = children[i];
        }
    }
}

void CPShotSExplosion::EmitParticles(const D3DXVECTOR3& position)
{
    ParticleDesc smoke;
    smoke.name = m_smokeName;
    smoke.size = 0.7f;
    for (int i = 0; i < m_smokeCount; ++i) {
        smoke.position = position + RandomlyTurned(D3DXVECTOR3(0, 0, 0.9f * m_size));
        smoke.growth = 5.4f + 1.8f * ShotRandom();
        smoke.lifetime = 0.5f + 0.4f * ShotRandom();
        smoke.velocity.x = 0.4f * ShotRandom() - 0.2f;
        smoke.velocity.y = 0.4f * ShotRandom() - 0.2f;
        smoke.velocity.z = 0.5f + 2.5f * ShotRandom();
        IPParticleEmitter::Emit(smoke);
    }

    ParticleDesc flame;
    flame.name = m_flameName;
    flame.size = 2.7f;
    flame.acceleration = D3DXVECTOR3(0, 0, -2.0f);
    for (int i = 0; i < m_flameCount; ++i) {
        flame.position.x = position.x + ShotRandom() * m_size * 0.5f - m_size * 0.25f;
        flame.position.y = position.y + ShotRandom() * m_size * 0.5f - m_size * 0.25f;
        flame.position.z = position.z + ShotRandom() * m_size * 0.5f - m_size * 0.25f;
        flame.growth = 0.4f + 1.8f * ShotRandom();
        flame.lifetime = 2.2f + 2.0f * ShotRandom();
        flame.velocity.x = 0.8f * ShotRandom() - 0.4f;
        flame.velocity.y = 0.8f * ShotRandom() - 0.4f;
        flame.velocity.z = 4.5f + 0.5f * ShotRandom();
        IPParticleEmitter::Emit(flame);
    }
}

void CPShotSExplosion::Strike(const D3DXVECTOR3& position)
{
    IPWeaponsLevel* level = IPWeaponsLevel::GetInstance();
    if (!level) return;
    const float reach = REACH * m_size;
    std::vector<SmartPtr<CPGameObject>> objects;
    level->FindObjectsInSphere(position, reach, objects);
    // Every object in reach is set alight unless the blast is silent. Objects without a rigid body
    // are skipped after that, so they get neither push nor damage.
    for (const auto& object : objects) {
        if (!object) continue;
        if (!m_silent) object->AttachFlame();
        CPPhysicData* physics = object->GetPhysicData();
        if (!physics || !physics->GetRigidBody()) continue;
        const D3DXVECTOR3 d = object->GetPosition() - position;
        const float dist = D3DXVec3Length(&d);
        // At the centre there is no direction away from it: up.
        const D3DXVECTOR3 n = dist < CENTRE_DISTANCE ? D3DXVECTOR3(0, 0, 1) : d / dist;
        // The push and damage scale with s, how far the centre lies inside the reach. Size 4 gives
        // reach 6, and an object at distance 2 gets s = 4. At distance 7 s is −1: there is no
        // push, and the damage is clamped to 0.
        const float s = reach - dist;
        const D3DXVECTOR3& extent = physics->GetExtents();
        D3DXVECTOR3 point = object->GetPosition();
        point.x += ShotRandom() * extent.x * 0.5f - extent.x * 0.25f;
        point.y += ShotRandom() * extent.y * 0.5f - extent.y * 0.25f;
        point.z += ShotRandom() * extent.z * 0.5f - extent.z * 0.25f;
        // An object whose box reaches into the blast but whose centre lies
        // beyond it is not drawn in; a push beyond any number (a row's huge
        // factor) is not given to the physics world.
        const float push = s * m_impulseFactor;
        if (s > 0.0f && std::isfinite(push)) physics->ApplyImpulse(n * push, point);
        // The damage direction is the horizontal part of the direction from the object back to the
        // blast centre.
        D3DXVECTOR3 away(-n.x, -n.y, 0.0f);
        D3DXVec3Normalize(&away, &away);
        object->ApplyDamage(object->GetPosition(), away, std::max(0.0f, s * m_damageFactor), 0, m_silent);
    }
}

void CPShotSExplosion::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                              const SmartPtr<CPGameObject>&, void*)
{
    SetPosition(position);
    m_currentFrame = 0;
    m_age = 0;
    // The light sits half a direction unit behind the centre. The glow is shown again because
    // Update hides it after GLOW_TIME.
    const D3DXVECTOR3 light = position - direction * 0.5f;
    m_light.Position = {light.x, light.y, light.z};
    m_light.Diffuse = m_baseColour;
    if (m_glowObject) m_glowObject->SetVisible(true);

    EmitParticles(position);
    Strike(position);

    ParticleDesc cloud;
    cloud.name = m_cloudName;
    cloud.position = position;
    cloud.size = 2.0f * m_size;
    cloud.growth = 0.4f + 1.8f * ShotRandom();
    // The cloud is twice the blast size and lives 30 seconds, well past the sprite animation.
    cloud.lifetime = 30.0f;
    cloud.fade = true;
    cloud.velocity = D3DXVECTOR3(0, 0, TWO_PI * ShotRandom());
    IPParticleEmitter::Emit(cloud);

    CPShot::Launch(position, direction, value, nullptr, nullptr);
}

bool CPShotSExplosion::Update()
{
    if (m_currentFrame >= int(m_frames.size())) return false;
    if (m_age > GLOW_TIME) {
        if (m_glowObject) m_glowObject->SetVisible(false);
    } else {
        // t falls from 1 at age 0 to 0 at GLOW_TIME. At age 0.2, t = 0.5, the glow alpha is 128
        // and the light colour is halved.
        const float t = 1.0f - 2.5f * m_age;
        if (m_glow) m_glow->SetColour(DWORD(int(256.0f * t) % 256) << 24 | 0x00FFFFFFu);
        m_light.Diffuse = {m_baseColour.r * t, m_baseColour.g * t, m_baseColour.b * t, m_baseColour.a};
        m_light.Specular = {m_baseColour.r * t, m_baseColour.g * t, m_baseColour.b * t, m_light.Specular.a};
        // A blast of no size would light with an endless attenuation.
        CPRender* render = GetRender();
        if (render && m_size > 0.0f) render->AddLight(m_light);
    }

    if (IPWeaponsLevel* level = IPWeaponsLevel::GetInstance()) {
        SetRotation(FacingRotation(GetPosition(), level->GetCameraEye()));
        SetDirty();
    }
    // The cell shown here is the frame computed at the end of the previous call, so the first
    // Update shows frame 0.
    const SPFrameRect& cell = m_frames[std::size_t(m_currentFrame)];
    for (const auto& sprite : m_sprites)
        sprite->SetTextureRect(cell.left, cell.top, cell.right, cell.bottom);

    UpdateTransform();
    m_age += g_fDeltaTime;
    // Compared as a real number first: a huge rate must not overflow the
    // conversion, and a negative one holds the first frame.
    const double frame = double(m_age) * double(m_framesPerSecond);
    const double count = double(m_frames.size());
    // At 20 frames per second and 16 cells, age 0.5 gives frame 10. Age 0.8 gives 16, which equals
    // the count, so the next Update returns false. A NaN product also fails the first test and
    // ends the animation.
    m_currentFrame = !(frame < count) ? int(m_frames.size()) : frame < 0.0 ? 0 : int(frame);
    return true;
}
