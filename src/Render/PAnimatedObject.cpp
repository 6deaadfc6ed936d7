/*
 * Holds named animations and plays one at a time against the global clock g_dTotalTime. NextStep
 * works out, without changing anything, which frame the time calls for and whether the play wraps
 * or ends. AdvancePlay commits that step and posts "animation_stopped" or "animation_report" to
 * the receiving script object. For dynamic rendering, the counts are read through NextStep and
 * then FillBuffers commits the step and writes the frame, transformed by the scale and world
 * matrix. The two agree only while the clock stays the same between those calls. GetDrawBuffer
 * serves the other render modes.
 */
#include "Render/PAnimatedObject.h"

#include "Core/PGlobalTimer.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"
#include "Render/PRenderOwner.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"

#include <algorithm>
#include <utility>

CPAnimatedObject::CPAnimatedObject()
{
    m_animations.reserve(100);
    // The identity matrix is the world used when there is no owner.
    D3DXMatrixIdentity(&m_mWorld);
}

CPAnimatedObject::~CPAnimatedObject() = default;

SmartPtr<CPMaterial> CPAnimatedObject::GetMaterial()
{
    return m_material;
}

void CPAnimatedObject::SetMaterial(const SmartPtr<CPMaterial>& material)
{
    m_material = material;
}

void CPAnimatedObject::AddAnimation(const std::string& name, const SmartPtr<CPAnimation>& animation)
{
    // Adding a name again replaces that animation. The first non-null animation added becomes
    // current, starting at time 0, without resetting the play counters.
    m_animations[name] = animation;
    if (!m_currentAnimation && animation) {
        m_currentAnimation = animation;
        m_sCurrentName = name;
        m_fStartTime = 0.0f;
    }
}

SmartPtr<CPAnimation> CPAnimatedObject::FindAnimation(const std::string& name) const
{
    auto it = m_animations.find(name);
    return it != m_animations.end() ? it->second : nullptr;
}

bool CPAnimatedObject::Play(const std::string& name, const SPPlay& play)
{
    SmartPtr<CPAnimation> animation = FindAnimation(name);
    // An unknown name leaves the current play as it was.
    if (!animation) return false;
    m_currentAnimation = animation;
    m_sCurrentName = name;
    m_fStartTime = play.startTime;
    m_nPlayLimit = play.playLimit;
    m_nPlayCount = 0;
    // The reported frame is reset so the report can fire again in this play. The current frame is
    // set to -1 so the first step is not taken for a wrap.
    m_nReportedFrame = -1;
    m_nReportFrame = play.reportFrame;
    m_receiver = play.receiver;
    m_fPlaybackFactor = play.playbackFactor;
    m_nCurrentFrame = -1;
    m_bStopped = false;
    return true;
}

void CPAnimatedObject::Assign(SmartPtr<CPAnimatedObject> source)
{
    // The effects are cloned rather than shared, so the two objects never apply the same effect
    // instances.
    if (!source || source.Get() == this) return;
    const CPAnimatedObject& s = *source;
    m_animations = s.m_animations;
    m_currentAnimation = s.m_currentAnimation;
    m_fStartTime = s.m_fStartTime;
    m_nPlayLimit = s.m_nPlayLimit;
    m_nPlayCount = s.m_nPlayCount;
    m_nReportedFrame = s.m_nReportedFrame;
    m_nReportFrame = s.m_nReportFrame;
    m_fSpeed = s.m_fSpeed;
    m_receiver = s.m_receiver;
    m_nRenderMode = s.m_nRenderMode;
    m_nCurrentFrame = s.m_nCurrentFrame;
    m_bStopped = s.m_bStopped;
    m_sCurrentName = s.m_sCurrentName;
    m_material = s.m_material;
    m_bHasVertexEffects = s.m_bHasVertexEffects;
    m_fScale = s.m_fScale;
    m_effects = CloneVertexEffects(s.m_effects);
}

std::int32_t CPAnimatedObject::CurrentFrame() const
{
    if (!m_currentAnimation || m_nCurrentFrame < 0) return -1;
    const auto count = std::int32_t(m_currentAnimation->Frames().size());
    // The stored index is clamped to the current animation's frames: a stored 7 with 5 frames
    // gives 4.
    return count > 0 ? std::min(m_nCurrentFrame, count - 1) : -1;
}

const SPAnimationFrame* CPAnimatedObject::ShownFrame() const
{
    const std::int32_t index = CurrentFrame();
    return index >= 0 ? &m_currentAnimation->Frames()[std::size_t(index)] : nullptr;
}

void CPAnimatedObject::Post(const char* command)
{
    CPScriptManager* scripts = CPScriptManager::GetInstance();
    if (!m_receiver || !scripts) return;
    // The owner's name goes with the command, or an empty name when there is no owner.
    static const std::string kNoName;
    scripts->SendCommandByObject(m_receiver, command, m_pOwner ? m_pOwner->GetName() : kNoName);
}

CPAnimatedObject::SPStep CPAnimatedObject::NextStep() const
{
    SPStep step;
    if (m_bStopped || !m_currentAnimation) {
        step.frame = CurrentFrame();
        return step;
    }
    const CPAnimation& animation = *m_currentAnimation;
    // t is the elapsed time scaled by the playback factor and the speed: started at 10, now 12.5,
    // factor 2 and speed 1 give t = 5.
    const double t = (g_dTotalTime - double(m_fStartTime)) * double(m_fPlaybackFactor) * double(m_fSpeed);
    step.timeFrame = animation.GetFrameIndex(t);
    if (step.timeFrame < 0) {
        // Nothing can be shown: no frame, no events.
        step.frame = CurrentFrame();
        return step;
    }
    const std::int32_t current = CurrentFrame();
    // A time frame lower than the shown one means the play wrapped, for example shown 9 then 2.
    // With a limit of 2 and a count of 1, that wrap makes 2 plays and the play stops. A limit of 0
    // or less never stops.
    step.wraps = current >= 0 && step.timeFrame < current;
    const std::int32_t plays = m_nPlayCount + (step.wraps ? 1 : 0);
    step.stops = m_nPlayLimit > 0 && plays >= m_nPlayLimit;
    // The second-to-last frame stays when a play stops.
    step.frame = step.stops ? std::max(animation.GetFrameCount() - 2, 0) : step.timeFrame;
    return step;
}

void CPAnimatedObject::AdvancePlay(const SPStep& step)
{
    if (step.timeFrame < 0) return;
    if (step.wraps) {
        // The reported frame resets on each wrap, so the report fires once in every play.
        m_nReportedFrame = -1;
        ++m_nPlayCount;
    }
    m_nCurrentFrame = step.frame;
    if (step.stops) {
        m_bStopped = true;
        Post("animation_stopped");
        // Only the name is cleared. The animation stays current, so the frame it stopped on is
        // still shown.
        m_sCurrentName.clear();
    }
    // The report fires at the first step whose time frame reaches m_nReportFrame, and that frame
    // is recorded so it does not fire again.
    if (m_nReportFrame >= 0 && m_nReportedFrame < 0 && step.timeFrame >= m_nReportFrame) {
        m_nReportedFrame = step.timeFrame;
        Post("animation_report");
    }
}

std::int32_t CPAnimatedObject::GetVertexCount()
{
    // This reads the frame NextStep would commit, without advancing. It returns 0 when there is
    // none.
    const std::int32_t index = NextStep().frame;
    return index >= 0 ? std::int32_t(m_currentAnimation->Frames()[std::size_t(index)].vertices.size()) : 0;
}

std::int32_t CPAnimatedObject::GetIndexCount()
{
    const std::int32_t index = NextStep().frame;
    return index >= 0 ? std::int32_t(m_currentAnimation->Frames()[std::size_t(index)].indices.size()) : 0;
}

void CPAnimatedObject::FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex, std::int32_t)
{
    // The frame written is the one the counts gave.
    AdvancePlay(NextStep());
    // The play advances before this check, so counters and events move on in every render mode and
    // without buffers.
    if (m_nRenderMode != RENDERMODE_DYNAMIC || !vertices || !indices) return;
    const SPAnimationFrame* frame = ShownFrame();
    if (!frame) return;

    const D3DXMATRIX& world = m_pOwner ? m_pOwner->GetWorldMatrix() : m_mWorld;
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, m_fScale, m_fScale, m_fScale);
    // With D3DX row vectors, the scale is applied before the world transform.
    const D3DXMATRIX m = scaling * world;
    const std::size_t n = frame->vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The whole vertex is copied first, so fields other than position and normal carry over
        // from the frame.
        vertices[i] = frame->vertices[i];
        TransformPosition(vertices[i], frame->vertices[i], m);
        TransformNormal(vertices[i], frame->vertices[i], m);
    }
    // The effects work in place on the vertices after they have been transformed.
    if (m_bHasVertexEffects)
        for (auto& effect : m_effects)
            effect->Apply(vertices, vertices, int(n));

    const std::vector<SPIndex>& in = frame->indices;
    // The indices are offset by baseVertex, where this object's vertices start in the shared
    // buffer.
    for (std::size_t i = 0; i < in.size(); ++i)
        indices[i] = SPIndex(in[i] + baseVertex);
    // A mirroring world matrix turns the triangles over; swapping two corners
    // keeps their winding on screen.
    const float determinant = world._11 * (world._22 * world._33 - world._23 * world._32) -
                              world._12 * (world._21 * world._33 - world._23 * world._31) +
                              world._13 * (world._21 * world._32 - world._22 * world._31);
    if (determinant < 0.0f)
        for (std::size_t i = 0; i + 2 < in.size(); i += 3)
            std::swap(indices[i + 1], indices[i + 2]);
}

SPStaticBuffer* CPAnimatedObject::GetDrawBuffer()
{
    // Dynamic mode writes its own buffers, so it has no static buffer to return.
    if (m_nRenderMode == RENDERMODE_DYNAMIC) return nullptr;
    if (const SPAnimationFrame* frame = ShownFrame()) return frame->buffer.Get();
    if (!m_currentAnimation) return nullptr;
    // Before any frame has been shown, the pair is looked up from the raw elapsed time.
    return m_currentAnimation->GetFramePair(g_dTotalTime - double(m_fStartTime));
}
