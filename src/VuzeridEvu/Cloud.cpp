/*
 * Loads a cloud's puffs from its text file, and each update turns them into camera-facing quads
 * passed to VolumeClouds with their view depth. Two fade values shape alpha: fadeB sets the rim,
 * and fadeA is subtracted most at the centre. So raising fadeA hollows the cloud before a falling
 * fadeB removes it.
 */
#include "VuzeridEvu/Cloud.h"

#include "Render/Vertex.h"
#include "VuzeridEvu/CloudSchedule.h"
#include "VuzeridEvu/SkyFileReader.h"
#include "VuzeridEvu/SkySharedState.h"
#include "VuzeridEvu/VolumeClouds.h"

#include <algorithm>
#include <cmath>

namespace {

// A colour component or alpha from a value that may lie outside 0..255 (or
// not be a number at all), truncated as the clouds have always been.
DWORD ToByte(float value)
{
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return DWORD(value);
}

// One step of a fade towards 255 (up) or 0: value moves by d / time, or all
// the way at once when the time is not positive.
void FadeStep(float& value, float d, float time, bool up)
{
    // No clamping here: a value may pass 255 or 0, and later code clamps or compares it.
    if (time > 0.0f)
        value += (up ? d : -d) / time;
    else if (d > 0.0f)
        value = up ? 255.0f : 0.0f;
}

const D3DXVECTOR3 kCornerDirections[4] = {
    {-0.57f, -0.57f, -0.57f}, {0.57f, -0.57f, -0.57f}, {0.57f, 0.57f, 0.57f}, {-0.57f, 0.57f, 0.57f}};

} // namespace

void Cloud::Load(const std::string& name, float cloudScale, float cloudAngle)
{
    scale = cloudScale;
    angle = cloudAngle;
    puffs.clear();
    SkyFileReader file(CloudFilePath(name));
    if (!file.IsOpen()) return;

    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, cloudAngle);
    auto place = [&](const D3DXVECTOR3& p) {
        const D3DXVECTOR3 scaled = p * cloudScale;
        D3DXVECTOR3 turned;
        D3DXVec3TransformCoord(&turned, &scaled, &turn);
        return turned;
    };

    // Anchors come first: a count line, then one vector per line; only the puffs refer to them.
    std::vector<D3DXVECTOR3> anchors(file.NextCount());
    for (D3DXVECTOR3& anchor : anchors) {
        file.NextLine();
        anchor = place(file.Vector());
    }

    float zmax = 0, zmin = 0, xmax = 0, xmin = 0, ymax = 0, ymin = 0;
    puffs.resize(file.NextCount());
    for (CloudPuff& puff : puffs) {
        file.NextLine();
        puff.position = place(file.Vector());
        file.NextLine();
        puff.atlasColumn = file.Int(0);
        puff.atlasRow = file.Int(1);
        file.NextLine();
        puff.rotation = file.Float();
        file.NextLine();
        const int anchor = file.Int();
        file.NextLine();
        puff.halfWidth = file.Float(0) * cloudScale;
        puff.halfHeight = file.Float(1) * cloudScale;
        // An anchor the file does not have gives the puff no direction.
        if (anchor >= 0 && std::size_t(anchor) < anchors.size()) {
            const D3DXVECTOR3 away = puff.position - anchors[std::size_t(anchor)];
            D3DXVec3Normalize(&puff.direction, &away);
        }
        // Each puff widens the box by the diagonal of its half extents; half extents of 3 and 4
        // widen it by 5. The box starts at 0, so it always contains the centre.
        const float e = std::sqrt(puff.halfWidth * puff.halfWidth + puff.halfHeight * puff.halfHeight);
        const D3DXVECTOR3& p = puff.position;
        zmax = std::max(zmax, p.z + e), zmin = std::min(zmin, p.z - e);
        xmax = std::max(xmax, p.x + e), xmin = std::min(xmin, p.x - e);
        ymax = std::max(ymax, p.y + e), ymin = std::min(ymin, p.y - e);
    }
    // The radius is the largest single-axis extent, not a corner distance: a box reaching 30 in x
    // and 40 in y gives 40.
    halfHeight = std::max(std::fabs(zmax), std::fabs(zmin)) * 0.5f;
    radius = std::max({std::fabs(zmax), std::fabs(zmin), std::fabs(xmax), std::fabs(xmin), std::fabs(ymax),
                       std::fabs(ymin)});

    // After the puffs come the two fade times, the overall brightness and the five profile values,
    // one per line.
    file.NextLine(), fadeTime2 = file.Float();
    file.NextLine(), fadeTime1 = file.Float();
    file.NextLine(), brightness = file.Float();
    for (float& value : brightnessProfile)
        file.NextLine(), value = file.Float();
}

void Cloud::Update(float dt, VolumeClouds& clouds)
{
    // With dt 0.02 and time scale 1, d is 5.1; a fade time of 20 then gives steps of 0.255, so a
    // full run of 255 takes 1000 updates.
    const float d = dt * GetSkySharedState().cloudTimeScale * 255.0f;
    if (fading) {
        // One step per update: the first value runs to its end, then the other.
        if (fadingOut) {
            if (fadeA < 255.0f)
                FadeStep(fadeA, d, fadeTime1, true);
            else
                FadeStep(fadeB, d, fadeTime2, false);
        } else if (fadingIn) {
            if (fadeB < 255.0f)
                FadeStep(fadeB, d, fadeTime2, true);
            else
                FadeStep(fadeA, d, fadeTime1, false);
        }
    }
    relight = 1;
    BuildSprites(clouds);
}

void Cloud::BuildSprites(VolumeClouds& clouds)
{
    const SkySharedState& shared = GetSkySharedState();
    const D3DXMATRIX& view = shared.View();
    const D3DXMATRIX& inverse = shared.InverseView();

    for (CloudPuff& puff : puffs) {
        const D3DXVECTOR3 p = position + puff.position;
        // The view matrix's third column gives view-space depth; puffs nearer than 1 are skipped.
        const float depth = p.x * view._13 + p.y * view._23 + p.z * view._33 + view._43;
        // Also drops puffs whose position is not a number.
        if (!(depth >= 1.0f)) continue;

        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, puff.rotation);
        // Turning by the puff's rotation and then by the inverse view makes the quad face the
        // camera. Clearing the translation keeps the normals pure directions.
        D3DXMATRIX facing = turn * inverse;
        facing._41 = facing._42 = facing._43 = 0.0f;
        D3DXMATRIX placed = facing;
        placed._41 = p.x, placed._42 = p.y, placed._43 = p.z;

        const float w = puff.halfWidth, h = puff.halfHeight;
        const D3DXVECTOR3 offsets[4] = {{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}};
        const float c = float(puff.atlasColumn), r = float(puff.atlasRow);
        // The texture is a 4 by 4 atlas: column 1, row 2 covers u 0.25 to 0.5 and v 0.5 to 0.75.
        const float uv[4][2] = {
            {c / 4, r / 4}, {(c + 1) / 4, r / 4}, {(c + 1) / 4, (r + 1) / 4}, {c / 4, (r + 1) / 4}};

        VolumeClouds::Quad quad;
        for (int k = 0; k < 4; ++k) {
            D3DXVECTOR3 corner, normal;
            D3DXVec3TransformCoord(&corner, &offsets[k], &placed);
            D3DXVec3TransformCoord(&normal, &kCornerDirections[k], &facing);
            // Each corner's normal leans its own way and is tilted along the puff's direction away
            // from its anchor, so the lighting varies across the puff.
            normal += puff.direction;
            D3DXVec3Normalize(&normal, &normal);
            if (relight) puff.cornerColors[k] = ShadeCorner(corner, normal);

            SPVertex& v = quad[std::size_t(k)];
            v = SPVertex{};
            v.x = corner.x, v.y = corner.y, v.z = corner.z;
            v.nx = normal.x, v.ny = normal.y, v.nz = normal.z;
            v.diffuse = puff.cornerColors[k];
            v.u0 = uv[k][0], v.v0 = uv[k][1];
        }
        clouds.AddSprite(depth, quad);
    }

    if (fading) {
        // Only the fading flag ends here; fadingIn and fadingOut stay set, so ShadeCorner keeps
        // applying the fade alpha.
        if (fadingIn ? (fadeB >= 255.0f && fadeA <= 0.0f) : fadeB <= 0.0f) fading = 0;
    }
}

DWORD Cloud::ShadeCorner(const D3DXVECTOR3& p, const D3DXVECTOR3& n) const
{
    const SkySharedState& shared = GetSkySharedState();

    float alpha = 255.0f;
    if (fadingIn || fadingOut) {
        const D3DXVECTOR3 fromCentre = p - position;
        // k is 1 at the centre and 0 at the radius or beyond. At half the radius, with fadeB 255
        // and fadeA 128, alpha is 255 - 64 = 191.
        const float k = radius > 0.0f ? std::max(0.0f, (radius - D3DXVec3Length(&fromCentre)) / radius) : 0.0f;
        alpha = std::clamp(fadeB - fadeA * k, 0.0f, 255.0f);
    }

    // Brightness over the height profile, top to bottom; a cloud without
    // height takes the far end of each band.
    const float h = halfHeight;
    const float z = p.z - position.z;
    const float* q = brightnessProfile;
    const bool tall = h > 0.0f;
    auto blend = [](float a, float b, float g) { return (1 - g) * a + g * b; };
    float shade;
    // With h at 10, z of 15 gives a weight of 0.5, halfway between the +2h and +h values; z of 0
    // gives the centre value exactly.
    if (z >= h)
        shade = blend(q[0], q[1], tall ? std::min(1.0f, (2 * h - z) / h) : 1.0f);
    else if (z >= 0)
        shade = blend(q[1], q[2], tall ? (h - z) / h : 1.0f);
    else if (z >= -h)
        shade = blend(q[2], q[3], tall ? -z / h : 1.0f);
    else
        shade = blend(q[3], q[4], tall ? std::min(1.0f, (-h - z) / h) : 1.0f);
    shade /= 255.0f;

    D3DXVECTOR3 toSun = shared.sunPosition - p;
    D3DXVec3Normalize(&toSun, &toSun);
    // Sunlight adds in proportion to how squarely the normal faces the sun, and adds nothing when
    // it faces away.
    const float t = std::clamp(D3DXVec3Dot(&toSun, &n), 0.0f, 1.0f);

    // The profile value and the brightness are each divided by 255, so 255 for both leaves the
    // base colour unscaled.
    const float b = shade * brightness / 255.0f;
    const D3DXVECTOR3 colour = shared.cloudBaseColor * b + shared.cloudSunlitColor * t;
    return (ToByte(alpha) << 24) | (ToByte(colour.x) << 16) | (ToByte(colour.y) << 8) | ToByte(colour.z);
}
