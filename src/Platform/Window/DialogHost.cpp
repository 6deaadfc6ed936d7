#include "Platform/Window/DialogHost.h"

#include "Platform/Window/DialogWindow.h"

#include "Platform/System/Cp1251.h"
#include "Platform/Window/SdlWindow.h"
#include "Platform/Window/Window.h"
#include "Platform/Window/X11Watch.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <utility>

namespace plat {

bool CheckDialogImage(const std::vector<unsigned char>& bytes, int* width, int* height)
{
    int w = 0, h = 0, comp = 0;
    const bool ok = !bytes.empty() && bytes.size() <= 0x7FFFFFFF &&
                    stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp) == 1 &&
                    w > 0 && h > 0;
    if (width) *width = ok ? w : 0;
    if (height) *height = ok ? h : 0;
    return ok;
}

} // namespace plat

// ---- The window of a dialog ----------------------------------------------

namespace plat::dialog_window {

std::vector<DialogWindow*>& Stack()
{
    static std::vector<DialogWindow*> stack;
    return stack;
}

DialogFrameHook& FrameHook()
{
    static DialogFrameHook hook;
    return hook;
}

DialogWindow* WindowOf(const CDialog& dialog)
{
    for (DialogWindow* w : Stack()) {
        if (w->dialog == &dialog) return w;
    }
    return nullptr;
}

namespace {

// The keys a dialog acts on once a press.
constexpr SDL_Keycode kOnceKeys[] = {SDLK_RETURN, SDLK_KP_ENTER, SDLK_ESCAPE, SDLK_SPACE, SDLK_F4};

bool IsOnceKey(SDL_Keycode key)
{
    return std::find(std::begin(kOnceKeys), std::end(kOnceKeys), key) != std::end(kOnceKeys);
}

// Whether the key is held down now: the X server knows; elsewhere SDL's
// state and the keys the dialog's events showed going down tell.
bool KeyHeldNow(const DialogWindow* w, SDL_Keycode key)
{
    const int down = X11KeyDown(w->sdl, key);
    if (down >= 0) return down == 1;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    const SDL_Scancode code = SDL_GetScancodeFromKey(key);
    return std::find(w->keysDown.begin(), w->keysDown.end(), key) != w->keysDown.end() ||
           (code < count && state[code]);
}

} // namespace

void TakeKeyboard(DialogWindow* w, const std::vector<SDL_Keycode>& keysDown)
{
    w->spaceArmed = -1;
    w->keysDown = keysDown;
    w->heldBefore.clear();
    for (SDL_Keycode key : kOnceKeys)
        if (KeyHeldNow(w, key)) w->heldBefore.push_back(key);
}

bool LosesKeyboard(const DialogWindow* w)
{
    // SDL lets go of every key still held as its keyboard focus leaves the
    // window, and queues the loss right behind those releases.
    SDL_Event queued[256];
    const int count = SDL_PeepEvents(queued, int(std::size(queued)), SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    bool loses = false;
    for (int i = 0; i < count; ++i) {
        const SDL_WindowEvent& e = queued[i].window;
        if (e.windowID != w->windowId) continue;
        if (e.event == SDL_WINDOWEVENT_FOCUS_LOST) loses = true;
        if (e.event == SDL_WINDOWEVENT_FOCUS_GAINED) loses = false;
    }
    return loses;
}

void ForgetKeysLetGo(DialogWindow* w)
{
    std::erase_if(w->heldBefore, [w](SDL_Keycode key) { return !KeyHeldNow(w, key); });
}

namespace {

// The frames a change is given at least: the toolkit shows a dropped list
// or a new hover a frame or two after the frame that saw the cause.
constexpr int kSettleFrames = 3;
// Frames in a row that may each draw something new before the window rests
// all the same: nothing in a dialog moves on its own.
constexpr int kMostChangingFrames = 30;

} // namespace

void Stir(DialogWindow* w)
{
    w->owed = std::max(w->owed, kSettleFrames);
    w->changedInRow = 0;
}

namespace {

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// DejaVu Sans runs wider than the 8-point system font the layouts were made
// for; a pixel less keeps the labels within their boxes.
constexpr float kFontPixels = 12.0f;

ImVec4 Rgb(int r, int g, int b)
{
    return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

// The grey, flat look of the system's dialogs of the time.
void ClassicStyle()
{
    ImGuiStyle& style = ImGui::GetStyle();
    ImGui::StyleColorsLight(&style);
    style.WindowPadding = ImVec2(0, 0);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.FrameRounding = 0;
    style.FrameBorderSize = 1;
    style.PopupRounding = 0;
    style.PopupBorderSize = 1;
    style.FramePadding = ImVec2(4, 2);
    style.ItemSpacing = ImVec2(0, 0);
    style.ItemInnerSpacing = ImVec2(4, 0);
    style.ScrollbarRounding = 0;
    style.ScrollbarSize = 16;
    style.DisabledAlpha = 1.0f; // disabled controls grey their text instead
    ImVec4* c = style.Colors;
    c[ImGuiCol_WindowBg] = Rgb(212, 208, 200);
    c[ImGuiCol_PopupBg] = Rgb(255, 255, 255);
    c[ImGuiCol_Text] = Rgb(0, 0, 0);
    c[ImGuiCol_TextDisabled] = Rgb(128, 128, 128);
    c[ImGuiCol_Border] = Rgb(64, 64, 64);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_Button] = Rgb(212, 208, 200);
    c[ImGuiCol_ButtonHovered] = Rgb(224, 220, 214);
    c[ImGuiCol_ButtonActive] = Rgb(190, 186, 178);
    c[ImGuiCol_FrameBg] = Rgb(255, 255, 255);
    c[ImGuiCol_FrameBgHovered] = Rgb(255, 255, 255);
    c[ImGuiCol_FrameBgActive] = Rgb(255, 255, 255);
    c[ImGuiCol_CheckMark] = Rgb(0, 0, 0);
    c[ImGuiCol_Header] = Rgb(10, 36, 106);
    c[ImGuiCol_HeaderHovered] = Rgb(10, 36, 106);
    c[ImGuiCol_HeaderActive] = Rgb(10, 36, 106);
}

// The text of a highlighted row, on the header colour.
constexpr ImU32 kHighlightText = IM_COL32(255, 255, 255, 255);

bool Gone(const DialogWindow* w)
{
    return X11WindowGone(w->xid);
}

void DestroyWindow(DialogWindow* w)
{
    // A window another program destroyed can no longer take the context, and
    // SDL would wait for ever for it to be hidden: a hidden stand-in of the
    // same kind takes the context while what it holds is freed, and SDL keeps
    // the gone window's record.
    const bool gone = Gone(w);
    SDL_Window* drawable = w->sdl;
    SDL_Window* standIn = nullptr;
    if (gone && w->gl) {
        SetGlAttributes();
        standIn = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        drawable = standIn;
    }
    const bool current = w->gl && drawable && SDL_GL_MakeCurrent(drawable, w->gl) == 0;
    if (w->imgui) {
        ImGui::SetCurrentContext(w->imgui);
        if (w->rendererReady && current) ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(w->imgui);
    }
    if (w->gl) {
        if (current) {
            for (auto& [index, texture] : w->textures)
                glDeleteTextures(1, &texture);
            SDL_GL_MakeCurrent(drawable, nullptr);
        }
        SDL_GL_DeleteContext(w->gl);
    }
    if (standIn) SDL_DestroyWindow(standIn);
    if (w->sdl && !gone) SDL_DestroyWindow(w->sdl);
    ReleaseX11Window(w->xid);
    delete w;
}

bool CreateDialogWindow(DialogWindow* w)
{
    if (!InitVideo()) return false;
    SetGlAttributes();

    int x = 0, y = 0, width = 0, height = 0;
    w->dialog->GetWindowRect(&x, &y, &width, &height);
    if (width <= 0 || height <= 0) return false;
    const std::string title = Cp1251ToUtf8(w->dialog->GetText());
    w->sdl = SDL_CreateWindow(title.c_str(), x, y, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w->sdl) return false;
    w->windowId = SDL_GetWindowID(w->sdl);
    // Another program may destroy the dialog's window as it may the game's.
    w->xid = WatchX11Window(w->sdl);
    w->gl = SDL_GL_CreateContext(w->sdl);
    if (!w->gl) return false;
    SDL_GL_MakeCurrent(w->sdl, w->gl);
    SDL_GL_SetSwapInterval(1);

    w->imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(w->imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // A missing font file leaves the built-in font, which has no Cyrillic:
    // the dialogs stay usable, with question marks for the Russian texts.
    if (SDL_RWops* probe = SDL_RWFromFile(kFontPath, "rb")) {
        SDL_RWclose(probe);
        io.Fonts->AddFontFromFileTTF(kFontPath, kFontPixels, nullptr, io.Fonts->GetGlyphRangesCyrillic());
    } else {
        std::fprintf(stderr, "dialogs: %s is missing; Cyrillic texts cannot be shown\n", kFontPath);
        io.Fonts->AddFontDefault();
    }
    ClassicStyle();
    w->rendererReady = ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!w->rendererReady) return false;

    // The pictures, as textures of their own.
    const auto& controls = w->dialog->Controls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& bytes = controls[i].tpl.image;
        if (controls[i].tpl.kind != DialogControlKind::Picture || !CheckDialogImage(bytes, nullptr, nullptr))
            continue;
        int iw = 0, ih = 0, comp = 0;
        stbi_uc* pixels =
            stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &iw, &ih, &comp, 4);
        if (!pixels) continue;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, iw, ih, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        stbi_image_free(pixels);
        w->textures[i] = texture;
    }
    w->lastTicks = SDL_GetTicks64();
    return true;
}

Rect PixelRect(const DialogControlTemplate& c)
{
    const float x = float(DialogUnitsToPixelsX(c.x));
    const float y = float(DialogUnitsToPixelsY(c.y));
    return {x, y, x + float(DialogUnitsToPixelsX(c.cx)), y + float(DialogUnitsToPixelsY(c.cy))};
}

void DrawGroupBox(const CDialog::Control& c, const Rect& r)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const std::string text = Cp1251ToUtf8(c.tpl.text);
    const float half = ImGui::GetFontSize() * 0.5f;
    // An etched frame: a dark line with a light one beside it.
    const ImU32 dark = IM_COL32(128, 128, 128, 255);
    const ImU32 light = IM_COL32(255, 255, 255, 255);
    draw->AddRect(ImVec2(r.x0 + 1, r.y0 + half + 1), ImVec2(r.x1, r.y1), light);
    draw->AddRect(ImVec2(r.x0, r.y0 + half), ImVec2(r.x1 - 1, r.y1 - 1), dark);
    if (!text.empty()) {
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        const ImVec2 at(r.x0 + 6, r.y0);
        draw->AddRectFilled(ImVec2(at.x - 2, at.y), ImVec2(at.x + size.x + 2, at.y + size.y),
                            ImGui::GetColorU32(ImGuiCol_WindowBg));
        draw->AddText(at, ImGui::GetColorU32(c.enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled),
                      text.c_str());
    }
}

void DrawPicture(const DialogWindow* w, std::size_t index, const Rect& r)
{
    auto t = w->textures.find(index);
    if (t != w->textures.end()) {
        ImGui::GetWindowDrawList()->AddImage(
            reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(t->second)), ImVec2(r.x0, r.y0),
            ImVec2(r.x1, r.y1));
    }
}

void DrawLabel(const CDialog::Control& c, const Rect& r, const std::string& text)
{
    // Lines break between words only, as a static control's do;
    // a single word runs on past the box rather than split.
    const bool wrap = text.find(' ') != std::string::npos;
    if (wrap) ImGui::PushTextWrapPos(r.x1);
    if (c.enabled)
        ImGui::TextUnformatted(text.c_str());
    else
        ImGui::TextDisabled("%s", text.c_str());
    if (wrap) ImGui::PopTextWrapPos();
}

// The keyboard focus: a dotted rectangle, a dot every other pixel, on the
// given edges.
void DrawFocusMark(float x0, float y0, float x1, float y1, ImU32 colour = IM_COL32(0, 0, 0, 255))
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    x0 = std::floor(x0);
    y0 = std::floor(y0);
    x1 = std::floor(x1);
    y1 = std::floor(y1);
    if (x1 <= x0 || y1 <= y0) return;
    for (float x = x0; x <= x1; x += 2) {
        draw->AddRectFilled(ImVec2(x, y0), ImVec2(x + 1, y0 + 1), colour);
        draw->AddRectFilled(ImVec2(x, y1), ImVec2(x + 1, y1 + 1), colour);
    }
    for (float y = y0; y <= y1; y += 2) {
        draw->AddRectFilled(ImVec2(x0, y), ImVec2(x0 + 1, y + 1), colour);
        draw->AddRectFilled(ImVec2(x1, y), ImVec2(x1 + 1, y + 1), colour);
    }
}

void DrawPushButton(DialogWindow* w, const CDialog::Control& c, const Rect& r, const std::string& text)
{
    CDialog& dialog = *w->dialog;
    const int id = c.tpl.id;
    const ImVec2 size(r.x1 - r.x0, r.y1 - r.y0);
    // The button Enter presses wears the heavy frame: the focused one, else
    // the default one.
    const bool isDefault = dialog.EnterTarget() == id;
    // Held down by Space, it shows pushed until Space is let go.
    const bool pushed = w->spaceArmed == id && dialog.GetFocus() == id;
    if (isDefault) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
    if (!c.enabled) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    if (pushed) {
        const ImU32 down = ImGui::GetColorU32(ImGuiCol_ButtonActive);
        ImGui::PushStyleColor(ImGuiCol_Button, down);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, down);
    }
    if (ImGui::Button((text + "##b").c_str(), size)) {
        w->actions.push_back([&dialog, id] { dialog.Click(id); });
    }
    if (pushed) ImGui::PopStyleColor(2);
    if (!c.enabled) ImGui::PopStyleColor();
    if (isDefault) ImGui::PopStyleVar();
    w->controlRects[id] = r;
    // The focus runs just inside the button's frame.
    if (dialog.GetFocus() == id) DrawFocusMark(r.x0 + 3, r.y0 + 3, r.x1 - 4, r.y1 - 4);
}

void DrawCheckBox(DialogWindow* w, const CDialog::Control& c, const Rect& r, const std::string& text)
{
    CDialog& dialog = *w->dialog;
    const int id = c.tpl.id;
    bool ticked = c.check == BST_CHECKED;
    // Held down by Space, its square greys until Space is let go.
    const bool pushed = w->spaceArmed == id && dialog.GetFocus() == id;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1, 1));
    if (!c.enabled) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    if (pushed) {
        const ImU32 down = ImGui::GetColorU32(ImGuiCol_WindowBg);
        for (ImGuiCol square : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive})
            ImGui::PushStyleColor(square, down);
    }
    if (ImGui::Checkbox((text + "##c").c_str(), &ticked)) {
        w->actions.push_back([&dialog, id] { dialog.Click(id); });
    }
    if (pushed) ImGui::PopStyleColor(3);
    const float square = ImGui::GetFrameHeight();
    if (!c.enabled) ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // The whole control takes the click, text included.
    const ImVec2 lo = ImGui::GetItemRectMin();
    const ImVec2 hi = ImGui::GetItemRectMax();
    w->controlRects[id] = {lo.x, lo.y, std::min(hi.x, r.x1), hi.y};
    // The focus frames the box's text, clear of its square.
    if (dialog.GetFocus() == id) {
        const float textLeft = lo.x + square + ImGui::GetStyle().ItemInnerSpacing.x;
        DrawFocusMark(textLeft - 2, lo.y, hi.x + 1, hi.y - 1);
    }
}

// A dropped list's row under the pointer before its first frame.
constexpr int kPointerUnseen = -2;
// The room above a dropped list's first row and below its last, clear of
// its border.
constexpr float kListPadding = 2.0f;

// The closed list with its selection and, while it is open, its items.
// openList becomes the control's id while its list is open.
void DrawDropDownList(DialogWindow* w, const CDialog::Control& c, const Rect& r, int& openList)
{
    CDialog& dialog = *w->dialog;
    const int id = c.tpl.id;
    const std::string preview = c.selection >= 0 && static_cast<std::size_t>(c.selection) < c.items.size()
                                    ? Cp1251ToUtf8(c.items[c.selection].text)
                                    : std::string();
    if (w->openRequest == id) {
        // The popup the combo below opens on a click, opened by its name.
        ImGui::PushID("##l");
        ImGui::OpenPopup("##ComboPopup");
        ImGui::PopID();
        w->openRequest = -1;
    }
    ImGui::SetNextItemWidth(r.x1 - r.x0);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 3));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, kListPadding));
    const bool open = ImGui::BeginCombo("##l", preview.c_str());
    const ImVec2 frameLo = ImGui::GetItemRectMin(), frameHi = ImGui::GetItemRectMax();
    w->controlRects[id] = {frameLo.x, frameLo.y, frameHi.x, frameHi.y};
    if (dialog.GetFocus() == id && !open) {
        // A focused list shows its choice lit, within a dotted frame, left
        // of its arrow button.
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 textLo(frameLo.x + 2, frameLo.y + 2),
            textHi(frameHi.x - ImGui::GetFrameHeight() - 1, frameHi.y - 2);
        draw->AddRectFilled(textLo, textHi, ImGui::GetColorU32(ImGuiCol_Header));
        draw->PushClipRect(textLo, textHi, true);
        draw->AddText(ImVec2(frameLo.x + ImGui::GetStyle().FramePadding.x,
                             frameLo.y + ImGui::GetStyle().FramePadding.y),
                      kHighlightText, preview.c_str());
        draw->PopClipRect();
        DrawFocusMark(textLo.x, textLo.y, textHi.x - 1, textHi.y - 1, kHighlightText);
    }
    ImGui::PopStyleVar(2);
    if (!open) return;
    if (w->closeList == id) {
        // Closed by a key, which has already given the keys back to the
        // dialog.
        ImGui::CloseCurrentPopup();
    } else {
        openList = id;
        // Just dropped down: the keyboard starts from the selected row.
        if (w->openList != id) {
            w->listHot = c.selection;
            w->hotMoved = false;
            w->pointedRow = kPointerUnseen;
        }
        // A highlighted row (the one lit by the keys or the pointer, the one
        // held) reads white on the header colour, any other black on
        // white. ImGui paints its highlight under a text it has already
        // coloured, so its own is left clear, and a row found highlighted
        // once drawn is painted over with both colours.
        const ImU32 highlight = ImGui::GetColorU32(ImGuiCol_Header);
        for (ImGuiCol clear : {ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive})
            ImGui::PushStyleColor(clear, IM_COL32(0, 0, 0, 0));
        int pointed = -1;
        for (std::size_t k = 0; k < c.items.size(); ++k) {
            const bool hot = static_cast<int>(k) == w->listHot;
            const std::string text = Cp1251ToUtf8(c.items[k].text);
            ImGui::PushID(static_cast<int>(k));
            const float rowTop = ImGui::GetCursorPosY();
            if (ImGui::Selectable(text.c_str(), hot)) {
                const int index = static_cast<int>(k);
                w->actions.push_back([&dialog, id, index] { dialog.SelectComboItem(id, index); });
            }
            if (hot && (ImGui::IsWindowAppearing() || w->hotMoved)) {
                // The list scrolls by whole rows, as far as shows the lit
                // row and no further; just dropped, from the lit row on.
                const float rowBottom = rowTop + ImGui::GetItemRectSize().y;
                const float seenTop = ImGui::GetScrollY() + kListPadding;
                const float seenBottom = ImGui::GetScrollY() + ImGui::GetWindowHeight() - kListPadding;
                if (ImGui::IsWindowAppearing() || rowTop < seenTop)
                    ImGui::SetScrollHereY(0.0f);
                else if (rowBottom > seenBottom)
                    ImGui::SetScrollHereY(1.0f);
            }
            const ImVec2 lo = ImGui::GetItemRectMin();
            const ImVec2 hi = ImGui::GetItemRectMax();
            if (ImGui::IsItemHovered()) pointed = static_cast<int>(k);
            if (hot || ImGui::IsItemActive()) {
                ImDrawList* draw = ImGui::GetWindowDrawList();
                draw->AddRectFilled(lo, hi, highlight);
                draw->AddText(lo, kHighlightText, text.c_str());
            }
            w->itemRects[{id, static_cast<int>(k)}] = {lo.x, lo.y, hi.x, hi.y};
            ImGui::PopID();
        }
        ImGui::PopStyleColor(3);
        w->hotMoved = false;
        // The pointer coming onto a row lights it from the next frame on, as
        // the arrows do: one row is lit, the one Enter chooses. Where the
        // pointer lay as the list dropped down lights nothing.
        if (pointed != w->pointedRow && pointed >= 0 && w->pointedRow != kPointerUnseen) w->listHot = pointed;
        w->pointedRow = pointed;
    }
    ImGui::EndCombo();
}

void DrawControls(DialogWindow* w)
{
    CDialog& dialog = *w->dialog;
    auto& controls = dialog.Controls();
    w->controlRects.clear();
    w->itemRects.clear();
    int openList = -1;

    // Pictures lie under everything, group boxes under the controls they hold.
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t i = 0; i < controls.size(); ++i) {
            CDialog::Control& c = controls[i];
            const DialogControlKind kind = c.tpl.kind;
            const int layer = kind == DialogControlKind::Picture    ? 0
                              : kind == DialogControlKind::GroupBox ? 1
                                                                    : 2;
            if (layer != pass || !c.visible) continue;
            const Rect r = PixelRect(c.tpl);
            const std::string text = Cp1251ToUtf8(c.tpl.text);
            ImGui::PushID(static_cast<int>(i));
            ImGui::SetCursorPos(ImVec2(r.x0, r.y0));
            ImGui::BeginDisabled(!c.enabled);
            switch (kind) {
            case DialogControlKind::Picture:
                DrawPicture(w, i, r);
                break;
            case DialogControlKind::GroupBox:
                DrawGroupBox(c, r);
                break;
            case DialogControlKind::Label:
                DrawLabel(c, r, text);
                break;
            case DialogControlKind::PushButton:
            case DialogControlKind::DefPushButton:
                DrawPushButton(w, c, r, text);
                break;
            case DialogControlKind::AutoCheckBox:
                DrawCheckBox(w, c, r, text);
                break;
            case DialogControlKind::DropDownList:
                DrawDropDownList(w, c, r, openList);
                break;
            }
            ImGui::EndDisabled();
            ImGui::PopID();
        }
    }
    w->openList = openList;
    w->closeList = -1;
}

void WriteScreenshot(const std::string& path, int width, int height)
{
    if (width <= 0 || height <= 0) return;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows run bottom-up; the file's top-down.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::vector<unsigned char> flipped(pixels.size());
    for (int row = 0; row < height; ++row)
        std::copy_n(pixels.data() + (height - 1 - row) * stride, stride, flipped.data() + row * stride);
    if (!stbi_write_png(path.c_str(), width, height, 4, flipped.data(), static_cast<int>(stride)))
        std::fprintf(stderr, "dialogs: cannot write %s\n", path.c_str());
}

// FNV-1a over what a frame draws: its vertices, indices and commands.
std::uint64_t Digest(const ImDrawData* data)
{
    std::uint64_t h = 14695981039346656037ull;
    auto add = [&h](const void* bytes, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < size; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    if (!data) return h;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        add(list->VtxBuffer.Data, std::size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        add(list->IdxBuffer.Data, std::size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            add(&cmd.ClipRect, sizeof(cmd.ClipRect));
            add(&cmd.TextureId, sizeof(cmd.TextureId));
            add(&cmd.VtxOffset, sizeof(cmd.VtxOffset));
            add(&cmd.IdxOffset, sizeof(cmd.IdxOffset));
            add(&cmd.ElemCount, sizeof(cmd.ElemCount));
        }
    }
    return h;
}

// A frame drawn: one frame less owed, and a frame that drew something new
// owes the one that shows it has settled.
void Settle(DialogWindow* w, std::uint64_t digest)
{
    if (w->owed > 0) --w->owed;
    if (digest != w->drawn && ++w->changedInRow < kMostChangingFrames)
        w->owed = std::max(w->owed, 1);
    else if (digest == w->drawn)
        w->changedInRow = 0;
    w->drawn = digest;
}

void RenderFrame(DialogWindow* w, bool takesInput)
{
    SDL_GL_MakeCurrent(w->sdl, w->gl);
    ImGui::SetCurrentContext(w->imgui);
    ImGuiIO& io = ImGui::GetIO();
    int width = 0, height = 0, fbWidth = 0, fbHeight = 0;
    SDL_GetWindowSize(w->sdl, &width, &height);
    SDL_GL_GetDrawableSize(w->sdl, &fbWidth, &fbHeight);
    io.DisplaySize = ImVec2(float(width), float(height));
    if (width > 0 && height > 0)
        io.DisplayFramebufferScale = ImVec2(float(fbWidth) / float(width), float(fbHeight) / float(height));
    const Uint64 now = SDL_GetTicks64();
    io.DeltaTime = now > w->lastTicks ? float(now - w->lastTicks) / 1000.0f : 1.0f / 1000.0f;
    w->lastTicks = now;
    if (!takesInput) {
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        for (bool& down : io.MouseDown)
            down = false;
    }

    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    DrawControls(w);
    ImGui::End();
    ImGui::Render();

    glViewport(0, 0, fbWidth, fbHeight);
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    Settle(w, Digest(ImGui::GetDrawData()));
    if (!w->screenshot.empty()) {
        WriteScreenshot(w->screenshot, fbWidth, fbHeight);
        w->screenshot.clear();
    }
    SDL_GL_SwapWindow(w->sdl);
    ++w->frames;
}

// The keys the keyboard's repeat moves on while they are held: the arrows
// (without Alt, which makes Up and Down drop a list) and Tab. Every other key
// acts once a press.
bool RepeatsWhileHeld(const SDL_Keysym& keysym)
{
    switch (keysym.sym) {
    case SDLK_TAB:
    case SDLK_LEFT:
    case SDLK_RIGHT:
        return true;
    case SDLK_UP:
    case SDLK_DOWN:
        return (keysym.mod & KMOD_ALT) == 0;
    default:
        return false;
    }
}

// A key pressed in the dialog with the input, as desktop dialogs take them.
// True when the dialog uses it.
bool HandleKey(DialogWindow* top, const SDL_Keysym& keysym)
{
    CDialog& dialog = *top->dialog;
    const SDL_Keycode key = keysym.sym;
    const bool alt = (keysym.mod & KMOD_ALT) != 0;
    const bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER;
    const bool back = key == SDLK_UP || key == SDLK_LEFT;
    const bool on = key == SDLK_DOWN || key == SDLK_RIGHT;
    // Alt+Down, Alt+Up and F4 drop a list down and close it again (Alt+F4
    // is the window's close, which the desktop sends as such).
    const bool dropKey = (key == SDLK_F4 && !alt) || (alt && (key == SDLK_DOWN || key == SDLK_UP));

    if (top->openList >= 0) {
        // A list dropped down takes the keys until it is closed: the arrows
        // light another row, Enter, Space or the drop key choose the lit
        // row, Escape leaves the choice as it was. Tab waits.
        const CDialog::Control* list = dialog.Item(top->openList);
        const int count = list ? static_cast<int>(list->items.size()) : 0;
        const int id = top->openList;
        if (enter || key == SDLK_SPACE || dropKey || key == SDLK_ESCAPE) {
            // Closed in the next frame; the keys after this one are the
            // dialog's.
            top->closeList = id;
            top->openList = -1;
            const int index = top->listHot;
            if (key != SDLK_ESCAPE && index >= 0 && index < count)
                top->actions.push_back([&dialog, id, index] { dialog.SelectComboItem(id, index); });
        } else if (back || on) {
            const int next = top->listHot < 0 ? 0 : top->listHot + (on ? 1 : -1);
            if (next >= 0 && next < count) {
                top->listHot = next;
                top->hotMoved = true;
            }
        } else {
            return false;
        }
        return true;
    }

    if (key == SDLK_TAB) {
        const bool backward = (keysym.mod & KMOD_SHIFT) != 0;
        top->spaceArmed = -1; // the focus leaves what Space holds: nothing is pressed
        top->actions.push_back([&dialog, backward] { dialog.MoveFocus(backward); });
    } else if (dropKey) {
        const CDialog::Control* focused = dialog.Item(dialog.GetFocus());
        if (!focused || focused->tpl.kind != DialogControlKind::DropDownList) return false;
        top->openRequest = focused->tpl.id;
    } else if (back || on) {
        top->spaceArmed = -1;
        top->actions.push_back([&dialog, on] { dialog.PressArrow(on); });
    } else if (key == SDLK_SPACE) {
        // Space arms the focused button or box; its release presses it.
        const CDialog::Control* focused = dialog.Item(dialog.GetFocus());
        if (focused && focused->tpl.kind != DialogControlKind::DropDownList)
            top->spaceArmed = focused->tpl.id;
    } else if (enter) {
        top->actions.push_back([&dialog] { dialog.PressEnter(); });
    } else if (key == SDLK_ESCAPE) {
        top->actions.push_back([&dialog] { dialog.PressEscape(); });
    } else {
        return false;
    }
    return true;
}

// Feeds one event to the dialog with the input. True when the event is one
// the frame must see before the next (a button or a key), so that a press
// and its release never fall into the same frame.
bool HandleEvent(DialogWindow* top, const SDL_Event& e)
{
    ImGui::SetCurrentContext(top->imgui);
    ImGuiIO& io = ImGui::GetIO();
    CDialog& dialog = *top->dialog;
    switch (e.type) {
    case SDL_SYSWMEVENT:
        NoteX11Event(e);
        return false;
    case SDL_QUIT:
        top->actions.push_back([&dialog] { dialog.Close(); });
        return true;
    case SDL_WINDOWEVENT:
        // An owner uncovered or shown again draws itself anew; it takes no
        // input.
        if (e.window.windowID != top->windowId) {
            for (DialogWindow* other : Stack())
                if (other->windowId == e.window.windowID) Stir(other);
            return false;
        }
        Stir(top);
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            top->actions.push_back([&dialog] { dialog.Close(); });
            return true;
        }
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        // A window that loses the keyboard presses nothing Space holds.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) top->spaceArmed = -1;
        return false;
    case SDL_MOUSEMOTION:
        if (e.motion.windowID != top->windowId) return false;
        Stir(top);
        io.MousePos = ImVec2(float(e.motion.x), float(e.motion.y));
        return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.windowID != top->windowId) return false;
        Stir(top);
        io.MousePos = ImVec2(float(e.button.x), float(e.button.y));
        const int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                           : e.button.button == SDL_BUTTON_RIGHT  ? 1
                           : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                  : -1;
        if (button < 0) return false;
        io.MouseDown[button] = e.type == SDL_MOUSEBUTTONDOWN;
        return true;
    }
    case SDL_MOUSEWHEEL:
        if (e.wheel.windowID != top->windowId) return false;
        Stir(top);
        io.MouseWheel += float(e.wheel.y);
        return false;
    case SDL_KEYDOWN: {
        const SDL_Keycode key = e.key.keysym.sym;
        if (IsOnceKey(key) && std::find(top->keysDown.begin(), top->keysDown.end(), key) == top->keysDown.end())
            top->keysDown.push_back(key);
        if (e.key.windowID != top->windowId) return false;
        Stir(top);
        // The keyboard's repeat, and a press that began before the dialog
        // took the keyboard, act only where a key moves on while held.
        if (e.key.repeat && !RepeatsWhileHeld(e.key.keysym)) return false;
        if (std::find(top->heldBefore.begin(), top->heldBefore.end(), key) != top->heldBefore.end())
            return false;
        return HandleKey(top, e.key.keysym);
    }
    case SDL_KEYUP: {
        const SDL_Keycode key = e.key.keysym.sym;
        std::erase(top->keysDown, key);
        // A release SDL makes up as its keyboard focus passes between
        // windows ends no press.
        ForgetKeysLetGo(top);
        if (e.key.windowID == top->windowId) Stir(top);
        if (e.key.windowID != top->windowId || key != SDLK_SPACE || top->spaceArmed < 0) return false;
        const int armed = top->spaceArmed;
        top->spaceArmed = -1;
        // The release of a Space still held, made up as the window loses the
        // keyboard, presses nothing, under every driver alike.
        if (LosesKeyboard(top)) return true;
        if (dialog.GetFocus() == armed) top->actions.push_back([&dialog] { dialog.PressSpace(); });
        return true;
    }
    default:
        return false;
    }
}

void RunActions(DialogWindow* w)
{
    // Taken out first: an action may open a nested dialog whose frames run
    // before it returns.
    std::vector<std::function<void()>> actions;
    actions.swap(w->actions);
    // What the procedure does shows.
    if (!actions.empty()) Stir(w);
    for (auto& action : actions) {
        if (w->dialog->Ended()) break;
        action();
    }
}

} // namespace

} // namespace plat::dialog_window

namespace plat {

namespace {
std::string s_dialogOpenFault;
} // namespace

const std::string& DialogOpenFault()
{
    return s_dialogOpenFault;
}

std::intptr_t DialogBoxParam(const DialogTemplate& tpl, CDialog* owner, DialogProc proc, std::intptr_t lParam)
{
    std::vector<dialog_window::DialogWindow*>& stack = dialog_window::Stack();
    const DialogFrameHook& frameHook = dialog_window::FrameHook();
    CDialog dialog(tpl, std::move(proc), owner);
    auto* w = new dialog_window::DialogWindow;
    w->dialog = &dialog;
    if (!dialog_window::CreateDialogWindow(w)) {
        s_dialogOpenFault = SDL_GetError();
        if (s_dialogOpenFault.empty()) s_dialogOpenFault = "no window could be opened";
        std::fprintf(stderr, "dialogs: cannot open dialog %d: %s\n", tpl.id, s_dialogOpenFault.c_str());
        dialog_window::DestroyWindow(w);
        return -1;
    }
    // The keys the dialog that had the keyboard saw held come with it.
    const std::vector<SDL_Keycode> keysDown = stack.empty() ? std::vector<SDL_Keycode>() : stack.back()->keysDown;
    stack.push_back(w);

    dialog.Send(WM_INITDIALOG, 0, lParam);
    if (!dialog.Ended()) {
        int x = 0, y = 0;
        dialog.GetWindowRect(&x, &y, nullptr, nullptr);
        SDL_SetWindowPosition(w->sdl, x, y);
        w->title = dialog.GetText();
        SDL_SetWindowTitle(w->sdl, Cp1251ToUtf8(w->title).c_str());
        SDL_ShowWindow(w->sdl);
        SDL_RaiseWindow(w->sdl);
    }
    dialog_window::TakeKeyboard(w, keysDown);
    // The new window draws itself, and its owners, which take no input from
    // now on, draw themselves as such.
    for (dialog_window::DialogWindow* other : stack)
        dialog_window::Stir(other);

    while (!dialog.Ended()) {
        // The procedure may have retitled the dialog.
        if (w->title != dialog.GetText()) {
            w->title = dialog.GetText();
            SDL_SetWindowTitle(w->sdl, Cp1251ToUtf8(w->title).c_str());
        }
        // A window draws when something changed for it (a driven dialog
        // draws every frame); a window another program destroyed takes no
        // more drawing, though the news of its destruction may still be on
        // its way: the server is asked first.
        for (dialog_window::DialogWindow* other : stack)
            if ((frameHook || other->owed > 0 || !other->screenshot.empty()) && !dialog_window::Gone(other) &&
                X11WindowThere(other->xid))
                dialog_window::RenderFrame(other, other == w);
        dialog_window::RunActions(w);
        if (dialog.Ended()) break;
        if (frameHook) frameHook(dialog, w->frames);
        if (dialog.Ended()) break;

        // Frames owed by a window another program destroyed are never drawn:
        // they keep nothing awake.
        bool settling = false;
        for (const dialog_window::DialogWindow* other : stack)
            settling = settling || (other->owed > 0 && !dialog_window::Gone(other));
        SDL_Event e;
        // Idle dialogs sleep until something happens, waking now and then to
        // see whether their window is still there; a driven one, or one
        // still settling, runs on.
        ++w->wakes;
        if (SDL_WaitEventTimeout(&e, frameHook || settling ? 1 : 100)) {
            bool stop = dialog_window::HandleEvent(w, e);
            while (!stop && SDL_PollEvent(&e))
                stop = dialog_window::HandleEvent(w, e);
        }
        // A key held when the dialog took the keyboard may be let go
        // where no window of the game hears it.
        dialog_window::ForgetKeysLetGo(w);
        // Destroyed by another program: the dialog ends as its close box
        // ends it.
        if (!w->goneTold && dialog_window::Gone(w)) {
            w->goneTold = true;
            w->actions.push_back([&dialog] { dialog.Close(); });
        }
        dialog_window::RunActions(w);
    }

    stack.pop_back();
    const std::intptr_t result = dialog.Result();
    dialog_window::DialogWindow* ownerWindow = stack.empty() ? nullptr : stack.back();
    // The keyboard the dialog had goes back to its owner: where no window
    // manager hands it on, it would go nowhere. Handed on before the dialog's
    // window goes, so that the release of a key still held reaches the owner.
    if (ownerWindow && SDL_GetKeyboardFocus() == w->sdl && !dialog_window::Gone(ownerWindow)) {
        SDL_RaiseWindow(ownerWindow->sdl);
        SDL_SetWindowInputFocus(ownerWindow->sdl);
    }
    const std::vector<SDL_Keycode> stillDown = w->keysDown;
    dialog_window::DestroyWindow(w);
    // Give the context back to the owner's window, which goes on drawing.
    if (ownerWindow) {
        SDL_GL_MakeCurrent(ownerWindow->sdl, ownerWindow->gl);
        ImGui::SetCurrentContext(ownerWindow->imgui);
        dialog_window::TakeKeyboard(ownerWindow, stillDown);
        dialog_window::Stir(ownerWindow);
    } else {
        ImGui::SetCurrentContext(nullptr);
    }
    return result;
}

} // namespace plat
