/*
 * Loads frame animations from a stream and answers which frame a play shows at a given time. Load
 * parses each frame's vertices and indices, scales and recolours them, widens the bounding box,
 * then hands the geometry to the renderer as a named static buffer pair and drops its own copy.
 * The constructor and destructor keep the manager's name table pointing at live animations.
 * GetFrame and GetFramePair both go through GetFrameIndex, so they always agree on the frame.
 */
#include "Render/PAnimation.h"

#include "Core/PFile.h"
#include "Render/PAnimationManager.h"
#include "Render/PRender.h"
#include "Render/RenderGlobals.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr float kFrameTimeUnit = 0.00041666668f; // the stored frame time counts 1/2400 s

// The pair of a frame's geometry from the renderer; without one the frame
// gets an empty record, which is never drawn.
SmartPtr<SPStaticBuffer> FramePair(const SPAnimationFrame& frame)
{
    if (CPRender* render = GetRender())
        return render->GetStaticBuffer(frame.bufferName, frame.vertices.data(), frame.indices.data(),
                                       int(frame.vertices.size()), int(frame.indices.size()));
    return new SPStaticBuffer();
}

} // namespace

CPAnimation::CPAnimation(const std::string& name) : m_name(name)
{
    // try_emplace leaves an existing entry alone, so a second animation of the same name stays out
    // of the table and the first keeps its slot.
    if (CPAnimationManager* manager = CPAnimationManager::GetInstance())
        manager->m_animations.try_emplace(name, this);
}

CPAnimation::~CPAnimation()
{
    // The manager may be gone already at shutdown.
    if (CPAnimationManager* manager = CPAnimationManager::GetInstance()) {
        auto it = manager->m_animations.find(m_name);
        // Comparing it->second with this keeps an animation that never entered the table, because
        // its name was taken, from removing the one that did.
        if (it != manager->m_animations.end() && it->second == this) manager->m_animations.erase(it);
    }
}

bool CPAnimation::Load(CPFile& reader, float scale)
{
    const std::int32_t count = reader.ReadInt();
    const float frameTime = reader.ReadFloat();
    // Reset first so that a reload replaces the old frames instead of appending, and a failed read
    // leaves only what this call read.
    m_frames.clear();
    m_nFrameCount = 0;
    // Example: a stored frame time of 100 gives 100 × 1/2400 ≈ 0.0417 s per frame, so 24 frames
    // last 1 s.
    m_fFrameDuration = frameTime * kFrameTimeUnit;
    m_fLength = 0.0f;

    D3DXVECTOR3 minimum(5000000.0f, 5000000.0f, 5000000.0f);
    D3DXVECTOR3 maximum(-500000.0f, -5000000.0f, -500000.0f);
    bool anyVertex = false;
    // Every frame brings at least its two counts.
    bool sound = !reader.ReadFailed() && count >= 0;
    // The reserve is capped at the bytes left divided by 8, so a damaged, huge count cannot force
    // one large allocation: with 1000 bytes left at most 125 frames are reserved, whatever count
    // says.
    if (sound) m_frames.reserve(std::min<std::size_t>(std::size_t(count), reader.GetBytesLeft() / 8));

    for (std::int32_t i = 0; sound && i < count; ++i) {
        SPAnimationFrame frame;
        frame.number = i;
        const std::int32_t n = reader.ReadInt();
        // Each count is checked against the bytes left before resizing, so a damaged count ends
        // the load instead of allocating past the stream; the frame in progress is dropped and the
        // earlier ones kept.
        if (reader.ReadFailed() || n < 0 || std::uint64_t(n) * sizeof(SPVertex) > reader.GetBytesLeft()) {
            sound = false;
            break;
        }
        frame.vertices.resize(std::size_t(n));
        reader.Read(frame.vertices.data(), UINT(std::size_t(n) * sizeof(SPVertex)));
        const std::int32_t m = reader.ReadInt();
        if (reader.ReadFailed() || m < 0 || std::uint64_t(m) * sizeof(SPIndex) > reader.GetBytesLeft()) {
            sound = false;
            break;
        }
        frame.indices.resize(std::size_t(m));
        reader.Read(frame.indices.data(), UINT(std::size_t(m) * sizeof(SPIndex)));

        const DWORD colour = GetDefaultVertexColor();
        for (SPVertex& v : frame.vertices) {
            v.diffuse = colour;
            v.x *= scale, v.y *= scale, v.z *= scale;
            minimum = {std::min(minimum.x, v.x), std::min(minimum.y, v.y), std::min(minimum.z, v.z)};
            maximum = {std::max(maximum.x, v.x), std::max(maximum.y, v.y), std::max(maximum.z, v.z)};
            anyVertex = true;
        }
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%d", int(i));
        // The buffer name is the animation name plus the decimal frame index: for an animation
        // named run, frame 12 gives run12, and a reload produces the same names.
        frame.bufferName = m_name + suffix;
        frame.buffer = FramePair(frame);
        // The CPU copies are released once the pair holds the geometry, which is why a loaded
        // frame reports no vertices or indices.
        frame.vertices = {};
        frame.indices = {};
        m_frames.push_back(std::move(frame));
    }

    // Count and length reflect only the frames stored: a 10-frame stream that fails inside frame 4
    // leaves 4 frames and a length of 4 frame durations.
    m_nFrameCount = std::int32_t(m_frames.size());
    m_fLength = float(m_nFrameCount) * m_fFrameDuration;
    // Without any vertex, minimum and maximum still hold their starting values, so they are not
    // turned into a box.
    if (anyVertex) {
        m_vBoxCentre = (minimum + maximum) * 0.5f;
        m_vBoxHalfExtents = (maximum - minimum) * 0.5f;
    } else {
        m_vBoxCentre = m_vBoxHalfExtents = D3DXVECTOR3(0, 0, 0);
    }
    return sound;
}

int CPAnimation::GetFrameIndex(double t) const
{
    return SelectAnimationFrame(t, m_fLength, m_fFrameDuration, std::int32_t(m_frames.size()));
}

const SPAnimationFrame* CPAnimation::GetFrame(double t) const
{
    const int index = GetFrameIndex(t);
    return index >= 0 ? &m_frames[std::size_t(index)] : nullptr;
}

SPStaticBuffer* CPAnimation::GetFramePair(double t) const
{
    const SPAnimationFrame* frame = GetFrame(t);
    return frame ? frame->buffer.Get() : nullptr;
}
