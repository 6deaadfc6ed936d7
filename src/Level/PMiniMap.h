// The level map in the lower left corner: one textured quad that turns and
// scrolls with the player, and up to seven marker models over it for the
// tracked objects (next checkpoint, a target, five more). Positions are
// worked out for a 1024-pixel-wide screen and scaled to the configured one.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/PMaterial.h"
#include "Render/PRenderable.h"
#include "World/PGameObject.h"

#include <array>
#include <cstdint>
#include <string>

class CPMiniMap : public IPRenderable {
public:
    static constexpr int MARKERS = 7;

    CPMiniMap() = default;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPMiniMap"; }
    std::int32_t GetRenderMode() override { return 0; }
    void SetRenderMode(std::int32_t) override {}
    std::int32_t GetVertexCount() override { return 4; }
    std::int32_t GetIndexCount() override { return 6; }
    void FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex,
                     std::int32_t reserved) override;
    void CopyIndices(SPIndex*, std::int32_t, SPIndex*, SPIndex*) override {}
    SmartPtr<CPMaterial> GetMaterial() override { return material; }

    // The map of the level folder ("<folder>\map.tga") over a terrain of the
    // given extents around the centre; loads the marker model.
    void Init(const std::string& folder, float extentX, float extentY, float centreX, float centreY,
              float centreZ);
    // Takes the marker model and its seven named markers, hidden; a missing
    // marker stays empty.
    void SetMarkerModel(const SmartPtr<CPGameObject>& model);
    // Once a frame: the player's position and view angle, then each tracked
    // object's marker.
    void UpdateMarkers(const D3DXVECTOR3& playerPosition, float viewAngle);
    // Tracks the object (none for null) with marker `index` (0 to 6; others
    // are ignored). The marker model shows while something is tracked.
    void SetMarkerObject(CPGameObject* object, int index);

    const SmartPtr<CPGameObject>& GetMarkerModel() const { return markerModel; }
    const SmartPtr<CPGameObject>& GetMarker(int index) const { return markers[std::size_t(index)]; }
    const SmartPtr<CPGameObject>& GetTrackedObject(int index) const
    {
        return trackedObjects[std::size_t(index)];
    }
    float GetMapSize() const { return mapSize; }

private:
    // The reference-pixel scale K and the map's upper edge y0.
    static float Scale();
    float MapTop() const;

    D3DXVECTOR2 mapPosition{0, 0};
    float mapSize = 0.0f;
    float window = 0.4f;
    float angle = 0.0f;
    float left = 8.0f;
    float top = 550.0f;
    D3DXVECTOR3 origin{0, 0, 0};
    std::array<SmartPtr<CPGameObject>, MARKERS> trackedObjects;
    SmartPtr<CPGameObject> markerModel;
    std::array<SmartPtr<CPGameObject>, MARKERS> markers;
    SmartPtr<CPMaterial> material;
};
