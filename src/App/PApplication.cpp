#include "App/PApplication.h"

#include "App/GameIcon.h"
#include "App/Launcher.h"

#include "Core/Log.h"
#include "Core/PDatorManager.h"
#include "Core/PFileWriter.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Core/PackArchive.h"
#include "GameApi/GameTables.h"
#include "GameApi/HudFunctions.h"
#include "Input/NInput.h"
#include "Interface/InterfaceFunctions.h"
#include "Interface/PFontManager.h"
#include "Level/PGameData.h"
#include "Particles/PParticlesManager.h"
#include "Platform/D3D9/Direct3D.h"
#include "Platform/System/Cp1251.h"
#include "Platform/Window/DisplayLoss.h"
#include "Platform/Window/Window.h"
#include "Render/PAVIPlayer.h"
#include "Render/PAnimationManager.h"
#include "Render/PMaterialManager.h"
#include "Render/PRender.h"
#include "Render/PTextureCache.h"
#include "Render/PVideoPlayer.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "Sound/MusicFunctions.h"
#include "Sound/NAudio.h"
#include "Sound/NSoundCache.h"
#include "Sound/PMusic.h"
#include "VuzeridEvu/Skyscape.h"
#include "Weapons/PWeaponsSystem.h"
#include "World/ObjectEngineFunctions.h"
#include "World/PRenderObjectLoader.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

bool g_bShutdown = false;

CPApplication* CPApplication::s_instance = nullptr;

namespace {

const char* const kActionsFile = "Actions.cfg";

plat::WindowHandle s_mainWindow = nullptr;

// The game's title, as the window shows it.
const std::string& GameTitle()
{
    static const std::string title = plat::Utf8ToCp1251("Кирвалест");
    return title;
}

// Deletes a manager reached through its instance pointer, if it exists.
template <class Manager> void DeleteManager()
{
    delete Manager::GetInstance();
}

// Every manager Init makes, in the reverse order of making. Used when Init
// fails part way.
void DeleteManagers()
{
    DeleteManager<CPGameData>();
    DeleteManager<CPAnimationManager>();
    DeleteManager<CNAudio>();
    DeleteManager<CPRenderObjectLoader>();
    DeleteManager<CPMaterialManager>();
    DeleteManager<CPScriptManager>();
    DeleteManager<CPTaskManager>();
    DeleteManager<CPDatorManager>();
}

// The references the application holds on the tasks it made, each until its
// shutdown step.
struct SPTasks {
    SmartPtr<CPMusic> music;
    SmartPtr<CPRender> render;
    SmartPtr<CPGlobalTimer> timer;
    SmartPtr<CPLuaScript> mainScript;
    SmartPtr<CPParticlesManager> particles;
    SmartPtr<CPWeaponsSystem> weapons;
    SmartPtr<CNInput> input;
};

void DrawLoading(CPRender* render, int percent)
{
    if (render) render->DrawLoadingScreen(percent);
}

// Why the start could not go on, as standard error said it; empty while it
// goes on. The player is shown it too once everything is let go.
std::string s_refusal;

// A start-up that cannot go on, told to the player whatever the trace says.
void TellCannotStart(const std::string& sentence)
{
    std::fprintf(stderr, "kirvalest: %s\n", sentence.c_str());
    s_refusal = sentence;
}

void TellRefusedStart(const std::string& why)
{
    TellCannotStart("the game cannot start: " + why);
}

// A file written at the end that could not be: what the player changed in
// the run is lost, and is told whatever the trace says.
void TellNotWritten(const char* file, const char* what)
{
    std::fprintf(stderr, "kirvalest: %s could not be written: %s of this run are not kept\n", file, what);
}

// Writes the bindings back, unscrambled, in one save. Only bindings that were
// read are written: an input task that never read the player's file would
// otherwise replace it with an empty one.
void WriteActions(const CNInput* input)
{
    if (!input || !input->ActionsRead()) return;
    CPFileWriter writer(kActionsFile, false);
    const std::string text = input->ActionsText();
    writer.Write(text.data(), static_cast<int>(text.size()));
    if (FAILED(writer.Save())) TellNotWritten(kActionsFile, "the key bindings");
}

void WriteConfig()
{
    CPDatorManager* dators = CPDatorManager::GetInstance();
    if (!dators) return;
    // A file there that could not be read at the start is the player's: the
    // run's settings do not take its place.
    if (dators->Refused(kConfigFile))
        std::fprintf(stderr,
                     "kirvalest: %s was not written: it could not be read at the start; the settings of "
                     "this run are not kept\n",
                     kConfigFile);
    else if (FAILED(dators->Save(kConfigFile)))
        TellNotWritten(kConfigFile, "the settings");
}

// What a lost display leaves to write: the bindings of the running game and
// the configuration, as the normal shutdown writes them. Set while the main
// loop runs; before it there is nothing the player changed.
const CNInput* s_lossInput = nullptr;

void SaveSettingsOnDisplayLoss()
{
    WriteActions(s_lossInput);
    WriteConfig();
}

// Where the shutdown starts: all of it, from the bindings (the input task
// refused), or from the music task (no window, or the renderer refused).
// Only a game that ran writes the player's files back: a start that could
// not run leaves every file as it was.
enum class ShutdownFrom { Start, Actions, Music };

void Shutdown(SPTasks& tasks, ShutdownFrom from)
{
    const bool ran = from == ShutdownFrom::Start;
    if (from == ShutdownFrom::Start) {
        DeleteManager<CPFontManager>();
        // Every script gets "release_all" and one more run.
        DeleteManager<CPScriptManager>();
        if (CNAudio* audio = CNAudio::GetInstance()) {
            for (auto& [name, sound] : audio->GetSoundTable())
                sound = nullptr;
            audio->GetSoundTable().clear();
        }
        if (CNSoundCache* cache = CNSoundCache::GetInstance()) cache->Clear();
    }
    if (from != ShutdownFrom::Music) {
        if (ran) WriteActions(tasks.input.Get());
        tasks.input = nullptr;
        DeleteManager<CPRenderObjectLoader>();
        DeleteManager<CPGameData>();
        DeleteManager<CPAnimationManager>();
        tasks.weapons = nullptr;
        tasks.particles = nullptr;
        tasks.mainScript = nullptr;
        tasks.timer = nullptr;
    }
    // The task stays pending, as no sweep follows the main loop; its track
    // lets go of the sound device now, so that the device can close.
    if (tasks.music) tasks.music->Close();
    tasks.music = nullptr;
    if (ran) WriteConfig();
    // The texture cache goes with the material manager, before the device
    // that the renderer holds.
    DeleteManager<CPMaterialManager>();
    DeleteManager<CPTaskManager>();
    DeleteManager<CPDatorManager>();
    DeleteManager<CNAudio>();
    tasks.render = nullptr;
}

} // namespace

namespace {

StartupStepHook s_startupStepHook = nullptr;

void StepDone(const char* step)
{
    if (s_startupStepHook) s_startupStepHook(step);
}

} // namespace

void SetStartupStepHook(StartupStepHook hook)
{
    s_startupStepHook = hook;
}

CPApplication::CPApplication()
{
    s_instance = this;
}

CPApplication::~CPApplication()
{
    if (s_instance == this) s_instance = nullptr;
}

bool CPApplication::Init()
{
    try {
        MountPacks();
        StepDone("packs");
        GetLogStream();
        StepDone("log");
        new CPDatorManager();
        StepDone("CPDatorManager");
        new CPTaskManager();
        StepDone("CPTaskManager");
        new CPScriptManager();
        StepDone("CPScriptManager");
        new CPMaterialManager();
        StepDone("CPMaterialManager");
        new CPRenderObjectLoader();
        StepDone("CPRenderObjectLoader");
        new CNAudio();
        StepDone("CNAudio");
        new CPAnimationManager();
        StepDone("CPAnimationManager");
        new CPGameData();
        StepDone("CPGameData");
    } catch (const std::exception& error) {
        TellCannotStart(std::string("the engine could not start: ") + error.what());
        DeleteManagers();
        return false;
    }

    // The engine functions of the areas above the script host, before any
    // script is loaded.
    RegisterObjectEngineFunctions();
    RegisterInterfaceEngineFunctions();
    RegisterMusicEngineFunctions();
    // The sky the renderer makes for a level.
    InstallSkyscape();
    return true;
}

bool CPApplication::Run(plat::InstanceHandle instance, int showCommand)
{
    CPTaskManager* kernel = CPTaskManager::GetInstance();
    if (!kernel) return false;
    SPTasks tasks;

    // The game's script functions, before the script list loads, and what
    // the heads-up display reads of the player's vehicle.
    InstallGameTables();
    IPHudVehicleSource::SetInstance(&GetPlayerHudSource());

    if (CPScriptManager* scripts = CPScriptManager::GetInstance()) scripts->LoadList();
    StepDone("script list");
    // The settings dialog may have changed the file.
    if (CPDatorManager* dators = CPDatorManager::GetInstance()) dators->Load(kConfigFile);
    StepDone("config");
    if (CPGameData* data = CPGameData::GetInstance()) data->LoadTables();
    StepDone("tables");
    if (CPTextureCache* textures = CPTextureCache::GetInstance()) textures->CreateVideoPlayer();
    StepDone("video player");

    // A size the display cannot show, or too small to play in, gives the
    // default one, which a close writes back in its place; a size only this
    // display is too small for plays at the default and stays in the file.
    const auto [desktopWidth, desktopHeight] = plat::DesktopSize();
    HoldScreenSize(desktopWidth, desktopHeight);
    const SPScreenSize size = GetEffectiveScreenSize();
    plat::WindowHandle window = nullptr;
    if (FAILED(CreateMainWindow(instance, showCommand, &window, g_nFullScreen == 0, size.width, size.height,
                                GameTitle().c_str()))) {
        TellRefusedStart("its window of " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                         " could not be made");
        Shutdown(tasks, ShutdownFrom::Music);
        return false;
    }
    StepDone("window");

    tasks.music = new CPMusic();
    tasks.music->SetPriority(12);
    kernel->AddTask(tasks.music.Get());
    StepDone("CPMusic");

    if (CNAudio* audio = CNAudio::GetInstance()) {
        audio->Init(window);
        audio->SetListenerPosition(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
        audio->SetListenerOrientation(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, -1, 0));
    }
    StepDone("sound");

    kernel->SetWindow(window);
    kernel->SetInstanceHandle(instance);
    StepDone("kernel handles");

    tasks.render = new CPRender();
    tasks.render->SetPriority(10000);
    if (!kernel->AddTask(tasks.render.Get())) {
        TellRefusedStart("its graphics device could not be made");
        Shutdown(tasks, ShutdownFrom::Music);
        return false;
    }
    CPRender* render = tasks.render.Get();
    StepDone("CPRender");

    DrawLoading(render, 0);
    tasks.timer = new CPGlobalTimer();
    tasks.timer->SetPriority(10);
    DrawLoading(render, 15);
    kernel->AddTask(tasks.timer.Get());
    DrawLoading(render, 20);
    StepDone("CPGlobalTimer");

    if (CPScriptManager* scripts = CPScriptManager::GetInstance()) tasks.mainScript = scripts->GetScript("main");
    // Without a script named "main" the game goes on with the others.
    if (tasks.mainScript) tasks.mainScript->SetPriority(20);
    DrawLoading(render, 30);
    if (tasks.mainScript) kernel->AddTask(tasks.mainScript.Get());
    DrawLoading(render, 45);
    StepDone("main");

    tasks.particles = new CPParticlesManager();
    tasks.particles->SetPriority(9000);
    DrawLoading(render, 53);
    kernel->AddTask(tasks.particles.Get());
    DrawLoading(render, 60);
    StepDone("CPParticlesManager");

    tasks.weapons = new CPWeaponsSystem();
    tasks.weapons->SetPriority(390);
    kernel->AddTask(tasks.weapons.Get());
    StepDone("CPWeaponsSystem");

    tasks.input = new CNInput();
    tasks.input->SetPriority(12);
    DrawLoading(render, 65);
    DrawLoading(render, 70);
    DrawLoading(render, 75);
    if (!kernel->AddTask(tasks.input.Get())) {
        const std::string why = tasks.input->StartFault();
        TellRefusedStart(why.empty() ? "its input task did not start" : why);
        Shutdown(tasks, ShutdownFrom::Actions);
        return false;
    }
    StepDone("CNInput");
    DrawLoading(render, 85);

    // The video player chosen by "obsolete" waits idle until a script plays a
    // video.
    if (g_nObsolete) {
        if (CPAVIPlayer* player = CPAVIPlayer::GetInstance()) player->Reset();
    } else if (CPTextureCache* textures = CPTextureCache::GetInstance()) {
        if (auto* player = dynamic_cast<CPVideoPlayer*>(textures->GetVideoPlayer().Get())) player->Close();
    }
    StepDone("video idle");

    CPFontManager* fonts = new CPFontManager();
    DrawLoading(render, 90);
    StepDone("CPFontManager");
    fonts->LoadFonts();
    DrawLoading(render, 100);
    StepDone("fonts");

    s_lossInput = tasks.input.Get();
    plat::AddDisplayLossHandler(plat::DisplayLossStep::SaveSettings, &SaveSettingsOnDisplayLoss);
    kernel->Run();
    plat::RemoveDisplayLossHandler(&SaveSettingsOnDisplayLoss);
    s_lossInput = nullptr;

    Shutdown(tasks, ShutdownFrom::Start);
    return true;
}

HRESULT CreateMainWindow(plat::InstanceHandle, int showCommand, plat::WindowHandle* window, bool windowed,
                         int width, int height, const char* name)
{
    plat::WindowDesc desc;
    desc.title = name ? name : "";
    desc.width = width;
    desc.height = height;
    desc.fullScreen = !windowed;
    desc.proc = &MainWindowProc;
    const plat::WindowHandle made = plat::CreateAppWindow(desc);
    if (window) *window = made;
    if (!made) return E_FAIL;
    s_mainWindow = made;
    plat::SetAppWindowIcon(made, GameIcon().data(), kGameIconSize, kGameIconSize);
    plat::ShowAppWindow(made, showCommand);
    return S_OK;
}

void ShowRefusedStart()
{
    // With no display the player looks at standard error, which has it.
    if (s_refusal.empty() || !plat::InitVideo()) return;
    std::string text = s_refusal;
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (text.back() != '.') text += '.';
    s_refusal.clear();
    // The message alone on the desktop: the game's window, which will show
    // nothing more, goes out of sight first.
    if (s_mainWindow) plat::ShowAppWindow(s_mainWindow, plat::SW_HIDE);
    ShowMessage(nullptr, MessageTemplate(IDD_REFUSED, GameTitle(), text));
}

plat::WindowHandle GetMainWindow()
{
    return s_mainWindow;
}

void DestroyMainWindow()
{
    if (!s_mainWindow) return;
    plat::DestroyAppWindow(s_mainWindow);
    s_mainWindow = nullptr;
}

namespace {

// The window procedure suspends and resumes only the frame timer; while it is
// suspended the main loop is inactive too, so no frame time passes.
void SuspendTimer()
{
    CPTaskManager* kernel = CPTaskManager::GetInstance();
    CPGlobalTimer* timer = CPGlobalTimer::GetInstance();
    if (kernel && timer) kernel->SuspendTask(timer);
}

void ResumeTimer()
{
    CPTaskManager* kernel = CPTaskManager::GetInstance();
    CPGlobalTimer* timer = CPGlobalTimer::GetInstance();
    if (kernel && timer) kernel->ResumeTask(timer);
}

void ResetDevice()
{
    if (CPRender* render = GetRender()) render->ResetDevice();
}

} // namespace

std::intptr_t MainWindowProc(plat::WindowHandle, std::uint32_t message, std::uintptr_t wParam, std::intptr_t)
{
    switch (message) {
    case plat::WM_CLOSE:
    case plat::WM_DESTROY:
        // Closing ends the main loop; the window itself stays until the end.
        plat::MessageQueue::Thread().PostQuit(0);
        if (CPTaskManager* kernel = CPTaskManager::GetInstance()) kernel->KillAllTasks();
        return 0;

    case plat::WM_SIZE:
        if (wParam == plat::SIZE_MINIMIZED || wParam == plat::SIZE_MAXHIDE) {
            SuspendTimer();
            g_bAppActive = false;
        } else {
            // The device comes back before the time runs again.
            ResetDevice();
            ResumeTimer();
            g_bAppActive = true;
        }
        break;

    case plat::WM_ACTIVATE:
        // Whatever the mode, what is held is let go with the focus: the
        // devices cannot see it let go elsewhere.
        if ((wParam & 0xFFFF) == plat::WA_INACTIVE && !g_bShutdown)
            if (CNInput* input = CNInput::GetInstance()) input->LetGo();
        // Only a full-screen game pauses when it loses the foreground.
        if (g_nFullScreen != 0 && !g_bShutdown) {
            const std::uintptr_t state = wParam & 0xFFFF;
            if (state == plat::WA_ACTIVE || state == plat::WA_CLICKACTIVE) {
                ResumeTimer();
                ResetDevice();
                g_bAppActive = true;
            } else if (state == plat::WA_INACTIVE) {
                SuspendTimer();
                g_bAppActive = false;
            }
        }
        break;

    case plat::WM_CHAR:
        if (CPScriptManager* scripts = CPScriptManager::GetInstance()) {
            char code[16];
            std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(wParam));
            scripts->SendCommandByCategory("interface", "key", code);
        }
        break;

    default:
        break;
    }
    return 0;
}
