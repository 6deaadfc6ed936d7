/*
 * Builds the lens flare from a flare file and places it every frame. Load turns each TAB line of
 * the file into a Flare and a window of this screen named by its index, so flare k and the k-th
 * entry of the hit list belong together. Draw then moves every window onto the line from the sun
 * through the screen centre, sets its alpha from the sun's visibility, gathers the quads again and
 * queues the screen. Until Load has read flares, Draw has nothing to place.
 */
#include "Interface/PLensFlareInterface.h"

#include "Core/PDatorManager.h"
#include "Core/PFile.h"
#include "Core/PTextReader.h"
#include "Core/PTokenizer.h"
#include "Core/Utils.h"
#include "Render/PRenderObject.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// (n x c) / 50 without the overflow of 32 bits, clamped to the int range.
std::int32_t FlareOffset(std::int32_t step, std::int32_t c)
{
    // The product is formed in 64 bits so large steps or offsets cannot wrap; the division
    // truncates toward zero, e.g. step 25 and c = 400 give 200.
    const std::int64_t value = std::int64_t(step) * std::int64_t(c) / 50;
    return std::int32_t(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Adds the three terms in 64 bits and clamps, so a sun far off the screen gives an extreme but
// unwrapped position.
std::int32_t ClampedSum(std::int64_t a, std::int64_t b, std::int64_t c)
{
    return std::int32_t(std::clamp<std::int64_t>(a + b + c, INT_MIN, INT_MAX));
}

} // namespace

void CPLensFlareInterface::Load(const std::string& name, int layer)
{
    // The overlay posts nothing: it keeps no owner script.
    const SPInterfaceScale s = GetInterfaceScale();
    CPFile file("Data\\Interface\\" + name + ".int", false);
    const bool loaded = SUCCEEDED(file.Load());
    // On failure only a trace is written and the flare list is not filled, so no material is set
    // and Draw places nothing.
    if (!loaded) file.TraceNotLoaded("nothing: no flare is drawn");
    if (loaded) {
        CPTextReader reader(file.GetData(), std::int32_t(file.GetSize()));
        std::string line;
        while (reader.ReadLine(line)) {
            std::vector<std::string> fields;
            CPTokenizer tokenizer(line, "\t", false);
            std::string field;
            while (tokenizer.NextToken(field))
                fields.push_back(field);
            // Pads short lines to nine fields so every index below is valid; a missing field is an
            // empty string, which atof reads as 0.
            fields.resize(std::max<std::size_t>(fields.size(), 9));
            auto number = [&](int i) { return std::atof(fields[std::size_t(i)].c_str()); };
            Flare flare;
            flare.texture = fields[0];
            flare.step = TextToInt(fields[1]);
            flare.scaleX = float(number(2));
            flare.scaleY = float(number(3));
            flare.color = DWORD(TextToInt(fields[4]));
            // Sizes and atlas offsets grow with the screen: a width field of 100 on a 1024-wide
            // screen gives 100 x 1024 x 0.00234375 = 240 pixels.
            flare.width = SaturatingInt(number(5) * s.screenWidth * 0.00234375);
            flare.height = SaturatingInt(number(6) * s.screenHeight * 0.003125);
            flare.u = SaturatingInt(number(7) * s.screenWidth * 0.00234375);
            flare.v = SaturatingInt(number(8) * s.screenHeight * 0.003125);
            m_flares.push_back(flare);
        }
    }

    // The overlay has one material, from the first flare's texture, so every flare is cut from
    // that texture.
    if (!m_flares.empty()) SetMaterial(layer, "lensflare.fx", m_flares.front().texture);

    for (std::size_t k = 0; k < m_flares.size(); ++k) {
        Flare& flare = m_flares[k];
        const std::int32_t width = SaturatingInt(double(flare.width) * double(flare.scaleX));
        const std::int32_t height = SaturatingInt(double(flare.height) * double(flare.scaleY));
        // Integer halves that Draw uses to centre the quad on its point; a width of 65 gives 32.
        flare.halfWidth = width / 2;
        flare.halfHeight = height / 2;
        const std::int32_t u = SaturatingInt(double(flare.u) * double(flare.scaleX));
        const std::int32_t v = SaturatingInt(double(flare.v) * double(flare.scaleY));

        char number[16];
        // Each window is named by its flare index: "0", "1" and so on.
        std::snprintf(number, sizeof number, "%d", int(k));
        SPWindowParams params;
        params.name = number;
        // The atlas size carries the same scaleX and scaleY as the offsets u and v, so the texture
        // coordinate u / atlas width does not depend on the flare's scale.
        params.atlasWidth = s.screenWidth * flare.scaleX * 1.2f;
        params.atlasHeight = s.screenHeight * flare.scaleY * 1.6f;
        params.width = float(width);
        params.height = float(height);
        params.u = float(u);
        params.v = float(v);
        params.du = float(width);
        params.dv = float(height);
        SmartPtr<CPWindow> window = new CPWindow(this);
        window->Init(params);
        window->SetColor(flare.color);
        // AddElement appends to the hit list, which Draw indexes by flare number.
        AddElement(window);
    }
    UpdateBuffers();
}

void CPLensFlareInterface::Draw()
{
    // The flares appear and vanish at once.
    m_fAlpha = m_bSunVisible ? 255.0f : 0.0f;
    const SPScreenSize screen = GetEffectiveScreenSize();
    // (cx, cy) is the vector from the sun to the screen centre: on a 1024-wide screen with the sun
    // at x 112, cx is 400.
    const std::int32_t cx = ClampedSum(screen.width / 2, -std::int64_t(m_nSunX), 0);
    const std::int32_t cy = ClampedSum(screen.height / 2, -std::int64_t(m_nSunY), 0);
    const DWORD alpha = DWORD(m_fAlpha) << 24;
    const auto& windows = GetHitList();
    for (std::size_t k = 0; k < m_flares.size() && k < windows.size(); ++k) {
        const Flare& flare = m_flares[k];
        // Each flare sits step fiftieths of that vector away from the sun, less half its size:
        // step 25, cx 400, half width 32 and sun x 112 give 200 - 32 + 112 = 280. Step 50 centres
        // the flare on the screen centre; step 100 puts it opposite the sun.
        const std::int32_t x =
            ClampedSum(FlareOffset(flare.step, cx), -std::int64_t(flare.halfWidth), m_nSunX);
        const std::int32_t y =
            ClampedSum(FlareOffset(flare.step, cy), -std::int64_t(flare.halfHeight), m_nSunY);
        windows[k]->SetPosition(float(x), float(y));
        // Keeps the flare's RGB from the file and replaces its top byte with alpha 255 or 0, so a
        // hidden sun leaves the windows placed but transparent.
        windows[k]->SetColor((flare.color & 0x00FFFFFFu) | alpha);
    }
    // The render object holds only what UpdateBuffers last gathered, so without this the previous
    // frame's placement would be drawn.
    UpdateBuffers();
    CPInterface::Draw();
}
