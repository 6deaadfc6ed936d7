/*
 * Plays a scripted list of camera shots. Shots are queued with AddShot, Start takes over the level
 * camera and swaps the HUD for the caption stripes, and Play is then called every frame. Play
 * places the camera for the current shot and moves on when the shot is over. After the last shot,
 * Finish hands the camera back, restores the HUD and, after a lost game, sends the game-over
 * messages. Play does nothing until Start has been called.
 */
#include "Level/PCameraSequence.h"

#include "Core/PGlobalTimer.h"
#include "Level/PCamera.h"
#include "Level/PLevel.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Script/PScriptManager.h"

#include <algorithm>

namespace {

CPCamera* LevelCamera()
{
    CPLevel* level = GetLevel();
    return level ? level->camera.Get() : nullptr;
}

} // namespace

void CPCameraSequence::AddShot(float duration, CPGameObject* target, const D3DXVECTOR3& eyeOffset,
                               const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up, float rotationSpeed,
                               float fov, const std::string& caption, bool wait)
{
    CameraShot shot;
    shot.duration = duration;
    shot.target = target;
    shot.eyeOffset = eyeOffset;
    shot.lookAt = lookAt;
    shot.up = up;
    shot.rotationSpeed = rotationSpeed;
    shot.fov = fov;
    shot.caption = caption;
    shot.wait = wait;
    shots.push_back(std::move(shot));
}

void CPCameraSequence::Start()
{
    CPCamera* camera = LevelCamera();
    // Saved so that Finish can restore the camera's earlier mode rather than always turning manual
    // view off.
    savedManualView = camera && camera->manualView;
    playing = true;
    index = 0;
    shotTime = 0.0f;
    if (camera) camera->manualView = true;
    CPScriptManager::Post("game_interface", "set_active", "false");
    CPScriptManager::Post("stripes", "set_active", "true");
    // The HUD's script hears that in its next run; a HUD it drew earlier in
    // this frame is taken out of the frame, so no frame of the shots shows
    // the HUD.
    CPRender* render = GetRender();
    CPRenderBlock* block = render ? render->GetMainRenderBlock() : nullptr;
    CPScriptManager* scripts = CPScriptManager::GetInstance();
    if (block && scripts) block->WithdrawScreens(scripts->GetScript("game_interface").Get());
    if (CPLevel* level = GetLevel()) {
        level->minimapShown = 0;
        level->anyKey = 0;
    }
}

void CPCameraSequence::Play()
{
    if (!playing) return;
    // With no shots queued, the first Play finishes at once.
    if (index < 0 || std::size_t(index) >= shots.size()) {
        Finish();
        return;
    }
    const float dtc = std::min(g_fDeltaTime, 0.1f);
    const CameraShot& shot = shots[std::size_t(index)];
    D3DXMATRIX orbit;
    // The orbit angle is rotationSpeed × shotTime about z. It is 0 on a shot's first frame,
    // because shotTime advances only after the pose is set.
    D3DXMatrixRotationZ(&orbit, shot.rotationSpeed * shotTime);
    D3DXVECTOR3 eye, up, lookAt;
    // With a target, eyeOffset and up are in the target's own frame: the orbit is applied first,
    // then the target's orientation. shot.lookAt is not used.
    if (shot.target) {
        D3DXMATRIX orientation, m;
        D3DXMatrixRotationQuaternion(&orientation, &shot.target->GetOrientation());
        D3DXMatrixMultiply(&m, &orbit, &orientation);
        lookAt = shot.target->GetPosition();
        D3DXVec3TransformCoord(&eye, &shot.eyeOffset, &m);
        eye += lookAt;
        D3DXVec3TransformCoord(&up, &shot.up, &m);
    } else {
        // Without a target, the shot orbits the vertical axis through shot.lookAt by moving it to
        // the origin, rotating and moving it back. eyeOffset is a world point here; with
        // rotationSpeed 0 the eye stays exactly on it.
        D3DXMATRIX toOrigin, back, m, scratch;
        D3DXMatrixTranslation(&toOrigin, -shot.lookAt.x, -shot.lookAt.y, -shot.lookAt.z);
        D3DXMatrixTranslation(&back, shot.lookAt.x, shot.lookAt.y, shot.lookAt.z);
        D3DXMatrixMultiply(&scratch, &toOrigin, &orbit);
        D3DXMatrixMultiply(&m, &scratch, &back);
        lookAt = shot.lookAt;
        D3DXVec3TransformCoord(&eye, &shot.eyeOffset, &m);
        D3DXVec3TransformCoord(&up, &shot.up, &m);
    }
    if (CPCamera* camera = LevelCamera()) {
        camera->manualView = true;
        camera->SetView(eye, lookAt, up);
        // In manual view, Update applies the requested field of view directly, so each shot's
        // field of view takes effect at once.
        camera->SetFov(shot.fov);
    }
    if (!shot.caption.empty()) CPScriptManager::Post("stripes", "set_text", shot.caption);

    shotTime += dtc;
    CPLevel* level = GetLevel();
    // A waiting shot holds past its duration until a key is pressed. anyKey is cleared on each
    // advance, so one press does not also release the next waiting shot.
    const bool released = !shot.wait || (level && level->anyKey);
    if (shotTime >= shot.duration && released) {
        ++index;
        // shotTime is reset only when another shot follows.
        if (std::size_t(index) < shots.size())
            shotTime = 0.0f;
        else
            Finish();
        if (level) level->anyKey = 0;
    }
}

void CPCameraSequence::Finish()
{
    playing = false;
    if (CPCamera* camera = LevelCamera()) camera->manualView = savedManualView;
    CPScriptManager::Post("game_interface", "set_active", "true");
    CPScriptManager::Post("stripes", "set_active", "false");
    if (CPLevel* level = GetLevel()) level->minimapShown = 1;
    CPScriptManager::Post("jeep", "reset_controls", "");
    if (gameOver) {
        CPScriptManager::Post("main", "player_exit", "");
        CPScriptManager::Post("jeep", "game_over", "");
    }
}

void CPCameraSequence::Empty()
{
    // Unlike Finish, it posts no messages and leaves the camera's manual view as it is.
    shots.clear();
    shotTime = 0.0f;
    playing = false;
    index = 0;
}
