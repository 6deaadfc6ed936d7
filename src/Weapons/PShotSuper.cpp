/*
 * Builds the super weapon's flash as a quad in screen pixels, drawn with the super.fx material on
 * layer SCREEN_LAYER, and runs it as a timed fade. Launch resets the clock and sets the grey level
 * to black. Each Update then raises, holds or lowers that level and writes it into the colour of
 * every world vertex. The quad's corners come from the effective screen size at setup, not at
 * launch.
 */
#include "Weapons/PShotSuper.h"

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Render/PMaterialManager.h"
#include "Render/PRenderObject.h"
#include "Script/PScriptManager.h"

namespace {

constexpr int SCREEN_LAYER = 197;
constexpr float FADE_IN_RATE = 1000.0f;
constexpr float FADE_OUT_RATE = 255.0f;
constexpr float FADE_IN_END = 0.2f;
constexpr float HOLD_END = 1.0f;
constexpr float FADE_OUT_END = 2.0f;

} // namespace

CPShotSuper::CPShotSuper(const std::string& prototypeName) : CPShot(prototypeName)
{
}

bool CPShotSuper::Setup(const std::vector<std::string>& parameters)
{
    m_namedSound = ShotParameter(parameters, 1);
    m_quad = new CPRenderObject(this);
    SetRenderObject(m_quad);
    if (CPMaterialManager* materials = GetMaterialManager())
        m_quad->SetMaterial(materials->GetMaterial(SCREEN_LAYER, "super.fx", {}));
    const SPScreenSize screen = GetEffectiveScreenSize();
    const float w = float(screen.width), h = float(screen.height);
    // Each corner is x, y, u, v: the quad spans 0..w by 0..h pixels, with the texture stretched
    // once across it.
    const float corners[4][4] = {{0, 0, 0, 0}, {w, 0, 1, 0}, {w, h, 1, 1}, {0, h, 0, 1}};
    for (const auto& corner : corners) {
        SPVertex vertex{};
        vertex.x = corner[0];
        vertex.y = corner[1];
        vertex.diffuse = 0xFFFFFFFF;
        vertex.u0 = corner[2];
        vertex.v0 = corner[3];
        m_quad->Vertices().push_back(vertex);
        // Both vertex lists get the corners; SetGrey later writes colours to the world list only.
        m_quad->WorldVertices().push_back(vertex);
    }
    // Two triangles, 0-1-2 and 0-2-3, cover the quad.
    m_quad->Indices() = {0, 1, 2, 0, 2, 3};
    return CPShot::Setup(parameters);
}

SmartPtr<CPShot> CPShotSuper::Clone()
{
    SmartPtr<CPShotSuper> clone = new CPShotSuper(GetPrototypeName());
    CopySound(*clone);
    clone->CopyFrom(SmartPtr<CPGameObject>(this));
    clone->m_quad = clone->GetMesh();
    clone->m_namedSound = m_namedSound;
    return clone;
}

void CPShotSuper::SetGrey(int grey)
{
    if (!m_quad) return;
    // The quad is in screen pixels: the fill must keep what is written here.
    ClearMoved();
    const DWORD g = DWORD(grey) & 0xFF;
    for (SPVertex& vertex : m_quad->WorldVertices())
        vertex.diffuse = 0xFF000000u | g << 16 | g << 8 | g;
}

void CPShotSuper::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                         const SmartPtr<CPGameObject>&, void*)
{
    CPShot::Launch(position, direction, value, nullptr, nullptr);
    m_time = 0;
    m_phase = FADE_IN;
    m_level = 0;
    SetGrey(0);
    PlayNamedSound(m_namedSound, nullptr);
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByCategory("main", "say_super", "");
}

bool CPShotSuper::Update()
{
    const float dt = g_fDeltaTime;
    m_time += dt;
    bool alive = true;
    if (m_phase == FADE_IN) {
        // At 1000 per second the level would reach 255 only at 0.255 s. At 0.2 s it stands near
        // 200, so the time limit usually ends the fade-in and the level snaps to full brightness.
        m_level += FADE_IN_RATE * dt;
        if (m_level >= 255.0f || m_time >= FADE_IN_END) {
            m_level = 255.0f;
            m_phase = HOLD;
        }
    }
    // This is not an else-if, so a fade-in that ends in this frame is checked against the hold's
    // end in the same update.
    if (m_phase == HOLD) {
        if (m_time >= HOLD_END) m_phase = FADE_OUT;
    } else if (m_phase == FADE_OUT) {
        // At 255 per second a fade-out starting from 255 takes 1 s. Starting at 1 s it ends near 2
        // s, where the time limit also ends it.
        m_level -= FADE_OUT_RATE * dt;
        if (m_level <= 0.0f || m_time >= FADE_OUT_END) {
            m_level = 0.0f;
            m_phase = FINISHED;
            // Returning false makes the weapons system take the shot off its active list.
            alive = false;
        }
    }
    SetGrey(int(m_level) % 256);
    return alive;
}
