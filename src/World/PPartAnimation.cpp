#include "World/PPartAnimation.h"

#include "Core/PGlobalTimer.h"
#include "Platform/System/Trace.h"
#include "World/Limits.h"
#include "World/PGameObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

void CPPartAnimation::SetKeys(const std::vector<D3DXMATRIX>& matrices, const std::vector<float>& durations)
{
    m_keys = matrices;
    m_durations = durations;
}

void CPPartAnimation::CopyKeysFrom(SmartPtr<CPPartAnimation> source)
{
    if (!source || source.Get() == this) return;
    m_keys = source->m_keys;
    m_durations = source->m_durations;
    m_bLoop = source->m_bLoop;
    m_source = source->m_source;
}

float CPPartAnimation::Duration(std::size_t key) const
{
    const float d = m_durations[key];
    return std::isfinite(d) && d > 0.0f ? d : 0.0f;
}

void CPPartAnimation::EndReached()
{
    if (m_pTarget) m_pTarget->OnAnimationEnd();
}

bool CPPartAnimation::SkipKeys(std::int32_t n, std::int32_t endKey)
{
    // Sums in double: a key too short to take anything off the float key
    // time still adds to them, and whole loops come off a long time exactly.
    // The next end is the end key, or the key after a current key at or past
    // it (a track started again after its end, or one of fewer than three
    // keys).
    const std::int32_t from = m_nCurrentKey;
    const std::int32_t to = from < endKey ? endKey : from + 1;
    double toEnd = 0.0;
    for (std::int32_t k = from; k < to; ++k)
        toEnd += Duration(std::size_t(k));

    double time = m_fKeyTime;
    if (!(time > toEnd)) {
        Locate(from, to - from, time);
        return false;
    }
    // A time without end reaches the end and keeps nothing.
    time = std::isfinite(time) ? time - toEnd : 0.0;
    if (!m_bLoop) {
        m_nCurrentKey = std::min(to, n - 1);
        m_fKeyTime = float(time);
        return true;
    }
    // Whole loops from key 0 come off, leaving at most one loop, as stepping
    // would (it wraps only once the time is past the loop's end). A loop of
    // no length takes one wrap per update.
    const std::int32_t loopKeys = std::max(endKey, 1);
    const double loopLength = LoopLength(endKey);
    if (loopLength > 0.0 && time > loopLength) {
        time = std::fmod(time, loopLength); // exact
        if (time == 0.0) time = loopLength;
    }
    if (loopLength > 0.0) {
        Locate(0, loopKeys, time);
    } else {
        m_nCurrentKey = 0;
        m_fKeyTime = float(time);
    }
    return true;
}

double CPPartAnimation::LoopLength(std::int32_t endKey) const
{
    // A looping track plays the keys before the end key (the first key, when
    // there is no key before it). Summed in double: a key too short to add
    // to a float sum still counts.
    double length = 0.0;
    for (std::int32_t k = 0; k < std::max(endKey, 1); ++k)
        length += Duration(std::size_t(k));
    return length;
}

void CPPartAnimation::Locate(std::int32_t first, std::int32_t count, double time)
{
    // The key the time falls in, counted from the start of key first; time
    // equal to a key's end stays in that key, as the stepping's strict test
    // does.
    double start = 0.0;
    for (std::int32_t k = first; k < first + count; ++k) {
        const double duration = Duration(std::size_t(k));
        if (time <= start + duration || k == first + count - 1) {
            m_nCurrentKey = k;
            m_fKeyTime = float(std::clamp(time - start, 0.0, duration));
            return;
        }
        start += duration;
    }
}

void CPPartAnimation::TraceSkip() const
{
    if (!plat::Tracing(plat::kTraceData)) return;
    char text[200];
    std::snprintf(
        text, sizeof text,
        "more than %d keys due in one frame, or a key too short to count; the frame's time taken at "
        "once, whole loops skipped with one end told",
        int(MAX_PART_ANIMATION_STEPS));
    plat::TraceLineOnce(plat::kTraceData, "CPPartAnimation steps",
                        m_source.empty() ? std::string("part animation") : "part animation " + m_source,
                        text);
}

void CPPartAnimation::Update()
{
    // A key needs its matrix as well as its duration.
    const std::int32_t n = std::int32_t(std::min(m_keys.size(), m_durations.size()));
    if (n == 0) return;
    m_nCurrentKey = std::clamp(m_nCurrentKey, 0, n - 1);

    const std::int32_t endKey = n >= 3 ? n - 2 : n - 1;

    // Key by key, at most MAX_PART_ANIMATION_STEPS of them, telling the
    // target of each wrap or of the end. When more keys are due, or a key is
    // too short to take anything off the key time, the frame's time is taken
    // at once from where the update began instead, and the target is told
    // once of the wraps it skipped. (A key of no duration takes nothing off
    // but still moves on to the next key.)
    m_fKeyTime += g_fDeltaTime;
    std::int32_t key = m_nCurrentKey;
    float time = m_fKeyTime;
    std::int32_t ends = 0;
    bool skip = false;
    std::int32_t steps = 0;
    while (time > Duration(std::size_t(key))) {
        const float duration = Duration(std::size_t(key));
        const float left = time - duration;
        if (steps == MAX_PART_ANIMATION_STEPS || (duration > 0.0f && left == time)) {
            skip = true;
            break;
        }
        ++steps;
        time = left;
        ++key;
        // The track ends on reaching the key before the last; a track that
        // starts again after its end, or has fewer than three keys, ends on
        // its last key and never runs past it.
        if (key != endKey && key < n - 1) continue;
        ++ends;
        if (m_bLoop) {
            key = 0;
            // A loop whose keys last nothing wraps once per update.
            if (!(LoopLength(endKey) > 0.0)) break;
        } else {
            key = std::min(key, n - 1);
            break;
        }
    }
    if (skip) {
        ends = SkipKeys(n, endKey) ? 1 : 0;
        TraceSkip();
    } else {
        m_nCurrentKey = key;
        m_fKeyTime = time;
    }
    for (std::int32_t i = 0; i < ends; ++i)
        EndReached();
    if (ends > 0 && !m_bLoop) Stop();

    if (!m_pTarget) return;
    const std::size_t k = std::size_t(m_nCurrentKey);
    D3DXMATRIX pose = m_keys[k];
    const float duration = Duration(k);
    if (k + 1 < std::size_t(n) && duration > 0.0f) {
        // Past the last pair the pose stays at its far key.
        const float f = std::clamp(m_fKeyTime / duration, 0.0f, 1.0f);
        pose = m_keys[k] + (m_keys[k + 1] - m_keys[k]) * f;
    }
    m_pTarget->SetAnimatedLocalMatrix(pose);
    m_pTarget->UpdateTransform();
}
