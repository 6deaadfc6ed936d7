// An interface screen: a game object that reads a layout file and shows flat
// picture quads (windows and buttons) from one atlas, text lines in bitmap
// fonts, text-entry fields and a pointer cursor over the scene. It reports
// pointer and menu events to scripts (InterfaceEvents.h).
//
// All positions are screen pixels, y growing downward. Every screen enters
// the live-interface list when it is built and leaves it when it is
// destroyed; the event dispatchers walk that list in creation order.
#pragma once

#include "Core/SmartPtr.h"
#include "Interface/InterfaceText.h"
#include "Interface/PButton.h"
#include "Interface/PEditBox.h"
#include "Interface/PWindow.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Render/PRenderObject.h"
#include "World/PGameObject.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Where a screen that is activated takes the pointer position from: the
// input task installs it. Without one the pointer reads as (0, 0).
class IPPointerSource {
public:
    virtual ~IPPointerSource() = default;
    virtual void GetMousePosition(float& x, float& y) = 0;

    static IPPointerSource* Instance() { return s_instance; }
    static void SetInstance(IPPointerSource* source) { s_instance = source; }

private:
    static inline IPPointerSource* s_instance = nullptr;
};

class CPInterface : public CPGameObject {
public:
    // Render layers: the screen's quads go to 200 + the layer number given to
    // Load, cursors to 205.
    static constexpr int kLayerBase = 200;
    static constexpr int kCursorLayer = 205;
    static constexpr int kMaxLights = 30;

    CPInterface();
    ~CPInterface() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return m_sClassName.c_str(); }

    // Reads "Data\Interface\<name>1024.int". A missing layout leaves a
    // working empty screen.
    virtual void Load(const std::string& name, int layer);
    // Queues the light and the screen with its texts and cursor for this
    // frame.
    virtual void Draw();

    // Sets the active flag, sends the pointer position to every screen, then
    // activates the object and asks the renderer to evict its managed
    // resources.
    void Activate(std::int32_t priority) override;
    // The same without the pointer update and the eviction.
    void SilentActivate(std::int32_t priority);
    void Deactivate() override;
    bool IsScreenActive() const { return m_bScreenActive; }

    // Gathers the quads of every visible window and button into the screen's
    // render object, rotated elements turned about their bottom-edge middle.
    void UpdateBuffers();

    // Events, per screen.
    void OnMouseMove(float x, float y);
    void HoverAt(float x, float y);
    void OnMouseDown(int button, float x, float y);
    void OnMouseUp(int button, float x, float y);
    void PostMenuUp();
    void PostMenuDown();
    void PostMenuLeft();
    void PostMenuRight();
    void PressHighlighted();
    void ReleaseHighlighted();
    void MenuRight();
    void MenuLeft();

    // The button of this name that the layout made (the element map limited
    // to buttons), or null.
    CPButton* FindButton(const std::string& name) const;
    // Disables the named button; when it is the highlighted one it gets its
    // pointer-out handling and the screen no longer highlights it.
    void LockButton(const std::string& name);
    void UnlockButton(const std::string& name);

    // Posts a command to the screen's owner script; dropped without one.
    void PostToOwner(const char* command, const std::string& params);

    const std::string& GetScreenName() const { return GetName(); }
    float GetLastPointerX() const { return m_fLastX; }
    float GetLastPointerY() const { return m_fLastY; }
    CPRenderObject* GetScreenRenderObject() const { return m_screenObject.Get(); }
    CPWindow* GetElement(const std::string& name) const;
    const std::vector<SmartPtr<CPWindow>>& GetElements() const { return m_elements; }
    const std::vector<SmartPtr<CPWindow>>& GetHitList() const { return m_hitList; }
    const std::vector<SmartPtr<CPButton>>& GetButtons() const { return m_buttons; }
    CPEditBox* GetEditBox(const std::string& name) const;
    const InterfaceText* GetText(const std::string& name) const;
    InterfaceText* GetText(const std::string& name);
    // Makes the named cursor current and hides the one before. A name the
    // screen has no cursor for is entered without one; a cursor object is
    // shown at the last pointer position.
    void SelectCursor(const std::string& name);
    const std::string& GetCursorName() const { return m_sCursorName; }
    // When a button is highlighted: its pointer-out handling, and the screen
    // keeps no highlighted element. The quads are not rebuilt.
    void DeselectCurrentButton();
    CPWindow* GetHighlighted() const { return m_highlighted.Get(); }
    CPGameObject* GetCursor() const { return m_cursor.Get(); }
    bool HasLight() const { return m_bLight; }
    const plat::D3DLIGHT9& GetScreenLight() const { return m_light; }

    // Every live screen, in creation order.
    static const std::vector<CPInterface*>& GetLiveInterfaces();

protected:
    // Enters an element in the element map and appends it to the element
    // and hit lists.
    void AddElement(const SmartPtr<CPWindow>& element);
    void SetMaterial(int layer, const std::string& effect, const std::string& texture);

private:
    void Hover(float x, float y, bool pointerForm);
    void MenuStep(bool forward);
    bool IsButton(const CPWindow* element) const;
    void ReadTextElement(const std::string& line, bool editBox);
    void MakeCursor(const CPWindow& window, const std::string& atlas);

    float m_fLastX = 0;
    float m_fLastY = 0;
    SmartPtr<CPRenderObject> m_screenObject;
    std::unordered_map<std::string, SmartPtr<CPWindow>> m_elementMap;
    std::vector<SmartPtr<CPWindow>> m_elements;
    std::vector<SmartPtr<CPWindow>> m_hitList;
    std::vector<SmartPtr<CPButton>> m_buttons;
    std::unordered_map<std::string, SmartPtr<CPEditBox>> m_editBoxes;
    SmartPtr<CPWindow> m_highlighted;
    std::unordered_map<std::string, InterfaceText> m_texts;
    plat::D3DLIGHT9 m_light{};
    bool m_bLight = false;
    SmartPtr<CPGameObject> m_cursor;
    std::unordered_map<std::string, SmartPtr<CPGameObject>> m_cursors;
    bool m_bScreenActive = false;
    std::string m_sCursorName;
    std::string m_sClassName;
};

// Posts a command to every running script of the category "interface".
void PostToInterfaceCategory(const char* command, const std::string& params);
