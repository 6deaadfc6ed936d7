/*
 * Implements the pickup. Setup reads the row, Clone copies every field, and Launch resets the
 * pickup to waiting, shows it and spawns its appear row. Update runs in two stages. While waiting,
 * it counts towards the lifetime and checks the player's distance on X and Y. Once picked up,
 * money, armour and smart bomb apply once and end; time runs a slow-motion curve over many frames
 * that drives the global time scale and the sound frequency.
 */
#include "Weapons/PShotBonus.h"

#include "Core/PGlobalTimer.h"
#include "Script/PScriptManager.h"
#include "Weapons/PWeaponsSystem.h"
#include "Weapons/WeaponsLevel.h"

#include <cstdio>

namespace {

// Compared only with dx²+dy², so the pickup reach is 2 units in X and Y, whatever the gap in Z.
constexpr float PICKUP_RADIUS_SQ = 4.0f;
constexpr float MONEY = 100.0f;
constexpr float ARMOUR = 50.0f;
constexpr float SLOW_SCALE = 0.5f;
constexpr float SCALE_RATE = 0.25f;
// Times on the timer h of UpdateSlowMotion: fall to SLOW_SCALE by SLOW_START, hold until
// SLOW_HOLD, and climb back by SLOW_END.
constexpr float SLOW_START = 2.0f;
constexpr float SLOW_HOLD = 18.0f;
constexpr float SLOW_END = 20.0f;

int KindOf(const std::string& word)
{
    if (word == "time") return CPShotBonus::KIND_TIME;
    if (word == "money") return CPShotBonus::KIND_MONEY;
    if (word == "armor") return CPShotBonus::KIND_ARMOR;
    if (word == "super") return CPShotBonus::KIND_SUPER;
    // Any other word, including an empty sixth parameter, gives KIND_NONE, which ends with no
    // effect right after pickup.
    return CPShotBonus::KIND_NONE;
}

void TellGameMenu(const char* command, const std::string& params)
{
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByName("gamemenu", command, params);
}

} // namespace

CPShotBonus::CPShotBonus(const std::string& prototypeName) : CPShot(prototypeName)
{
}

bool CPShotBonus::Setup(const std::vector<std::string>& parameters)
{
    LoadShotModel(*this, ShotParameter(parameters, 1) + ".rdf");
    m_appearName = ShotParameter(parameters, 2);
    m_expireName = ShotParameter(parameters, 3);
    m_pickupName = ShotParameter(parameters, 4);
    m_lifetime = ShotNumber(parameters, 5);
    m_kind = KindOf(ShotParameter(parameters, 6));
    // The base reads the sound from the last parameter, so a row with only six parameters uses its
    // kind word as the sound name.
    return CPShot::Setup(parameters);
}

SmartPtr<CPShot> CPShotBonus::Clone()
{
    SmartPtr<CPShotBonus> clone = new CPShotBonus(GetPrototypeName());
    CopySound(*clone);
    clone->CopyFrom(SmartPtr<CPGameObject>(this));
    clone->m_appearName = m_appearName;
    clone->m_expireName = m_expireName;
    clone->m_pickupName = m_pickupName;
    clone->m_lifetime = m_lifetime;
    // The running state is copied as well; a clone keeps it until its own Launch resets phase,
    // scale, waiting and timer.
    clone->m_timer = m_timer;
    clone->m_waiting = m_waiting;
    clone->m_phase = m_phase;
    clone->m_scale = m_scale;
    clone->m_kind = m_kind;
    return clone;
}

void CPShotBonus::SpawnRow(const std::string& name, const D3DXVECTOR3& direction)
{
    // The spawned row starts at the bonus's current position with value -1, no owner and no extra
    // data.
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        weapons->Spawn(name, GetPosition(), direction, -1.0f, nullptr, nullptr);
}

void CPShotBonus::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                         const SmartPtr<CPGameObject>&, void*)
{
    m_phase = 0;
    m_scale = 1.0f;
    m_waiting = true;
    CPShot::Launch(position, direction, value, nullptr, nullptr);
    SetPosition(position);
    UpdateTransform();
    SetVisible(true);
    m_timer = 0;
    SpawnRow(m_appearName, D3DXVECTOR3(0, 0, 1));
}

void CPShotBonus::SetTimeScale(float scale)
{
    // The sound frequency follows the same factor, so the audio slows with the game.
    g_fTimeScale = scale;
    if (IPCarSoundCache* sounds = IPCarSoundCache::GetInstance()) sounds->SetFrequencyFactor(scale);
}

void CPShotBonus::OnCleared()
{
    // Only a time bonus that has already been picked up has changed the scale; a waiting bonus or
    // another kind leaves it alone.
    if (!m_waiting && m_kind == KIND_TIME) {
        m_scale = 1.0f;
        SetTimeScale(1.0f);
    }
}

bool CPShotBonus::UpdateSlowMotion()
{
    // h is the frame time divided by the current scale, e.g. delta 0.01 at scale 0.5 gives h 0.02;
    // a scale of 0 or below uses the plain frame time instead of dividing by it.
    const float h = m_scale > 0.0f ? g_fDeltaTime / m_scale : g_fDeltaTime;
    m_timer += h;
    if (m_phase == 0) {
        m_scale -= SCALE_RATE * h;
        // Falling at 0.25 per unit of h from 1 reaches 0.5 after 2 units, the same as SLOW_START,
        // so whichever limit comes first clamps the scale to 0.5.
        if (m_scale < SLOW_SCALE || m_timer >= SLOW_START) {
            m_scale = SLOW_SCALE;
            m_phase = 1;
        }
    } else if (m_phase == 1) {
        // Phase 1 holds the scale at 0.5 until the timer reaches 18.
        if (m_timer >= SLOW_HOLD) m_phase = 2;
    } else {
        m_scale += SCALE_RATE * h;
        // Climbing at the same rate from 0.5 passes 1 after 2 units, in step with SLOW_END at 20;
        // normal speed then returns and the bonus ends.
        if (m_scale > 1.0f || m_timer >= SLOW_END) {
            m_scale = 1.0f;
            SetTimeScale(1.0f);
            return false;
        }
    }
    // Each running frame applies the scale again, including the held 0.5.
    SetTimeScale(m_scale);
    return true;
}

bool CPShotBonus::Update()
{
    IPWeaponsLevel* level = IPWeaponsLevel::GetInstance();
    if (m_waiting) {
        m_timer += g_fDeltaTime;
        // The lifetime counts plain frame time; a lifetime of 0 expires on the first update.
        if (m_timer >= m_lifetime) {
            SpawnRow(m_expireName, D3DXVECTOR3(0, 0, 1));
            return false;
        }
        CPGameObject* player = level ? level->GetPlayerVehicle() : nullptr;
        if (player) {
            const D3DXVECTOR3& at = player->GetPosition();
            const D3DXVECTOR3& here = GetPosition();
            const float dx = at.x - here.x;
            const float dy = at.y - here.y;
            if (dx * dx + dy * dy < PICKUP_RADIUS_SQ) {
                SpawnRow(m_pickupName, D3DXVECTOR3(0, 0, 5));
                // Hidden, with the timer reset, so the effect stage starts from 0; returning true
                // lets it begin on the next update.
                m_waiting = false;
                SetVisible(false);
                m_timer = 0;
            }
        }
        return true;
    }

    switch (m_kind) {
    case KIND_TIME:
        return UpdateSlowMotion();
    case KIND_MONEY: {
        float total = 0;
        // The menu is told only when AddMoney succeeds, with the total the level filled in written
        // with two decimals.
        if (level && level->AddMoney(MONEY, total)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f", double(total));
            TellGameMenu("change_money", text);
        }
        return false;
    }
    case KIND_ARMOR:
        if (level) level->AddPlayerArmour(ARMOUR);
        // The interface update is sent even when there is no level.
        TellGameMenu("update_game_interface", "");
        return false;
    case KIND_SUPER:
        if (level) level->AddSmartBomb();
        TellGameMenu("update_game_interface", "");
        return false;
    default:
        return false;
    }
}
