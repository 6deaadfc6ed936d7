/*
 * Loads one effect from a specification string and compiles it, into the cache's shared pool when
 * the "shared" option is given. A missing or rejected file name falls back to simple.fx, compiled
 * outside the pool, and the handles of the dense tex0, tex1, ... parameters are kept for
 * SetTextures. Load may run again on the same object; it first drops the old compiled effect,
 * options and handles. The destructor takes the effect out of the cache's map, and device loss and
 * reset are passed to the compiled effect.
 */
#include "Render/PEffect.h"

#include "Core/PFile.h"
#include "Core/PTokenizer.h"
#include "Platform/System/Trace.h"
#include "Render/PEffectCache.h"
#include "Render/PTextureBlock.h"
#include "Render/RenderGlobals.h"

#include <algorithm>
#include <cstdio>

CPEffect::CPEffect() = default;

CPEffect::~CPEffect()
{
    // The cache maps specifications to raw pointers, so the entry has to go before this object
    // does; with no live cache there is nothing to remove.
    if (CPEffectCache* cache = CPEffectCache::GetInstance()) cache->RemoveEffect(this);
    if (m_pEffect) m_pEffect->Release();
    m_pEffect = nullptr;
}

const char* CPEffect::GetClassName()
{
    // Rebuilt on every call into a member, so the returned pointer stays valid until the next
    // call.
    m_sClassName = "CPEffect - " + m_sSpecification;
    return m_sClassName.c_str();
}

namespace {

// Compiles the bytes of a file into an effect; logs the compiler's messages
// on failure.
HRESULT Compile(const CPFile& file, plat::CEffectPool* pool, plat::CEffect** effect)
{
    std::string errors;
    HRESULT hr =
        plat::D3DXCreateEffect(GetRenderDevice(), file.GetData(), file.GetSize(), pool, effect, &errors);
    if (FAILED(hr)) {
        *effect = nullptr;
        KV_LOG_DXERROR(hr, errors.c_str());
        if (plat::Tracing(plat::kTraceEffects))
            plat::TraceLine(plat::kTraceEffects, file.GetPath(),
                            std::string("does not compile (") + plat::D3DErrorName(hr) + "): " + errors);
    }
    return hr;
}

} // namespace

bool CPEffect::Load(const std::string& specification)
{
    m_sSpecification = specification;
    m_bShared = false;
    if (m_pEffect) {
        m_pEffect->Release();
        m_pEffect = nullptr;
    }
    m_textureParameters.clear();

    std::string fileName;
    CPTokenizer tokens(specification, ",", true);
    // The first token is the file name and any other token is an option; only "shared" is
    // recognised. For "water.fx,shared", fileName is "water.fx" and m_bShared becomes true.
    tokens.NextToken(fileName);
    std::string option;
    while (tokens.NextToken(option))
        if (option == "shared") m_bShared = true;

    CPEffectCache* cache = CPEffectCache::GetInstance();
    // The pool is null when the effect is not shared, when there is no cache, or when the cache
    // failed to create its pool. In each case inPool stays false.
    plat::CEffectPool* pool = m_bShared && cache ? cache->GetEffectPool() : nullptr;
    bool inPool = false;

    // A name that would leave the effects folder counts as a missing file.
    CPFile file("Data\\Effects\\" + fileName, false);
    if (IsDataFileName(fileName) && SUCCEEDED(file.Load())) {
        if (FAILED(Compile(file, pool, &m_pEffect))) return false;
        inPool = pool != nullptr;
    } else {
        file.TraceNotLoaded("data\\effects\\simple.fx");
        CPFile simple("Data\\Effects\\simple.fx", false);
        if (FAILED(simple.Load())) {
            simple.TraceNotLoaded("data\\effects\\error.fx");
            return false;
        }
        if (FAILED(Compile(simple, nullptr, &m_pEffect))) return false;
    }

    // Only an effect that really lives in the pool can carry the shared
    // values to the others; "simple.fx" standing in for a missing shared
    // effect is compiled outside it.
    if (inPool && cache) cache->OfferSharedParameterEffect(this);

    plat::D3DXHANDLE technique = nullptr;
    // When no technique validates, none is set here.
    if (SUCCEEDED(m_pEffect->FindNextValidTechnique(nullptr, &technique))) m_pEffect->SetTechnique(technique);

    // The scan stops at the first missing name. With tex0, tex1 and tex3 only two handles are
    // kept, and tex3 is never bound.
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "tex%d", i);
        plat::D3DXHANDLE handle = m_pEffect->GetParameterByName(nullptr, name);
        if (!handle) break;
        m_textureParameters.push_back(handle);
    }
    return true;
}

void CPEffect::SetTextures(const CPTextureBlock* block)
{
    if (!m_pEffect || !block) return;
    // Only as many as both sides have are bound. With three parameters and a block of two
    // textures, tex2 keeps whatever was bound before.
    const std::size_t count = std::min(m_textureParameters.size(), std::size_t(block->GetCount()));
    for (std::size_t i = 0; i < count; ++i)
        m_pEffect->SetTexture(m_textureParameters[i], block->GetTexture(int(i))->GetBaseTexture());
}

void CPEffect::OnLostDevice()
{
    if (m_pEffect) m_pEffect->OnLostDevice();
}

void CPEffect::OnResetDevice()
{
    if (m_pEffect) m_pEffect->OnResetDevice();
}
