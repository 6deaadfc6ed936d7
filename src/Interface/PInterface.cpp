/*
 * Builds an interface screen from "Data\Interface\<name>1024.int": first the owner script, atlas
 * and light lines, then keyword-led element lines. Windows and buttons go into m_hitList in file
 * order. UpdateBuffers packs the visible ones into the screen's single render object, and Hover
 * walks the list backwards so the last-loaded element that hits wins. Texts and edit boxes each
 * get their own child text object. Events from the dispatchers reach every live screen, and
 * methods check m_bScreenActive where an inactive screen must ignore them. Commands go to the
 * owner script through PostToOwner.
 */
#include "Interface/PInterface.h"

#include "Core/PFile.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Core/TextLookup.h"
#include "Core/Utils.h"
#include "Interface/InterfaceEvents.h"
#include "Interface/PFontManager.h"
#include "Render/PMaterialManager.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::vector<CPInterface*>& LiveInterfaces()
{
    // The list is built on first use, so it exists whenever a screen is constructed.
    static std::vector<CPInterface*> list;
    return list;
}

// A text or text-entry line: the name, a blank, then fields split at ",".
void SplitElementLine(const std::string& line, std::string& name, std::vector<std::string>& fields)
{
    CPTokenizer pieces(line, " ", true);
    std::string list;
    pieces.NextToken(name);
    pieces.NextToken(list);
    // "title arial,10,20,menu_title" gives the name "title" and the fields arial, 10, 20 and
    // menu_title.
    fields = SplitFields(list, ",", true);
}

float FieldNumber(const std::vector<std::string>& fields, std::size_t i)
{
    // A missing or non-numeric field reads as 0.
    return i < fields.size() ? float(std::atof(fields[i].c_str())) : 0.0f;
}

std::string Field(const std::vector<std::string>& fields, std::size_t i)
{
    return i < fields.size() ? fields[i] : std::string();
}

// The pixel position of a text's layout position, moved by its anchor.
void PlaceText(float& x, float& y, const std::string& anchor)
{
    const SPInterfaceScale s = GetInterfaceScale();
    // A layout x of 100 at s.f = 0.75 becomes 75.5 pixels.
    x = x * s.f + 0.5f;
    y = y * s.f + 0.5f;
    if (!anchor.empty()) ApplyAnchor(anchor, x, y, s);
}

} // namespace

void PostToInterfaceCategory(const char* command, const std::string& params)
{
    // Without a script manager the command is dropped.
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByCategory("interface", command, params);
}

SmartPtr<CPGameObject> CreateTextObject()
{
    SmartPtr<CPGameObject> object = new CPGameObject("text");
    object->SetRenderObject(SmartPtr<CPRenderObject>(new CPRenderObject(object.Get())));
    return object;
}

const std::vector<CPInterface*>& CPInterface::GetLiveInterfaces()
{
    return LiveInterfaces();
}

CPInterface::CPInterface() : CPGameObject("Interface"), m_sClassName("CPInterface - Interface")
{
    m_elementMap.reserve(100);
    m_editBoxes.reserve(100);
    m_texts.reserve(100);
    m_cursors.reserve(100);
    // From here on the dispatchers reach this screen. The destructor removes it again.
    LiveInterfaces().push_back(this);
    m_screenObject = new CPRenderObject(this);
    // Made once per screen, so UpdateBuffers and SetMaterial always have a render object to fill.
    SetRenderObject(m_screenObject);
}

CPInterface::~CPInterface()
{
    auto& live = LiveInterfaces();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void CPInterface::SetMaterial(int layer, const std::string& effect, const std::string& texture)
{
    if (CPMaterialManager* materials = GetMaterialManager())
        m_screenObject->SetMaterial(materials->GetMaterial(kLayerBase + layer, effect, {texture}));
}

void CPInterface::Load(const std::string& name, int layer)
{
    SetName(name);
    m_sClassName = "CPInterface - " + name;
    SetRenderObject(m_screenObject);

    CPFile file("Data\\Interface\\" + name + "1024.int", false);
    if (FAILED(file.Load())) {
        // A missing file still clears the buffers, so no old geometry is left on screen.
        file.TraceNotLoaded("nothing: the screen is empty");
        UpdateBuffers();
        return;
    }
    CPTextReader reader(file.GetData(), std::int32_t(file.GetSize()));
    std::string owner, atlasLine, lightLine;
    reader.ReadLine(owner);
    reader.ReadLine(atlasLine);
    reader.ReadLine(lightLine);

    const std::vector<std::string> atlas = SplitFields(atlasLine, ",", true);
    // The atlas line is "texture,width,height". The width and height are passed to every window
    // line.
    const std::string atlasTexture = Field(atlas, 0);
    const float atlasWidth = FieldNumber(atlas, 1), atlasHeight = FieldNumber(atlas, 2);

    // Fields 3 to 8 are always read, so "smooth" counts only as the ninth.
    const std::vector<std::string> light = SplitFields(lightLine, ",", true);
    // Only field 1 is checked. "on" turns on a directional light, and anything else leaves
    // m_bLight as it was.
    if (Field(light, 1) == "on") {
        m_bLight = true;
        m_light = plat::D3DLIGHT9{};
        m_light.Type = plat::D3DLIGHT_DIRECTIONAL;
        m_light.Direction = {FieldNumber(light, 2), FieldNumber(light, 3), FieldNumber(light, 4)};
        m_light.Diffuse = {FieldNumber(light, 5), FieldNumber(light, 6), FieldNumber(light, 7), 0.0f};
        m_light.Specular = m_light.Diffuse;
        m_light.Range = 10000.0f;
    }
    const char* effect = Field(light, 8) == "smooth" ? "interface2.fx" : "interface.fx";
    SetMaterial(layer, effect, atlasTexture);

    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        if (SmartPtr<CPLuaScript> script = scripts->GetScript(owner)) SetOwnerScript(script.Get());

    // A keyword whose element lines are missing (at the end of the file)
    // makes nothing.
    std::string line;
    while (reader.ReadLine(line)) {
        if (line == "window") {
            SmartPtr<CPWindow> window = new CPWindow(this);
            window->SetVisible(true);
            // A short element line ends the element loop, but UpdateBuffers below still runs.
            if (!window->LoadFromLine(reader, atlasWidth, atlasHeight)) break;
            // A window named "cursor" becomes the pointer picture. It is never hit-tested and is
            // not packed with the elements.
            if (window->GetName() == "cursor")
                MakeCursor(*window, atlasTexture);
            else
                AddElement(window);
        } else if (line == "button") {
            SmartPtr<CPButton> button = new CPButton(this);
            button->SetVisible(true);
            if (!button->LoadFromLine(reader, atlasWidth, atlasHeight)) break;
            AddElement(SmartPtr<CPWindow>(button.Get()));
            // m_buttons keeps the file order that MenuStep steps through.
            m_buttons.push_back(button);
        } else if (line == "textedit" || line == "text") {
            std::string elementLine;
            if (!reader.ReadLine(elementLine)) break;
            ReadTextElement(elementLine, line == "textedit");
        }
    }
    // The buffers are built once, after every element is in place.
    UpdateBuffers();
}

void CPInterface::AddElement(const SmartPtr<CPWindow>& element)
{
    // With a duplicate name the map keeps the later element, but both stay in the drawn and
    // hit-tested lists.
    m_elementMap[element->GetName()] = element;
    m_elements.push_back(element);
    m_hitList.push_back(element);
}

void CPInterface::MakeCursor(const CPWindow& window, const std::string& atlas)
{
    SmartPtr<CPGameObject> cursor = new CPGameObject("cursor");
    SmartPtr<CPRenderObject> mesh = new CPRenderObject(cursor.Get());
    cursor->SetRenderObject(mesh);
    // The layout's place of the cursor is where its picture lies from the
    // pointer, in layout units scaled as its size is (the window took half a
    // pixel off, which this gives back): the demo's puts the middle of its
    // arrow's tip texel on the pointer, so that the tip is drawn on the pixel
    // the pointer hits at every screen size.
    const SPInterfaceScale s = GetInterfaceScale();
    const float dx = window.GetX() + 0.5f, dy = (window.GetY() + 0.5f) * s.aspect;
    // Only the first four vertices and six indices of the window, one quad, are copied.
    mesh->Vertices().assign(window.GetVertices(), window.GetVertices() + 4);
    for (SPVertex& corner : mesh->Vertices()) {
        corner.x += dx;
        corner.y += dy;
    }
    mesh->Indices().assign(window.GetIndices(), window.GetIndices() + 6);
    mesh->WorldVertices() = mesh->Vertices();
    const SPVertex& a = mesh->Vertices()[0];
    const SPVertex& b = mesh->Vertices()[3];
    const D3DXVECTOR3 low(std::min(a.x, b.x), std::min(a.y, b.y), 0),
        high(std::max(a.x, b.x), std::max(a.y, b.y), 0);
    // The box is centred on the quad with half its extent as half-sizes.
    cursor->SetBoundingBox(CPOrientedBox((low + high) * 0.5f, (high - low) * 0.5f));
    if (CPMaterialManager* materials = GetMaterialManager())
        mesh->SetMaterial(materials->GetMaterial(kCursorLayer, "interface2.fx", {atlas}));
    // Each cursor window replaces the previous one both as the current cursor and under the key
    // "cursor".
    m_cursor = cursor;
    AppendChild(cursor);
    m_cursors["cursor"] = cursor;
}

// A text line (font, x, y, text key, anchor) or a text-entry line (x, y,
// font, maximum length, anchor, initial text).
void CPInterface::ReadTextElement(const std::string& line, bool editBox)
{
    std::string name;
    std::vector<std::string> fields;
    SplitElementLine(line, name, fields);
    InterfaceText text;
    text.textObject = CreateTextObject();
    // Text lines read font, x, y from fields 0 to 2. Text-entry lines read x, y, font from fields
    // 0 to 2. Both read the anchor from field 4.
    text.fontName = Field(fields, editBox ? 2 : 0);
    text.x = FieldNumber(fields, editBox ? 0 : 1);
    text.y = FieldNumber(fields, editBox ? 1 : 2);
    PlaceText(text.x, text.y, Field(fields, 4));
    if (editBox) {
        // The box builds the quads of its text and the input mark.
        m_editBoxes[name] = new CPEditBox(text, TextToInt(Field(fields, 3)), Field(fields, 5));
    } else {
        // Field 3 is a key for the text lookup, not the shown text.
        text.text = IPTextLookup::Lookup(Field(fields, 3));
        if (CPFontManager* fonts = GetFontManager())
            fonts->BuildTextQuads(text.textObject.Get(), text.x, text.y, text.fontName, text.text);
    }
    AppendChild(text.textObject);
    // A duplicate name replaces the map entry, but the earlier text object stays a child.
    m_texts[name] = std::move(text);
}

// ---------------------------------------------------------------------------
// Activation and drawing

void CPInterface::Activate(std::int32_t priority)
{
    m_bScreenActive = true;
    float x = 0, y = 0;
    if (IPPointerSource* pointer = IPPointerSource::Instance()) pointer->GetMousePosition(x, y);
    // Sends the current pointer through every screen, so this one highlights and places its cursor
    // at once. SilentActivate skips this and the resource eviction.
    MouseMoveAllInterfaces(x, y);
    CPGameObject::Activate(priority);
    if (CPRender* render = GetRender()) render->EvictManagedResources();
}

void CPInterface::SilentActivate(std::int32_t priority)
{
    m_bScreenActive = true;
    CPGameObject::Activate(priority);
}

void CPInterface::Deactivate()
{
    m_bScreenActive = false;
    CPGameObject::Deactivate();
}

void CPInterface::Draw()
{
    CPRender* render = GetRender();
    if (!render) return;
    // The screen's light is added only while the render's light queue has room.
    if (m_bLight && render->GetLightQueue().GetCount() < kMaxLights) render->AddLight(m_light);
    CPRenderBlock* block = render->GetMainRenderBlock();
    if (!block) return;
    block->AddScreenTree(this, GetOwnerScript());
}

void CPInterface::UpdateBuffers()
{
    std::vector<SPVertex>& vertices = m_screenObject->Vertices();
    std::vector<SPIndex>& indices = m_screenObject->Indices();
    vertices.clear();
    indices.clear();
    m_screenObject->WorldVertices().clear();
    vertices.reserve(4 * m_hitList.size());
    // The reserve counts every element. Hidden ones are skipped below without using an index
    // range.
    indices.reserve(6 * m_hitList.size());

    const SPInterfaceScale s = GetInterfaceScale();
    int quads = 0;
    for (const SmartPtr<CPWindow>& element : m_hitList) {
        if (!element->IsVisible()) continue;
        // The indices are 16-bit: later elements do not fit.
        if (quads == CPFontManager::kMaxQuads) break;
        const SPVertex* corners = element->GetVertices();
        const SPIndex* elementIndices = element->GetIndices();
        // Corners are relative to the element, so its position is added here.
        const float x = element->GetX(), y = element->GetY();
        const float r = element->GetRotation();
        D3DXMATRIX m;
        if (r != 0) {
            // Turned about the middle of the bottom edge, in layout units so
            // that the aspect factor does not shear the quad.
            const float px = x + element->GetWidth() / 2, py = y + element->GetHeight();
            D3DXMATRIX t1, s1, rz, s2, t2;
            D3DXMatrixTranslation(&t1, -px, -py, 0);
            D3DXMatrixScaling(&s1, 1 / s.f, 1 / (s.f * s.aspect), 1);
            D3DXMatrixRotationZ(&rz, r);
            D3DXMatrixScaling(&s2, s.f, s.f * s.aspect, 1);
            D3DXMatrixTranslation(&t2, px, py, 0);
            // The pivot is moved to the origin, the scale is undone into layout units, the quad is
            // rotated, the scale is reapplied and the pivot is moved back.
            m = t1 * s1 * rz * s2 * t2;
        }
        for (int i = 0; i < 4; ++i) {
            SPVertex v = corners[i];
            v.x += x;
            v.y += y;
            if (r != 0) {
                D3DXVECTOR3 p(v.x, v.y, 0), out;
                D3DXVec3TransformCoord(&out, &p, &m);
                v.x = out.x;
                v.y = out.y;
            }
            vertices.push_back(v);
        }
        for (int i = 0; i < 6; ++i)
            indices.push_back(SPIndex(elementIndices[i] + 4 * quads));
        ++quads;
    }
    m_screenObject->WorldVertices() = vertices;
}

// ---------------------------------------------------------------------------
// Commands and look-ups

void CPInterface::PostToOwner(const char* command, const std::string& params)
{
    CPLuaScript* owner = GetOwnerScript();
    // Without an owner script the command is dropped.
    if (!owner) return;
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByObject(SmartPtr<CPLuaScript>(owner), command, params);
}

CPWindow* CPInterface::GetElement(const std::string& name) const
{
    auto it = m_elementMap.find(name);
    return it != m_elementMap.end() ? it->second.Get() : nullptr;
}

CPEditBox* CPInterface::GetEditBox(const std::string& name) const
{
    auto it = m_editBoxes.find(name);
    return it != m_editBoxes.end() ? it->second.Get() : nullptr;
}

const InterfaceText* CPInterface::GetText(const std::string& name) const
{
    auto it = m_texts.find(name);
    return it != m_texts.end() ? &it->second : nullptr;
}

InterfaceText* CPInterface::GetText(const std::string& name)
{
    auto it = m_texts.find(name);
    return it != m_texts.end() ? &it->second : nullptr;
}

void CPInterface::SelectCursor(const std::string& name)
{
    if (m_cursor) m_cursor->SetVisible(false);
    // operator[] adds a null entry for an unknown name. In that case no cursor is shown, yet the
    // name is still recorded.
    m_cursor = m_cursors[name];
    m_sCursorName = name;
    if (!m_cursor) return;
    m_cursor->SetVisible(true);
    // The cursor appears at the last pointer position, which OnMouseMove stores even while the
    // screen is inactive.
    m_cursor->SetPosition(D3DXVECTOR3(m_fLastX, m_fLastY, 0));
    m_cursor->UpdateTransform();
}

void CPInterface::DeselectCurrentButton()
{
    // Only a highlighted button is released. Any other highlighted element keeps the highlight.
    if (!IsButton(m_highlighted.Get())) return;
    // The reference keeps the button alive while its pointer-out post runs.
    SmartPtr<CPWindow> element = m_highlighted;
    element->OnMouseOut(0, 0);
    m_highlighted = nullptr;
}

bool CPInterface::IsButton(const CPWindow* element) const
{
    // A linear scan over m_buttons. Null is never a button.
    return element && std::any_of(m_buttons.begin(), m_buttons.end(),
                                  [&](const SmartPtr<CPButton>& b) { return b.Get() == element; });
}

CPButton* CPInterface::FindButton(const std::string& name) const
{
    CPWindow* element = GetElement(name);
    return IsButton(element) ? static_cast<CPButton*>(element) : nullptr;
}

void CPInterface::LockButton(const std::string& name)
{
    CPButton* button = FindButton(name);
    if (!button) return;
    button->SetEnabled(false);
    // Only when the locked button is highlighted does it get pointer-out and lose the highlight.
    if (m_highlighted.Get() == button) {
        button->OnMouseOut(0, 0);
        m_highlighted = nullptr;
    }
}

void CPInterface::UnlockButton(const std::string& name)
{
    if (CPButton* button = FindButton(name)) button->SetEnabled(true);
}

// ---------------------------------------------------------------------------
// Events

void CPInterface::Hover(float x, float y, bool pointerForm)
{
    bool rebuild = false;
    // The highlight drops as soon as the pointer leaves the element. The buffers are rebuilt only
    // if that element reports a change.
    if (m_highlighted && !m_highlighted->HitTest(x, y)) {
        rebuild = m_highlighted->OnMouseOut(x, y);
        m_highlighted = nullptr;
    }
    // The walk runs backwards, so of overlapping elements the one loaded last gets the pointer.
    for (auto it = m_hitList.rbegin(); it != m_hitList.rend(); ++it) {
        CPWindow* element = it->Get();
        // Unusable elements are skipped, and the walk continues to those beneath them.
        if (!element->IsUsable() || !element->HitTest(x, y)) continue;
        m_highlighted = *it;
        if (element->OnMouseOver(x, y)) {
            UpdateBuffers();
            return;
        }
        // On the menu path only elements that answer true stay highlighted.
        if (!pointerForm) m_highlighted = nullptr;
        break;
    }
    // Only reached when no element reported a change on pointer-over.
    if (rebuild) UpdateBuffers();
}

void CPInterface::OnMouseMove(float x, float y)
{
    // The position is stored before the activity check.
    m_fLastX = x;
    m_fLastY = y;
    if (!m_bScreenActive) return;
    if (m_cursor) {
        m_cursor->SetPosition(D3DXVECTOR3(x, y, 0));
        m_cursor->UpdateTransform();
    }
    Hover(x, y, true);
}

void CPInterface::HoverAt(float x, float y)
{
    Hover(x, y, false);
}

void CPInterface::OnMouseDown(int button, float x, float y)
{
    // The press goes only to the highlighted element. The buffers are rebuilt if it reports a
    // change.
    if (m_highlighted && m_highlighted->OnMouseDown(button, x, y)) UpdateBuffers();
}

void CPInterface::OnMouseUp(int button, float x, float y)
{
    // The element may leave the screen's lists while it posts; the
    // reference keeps it alive for the call.
    SmartPtr<CPWindow> element = m_highlighted;
    if (element && element->OnMouseUp(button, x, y)) UpdateBuffers();
}

void CPInterface::PostMenuUp()
{
    // Inactive screens post nothing, so only active screens' owners hear the menu keys.
    if (m_bScreenActive) PostToOwner("menu_up", "");
}

void CPInterface::PostMenuDown()
{
    if (m_bScreenActive) PostToOwner("menu_down", "");
}

void CPInterface::PostMenuLeft()
{
    if (m_bScreenActive) PostToOwner("menu_left", "");
}

void CPInterface::PostMenuRight()
{
    if (m_bScreenActive) PostToOwner("menu_right", "");
}

void CPInterface::PressHighlighted()
{
    if (!m_bScreenActive || !IsButton(m_highlighted.Get())) return;
    SmartPtr<CPWindow> element = m_highlighted;
    // The press is aimed one unit inside the button's top-left corner, with mouse button 0.
    if (element->OnMouseDown(0, element->GetX() + 1, element->GetY() + 1)) UpdateBuffers();
}

void CPInterface::ReleaseHighlighted()
{
    if (!m_bScreenActive || !IsButton(m_highlighted.Get())) return;
    SmartPtr<CPWindow> element = m_highlighted;
    // The release uses the same point, so the button's own hit test decides whether "button" is
    // posted.
    if (element->OnMouseUp(0, element->GetX() + 1, element->GetY() + 1)) UpdateBuffers();
}

void CPInterface::MenuRight()
{
    MenuStep(true);
}

void CPInterface::MenuLeft()
{
    MenuStep(false);
}

void CPInterface::MenuStep(bool forward)
{
    if (!m_bScreenActive || m_buttons.empty()) return;
    const std::size_t n = m_buttons.size();
    auto current = std::find_if(m_buttons.begin(), m_buttons.end(),
                                [&](const SmartPtr<CPButton>& b) { return b.Get() == m_highlighted.Get(); });
    // If the highlighted element is not a button, the code below treats the screen as having no
    // highlight.
    if (m_highlighted && current != m_buttons.end()) {
        // Once round the list at most: with no usable button nothing moves.
        const std::size_t from = std::size_t(current - m_buttons.begin());
        for (std::size_t k = 1; k <= n; ++k) {
            // The index wraps around the list. With 4 buttons, stepping forward from index 3 gives
            // 0, and stepping back from 0 gives 3.
            const CPButton& target = *m_buttons[forward ? (from + k) % n : (from + n - k) % n];
            if (target.IsUsable()) {
                // HoverAt moves the highlight the way the pointer would, but it ignores the
                // pointer form: the target stays highlighted only if it reports a change.
                HoverAt(target.GetX() + 1, target.GetY() + 1);
                return;
            }
        }
        return;
    }
    // Without a highlighted button: a usable first button is entered like a
    // step; otherwise the first usable one from that end, at its top edge.
    if (forward && m_buttons.front()->IsUsable()) {
        HoverAt(m_buttons.front()->GetX() + 1, m_buttons.front()->GetY() + 1);
        return;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const CPButton& target = *m_buttons[forward ? k : n - 1 - k];
        if (target.IsUsable()) {
            // Otherwise the first usable button from that end is entered two units in along its
            // top edge.
            HoverAt(target.GetX() + 2, target.GetY());
            return;
        }
    }
}
