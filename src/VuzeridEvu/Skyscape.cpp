/*
 * Loads a sky file into keyframes, orbiting bodies, cloud sets and a cloud schedule. Each frame
 * Render steps every colour, the dome alpha, the tilt and each body's angle and scale towards the
 * next keyframe, at per-sky-second rates set by BeginTransition. When the schedule's current entry
 * is overcast, the fade value blends those colours towards a grey-blue tint. Render draws the
 * dome, the bodies and the clouds, and only then advances the keyframe and the schedule. Without a
 * successful Load, Render only submits the level's sun.
 */
#include "VuzeridEvu/Skyscape.h"

#include "Core/Log.h"
#include "Core/Utils.h"
#include "Platform/D3D9/Device.h"
#include "Platform/System/System.h"
#include "Render/PRender.h"
#include "VuzeridEvu/SkyFileReader.h"
#include "VuzeridEvu/SkyLevel.h"
#include "VuzeridEvu/SkySharedState.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns file degrees into radians, so 90 reads as about 1.5708.
constexpr float kDegrees = 0.017453292f;
// A schedule that finds no other acceptable entry gives up after this many
// draws and keeps the entry in force.
constexpr int kMaxScheduleDraws = 100;

// Holds each component in 0..255 after a rate step, so a colour rising past 255 stops there.
D3DXVECTOR3 Clamped(const D3DXVECTOR3& c)
{
    return {std::clamp(c.x, 0.0f, 255.0f), std::clamp(c.y, 0.0f, 255.0f), std::clamp(c.z, 0.0f, 255.0f)};
}

// A component 0..255 (or anything else) as a colour byte, truncated.
DWORD Truncated(float v)
{
    // NaN and negatives return 0 because the comparison is false for them.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : DWORD(v);
}

DWORD ColourValue(const D3DXVECTOR3& c, DWORD alpha = 255)
{
    // Packs as ARGB: (255, 128, 0) with alpha 255 gives 0xFFFF8000.
    return (alpha << 24) | (Truncated(c.x) << 16) | (Truncated(c.y) << 8) | Truncated(c.z);
}

// The sun light's colour bytes: 0..1 to 0..255 rounded, read back over 256.
float LightByte(float x)
{
    int byte;
    // 0.5 gives int(128.0) = 128, read back as 0.5; 1.0 and above give 255, read back as 255/256.
    if (x >= 1.0f)
        byte = 255;
    else if (!(x > 0.0f))
        byte = 0;
    else
        byte = int(x * 255.0f + 0.5f);
    return float(byte) / 256.0f;
}

// Change per sky second: going from 100 to 200 over a duration of 10 gives 10.
float Rate(float next, float now, float duration) { return (next - now) / duration; }

D3DXVECTOR3 Rate(const D3DXVECTOR3& next, const D3DXVECTOR3& now, float duration)
{
    return (next - now) / duration;
}

} // namespace

Skyscape::Skyscape() = default;
Skyscape::~Skyscape() = default;

namespace {

// One keyframe of the sky file: its colours and, per body, where the body
// stands and how it is drawn.
SkyKeyframe ReadKeyframe(SkyFileReader& file, std::size_t gradientCount, std::size_t bodyCount)
{
    SkyKeyframe key;
    // A keyframe takes a fixed run of lines: four scalars, one line per gradient colour, five
    // colours, the unused values, the brighten flag, then four lines per body.
    file.NextLine(), key.duration = file.Float();
    file.NextLine(), key.domeAlpha = file.Float();
    file.NextLine(), key.tilt = file.Float() * kDegrees;
    // The file gives 1, 2 or 3 to pick the x, y or z component for the overcast tint; other values
    // clamp, so 0 picks x and 7 picks z.
    file.NextLine(), key.overcastComponent = std::clamp(file.Int() - 1, 0, 2);
    key.gradient.resize(gradientCount);
    for (D3DXVECTOR3& colour : key.gradient)
        file.NextLine(), colour = file.Vector();
    file.NextLine(), key.sun = file.Vector();
    file.NextLine(), key.ambient = file.Vector();
    file.NextLine(), key.cloudSunlit = file.Vector();
    file.NextLine(), key.cloudBase = file.Vector();
    file.NextLine(), key.fog = file.Vector();
    for (float& value : key.unusedValues)
        file.NextLine(), value = file.Float();
    file.NextLine(), key.brighten = file.Int();
    // Doubling can give values up to 510; the rates are worked out from them, and Render's Clamped
    // step holds the stepped colours within 255.
    if (key.brighten) {
        key.sun *= 2;
        key.ambient *= 2;
    }
    for (std::size_t b = 0; b < bodyCount; ++b) {
        file.NextLine(), key.bodyAngles.push_back(file.Float() * kDegrees);
        file.NextLine(), key.bodyEffects.push_back(file.Int());
        file.NextLine(), key.bodyScales.push_back(file.Float());
        file.NextLine(), key.bodyTextureAdvance.push_back(file.Int());
    }
    return key;
}

// One sun or moon of the sky file: its orbit, size and textures.
std::unique_ptr<SkyBody> ReadBody(SkyFileReader& file, const std::string& bodyEffect0,
                                  const std::string& bodyEffect1)
{
    auto body = std::make_unique<SkyBody>();
    body->SetEffectNames(bodyEffect0, bodyEffect1);
    file.NextLine();
    D3DXVECTOR3 axis = file.Vector();
    // Normalising the axis lets the dot product below act as a cosine.
    D3DXVec3Normalize(&body->orbitAxis, &axis);
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXVECTOR3 turnAxis;
    D3DXVec3Cross(&turnAxis, &up, &body->orbitAxis);
    // baseRotation turns (0, 0, 1) onto the orbit axis. An axis equal to (0, 0, 1) gives a zero
    // cross product, and TurnAbout returns the identity.
    body->baseRotation = TurnAbout(turnAxis, float(ClampedAcos(D3DXVec3Dot(&up, &body->orbitAxis))));
    file.NextLine();
    const float halfSize = file.Float();
    file.NextLine(), body->orbitDistance = file.Float();
    file.NextLine(), body->baseAngle = file.Float() * kDegrees;
    const std::size_t textures = file.NextCount();
    for (std::size_t t = 0; t < textures; ++t)
        file.NextLine(), body->AddTexture(file.Name());
    // Build comes after every texture is added, since it loads the texture at textureIndex, which
    // is still 0.
    body->Build(halfSize);
    return body;
}

} // namespace

bool Skyscape::Load(const std::string& fileName)
{
    SkyFileReader file(CloudFilePath(fileName));
    if (file.IsOpen()) {
        file.NextLine(), timeScale = file.Float();
        file.NextLine();
        // The start keyframe is read here but checked only after the keyframe count is known.
        const int start = file.Int();
        file.NextLine();
        const float radius = file.Float();
        file.NextLine();
        const float heightRatio = file.Float();
        file.NextLine();
        const int segments = file.Int();
        file.NextLine();
        // BuildDome must come first because it sets domeSegments, which the rings-per-segment line
        // divides by.
        BuildDome(radius, segments, file.Vector(), heightRatio);
        file.NextLine(), LoadTexture(file.Name());
        file.NextLine(), LoadEffect(file.Name());

        gradientCount = std::int32_t(file.NextCount());
        // With 32 segments and 3 gradient colours, each colour segment gets 32 / 8 = 4 rings. The
        // dome has 9 rings, and ColourDome gives the last segment the extra ring.
        ringsPerSegment = gradientCount >= 2 ? domeSegments / (4 * gradientCount - 4) : 0;
        const std::size_t keyframeCount = file.NextCount();
        const std::size_t bodyCount = file.NextCount();
        file.NextLine();
        const std::string bodyEffect0 = file.Name();
        file.NextLine();
        const std::string bodyEffect1 = file.Name();
        const std::size_t setCount = file.NextCount();
        file.NextLine();
        const std::string scheduleName = file.Name();
        // A negative or out-of-range start falls back to keyframe 0.
        keyframeIndex = start >= 0 && std::size_t(start) < keyframeCount ? start : 0;

        // Keyframes, then bodies, then set names follow in that order, and each reader takes
        // exactly its own lines.
        for (std::size_t k = 0; k < keyframeCount; ++k)
            keyframes.push_back(ReadKeyframe(file, std::size_t(gradientCount), bodyCount));
        for (std::size_t b = 0; b < bodyCount; ++b)
            bodies.push_back(ReadBody(file, bodyEffect0, bodyEffect1));

        for (std::size_t s = 0; s < setCount; ++s) {
            file.NextLine();
            const std::string name = file.Name();
            auto set = std::make_unique<CloudSet>();
            // Each set file is loaded now, whether or not any schedule entry names it.
            set->Load(name);
            // A repeated name replaces (and frees) the earlier set, which
            // cannot be active yet.
            cloudSets[name] = std::move(set);
        }

        // The schedule comes after the sets because its first entry's set is looked up in
        // cloudSets.
        StartSchedule(scheduleName);

        m_usable = !keyframes.empty() && gradientCount >= 2;
        if (m_usable) {
            // rates is copied from keyframe 0 so that its gradient and per-body vectors already
            // have the right sizes for BeginTransition to write into by index.
            rates = keyframes[0];
            BeginTransition();
        }
    }
    // The second effect is loaded even when the sky cannot be drawn.
    LoadSecondEffect("data/effects/skyscape_light.fx");
    if (!m_usable)
        LogPrint(GetLogStream(), "Skyscape: %s cannot be drawn (unreadable, no keyframe or fewer than two colours)\n",
                 fileName.c_str());
    return m_usable;
}

// The cloud schedule, begun at its first entry with that entry's cloud set.
void Skyscape::StartSchedule(const std::string& scheduleName)
{
    schedule.Load(scheduleName);
    if (!schedule.entries.empty()) {
        entry = schedule.entries[0];
        entryIndex = 0;
        scheduleTime = 0;
        fadeValue = 0;
        fadingIn = 1;
        auto found = cloudSets.find(entry.cloudSetName);
        if (found != cloudSets.end()) {
            found->second->finished = 0;
            // Only the first entry's set becomes active, without SetGrowing, so its clouds start
            // as Load left them.
            activeSets = {found->second.get()};
        }
        entryDuration = RandomEntryDuration();
    }
}

void Skyscape::BuildDome(float radius, int segments, const D3DXVECTOR3& centre, float heightRatio)
{
    domeRadius = radius;
    domeSegments = segments;
    domeCentre = centre;
    domeHeightRatio = heightRatio;

    const int h = segments;
    // Rings run from the horizon (m = 0) to the top (m = h / 4) in steps of 360 / h degrees. Each
    // ring has h + 1 vertices, so the last column repeats the first with u = 1. For 32 segments: 9
    // rings of 33 vertices and 6 · 8 · 32 = 1536 indices.
    const long long rings = h > 0 ? h / 4 + 1 : 0;
    const long long vertexCount = rings * (h + 1LL);
    const long long indexCount = 6LL * (h / 4) * h;
    // The sizes are worked in 64 bits so that a huge segment count is caught by the buffer limits;
    // SetGeometry is then not called, and the backdrop below is still built.
    if (h > 0 && (vertexCount > static_cast<long long>(kMaxVertices) || indexCount > static_cast<long long>(kMaxIndices))) {
        LogPrint(GetLogStream(), "Skyscape: a dome of %d segments does not fit its buffers\n", h);
    } else if (h > 0) {
        std::vector<SPVertex> vertices;
        vertices.reserve(std::size_t(vertexCount));
        const float step = (360.0f / float(h)) * kDegrees;
        for (int m = 0; m <= h / 4; ++m) {
            // π/2 puts a ring on the horizon at centre.z and 0 puts it at the top, centre.z +
            // heightRatio · radius, so heightRatio flattens or stretches the dome.
            const float e = HALF_PI - float(m) * step;
            for (int j = 0; j <= h; ++j) {
                SPVertex v{};
                v.x = centre.x + radius * std::sin(e) * std::cos(float(j) * step);
                v.y = centre.y + radius * std::sin(e) * std::sin(float(j) * step);
                v.z = centre.z + heightRatio * radius * std::cos(e);
                // Each normal points from its vertex towards the origin; ColourDome uses it for
                // the sun glow.
                D3DXVECTOR3 normal(-v.x, -v.y, -v.z);
                D3DXVec3Normalize(&normal, &normal);
                v.nx = normal.x, v.ny = normal.y, v.nz = normal.z;
                v.diffuse = 0x80FFFFFFu;
                v.u0 = float(j) / float(h);
                v.v0 = 1.5f * float(m) / float(h / 4 + 1);
                vertices.push_back(v);
            }
        }
        std::vector<SPIndex> indices;
        indices.reserve(std::size_t(indexCount));
        for (int i = 0; i < h / 4; ++i) {
            for (int j = 0; j < h; ++j) {
                // Vertex b on ring i and b + h + 1 on ring i + 1 start the quad; the two triangles
                // cover it.
                const int b = i * (h + 1) + j;
                for (int index : {b, b + h + 1, b + h + 2, b, b + h + 2, b + 1})
                    indices.push_back(SPIndex(index));
            }
        }
        SetGeometry(vertices, indices, false);
    }

    IPSkyLevel* level = IPSkyLevel::Instance();
    // The backdrop is built only if a level is installed at load and reports index 12; Render
    // draws it under the same test.
    if (level && level->GetLevelIndex() == 12) {
        // The night backdrop: a flat textured square at the horizon's height,
        // centred under the viewer.
        const float r = radius, z = centre.z;
        const float corners[4][4] = {{-r, -r, 0, 0}, {r, -r, 1, 0}, {r, r, 1, 1}, {-r, r, 0, 1}};
        std::vector<SPVertex> vertices(4);
        for (int i = 0; i < 4; ++i) {
            SPVertex& v = vertices[std::size_t(i)];
            v.x = corners[i][0], v.y = corners[i][1], v.z = z;
            v.nz = 1;
            v.diffuse = 0xFFFFFFFFu;
            v.u0 = corners[i][2], v.v0 = corners[i][3];
        }
        nightBackdrop.SetGeometry(vertices, {0, 1, 2, 0, 2, 3}, false);
        nightBackdrop.LoadEffect("data/effects/simple_self.fx");
        nightBackdrop.LoadTexture("data/textures/night_moscow.tga");
    }
}

float Skyscape::RandomEntryDuration() const
{
    const float mean = entry.meanDuration, jitter = entry.durationJitter;
    // With mean 10 and jitter 0.2, spread = 40 and term is 0..39, so the duration lies in 8..11.9.
    const double spread = std::trunc(20.0 * double(mean) * double(jitter));
    // A spread below one step gives no random term.
    const int term = spread >= 1.0 && spread < 2147483647.0 ? plat::Rand() % int(spread) : 0;
    return mean - mean * jitter + float(term) * 0.1f;
}

void Skyscape::BeginTransition()
{
    if (keyframes.empty()) return;
    const std::size_t s = std::size_t(keyframeIndex);
    // From the last keyframe the transition heads back to keyframe 0.
    const bool last = s + 1 >= keyframes.size();
    const SkyKeyframe& from = keyframes[s];
    const SkyKeyframe& to = keyframes[last ? 0 : s + 1];
    // current restarts exactly at the from keyframe, discarding rounding from the frame steps.
    // weatherTarget starts equal to it until Render recomputes the tints.
    current = from;
    weatherTarget = from;

    // A keyframe without a positive duration changes nothing on its way to
    // the next one, which takes over in the next frame.
    const float d = from.duration;
    const bool moves = d > 0.0f && std::isfinite(d);
    // When nothing moves, the lambda returns a zero of the same type, float or vector, by
    // multiplying now by 0.
    auto rate = [&](auto next, auto now) { return moves ? Rate(next, now, d) : decltype(now)(now * 0); };

    for (std::size_t i = 0; i < rates.gradient.size() && i < from.gradient.size(); ++i)
        rates.gradient[i] = rate(to.gradient[i], from.gradient[i]);
    rates.domeAlpha = rate(to.domeAlpha, from.domeAlpha);
    rates.tilt = rate(to.tilt, from.tilt);
    for (int i = 0; i < 3; ++i)
        rates.unusedValues[i] = rate(to.unusedValues[i], from.unusedValues[i]);
    rates.sun = rate(to.sun, from.sun);
    rates.ambient = rate(to.ambient, from.ambient);
    rates.cloudBase = rate(to.cloudBase, from.cloudBase);
    rates.cloudSunlit = rate(to.cloudSunlit, from.cloudSunlit);
    rates.fog = rate(to.fog, from.fog);

    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // Every keyframe and rates hold one value per body, since ReadKeyframe pushed bodyCount
        // values.
        rates.bodyScales[i] = rate(to.bodyScales[i], from.bodyScales[i]);
        // From the last keyframe the orbit keeps turning forward over the wrap.
        const float fromAngle = last ? from.bodyAngles[i] - TWO_PI : from.bodyAngles[i];
        rates.bodyAngles[i] = rate(to.bodyAngles[i], fromAngle);
        // Each keyframe start can switch the body's effect and, with an advance of 1, step it to
        // its next texture.
        bodies[i]->SelectEffect(current.bodyEffects[i]);
        if (current.bodyTextureAdvance[i] == 1) bodies[i]->NextTexture();
    }
}

void Skyscape::StartScheduleEntry()
{
    // Each new entry restarts the overcast fade from 0, climbing.
    fadeValue = 0;
    fadingIn = 1;
    CloudSet* outgoing = nullptr;
    // At most two sets are active: one shrinking and one growing. If a switch comes before the
    // last one settled, the older shrinking set is dropped and the previous incoming set becomes
    // the outgoing one.
    if (activeSets.size() > 1) {
        outgoing = activeSets[1];
        activeSets.clear();
    } else if (!activeSets.empty()) {
        outgoing = activeSets[0];
    }
    auto found = cloudSets.find(entry.cloudSetName);
    // An entry naming no loaded set starts no grow or shrink.
    if (found == cloudSets.end()) return;
    CloudSet* incoming = found->second.get();
    // Switching to the set already shown does not restart its fade.
    if (incoming == outgoing) return;
    activeSets.clear();
    if (outgoing) {
        // reset is false, so the outgoing clouds fade out from wherever their fade stands.
        outgoing->SetGrowing(false, false);
        activeSets.push_back(outgoing);
    }
    incoming->finished = 0;
    for (Cloud* cloud : incoming->cloudList)
        cloud->position = cloud->basePosition + incoming->offset;
    incoming->SetGrowing(true, true);
    activeSets.push_back(incoming);
}

D3DXVECTOR3 Skyscape::OvercastTint(const D3DXVECTOR3& c) const
{
    // With component value 100 the tint is (80, 80, 100); at 20 or below it is (0, 0, v).
    const float v = (&c.x)[std::clamp(current.overcastComponent, 0, 2)];
    return v > 20.0f ? D3DXVECTOR3(v - 20, v - 20, v) : D3DXVECTOR3(0, 0, v);
}

float Skyscape::Blend() const
{
    // With fadeDuration 4 and fadeValue 1 the blend is 0.25. A non-positive duration gives full
    // weather as soon as fadeValue is above 0.
    if (entry.fadeDuration > 0.0f) return fadeValue * (1.0f / entry.fadeDuration);
    return fadeValue > 0.0f ? 1.0f : 0.0f;
}

D3DXVECTOR3 Skyscape::Weathered(const D3DXVECTOR3& currentColour, const D3DXVECTOR3& targetColour) const
{
    // A clear entry leaves colours as they are; an overcast one mixes towards the tint by Blend.
    return entry.overcast ? currentColour + (targetColour - currentColour) * Blend() : currentColour;
}

void Skyscape::Render(float dt)
{
    IPSkyLevel* level = IPSkyLevel::Instance();
    CPRender* render = GetRender();
    // The level's sun is still submitted and lights applied, so the scene keeps its lighting.
    if (!m_usable) {
        // Nothing to draw; the scene keeps the level's own sun.
        if (level) level->SubmitSunLight();
        if (render) render->ApplyLights();
        return;
    }
    SkySharedState& shared = GetSkySharedState();
    const float scaled = dt * timeScale;
    const float s = scaled; // the day cycle runs in sky time
    const bool overcast = entry.overcast != 0;

    // The overcast fade.
    fadeValue = fadingIn ? std::min(fadeValue + s, entry.fadeDuration) : std::max(fadeValue - s, 0.0f);
    const float blend = Blend();

    // Colours move towards the next keyframe.
    for (std::size_t i = 0; i < current.gradient.size(); ++i) {
        current.gradient[i] += rates.gradient[i] * s;
        // Tints are refreshed only under an overcast entry; otherwise Weathered never reads
        // weatherTarget.
        if (overcast) weatherTarget.gradient[i] = OvercastTint(current.gradient[i]);
    }
    D3DXVECTOR3* colours[5] = {&current.sun, &current.ambient, &current.cloudSunlit, &current.cloudBase,
                               &current.fog};
    const D3DXVECTOR3* colourRates[5] = {&rates.sun, &rates.ambient, &rates.cloudSunlit, &rates.cloudBase,
                                         &rates.fog};
    D3DXVECTOR3* targets[5] = {&weatherTarget.sun, &weatherTarget.ambient, &weatherTarget.cloudSunlit,
                               &weatherTarget.cloudBase, &weatherTarget.fog};
    for (int i = 0; i < 5; ++i) {
        *colours[i] = Clamped(*colours[i] + *colourRates[i] * s);
        if (overcast) *targets[i] = OvercastTint(*colours[i]);
    }

    // What the clouds read.
    shared.cloudBaseColor = Weathered(current.cloudBase, weatherTarget.cloudBase);
    shared.cloudSunlitColor = Weathered(current.cloudSunlit, weatherTarget.cloudSunlit);
    shared.cloudDrift = driftDirection * driftSpeed;
    // While a view player exists, the clouds drift against the player's forward direction at 50
    // instead of the sky's drift.
    if (level && !level->IsStopped() && level->GetLevelIndex() == 12) {
        D3DXVECTOR3 viewer;
        if (level->GetViewPlayerPosition(&viewer)) {
            shared.cloudDrift = level->GetPlayerForward() * -50.0f;
            // The vertical drift is kept only while the viewer's height lies within 50..150.
            if (!(viewer.z >= 50.0f && viewer.z <= 150.0f)) shared.cloudDrift.z = 0;
        }
    }
    shared.cloudTimeScale = timeScale;

    // The dome alpha, the tilt and the unused values step at their
    // rates, the fog follows the weather, the bodies turn and grow.
    current.domeAlpha = std::clamp(current.domeAlpha + rates.domeAlpha * s, 0.0f, 255.0f);
    current.tilt += rates.tilt * s;
    for (int i = 0; i < 3; ++i)
        current.unusedValues[i] += rates.unusedValues[i] * s;
    const D3DXVECTOR3 fog = Weathered(current.fog, weatherTarget.fog);
    SetFogColor(float(Truncated(fog.x)), float(Truncated(fog.y)), float(Truncated(fog.z)));
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        current.bodyAngles[i] += rates.bodyAngles[i] * s;
        current.bodyScales[i] += rates.bodyScales[i] * s;
    }

    // The dome is drawn unturned: its tilt is carried but not applied.
    ColourDome();

    // The keyframe and schedule clocks advance; the ambient light
    // follows the weather.
    keyframeTimer += s;
    // scheduleTime is compared with entryDuration in SwitchSchedule, at the end of this frame.
    scheduleTime += scaled;
    const D3DXVECTOR3 ambient = Weathered(current.ambient, weatherTarget.ambient);
    // The ambient colour is passed both packed and as 0..1 floats from the same truncated bytes.
    if (render)
        render->SetAmbientColor(ColourValue(ambient), float(Truncated(ambient.x)) / 255.0f,
                                float(Truncated(ambient.y)) / 255.0f, float(Truncated(ambient.z)) / 255.0f);

    // The dome.
    SetUseSecondEffect(false);
    // A dome whose geometry was never built is skipped.
    if (!m_baseVertices.empty()) {
        SetGeometry(m_baseVertices, m_indices, false);
        Draw();
    }

    // The bodies; the first is the sun, which lights the level.
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        SkyBody& body = *bodies[i];
        body.currentAngle = current.bodyAngles[i];
        body.currentScale = current.bodyScales[i];
        // At full blend the sun keeps alpha 55 and every other body fades to 0.
        if (overcast) body.SetAlpha(int(i == 0 ? 255.0f - 200.0f * blend : 255.0f - 255.0f * blend));
        // This runs before the body's Update, so the light and sunPosition use the position from
        // the previous frame (the origin on the first).
        if (i == 0) LightTheLevel(body);
        body.Update(0);
    }
    // Without a sun body the level still gets its own sun.
    if (bodies.empty()) {
        if (level) level->SubmitSunLight();
        if (render) render->ApplyLights();
    }

    // The night backdrop on level 12, then a clear depth buffer for
    // the level drawn after the sky.
    if (level && level->GetLevelIndex() == 12) {
        // Buffers are recreated from the kept vertices and indices when they are missing.
        if (!nightBackdrop.HasBuffers())
            nightBackdrop.SetGeometry(nightBackdrop.BaseVertices(), nightBackdrop.Indices(), false);
        nightBackdrop.Draw();
    }
    // Clearing depth here lets the level draw over the sky.
    if (plat::CDevice* device = shared.Device()) device->Clear(0, nullptr, plat::D3DCLEAR_ZBUFFER, 0, 1.0f, 0);

    // The clouds; sets that finished shrinking leave the active list.
    volumeClouds.ClearSprites();
    for (CloudSet* set : activeSets)
        set->Update(scaled, volumeClouds);
    volumeClouds.Render(scaled);
    // Finished sets are removed only after their final update has drawn.
    std::erase_if(activeSets, [](const CloudSet* set) { return set->finished != 0; });

    // The next keyframe.
    if (keyframeTimer > current.duration) {
        keyframeTimer = 0;
        keyframeIndex = keyframeIndex + 1 < std::int32_t(keyframes.size()) ? keyframeIndex + 1 : 0;
        BeginTransition();
    }

    // The next schedule entry.
    SwitchSchedule();
}

void Skyscape::ColourDome()
{
    const int g = gradientCount;
    const int n = ringsPerSegment;
    const int h = domeSegments;
    // Without dome geometry or with fewer than two colours there is nothing to shade.
    if (m_baseVertices.empty() || g < 2) return;
    const std::size_t ringSize = std::size_t(h) + 1;
    // ringCount bounds the loop below in case the rings do not match the segment count.
    const std::size_t ringCount = m_baseVertices.size() / ringSize;

    std::vector<D3DXVECTOR3> working(current.gradient.size());
    for (std::size_t i = 0; i < working.size(); ++i)
        working[i] = Weathered(current.gradient[i], weatherTarget.gradient[i]);

    D3DXVECTOR3 sun = GetSkySharedState().sunPosition;
    D3DXVec3Normalize(&sun, &sun);
    const DWORD alpha = Truncated(current.domeAlpha);

    std::size_t ring = 0;
    for (int segment = 0; segment + 1 < g; ++segment) {
        const std::size_t first = std::size_t(segment) * std::size_t(n);
        // For 9 rings and 3 colours (4 per segment), segment 0 shades rings 0..3 and segment 1
        // shades rings 4..8.
        const std::size_t end = first + std::size_t(n) + (segment + 2 == g ? 1 : 0);
        // Without rings per segment there is no step: the ring takes the
        // working colour as it is.
        const D3DXVECTOR3 step = n > 0 ? (working[std::size_t(segment) + 1] - working[std::size_t(segment)]) / float(n)
                                       : D3DXVECTOR3(0, 0, 0);
        D3DXVECTOR3& colour = working[std::size_t(segment)];
        for (ring = first; ring < end && ring < ringCount; ++ring) {
            // The colour is stepped before each ring is written, so the first ring of a segment is
            // already one step past its gradient colour.
            colour = Clamped(colour + step);
            SPVertex* v = &m_baseVertices[ring * ringSize];
            for (std::size_t j = 0; j < ringSize; ++j, ++v) {
                const D3DXVECTOR3 normal(v->nx, v->ny, v->nz);
                // The normals point inward, so vertices on the sun's side get the glow: a cosine
                // of 0.5 adds 28 to each component.
                const float glow = std::min(255.0f, 56.0f * std::max(0.0f, -D3DXVec3Dot(&normal, &sun)));
                v->diffuse = (alpha << 24) | (Truncated(std::min(255.0f, colour.x + glow)) << 16) |
                             (Truncated(std::min(255.0f, colour.y + glow)) << 8) |
                             Truncated(std::min(255.0f, colour.z + glow));
            }
        }
    }
}

void Skyscape::LightTheLevel(const SkyBody& sun)
{
    SkySharedState& shared = GetSkySharedState();
    // Scaled by 100 from the body's orbit point for readers of the shared state.
    shared.sunPosition = sun.position * 100.0f;
    IPSkyLevel* level = IPSkyLevel::Instance();
    if (level) {
        // The light points from the sun towards the origin.
        D3DXVECTOR3 direction = -sun.position;
        D3DXVec3Normalize(&direction, &direction);
        const D3DXVECTOR3 colour = Weathered(current.sun, weatherTarget.sun) / 255.0f;
        // A colour of 255 becomes 1.0 and then 255/256; the light's alpha stays 0.
        const plat::D3DCOLORVALUE light{LightByte(colour.x), LightByte(colour.y), LightByte(colour.z), 0.0f};
        level->SetSunLight(direction, light);
        level->SubmitSunLight();
    }
    // Lights are applied even when no level is installed.
    if (CPRender* render = GetRender()) render->ApplyLights();
}

void Skyscape::SwitchSchedule()
{
    const std::size_t count = schedule.entries.size();
    // An empty schedule never switches and never changes fadingIn.
    if (count == 0) return;
    if (scheduleTime > entryDuration) {
        for (int draws = 0; draws < kMaxScheduleDraws;) {
            // Each draw, including a repeat of the entry in force, uses one of the 100 tries, so a
            // one-entry schedule always ends in the rerun below.
            const int i = plat::Rand() % int(count);
            ++draws;
            if (i == entryIndex) continue;
            // A probability of 1 accepts every draw that reaches here; 0.5 accepts about half.
            if (float(plat::Rand() % 100) * 0.01f <= schedule.entries[std::size_t(i)].probability) {
                entry = schedule.entries[std::size_t(i)];
                entryIndex = i;
                StartScheduleEntry();
                scheduleTime = 0;
                entryDuration = RandomEntryDuration();
                return;
            }
        }
        // No other entry would do: the one in force runs again.
        scheduleTime = 0;
        entryDuration = RandomEntryDuration();
        fadingIn = 1;
    } else if (entryDuration - scheduleTime < entry.fadeDuration) {
        // The fade out starts fadeDuration before the entry ends, so fadeValue reaches 0 by the
        // switch.
        fadingIn = 0;
    }
}

namespace {

std::unique_ptr<IPSkyscape> MakeSkyscape() { return std::make_unique<Skyscape>(); }

} // namespace

// After this call the factory makes a Skyscape whenever a sky is requested.
void InstallSkyscape() { SetSkyscapeFactory(&MakeSkyscape); }
