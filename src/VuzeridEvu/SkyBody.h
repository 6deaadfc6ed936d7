// A textured square on a circular orbit around the viewer (the sky is drawn
// around the camera), always facing it: the sun, the moon and whatever else a
// sky file lists.
#pragma once

#include "VuzeridEvu/VertexObject.h"

#include <cstdint>
#include <string>
#include <vector>

class SkyBody : public VertexObject {
public:
    SkyBody();

    void SetEffectNames(const std::string& effect0, const std::string& effect1);
    void AddTexture(const std::string& name);
    // Builds and uploads the square of half size s, then loads the current
    // texture and effect 1.
    void Build(float halfSize);
    // Loads effect 0 or 1 as the one drawn with; any other index is ignored.
    void SelectEffect(int index);
    // Steps to the next texture, after the last back to the first.
    void NextTexture();
    // Every corner takes alpha, with red 0, green 0 and blue 20.
    void SetAlpha(int alpha);
    // Places the square on its orbit at the current angle, turned to face the
    // viewer and scaled, then uploads and draws it.
    void Update(float unused);

    D3DXVECTOR3 orbitAxis{0, 0, 1};
    D3DXVECTOR3 position{0, 0, 0};
    float orbitDistance = 0;
    std::string effectNames[2];
    std::int32_t effectIndex = 0;
    float baseAngle = 0;
    float currentAngle = 0;
    float currentScale = 0;
    std::vector<std::string> textureNames;
    std::int32_t textureIndex = 0;
    // Turns (0, 0, 1) onto the orbit axis.
    D3DXMATRIX baseRotation;
};

// A rotation about an axis, or the identity when the axis has no length (the
// maths would otherwise scale by the cosine).
D3DXMATRIX TurnAbout(const D3DXVECTOR3& axis, float angle);
