/*
 * Places and cuts the picture quads of an interface screen and reports pointer events on them.
 * GetInterfaceScale and ApplyAnchor turn layout numbers into screen pixels. Init builds a window
 * from parameters and LoadFromLine from a layout line; each sets the name, position and texture
 * cut, and both end in BuildQuad, which lays out the four corners and six indices that the screen
 * gathers. The pointer handlers post to scripts and return false, so a plain window never asks its
 * screen to rebuild the quads.
 */
#include "Interface/PWindow.h"

#include "Core/PDatorManager.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Interface/PInterface.h"
#include "Render/PRender.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// On a 1280 x 960 screen f is 1.25; the aspect factor is passed on from the renderer unchanged.
SPInterfaceScale GetInterfaceScale()
{
    const SPScreenSize screen = GetEffectiveScreenSize();
    return {float(screen.width) / 1024.0f, GetPixelAspectFactor(), float(screen.width), float(screen.height)};
}

void ApplyAnchor(const std::string& anchor, float& x, float& y, const SPInterfaceScale& s)
{
    if (anchor == "center") {
        // The incoming position is already scaled by f, so dividing by f recovers the virtual
        // value. Its offset from the virtual centre (512, 384) is scaled again and laid out from
        // the real centre: on a 1280-wide screen, virtual x 512 (640 pixels) stays at 640.
        x = (x / s.f - 512.0f) * s.f + s.screenWidth / 2;
        y = (y / s.f - 384.0f) * s.f * s.aspect + s.screenHeight / 2;
    } else if (anchor == "ld") {
        y = y - 768.0f + s.screenHeight;
    } else if (anchor == "ru") {
        x = x - 1024.0f + s.screenWidth;
    } else if (anchor == "rd") {
        x = x - 1024.0f + s.screenWidth;
        y = y - 768.0f + s.screenHeight;
    } else if (anchor == "cd") {
        // The distance above the virtual bottom edge is scaled by f and the aspect factor and
        // measured up from the real bottom.
        y = (y / s.f - 768.0f) * s.aspect * s.f + s.screenHeight;
    } else if (anchor == "cu") {
        // The distance from the top is kept, scaled by the aspect factor: y becomes y x aspect.
        y = (y / s.f) * s.aspect * s.f;
    }
}

CPWindow::CPWindow(CPInterface* owner) : m_pOwner(owner)
{
}

bool CPWindow::HitTest(float x, float y) const
{
    // As BuildQuad lays them out, corner 0 gives the left and top edges, corner 1 the right and
    // corner 2 the bottom, each offset by the window position.
    return m_fX + m_quad[0].x <= x && x <= m_fX + m_quad[1].x && m_fY + m_quad[0].y <= y &&
           y <= m_fY + m_quad[2].y;
}

void CPWindow::BuildQuad(float width, float height, float uL, float vT, float uR, float vB)
{
    m_fWidth = width;
    m_fHeight = height;
    // Corners run top-left, top-right, bottom-right, bottom-left; the indices make the triangles
    // 0-1-2 and 0-2-3.
    const float xs[4] = {0, width, width, 0};
    const float ys[4] = {0, 0, height, height};
    const float us[4] = {uL, uR, uR, uL};
    const float vs[4] = {vT, vT, vB, vB};
    // Only position and the first texture coordinates are written, so the diffuse colour set by
    // SetColor survives a rebuild such as Resize.
    for (int i = 0; i < 4; ++i) {
        m_quad[i].x = xs[i];
        m_quad[i].y = ys[i];
        m_quad[i].z = 0;
        m_quad[i].u0 = us[i];
        m_quad[i].v0 = vs[i];
    }
    const SPIndex indices[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        m_indices[i] = indices[i];
}

void CPWindow::Resize(float width, float height)
{
    // Reads the current cut back from corner 0 (left, top) and corner 2 (right, bottom).
    BuildQuad(width, height, m_quad[0].u0, m_quad[0].v0, m_quad[2].u0, m_quad[2].v0);
}

namespace {

// An atlas size of 0 would give infinite texture coordinates.
float AtlasSize(float size)
{
    return size == 0 ? 1.0f : size;
}

} // namespace

bool CPWindow::Init(const SPWindowParams& p)
{
    m_name = p.name;
    // Init and LoadFromLine both shift the position by half a pixel, so a window placed at x 0
    // sits at -0.5.
    m_fX = p.x - 0.5f;
    m_fY = p.y - 0.5f;
    const float aw = AtlasSize(p.atlasWidth), ah = AtlasSize(p.atlasHeight);
    // Texel values become 0..1 coordinates: u 256 and du 128 in a 512-wide atlas give 0.5 to 0.75.
    const float uL = p.u / aw, vT = p.v / ah;
    BuildQuad(p.width, p.height, uL, vT, uL + p.du / aw, vT + p.dv / ah);
    m_bVisible = true;
    return true;
}

bool CPWindow::LoadFromLine(CPTextReader& reader, float atlasWidth, float atlasHeight)
{
    std::string line;
    if (!reader.ReadLine(line)) return false;

    std::string name, list, field;
    CPTokenizer pieces(line, " ", true);
    // A line is a name, a space and a comma list: x, y, width, height, u, v, du, dv, then optional
    // visibility and anchor. Any further space-separated text is ignored.
    pieces.NextToken(name);
    pieces.NextToken(list);
    std::vector<std::string> fields;
    CPTokenizer splitter(list, ",", true);
    while (splitter.NextToken(field))
        fields.push_back(field);
    // Missing numbers read as 0, so a short list still gives a quad.
    auto number = [&](std::size_t i) {
        return i < fields.size() ? float(std::atof(fields[i].c_str())) : 0.0f;
    };

    const SPInterfaceScale s = GetInterfaceScale();
    m_name = name;
    m_fX = number(0) * s.f - 0.5f;
    m_fY = number(1) * s.f - 0.5f;
    const float width = number(2) * s.f;
    // The height takes the aspect factor as well as f; the width takes only f.
    const float height = number(3) * s.f * s.aspect;
    const float aw = AtlasSize(atlasWidth), ah = AtlasSize(atlasHeight);
    const float uL = number(4) / aw, vT = number(5) / ah;
    const float uR = uL + number(6) / aw, vB = vT + number(7) / ah;
    // Only the exact text "false" hides the window; without this field the visibility stays as it
    // was.
    if (fields.size() > 8) SetVisible(fields[8] != "false");
    if (fields.size() > 9) {
        if (fields[9] == "stretch")
            m_fY += (s.screenHeight - height) / 2;
        else
            ApplyAnchor(fields[9], m_fX, m_fY, s);
    }
    BuildQuad(width, height, uL, vT, uR, vB);
    // True for any line that was read, even one without numbers.
    return true;
}

void CPWindow::SetColor(DWORD color)
{
    m_color = color;
    for (SPVertex& corner : m_quad)
        corner.diffuse = color;
}

bool CPWindow::OnMouseOver(float, float)
{
    // Tells every interface script that the pointer entered this window. Returning false leaves
    // the quads as they are and the window unhighlighted on the menu path.
    PostToInterfaceCategory("mouse_window_over", m_name);
    return false;
}

bool CPWindow::OnMouseOut(float, float)
{
    PostToInterfaceCategory("mouse_window_out", m_name);
    return false;
}

bool CPWindow::OnMouseDown(int, float, float)
{
    return false;
}

bool CPWindow::OnMouseUp(int, float x, float y)
{
    // Posts only for a release inside the window with an owner. The parameters are the name, then
    // the point to two decimals, e.g. "map,12.50,300.00".
    if (HitTest(x, y) && m_pOwner) {
        char position[96];
        std::snprintf(position, sizeof position, ",%.2f,%.2f", double(x), double(y));
        m_pOwner->PostToOwner("window", m_name + position);
    }
    return false;
}
