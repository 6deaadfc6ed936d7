// One texture of the data folder ("Data\Textures"), 2D or cube map, named by
// its specification: the file name, then options after commas ("nomip" for a
// single level, "cube" for a cube map).
#pragma once

#include "Core/PMMObject.h"

#include <cstdint>
#include <string>

namespace plat {
class CTexture;
class CCubeTexture;
class CBaseTexture;
} // namespace plat

class CPTexture : public IPMMObject {
public:
    CPTexture();
    ~CPTexture() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override;

    // Reads the file and creates the device texture. The 2D flag keeps the
    // file's format and all levels; without it the texture may be compressed
    // (the "dxt5" setting) and start at a lower level ("texlod").
    bool Load(const std::string& specification, bool is2D);
    // After a failed Load: tells under KIRVALEST_TRACE=data which file was
    // not found or not read, and why, with what the caller uses instead.
    void TraceNotLoaded(std::string_view standIn) const;

    plat::CTexture* GetTexture() const { return m_pTexture; }
    plat::CCubeTexture* GetCubeTexture() const { return m_pCubeTexture; }
    // What an effect binds: the cube map of a cube texture, else the 2D one.
    plat::CBaseTexture* GetBaseTexture() const;
    bool IsCube() const { return m_bCube; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    const std::string& GetSpecification() const { return m_sSpecification; }

    // For the video players, on the reserved "video" texture: they hand in
    // their own device texture and the specification "VIDEO", which keeps
    // this object from releasing it.
    void SetTexture(plat::CTexture* texture) { m_pTexture = texture; }
    void SetSpecification(const std::string& specification) { m_sSpecification = specification; }

private:
    plat::CTexture* m_pTexture = nullptr;
    plat::CCubeTexture* m_pCubeTexture = nullptr;
    std::string m_sSpecification;
    std::string m_sClassName;
    std::string m_failedPath; // the file of a failed Load
    std::string m_failure;    // and why it was not read; empty: not found
    bool m_bCube = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
