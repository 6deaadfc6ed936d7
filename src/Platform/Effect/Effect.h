// Effects at run time, shaped like the effect interface the renderer was
// written against: parameters by name or handle, techniques, passes with
// their state assignments, and a pool whose shared parameters every effect
// built with it sees.
//
// Handles are the addresses of our own records; every call that takes a
// handle also takes a parameter or technique name in its place.
//
// A pass with both shaders draws with the translated program; a pass without
// shaders draws with the fixed-function pipeline and the states it assigned.
// A pass with one shader gets the device's fixed-function stage for the other
// side (the screen passes draw pre-transformed quads under a pixel shader),
// generated from the device state at BeginPass or CommitChanges, so the
// vertex format and stage states must be set by then. Lit fixed-function
// vertices under a pixel shader are not supported: such a BeginPass fails.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3DX/D3DXMath.h"

#include <memory>
#include <string>

namespace plat {

class CDevice;
class CBaseTexture;

using D3DXHANDLE = const char*;

enum D3DXPARAMETER_CLASS : DWORD {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};

enum D3DXPARAMETER_TYPE : DWORD {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
};

// Parameter flags.
constexpr DWORD D3DX_PARAMETER_SHARED = 1;

// Begin flags.
constexpr DWORD D3DXFX_DONOTSAVESTATE = 1;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 2;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 4;

struct D3DXPARAMETER_DESC {
    const char* Name;
    const char* Semantic;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT Annotations;
    UINT StructMembers;
    DWORD Flags;
    UINT Bytes;
};

struct D3DXEFFECT_DESC {
    const char* Creator;
    UINT Parameters;
    UINT Techniques;
    UINT Functions;
};

struct D3DXTECHNIQUE_DESC {
    const char* Name;
    UINT Passes;
    UINT Annotations;
};

// The store of shared parameters: a parameter declared "shared" in effects
// built with the same pool holds one value for all of them, as long as the
// declarations agree on type and size.
class CEffectPool {
public:
    CEffectPool();
    CEffectPool(const CEffectPool&) = delete;
    CEffectPool& operator=(const CEffectPool&) = delete;
    UINT AddRef() { return ++m_refs; }
    UINT Release();

    struct Impl;
    Impl& Data() { return *m_impl; }

private:
    ~CEffectPool();
    UINT m_refs = 1;
    std::unique_ptr<Impl> m_impl;
};

HRESULT D3DXCreateEffectPool(CEffectPool** pool);

class CEffect {
public:
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    UINT AddRef() { return ++m_refs; }
    UINT Release();

    HRESULT GetDesc(D3DXEFFECT_DESC* desc) const;
    // Top-level parameters only: parent must be null.
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) const;
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) const;
    HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc) const;
    D3DXHANDLE GetTechnique(UINT index) const;
    D3DXHANDLE GetTechniqueByName(const char* name) const;
    HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) const;

    // Values. A matrix parameter smaller than 4×4 takes the upper-left part;
    // in the shader mul(v, M) computes v × M for the matrix given here.
    HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix);
    HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector);
    HRESULT SetFloat(D3DXHANDLE parameter, float value);
    HRESULT SetInt(D3DXHANDLE parameter, INT value);
    HRESULT SetBool(D3DXHANDLE parameter, BOOL value);
    HRESULT SetTexture(D3DXHANDLE parameter, CBaseTexture* texture);
    HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) const;
    HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) const;
    HRESULT GetFloat(D3DXHANDLE parameter, float* value) const;
    HRESULT GetInt(D3DXHANDLE parameter, INT* value) const;
    HRESULT GetString(D3DXHANDLE parameter, const char** value) const;

    // Techniques: a technique is valid when the programs of all its passes
    // build and link on this device.
    HRESULT ValidateTechnique(D3DXHANDLE technique);
    HRESULT FindNextValidTechnique(D3DXHANDLE after, D3DXHANDLE* next);
    HRESULT SetTechnique(D3DXHANDLE technique);
    D3DXHANDLE GetCurrentTechnique() const;

    // Begin keeps the device state the technique's passes assign (unless
    // told not to) and End puts it back.
    HRESULT Begin(UINT* passes, DWORD flags);
    HRESULT BeginPass(UINT pass);
    HRESULT CommitChanges();
    HRESULT EndPass();
    HRESULT End();

    // The GL programs survive a device reset; nothing to do.
    HRESULT OnLostDevice() { return D3D_OK; }
    HRESULT OnResetDevice() { return D3D_OK; }

    HRESULT GetPool(CEffectPool** pool);
    // The messages of the last failed validation.
    const std::string& ValidationLog() const;

    struct Impl;

private:
    friend HRESULT D3DXCreateEffect(CDevice*, const void*, UINT, CEffectPool*, CEffect**, std::string*);
    CEffect();
    ~CEffect();

    UINT m_refs = 1;
    std::unique_ptr<Impl> m_impl;
};

// Compiles an effect from its text. With a pool, its shared parameters live
// in the pool. On failure returns D3DERR_INVALIDCALL (E_FAIL for a compile
// error) and, when errors is given, the compiler's messages.
HRESULT D3DXCreateEffect(CDevice* device, const void* data, UINT length, CEffectPool* pool, CEffect** effect,
                         std::string* errors);

} // namespace plat
