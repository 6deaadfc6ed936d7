/*
 * Draws the level map as one textured quad in the lower left of the screen and places up to seven
 * marker models over it. Layout numbers are in reference pixels for a 1024-wide screen, and Scale
 * converts them to the real screen. UpdateMarkers runs before FillBuffers each frame: it stores
 * the view angle and the player's map position, which FillBuffers reads to turn and scroll the
 * texture window. SetMarkerModel picks the seven named children, and SetMarkerObject ties a
 * tracked object to one of them.
 */
#include "Level/PMiniMap.h"

#include "Core/PDatorManager.h"
#include "Core/Utils.h"
#include "Render/PMaterialManager.h"
#include "Render/PRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int MAP_LAYER = 198;
// Half the quad's side in reference pixels.
constexpr float HALF_SIDE = 129.0f;

const char* const MARKER_NAMES[CPMiniMap::MARKERS] = {"checkpoint", "target", "f1", "f2", "f3", "f4", "f5"};

} // namespace

float CPMiniMap::Scale()
{
    // Multiplying by 1/1024 gives screen pixels per reference pixel, e.g. a 2048-wide screen gives
    // 2.0.
    return float(g_nScreenWidth) * 0.0009765625f;
}

float CPMiniMap::MapTop() const
{
    // The quad's top is measured up from the screen bottom, using 768 as the reference height.
    // With a height of 1536, Scale 2, aspect factor 1 and top 550, this gives 1536 + (550 - 768) *
    // 2 = 1100.
    return float(g_nScreenHeight) + (top - 768.0f) * Scale() * GetPixelAspectFactor();
}

void CPMiniMap::Init(const std::string& folder, float extentX, float extentY, float centreX, float centreY,
                     float)
{
    window = 0.4f;
    origin = D3DXVECTOR3(centreX, centreY, 0.0f);
    // The larger extent is used, so a non-square terrain still fits inside the square map.
    mapSize = std::max(extentX, extentY);
    left = 8.0f;
    top = 550.0f;
    // Without a material manager, material stays empty.
    if (CPMaterialManager* materials = CPMaterialManager::GetInstance())
        material = materials->GetMaterial(MAP_LAYER, "interface3.fx", {folder + "\\map.tga", "mapblur2.tga"});
}

void CPMiniMap::SetMarkerModel(const SmartPtr<CPGameObject>& model)
{
    markerModel = model;
    for (int i = 0; i < MARKERS; ++i) {
        // A null model clears every marker slot.
        markers[std::size_t(i)] = model ? model->GetChild(MARKER_NAMES[i]) : nullptr;
        if (markers[std::size_t(i)]) markers[std::size_t(i)]->SetVisible(false);
    }
}

void CPMiniMap::SetMarkerObject(CPGameObject* object, int index)
{
    if (index < 0 || index >= MARKERS) return;
    trackedObjects[std::size_t(index)] = object;
    // Visibility follows only the latest call, so clearing any index hides the whole model, even
    // while other indices still track objects.
    if (markerModel) markerModel->SetVisible(object != nullptr);
}

void CPMiniMap::UpdateMarkers(const D3DXVECTOR3& playerPosition, float viewAngle)
{
    const D3DXVECTOR3 r = playerPosition - origin;
    const float k = Scale();
    const float v = GetPixelAspectFactor();
    const float y0 = MapTop();
    angle = viewAngle;
    // The player's offset from the centre, shifted by half the map size, is read by FillBuffers as
    // a fraction of mapSize.
    mapPosition = D3DXVECTOR2(mapSize * 0.5f + r.x, mapSize * 0.5f + r.y);
    // A map of no size has no scale to place markers with.
    if (!(mapSize > 0.0f)) return;

    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, -viewAngle - HALF_PI);
    // This turns world units into reference pixels. For example, mapSize 1000 and window 0.4 give
    // 129 / 1000 / 0.4 = 0.3225.
    const float unitsToPixels = HALF_SIDE / mapSize / window;
    for (int i = 0; i < MARKERS; ++i) {
        const SmartPtr<CPGameObject>& tracked = trackedObjects[std::size_t(i)];
        const SmartPtr<CPGameObject>& marker = markers[std::size_t(i)];
        if (!tracked || !marker) continue;
        const D3DXVECTOR3 offset = (tracked->GetPosition() - origin) - r;
        D3DXVECTOR3 d;
        D3DXVec3TransformNormal(&d, &offset, &turn);
        float sx = unitsToPixels * d.x;
        float sy = unitsToPixels * d.y;
        // Far away: onto the border square, in the same direction.
        const float largest = std::max(std::fabs(sx), std::fabs(sy));
        // For example, sx 258 and sy -64.5 give largest 258. That scales both by 129/258 to 129
        // and -32.25, which keeps the direction.
        if (largest > HALF_SIDE) {
            sx = sx / largest * HALF_SIDE;
            sy = sy / largest * HALF_SIDE;
        }
        float x = sx + HALF_SIDE * k + left * k;
        float y = sy + HALF_SIDE * k * v + y0;
        // After the square limit, the final position is clamped again to a fixed box inside the
        // quad.
        x = std::clamp(x, left * k + 25.0f * k, left * k + 233.0f * k);
        y = std::clamp(y, y0 + 75.0f * k * v, y0 + 180.0f * k * v);
        marker->SetPosition(D3DXVECTOR3(x, y, 0.0f));
        marker->UpdateTransform();
    }
}

void CPMiniMap::FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex, std::int32_t)
{
    std::memset(vertices, 0, sizeof(SPVertex) * 4);
    // The two triangles 0-1-2 and 0-2-3 cover the quad, offset by baseVertex into the shared
    // buffer.
    const SPIndex order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        indices[i] = SPIndex(baseVertex + order[i]);
    // Without a size the quad stays empty: nothing is drawn.
    if (!(mapSize > 0.0f)) return;

    const float k = Scale();
    const float y0 = MapTop();
    const float bottom = y0 + 258.0f * k * GetPixelAspectFactor();
    D3DXMATRIX rotation, translation, m;
    D3DXMatrixRotationZ(&rotation, angle - HALF_PI);
    // For a player at the centre the translation is (0.5, 0.5). The ±window corners then sample a
    // 0.8-wide window around the texture's middle, turned by the view angle.
    D3DXMatrixTranslation(&translation, mapPosition.x / mapSize, mapPosition.y / mapSize, 0.0f);
    D3DXMatrixMultiply(&m, &rotation, &translation);

    struct Corner {
        float x, y, u, v, u1, v1;
    };
    const float w = window;
    const Corner corners[4] = {
        {(258.0f + left) * k, y0, -w, w, 1, 0},
        {left * k, y0, w, w, 0, 0},
        {left * k, bottom, w, -w, 0, 1},
        {(258.0f + left) * k, bottom, -w, -w, 1, 1},
    };
    for (int i = 0; i < 4; ++i) {
        const Corner& c = corners[i];
        const D3DXVECTOR3 corner(c.u, c.v, 0.0f);
        D3DXVECTOR3 uv;
        D3DXVec3TransformCoord(&uv, &corner, &m);
        SPVertex& vertex = vertices[i];
        vertex.x = c.x;
        vertex.y = c.y;
        vertex.diffuse = 0xFFFFFFFF;
        vertex.u0 = uv.x;
        vertex.v0 = uv.y;
        // The second coordinate set spans the quad from 0 to 1 and is not turned.
        vertex.u1 = c.u1;
        vertex.v1 = c.v1;
    }
}
