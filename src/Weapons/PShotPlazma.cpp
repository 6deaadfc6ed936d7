/*
 * Runs a charge of sprites that close in on an anchor object and then releases another row. Setup
 * builds one child per sprite, with all sprites sharing one material and one frame grid. Launch
 * takes the owner as anchor and scatters the sprites at the given radius. Each Update pulls the
 * sprites in, raises their alpha and follows the anchor; once the age reaches the lifetime, it
 * spawns the release row and ends.
 */
#include "Weapons/PShotPlazma.h"

#include "Core/Log.h"
#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "Render/PMaterialManager.h"
#include "Render/PSprite.h"
#include "Weapons/PWeaponsSystem.h"

#include <algorithm>

namespace {

constexpr int LAYER_BASE = 20;

} // namespace

CPShotPlazma::CPShotPlazma(const std::string& prototypeName) : CPShot(prototypeName)
{
}

bool CPShotPlazma::Setup(const std::vector<std::string>& parameters)
{
    ClearRenderObject();
    m_lifetime = ShotNumber(parameters, 1);
    m_radius = ShotNumber(parameters, 2);
    // Negative counts become 0; the layer adds LAYER_BASE to the offset in double before
    // SaturatingInt turns it back into an int.
    m_spriteCount = std::max(0, ShotInteger(parameters, 3));
    const int layer = SaturatingInt(double(ShotInteger(parameters, 4)) + LAYER_BASE);
    const std::string& texture = ShotParameter(parameters, 5);
    const std::string& effect = ShotParameter(parameters, 6);
    const float spriteSize = ShotNumber(parameters, 7);
    m_columns = GridSide(ShotInteger(parameters, 8));
    m_rows = GridSide(ShotInteger(parameters, 9));
    m_frameTime = ShotNumber(parameters, 10);
    m_releaseName = ShotParameter(parameters, 11);
    // The check runs before any sprite is built, so a refused row gets no children from this call.
    if (!IsFrameGridAcceptable(m_columns, m_rows) || m_spriteCount > MAX_SPRITES) {
        LogPrint(GetLogStream(), "CPShotPlazma: %s asks for %d x %d frames and %d sprites; refused\n",
                 GetPrototypeName().c_str(), m_columns, m_rows, m_spriteCount);
        TraceWeaponsRow(GetPrototypeName(), "refused",
                        "asks for " + std::to_string(m_columns) + " x " + std::to_string(m_rows) + " frames and " +
                            std::to_string(m_spriteCount) + " sprites (at most " + std::to_string(MAX_SPRITES) +
                            "); refused");
        return false;
    }
    m_frames = BuildFrameGrid(m_columns, m_rows);

    SmartPtr<CPMaterial> material;
    if (CPMaterialManager* materials = GetMaterialManager())
        material = materials->GetMaterial(layer, effect, {texture});
    for (int i = 0; i < m_spriteCount; ++i) {
        SmartPtr<CPGameObject> child = new CPGameObject("plazma");
        SmartPtr<CPSprite> sprite = new CPSprite(spriteSize);
        sprite->SetOwner(child.Get());
        sprite->SetMaterial(material);
        child->SetSprite(sprite);
        PlaceSprite(*child);
        AddChild(child);
        m_sprites.push_back(sprite);
    }
    ShowFrame(0);
    return CPShot::Setup(parameters);
}

SmartPtr<CPShot> CPShotPlazma::Clone()
{
    SmartPtr<CPShotPlazma> clone = new CPShotPlazma(GetPrototypeName());
    CopySound(*clone);
    clone->CopyFrom(SmartPtr<CPGameObject>(this));
    clone->m_releaseName = m_releaseName;
    clone->m_lifetime = m_lifetime;
    clone->m_radius = m_radius;
    clone->m_spriteCount = m_spriteCount;
    clone->m_columns = m_columns;
    clone->m_rows = m_rows;
    clone->m_frameTime = m_frameTime;
    clone->m_frames = m_frames;
    // m_sprites is filled from the copy's own children, so frame and colour changes reach the
    // copy's sprites.
    for (const auto& child : clone->GetChildren())
        if (CPSprite* sprite = child->GetSprite()) clone->m_sprites.push_back(sprite);
    return clone;
}

void CPShotPlazma::PlaceSprite(CPGameObject& child)
{
    // A random direction at distance m_radius; Update later rescales the length and keeps only the
    // direction.
    child.SetPosition(RandomlyTurned(D3DXVECTOR3(0, 0, m_radius)));
}

void CPShotPlazma::ShowFrame(int frame)
{
    if (m_frames.empty()) return;
    const SPFrameRect& cell = m_frames[std::size_t(frame)];
    for (const auto& sprite : m_sprites)
        sprite->SetTextureRect(cell.left, cell.top, cell.right, cell.bottom);
}

void CPShotPlazma::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                          const SmartPtr<CPGameObject>& owner, void*)
{
    m_anchor = owner;
    CPShot::Launch(position, direction, value, nullptr, nullptr);
    SetPosition(position);
    UpdateTransform();
    m_age = 0;
    m_currentFrame = 0;
    for (const auto& child : GetChildren()) {
        PlaceSprite(*child);
        child->UpdateTransform();
    }
    ShowFrame(0);
}

bool CPShotPlazma::Update()
{
    if (!m_anchor) return false;
    // A frame time of 0 or less holds the first frame.
    m_currentFrame =
        m_frameTime > 0.0f ? WrapFrameIndex(double(m_age) / double(m_frameTime), int(m_frames.size())) : 0;
    // t is the remaining share of the charge. Radius 2, lifetime 1 and age 0.25 give t 0.75,
    // sprites at 1.5 and alpha 255 - 191 = 64, which is colour 0x40FFFFFF. At age = lifetime, t is
    // 0 and the sprites sit at the centre, fully opaque.
    const float t = m_lifetime > 0.0f ? (m_lifetime - m_age) / m_lifetime : 0.0f;
    const float s = t * m_radius;
    const DWORD alpha = DWORD(255 - int(255.0f * t)) & 0xFF;
    const DWORD colour = alpha << 24 | 0x00FFFFFFu;
    for (const auto& child : GetChildren()) {
        D3DXVECTOR3 offset = child->GetPosition();
        D3DXVec3Normalize(&offset, &offset);
        child->SetPosition(offset * s);
    }
    ShowFrame(m_currentFrame);
    for (const auto& sprite : m_sprites)
        sprite->SetColour(colour);

    // Taking the anchor's world matrix as parent every frame makes the launch position an offset
    // in the anchor's frame.
    SetParentMatrix(m_anchor->GetWorldMatrix());
    SetDirty();
    UpdateTransform();

    if (m_age >= m_lifetime) {
        const D3DXMATRIX& world = GetWorldMatrix();
        const D3DXVECTOR3 at(world._41, world._42, world._43);
        // The stored direction is turned in place by the anchor's current orientation, so the
        // release follows where the anchor now faces.
        D3DXVec3TransformNormal(&m_direction, &m_direction, &m_anchor->GetWorldMatrix());
        if (CPWeaponsSystem* weapons = GetWeaponsSystem())
            weapons->Spawn(m_releaseName, at, m_direction, -1.0f, nullptr, nullptr);
        return false;
    }
    // Age is held at the lifetime, so the update after it is reached shows the closed, opaque
    // cloud and releases. A lifetime of 0 or less releases on the first update.
    m_age = std::min(m_age + g_fDeltaTime, std::max(m_lifetime, 0.0f));
    return true;
}
