/*
 * Builds and updates the camera-facing ribbon quad. MakeRibbon installs a four-vertex render
 * object with fixed u, v and indices. PlaceRibbon rewrites only the world positions of those
 * vertices each frame, and SetRibbonHeadU changes the head end's u. FadeStreak uses both to shrink
 * a streak from its tail. Each function after MakeRibbon works on the world vertices MakeRibbon
 * fills, and returns early when there are fewer than four.
 */
#include "Weapons/ShotRibbon.h"

#include "Render/PMaterialManager.h"
#include "Render/PRenderObject.h"
#include "Weapons/WeaponsLevel.h"
#include "World/PGameObject.h"

SmartPtr<CPRenderObject> MakeRibbon(CPGameObject& owner, int layer, const std::string& effect,
                                    const std::string& texture)
{
    // The ribbon is installed on the owner before its material is set; without a material manager
    // it keeps no material.
    SmartPtr<CPRenderObject> ribbon = new CPRenderObject(&owner);
    owner.SetRenderObject(ribbon);
    if (CPMaterialManager* materials = GetMaterialManager())
        ribbon->SetMaterial(materials->GetMaterial(layer, effect, {texture}));
    static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Each corner goes into both vertex lists; later calls overwrite only world positions, so v
    // and the white colour set here stay, and u changes only through SetRibbonHeadU.
    for (const auto& corner : uv) {
        SPVertex vertex{};
        vertex.diffuse = 0xFFFFFFFF;
        vertex.u0 = corner[0];
        vertex.v0 = corner[1];
        ribbon->Vertices().push_back(vertex);
        ribbon->WorldVertices().push_back(vertex);
    }
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal from tail corner 0 to head corner 2.
    ribbon->Indices() = {0, 1, 2, 0, 2, 3};
    return ribbon;
}

void PlaceRibbon(CPGameObject& owner, CPRenderObject& ribbon, const D3DXVECTOR3& tail,
                 const D3DXVECTOR3& head, float halfWidth)
{
    IPWeaponsLevel* level = IPWeaponsLevel::GetInstance();
    // Returning here leaves the previous corners in place; the size check guards the four writes
    // below.
    if (!level || ribbon.WorldVertices().size() < 4) return;
    const D3DXVECTOR3 along = head - tail;
    const D3DXVECTOR3 toEye = level->GetCameraEye() - tail;
    D3DXVECTOR3 side;
    // The cross product is perpendicular to both the ribbon's line and the line to the eye, so the
    // width is laid across the line of sight.
    D3DXVec3Cross(&side, &along, &toEye);
    D3DXVec3Normalize(&side, &side);
    side *= halfWidth;
    owner.ClearMoved();
    // Only x, y and z are written, so the u, v and colour of each corner survive.
    const D3DXVECTOR3 corners[4] = {tail + side, head + side, head - side, tail - side};
    SPVertex* vertices = ribbon.WorldVertices().data();
    for (int i = 0; i < 4; ++i) {
        vertices[i].x = corners[i].x;
        vertices[i].y = corners[i].y;
        vertices[i].z = corners[i].z;
    }
}

void SetRibbonHeadU(CPRenderObject& ribbon, float u)
{
    if (ribbon.WorldVertices().size() < 4) return;
    ribbon.WorldVertices()[1].u0 = u;
    ribbon.WorldVertices()[2].u0 = u;
}

bool FadeStreak(CPGameObject& owner, CPRenderObject* ribbon, const D3DXVECTOR3& head, D3DXVECTOR3& tail,
                const D3DXVECTOR3& direction, float step, float headDistance, float& tailDistance,
                float fadeLength, float halfWidth)
{
    tailDistance += step;
    // The ratio uses the distance after this step but before the clamp: with headDistance 10,
    // tailDistance 6, step 2 and fadeLength 8 it is (10 - 8) / 8 = 0.25; a zero or negative fade
    // length gives 0.
    const float ratio = fadeLength > 0.0f ? (headDistance - tailDistance) / fadeLength : 0.0f;
    bool alive = true;
    if (tailDistance >= headDistance) {
        tailDistance = headDistance;
        alive = false;
    }
    // The tail moves on the last frame too, so it may pass the head by up
    // to one step.
    tail += direction * step;
    // A null ribbon still advances the tail and its distance; only the drawing is skipped.
    if (ribbon) {
        PlaceRibbon(owner, *ribbon, tail, head, halfWidth);
        SetRibbonHeadU(*ribbon, ratio);
    }
    return alive;
}
