// The level's per-frame step: the player's fixed steps, the follow camera,
// the sound listener, the mission timers and checkpoints, the goals of each
// mission, the opponents, the cut-scene queue, the scene for the renderer and
// the lens flare. Every part works with what the level has: a level that
// failed to load, has no path or whose camera a script pointed at nothing
// still runs the rest.
#include "Level/PLevel.h"

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "Level/LevelLensFlare.h"
#include "Level/LevelListener.h"
#include "Level/Limits.h"
#include "Platform/System/Trace.h"
#include "Render/PRender.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "VuzeridEvu/SkySharedState.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr float FIXED_STEP = CPPlayer::FIXED_STEP;
// Seconds of listener time after which the orientation, and then also the
// position, is refreshed.
constexpr float LISTENER_ORIENTATION = 0.5f;
constexpr float LISTENER_POSITION = 1.0f;
constexpr float NEAREST_LINE_RADIUS = 40.0f;
constexpr float HELP_DISTANCE_SQ = 2500.0f;

// A countdown as whole seconds for the HUD: truncated, NaN 0, huge values
// held at the ends of the int range.
std::string WholeSeconds(float seconds)
{
    return std::to_string(SaturatingInt(double(seconds)));
}

// The vehicle's forward (-y of its frame) and up (+z) in the world.
void AxesOf(const CPGameObject& object, D3DXVECTOR3& forward, D3DXVECTOR3& up)
{
    D3DXMATRIX r;
    D3DXMatrixRotationQuaternion(&r, &object.GetOrientation());
    const D3DXVECTOR3 back(0, -1, 0), top(0, 0, 1);
    D3DXVec3TransformNormal(&forward, &back, &r);
    D3DXVec3TransformNormal(&up, &top, &r);
}

D3DXVECTOR3 CarVelocity(const CPGameObject& object)
{
    const CPCar* car = object.GetCar();
    return car ? car->GetVelocity() : D3DXVECTOR3(0, 0, 0);
}

} // namespace

void CPLevel::StartShot(const char* caption, float duration, CPGameObject* target, const D3DXVECTOR3& eyeOffset,
                        float rotationSpeed)
{
    if (!cameraSequence) return;
    cameraSequence->Empty();
    cameraSequence->AddShot(duration, target, eyeOffset, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), rotationSpeed,
                            60.0f, caption, false);
    cameraSequence->Start();
}

void CPLevel::Update()
{
    const float dt = g_fDeltaTime;
    const float dtc = std::min(dt, 0.1f);
    CPCamera* cam = camera.Get();
    CPPerspectiveCamera* view = cam ? cam->GetRenderCamera() : nullptr;
    CPRender* render = GetRender();

    levelTime += dtc;

    AimPlayerWeapon(D3DXVECTOR3(0, 0, 0), nullptr);
    AimPlayerWeapon2(D3DXVECTOR3(0, 0, 0), nullptr);

    RunPlayerSteps(dt);

    // The vehicle the camera follows: its axes, pitch and position.
    const bool hasView = viewPlayer != nullptr;
    D3DXVECTOR3 forward(0, -1, 0), up(0, 0, 1), P(0, 0, 0);
    float pitch = 0.0f;
    if (hasView) {
        AxesOf(*viewPlayer, forward, up);
        pitch = std::fabs(std::acos(std::clamp(forward.z, -1.0f, 1.0f))) - HALF_PI;
        P = viewPlayer->GetPosition();
    }

    // The follow camera's settings ease toward the active set's; the angle in
    // degrees, as the car's description gives it.
    cameraAngle += (cameraTargetAngle - cameraAngle) * dt * 2.0f;
    cameraDistance += (cameraTargetDistance - cameraDistance) * dt * 2.0f;
    cameraHeight += (cameraTargetHeight - cameraHeight) * dt * 2.0f;

    if (player)
        if (const CPCar* car = player->GetCar()) playerSpeed = car->GetSpeed();

    UpdateFollowCamera(cam, hasView, P, pitch);

    const float heading = HeadingOf(forward);

    UpdateListener(dt, view, hasView, P);

    CPRenderBlock* block = render ? render->GetMainRenderBlock() : nullptr;

    if (!levelFailed && successCountdown > 0.0f) {
        successCountdown -= dtc;
        if (successCountdown <= 0.0f) FinishMission(false);
    }

    UpdateMissionTimer(dtc);

    UpdateCheckpoint(dtc, hasView ? &P : nullptr, block, view);

    UpdateNearestLine(cam);
    UpdateInCarCamera(cam, hasView, P, forward, up, heading);

    if (hasView) {
        startDirection = forward;
        playerSplineAngle = heading;
    }

    CheckProtectedBoxes();
    UpdateMinimap(block, hasView, P, heading);

    UpdateOpponents();

    if (IsCameraSequencePlaying()) cameraSequence->Play();
    if (cam) cam->Update();

    if (!rollingMode && player && block) player->Draw(cam, *block);
    if (levelTree && view) levelTree->DrawVisible(*view);

    UpdateLensFlare(render, view);

    // Without a sky nothing else lights the scene with the level's sun.
    if (render && !render->GetSkyscape()) {
        SubmitSunLight();
        render->ApplyLights();
    }
}

// The player's fixed steps; the remainder waits for the next frame. Past
// MAX_PLAYER_STEPS_PER_UPDATE steps, or when a step no longer takes anything
// off (a frame of an enormous tempo), the time left is dropped.
void CPLevel::RunPlayerSteps(float dt)
{
    if (rollingMode) return;
    stepAccumulator += dt;
    std::int32_t steps = 0;
    while (stepAccumulator >= FIXED_STEP) {
        const float left = stepAccumulator - FIXED_STEP;
        if (steps == MAX_PLAYER_STEPS_PER_UPDATE || left == stepAccumulator) {
            stepAccumulator = 0.0f;
            plat::TraceLineOnce(
                plat::kTraceData, "CPPlayer fixed steps", "player vehicle",
                "more than " + std::to_string(MAX_PLAYER_STEPS_PER_UPDATE) +
                    " fixed steps due in one frame, or a frame too long to count; the time left dropped");
            break;
        }
        if (player) player->FixedUpdate(FIXED_STEP);
        stepAccumulator = left;
        ++steps;
    }
}

// Follow camera. The camera builds its view in radians: the level's angle
// (degrees) becomes its elevation; the divisor stays as it is, the camera's
// speed lift over it being degrees too.
void CPLevel::UpdateFollowCamera(CPCamera* cam, bool hasView, const D3DXVECTOR3& P, float pitch)
{
    if (!cam || IsCameraSequencePlaying()) return;
    cam->angleDivisor = cameraAngleDiv;
    cam->elevation = cameraAngle * CPCamera::RADIANS_PER_DEGREE;
    if (hasView) cam->pitchTarget = pitch;
    bool follows = true;
    D3DXVECTOR3 target = P;
    float distanceTarget = cameraDistance;
    if (cameraSubMode == 1) {
        target.z += cameraHeight * 0.6666667f;
        // A divisor of 0 (set by a script) leaves the speed out.
        if (cameraDistanceDiv != 0.0f) distanceTarget += playerSpeed / cameraDistanceDiv;
    } else if (cameraMode == 0 || cameraMode == 1) {
        target.z += cameraHeight;
    } else {
        follows = false;
    }
    if (follows) {
        cam->distanceTarget = distanceTarget;
        if (cam->distance == 0.0f) cam->distance = distanceTarget;
        if (hasView) cam->followTarget = target;
    }
    if (hasView) {
        const D3DXVECTOR3 velocity = CarVelocity(*viewPlayer);
        const float squared = D3DXVec3LengthSq(&velocity);
        cam->speed = squared < 1e-6f ? 0.0f : std::sqrt(squared);
    }
}

// Sound listener: orientation from half a second, position once a second.
void CPLevel::UpdateListener(float dt, CPPerspectiveCamera* view, bool hasView, const D3DXVECTOR3& P)
{
    listenerTimer += dt;
    IPLevelListener* listener = IPLevelListener::GetInstance();
    if (listener && view && hasView && listenerTimer >= LISTENER_ORIENTATION) {
        D3DXVECTOR3 toPlayer = P - view->GetEye();
        toPlayer.z = 0.0f;
        D3DXVec3Normalize(&toPlayer, &toPlayer);
        listener->SetListenerOrientation(D3DXVECTOR3(0, 0, 1), toPlayer);
        if (listenerTimer >= LISTENER_POSITION) listener->SetListenerPosition(view->GetEye(), CarVelocity(*viewPlayer));
    }
    if (listenerTimer >= LISTENER_POSITION) listenerTimer = 0.0f;
}

// Mission timer.
void CPLevel::UpdateMissionTimer(float dtc)
{
    if (!missionTimed || IsCameraSequencePlaying()) return;
    missionTime -= dtc;
    CPScriptManager::Post("game_interface", "time", WholeSeconds(std::max(missionTime, 0.0f)));
    if (missionTime < 0.0f) {
        missionTimed = 0;
        if (levelIndex == 11) {
            FinishMission(false);
        } else {
            CPScriptManager* scripts = CPScriptManager::GetInstance();
            if (CPLuaScript* owner = levelModel ? levelModel->GetOwnerScript() : nullptr; owner && scripts)
                scripts->SendCommandByObject(SmartPtr<CPLuaScript>(owner), "time_out", "");
            const std::string caption = "mission" + std::to_string(levelIndex) + "_next";
            StartShot(caption.c_str(), 2.0f, player.Get(), D3DXVECTOR3(0, 3.0f, 1.5f), 0.3f);
        }
    }
}

// Nearest line of the course path.
void CPLevel::UpdateNearestLine(CPCamera* cam)
{
    if (!pathSpline || !player) return;
    const D3DXVECTOR3& p = player->GetPosition();
    float radius = NEAREST_LINE_RADIUS;
    nearestLineAngle = pathSpline->GetNearestLineAngle(D3DXVECTOR3(p.x, p.y, cam ? cam->roadHeight : 0.0f),
                                                       radius, -1, splineCursor);
    nearestLineDistance = radius;
    if (cam && cam->pathPosition == 0.0f && splineCursor) cam->pathPosition = splineCursor->distance;
}

// In-car camera.
void CPLevel::UpdateInCarCamera(CPCamera* cam, bool hasView, const D3DXVECTOR3& P,
                                const D3DXVECTOR3& forward, const D3DXVECTOR3& up, float heading)
{
    if (cameraMode != 2 || !cam || !hasView || IsCameraSequencePlaying()) return;
    const D3DXVECTOR3 eye = P + forward * camera3Distance + up * camera3Height;
    cam->lookAt = eye + forward;
    cam->eye = eye;
    cam->up = up;
    cam->heading = heading;
}

// Mission 9: the boxes to protect.
void CPLevel::CheckProtectedBoxes()
{
    if (levelIndex != 9) return;
    std::size_t destroyed = 0;
    for (const auto& box : boxes) {
        if (box && box->IsVisible() && box->GetLife() <= 0.0f) box->SetVisible(false);
        if (!box || !box->IsVisible()) ++destroyed;
    }
    if (destroyed == boxes.size()) FinishMission(true);
}

// Minimap.
void CPLevel::UpdateMinimap(CPRenderBlock* block, bool hasView, const D3DXVECTOR3& P, float heading)
{
    if (minimap && hasView) {
        float angle = heading;
        if (cameraMode != 2 && player) {
            D3DXVECTOR3 playerForward, playerUp;
            AxesOf(*player, playerForward, playerUp);
            angle = HeadingOf(playerForward);
        }
        minimap->UpdateMarkers(P, angle);
    }
    if (minimap && minimapShown && block) {
        block->AddRenderObject(minimap.Get());
        if (minimap->GetMarkerModel()) block->AddObjectTree(minimap->GetMarkerModel().Get());
    }
}

// The current checkpoint: drawn, counted down, reached.
void CPLevel::UpdateCheckpoint(float dtc, const D3DXVECTOR3* viewPosition, CPRenderBlock* block,
                               CPPerspectiveCamera* view)
{
    if (!currentCheckpointObject || !currentCheckpointRecord || levelFailed) return;
    const SmartPtr<CPGameObject> held = currentCheckpointObject; // kept while it stops being current
    CPGameObject& object = *held;
    MissionCheckpoint& record = *currentCheckpointRecord;
    const CPAxisBox& bounds = object.GetVisibleBounds();
    if (block && view && view->IsBoxVisible(bounds.minimum, bounds.maximum)) {
        block->AddObjectTree(&object);
        if (object.HasShadow()) block->AddObjectTreeWithMaterial(&object, GetRender()->GetShadowMaterial().Get());
    }
    if (!IsCameraSequencePlaying()) record.timer -= dtc;
    CPScriptManager::Post("game_interface", "time", WholeSeconds(record.timer));
    if (record.timer <= 0.0f) FinishMission(true);
    if (viewPosition) {
        const D3DXVECTOR3& P = *viewPosition;
        const D3DXVECTOR3& O = object.GetPosition();
        const float d2 = (P.x - O.x) * (P.x - O.x) + (P.y - O.y) * (P.y - O.y);
        if (levelIndex == 5 && !record.helpShown && d2 < HELP_DISTANCE_SQ) {
            record.helpShown = true;
            StartShot("help", 2.0f, &object, D3DXVECTOR3(-2.5f, -2.5f, -2.0f), 0.4f);
        }
        if (record.radius * record.radius > d2) {
            object.SetVisible(false);
            StartShot(levelIndex == 5 ? "saved" : "delivered", 1.0f, player.Get(), D3DXVECTOR3(0, -3.0f, 1.5f),
                      0.3f);
            if (missionCheckpointCursor != missionCheckpoints.end()) ++missionCheckpointCursor;
            if (minimap) minimap->SetMarkerObject(nullptr, levelIndex == 5 ? 1 : 0);
            currentCheckpointObject = nullptr;
            NextCheckpoint();
        }
    }
}

// The traffic and the opponents, then the goals they decide.
void CPLevel::UpdateOpponents()
{
    UpdateTraffic();

    // What the opponents test contacts against: the player's cell and reach.
    const PlayerReach reach = GetPlayerReach();
    const std::int32_t cellX = reach.cellX, cellY = reach.cellY;
    const float contactRadius = reach.radius;
    auto clearMarker = [this](int index) {
        if (minimap) minimap->SetMarkerObject(nullptr, index);
    };

    if (chaseSlot.vehicle) {
        DriveLaneVehicle(chaseSlot, chaseSlot.group, cellX, cellY, contactRadius, false);
        if (chaseSlot.vehicle && chaseSlot.vehicle->GetLife() <= 0.0f) clearMarker(1);
    }

    bool leadTruckDown = false;
    if (truckSlots[0].vehicle) {
        UpdateTruck(truckSlots[0], cellX, cellY, contactRadius, false);
        if (truckSlots[0].vehicle && truckSlots[0].vehicle->GetLife() <= 0.0f) {
            leadTruckDown = true;
            clearMarker(1);
        }
    }

    // The convoy: its last visible truck leads the noise, the rest follow
    // quietly; the ones ahead of it cannot be destroyed before it.
    bool convoyGone = true;
    if (truckSlots[1].vehicle && truckSlots[1].vehicle->IsVisible()) {
        convoyGone = false;
        bool tailFound = false;
        for (int k = TRUCK_SLOTS - 1; k >= 1; --k) {
            LevelVehicleSlot& slot = truckSlots[k];
            if (!slot.vehicle) continue;
            if (tailFound) {
                slot.vehicle->SetLife(100.0f);
                UpdateTruck(slot, cellX, cellY, contactRadius, true);
            } else if (slot.vehicle->IsVisible()) {
                tailFound = true;
                UpdateTruck(slot, cellX, cellY, contactRadius, false);
                if (k == 1 && slot.vehicle) {
                    slot.vehicle->SetLife(0.0f);
                    slot.dying = 1;
                    slot.wobbleRate = 1.0f;
                    convoyGone = true;
                }
            } else {
                UpdateTruck(slot, cellX, cellY, contactRadius, true);
            }
        }
    } else if (truckSlots[1].vehicle) {
        clearMarker(1);
    }

    // Shooting enemies; a slot without a vehicle counts as down.
    std::int32_t fightersDown = 0;
    const std::int32_t fighters = std::clamp(fighterCount, 0, FIGHTER_SLOTS);
    if (fighterSlots[0].vehicle) {
        for (std::int32_t i = 0; i < fighters; ++i) {
            LevelVehicleSlot& slot = fighterSlots[i];
            if (slot.vehicle) UpdateFighter(slot, cellX, cellY, contactRadius);
            if (!slot.vehicle || !slot.active) {
                ++fightersDown;
                // Markers 2 to 6 track the first five.
                if (i + 2 < CPMiniMap::MARKERS) clearMarker(i + 2);
            }
        }
    }
    // Without fighters none is left standing: missions 8 and 9 are won.
    if (fightersDown == fighterCount && (levelIndex == 8 || levelIndex == 9)) FinishMission(false);

    if (levelIndex == 10 && convoyGone) FinishMission(false);
    if (levelIndex == 11 && fightersDown == fighterCount && leadTruckDown) FinishMission(false);
    if (levelIndex == 7 && leadTruckDown) FinishMission(false);
}

void CPLevel::UpdateLensFlare(CPRender* render, CPPerspectiveCamera* view)
{
    if (!lensFlare || g_nLensFlare == 0) return;
    auto* flare = dynamic_cast<IPLevelLensFlare*>(lensFlare.Get());
    if (!flare) return;
    bool visible = false;
    if (render && view) {
        const D3DXVECTOR3 sun = GetSkySharedState().sunPosition;
        const D3DXVECTOR3 screen = render->ProjectToScreen(sun);
        const bool onScreen = screen.x >= 0.0f && screen.x < float(g_nScreenWidth) && screen.y >= 0.0f &&
                              screen.y < float(g_nScreenHeight);
        if (onScreen && sun.z > 0.0f) {
            D3DXVECTOR3 toSun, ahead = view->GetTarget() - view->GetEye();
            D3DXVec3Normalize(&toSun, &sun);
            D3DXVec3Normalize(&ahead, &ahead);
            visible = D3DXVec3Dot(&toSun, &ahead) >= 0.0f;
            flare->SetSunPosition(std::int32_t(screen.x), std::int32_t(screen.y));
        }
    }
    flare->SetSunVisible(visible);
    flare->UpdateFlare();
}
