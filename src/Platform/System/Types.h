// The small vocabulary of Windows types that the engine's interfaces speak:
// result codes, fixed-width integer names and handles.
#pragma once

#include <cstdint>

using HRESULT = std::int32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

namespace plat {

// Opaque handles. A window handle names a window of the platform layer;
// an instance handle names the running program.
struct WindowTag;
using WindowHandle = WindowTag*;
struct InstanceTag;
using InstanceHandle = InstanceTag*;

} // namespace plat
