// A track of key transforms that moves one node of a model (a door, a
// turret, a wheel arm), run as a task. Each update blends the pair of keys
// the track stands between, hands the result to the target as its animated
// local matrix and recomputes the target's transforms.
#pragma once

#include "Core/PTask.h"
#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"

#include <cstdint>
#include <string>
#include <vector>

class CPGameObject;

class CPPartAnimation : public IPTask {
public:
    CPPartAnimation() = default;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPPartAnimation"; }
    std::int32_t GetKind() override { return 1; }
    void Update() override;

    // One matrix and one duration (seconds to the next key) per key.
    void SetKeys(const std::vector<D3DXMATRIX>& matrices, const std::vector<float>& durations);
    // The keys, the loop flag and the source name of the source; the target
    // and the play position stay.
    void CopyKeysFrom(SmartPtr<CPPartAnimation> source);

    CPGameObject* GetTarget() const { return m_pTarget; }
    void SetTarget(CPGameObject* target) { m_pTarget = target; }
    bool IsLooping() const { return m_bLoop; }
    void SetLoop(bool loop) { m_bLoop = loop; }
    const std::vector<D3DXMATRIX>& GetKeyMatrices() const { return m_keys; }
    const std::vector<float>& GetKeyDurations() const { return m_durations; }
    std::int32_t GetCurrentKey() const { return m_nCurrentKey; }
    // Where the keys came from (the file and the part), for diagnostics.
    const std::string& GetSourceName() const { return m_source; }
    void SetSourceName(std::string source) { m_source = std::move(source); }
    float GetKeyTime() const { return m_fKeyTime; }

private:
    // A key's duration as the play uses it: negative and non-finite read as 0.
    float Duration(std::size_t key) const;
    void EndReached();
    // Takes the key time at once from the current key when more keys are
    // due than one update steps through: to the end of a track that does
    // not loop, past whole loops of one that does, and on to the key the
    // time falls in. True when the end was reached or the loop wrapped.
    bool SkipKeys(std::int32_t n, std::int32_t endKey);
    // Seconds of one loop: the keys before the end key.
    double LoopLength(std::int32_t endKey) const;
    // Makes the key that time (seconds from the start of key first) falls
    // in, among count keys, the current key, and the rest its key time.
    void Locate(std::int32_t first, std::int32_t count, double time);
    // Tells once that an update took its time at once.
    void TraceSkip() const;

    std::vector<D3DXMATRIX> m_keys;
    std::vector<float> m_durations;
    std::string m_source;
    CPGameObject* m_pTarget = nullptr;
    float m_fKeyTime = 0.0f;
    std::int32_t m_nCurrentKey = 0;
    bool m_bLoop = false;
};
