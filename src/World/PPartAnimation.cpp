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

void CPPartAnimation::DropSteps()
{
    m_fKeyTime = 0.0f;
    if (!plat::Tracing(plat::kTraceData)) return;
    char text[160];
    std::snprintf(text, sizeof text,
                  "more than %d keys due in one frame, or a key too short to count (key %d lasts %g s); "
                  "the time left dropped",
                  int(MAX_PART_ANIMATION_STEPS), int(m_nCurrentKey),
                  m_nCurrentKey >= 0 && std::size_t(m_nCurrentKey) < m_durations.size()
                      ? double(m_durations[std::size_t(m_nCurrentKey)])
                      : 0.0);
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

    // A looping track plays the keys before the end key; when their
    // durations sum to nothing, one wrap per update is all time can buy.
    const std::int32_t endKey = n >= 3 ? n - 2 : n - 1;
    float loopLength = 0.0f;
    for (std::int32_t k = 0; k < std::max(endKey, 1); ++k)
        loopLength += Duration(std::size_t(k));

    // At most MAX_PART_ANIMATION_STEPS keys, and with them as many wraps;
    // a key too short to take anything off the key time ends the stepping.
    // Either way the time left is dropped. (A key of no duration takes
    // nothing off but still moves on to the next key.)
    m_fKeyTime += g_fDeltaTime;
    std::int32_t steps = 0;
    while (m_fKeyTime > Duration(std::size_t(m_nCurrentKey))) {
        const float duration = Duration(std::size_t(m_nCurrentKey));
        const float left = m_fKeyTime - duration;
        if (steps == MAX_PART_ANIMATION_STEPS || (duration > 0.0f && left == m_fKeyTime)) {
            DropSteps();
            break;
        }
        ++steps;
        m_fKeyTime = left;
        ++m_nCurrentKey;
        // The track ends on reaching the key before the last; a track that
        // starts again after its end, or has fewer than three keys, ends on
        // its last key and never runs past it.
        if (m_nCurrentKey != endKey && m_nCurrentKey < n - 1) continue;
        if (m_bLoop) {
            m_nCurrentKey = 0;
            EndReached();
            if (loopLength <= 0.0f) break;
        } else {
            m_nCurrentKey = std::min(m_nCurrentKey, n - 1);
            EndReached();
            Stop();
            break;
        }
    }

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
