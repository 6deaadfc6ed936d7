/*
 * Loads one texture from the data folder. Load splits the specification into a file name and
 * options, reads the file and asks D3DX for a managed 2D or cube texture. Along the way it notes
 * which path failed and why, so TraceNotLoaded can report it. The destructor releases the device
 * texture unless it came from a video player, then takes the object out of the texture cache.
 */
#include "Render/PTexture.h"

#include "Core/PDatorManager.h"
#include "Core/PFile.h"
#include "Core/PTokenizer.h"
#include "Platform/D3D9/Device.h"
#include "Platform/D3DX/TextureCreate.h"
#include "Platform/System/Trace.h"
#include "Render/PTextureCache.h"
#include "Render/RenderGlobals.h"

CPTexture::CPTexture() = default;

CPTexture::~CPTexture()
{
    // The video player owns the texture it handed in.
    if (m_sSpecification == "VIDEO") return;
    if (m_pTexture) m_pTexture->Release();
    if (m_pCubeTexture) m_pCubeTexture->Release();
    // The cache finds the texture by pointer, so a destroyed texture leaves no entry behind.
    if (CPTextureCache* cache = CPTextureCache::GetInstance()) cache->RemoveTexture(this);
}

const char* CPTexture::GetClassName()
{
    // Rebuilt on each call; the returned pointer stays valid until the next call or the object's
    // end.
    m_sClassName = "CPTexture - " + m_sSpecification;
    return m_sClassName.c_str();
}

plat::CBaseTexture* CPTexture::GetBaseTexture() const
{
    if (m_bCube) return m_pCubeTexture;
    return m_pTexture;
}

namespace {

void TraceRefused(const CPFile& file, HRESULT hr, const std::string& why)
{
    if (plat::Tracing(plat::kTraceTextures))
        plat::TraceLine(plat::kTraceTextures, file.GetPath(),
                        std::string("refused (") + plat::D3DErrorName(hr) + "): " + why);
}

// Why an image was refused, in one line for the data trace.
std::string Unreadable(const char* what, HRESULT hr, const std::string& why)
{
    std::string text = std::string(what) + " is not readable (" + plat::D3DErrorName(hr) + ")";
    // Only the first line of the D3DX message is kept.
    if (!why.empty()) text += ": " + why.substr(0, why.find_first_of("\r\n"));
    return text;
}

} // namespace

void CPTexture::TraceNotLoaded(std::string_view standIn) const
{
    // Says nothing after a successful Load, which clears the path.
    if (!m_failedPath.empty()) plat::TraceMissingFile(m_failedPath, m_failure, standIn);
}

bool CPTexture::Load(const std::string& specification, bool is2D)
{
    m_sSpecification = specification;

    std::string fileName;
    bool noMip = false;
    bool cube = false;
    // The first token is the file name and unknown options are ignored, so "sky.dds,cube,nomip"
    // gives a single-level cube map.
    CPTokenizer tokens(specification, ",", true);
    tokens.NextToken(fileName);
    std::string option;
    while (tokens.NextToken(option)) {
        if (option == "nomip")
            noMip = true;
        else if (option == "cube")
            cube = true;
    }
    // D3DX_DEFAULT asks for the full chain of levels.
    const UINT mipLevels = noMip ? 1 : plat::D3DX_DEFAULT;

    CPFile file("Data\\Textures\\" + fileName, false);
    // Recorded before any check, so every failure below has a path to report; an empty failure
    // text means the file was not found.
    m_failedPath = file.GetPath();
    m_failure.clear();
    // A name that would leave the textures folder counts as unreadable.
    if (!IsDataFileName(fileName)) {
        m_failure = fileName.empty() ? "no file is named" : "the name leaves the textures folder";
        return false;
    }
    if (FAILED(file.Load())) {
        // A file that was found but not read gets a reason; a missing one keeps the empty text.
        if (file.WasFound()) m_failure = "it could not be read whole";
        return false;
    }

    plat::CDevice* device = GetRenderDevice();
    std::string why;
    if (cube) {
        m_bCube = true;
        HRESULT hr = plat::D3DXCreateCubeTextureFromFileInMemoryEx(
            device, file.GetData(), file.GetSize(), plat::D3DX_DEFAULT, mipLevels, 0, plat::D3DFMT_UNKNOWN,
            plat::D3DPOOL_MANAGED, plat::D3DX_DEFAULT, plat::D3DX_FILTER_TRIANGLE | plat::D3DX_FILTER_DITHER,
            0, nullptr, &m_pCubeTexture, &why);
        if (FAILED(hr)) {
            KV_LOG_DXERROR(hr, why.c_str());
            TraceRefused(file, hr, why);
            m_failure = Unreadable("the cube map", hr, why);
            return false;
        }
        plat::D3DSURFACE_DESC desc{};
        m_pCubeTexture->GetLevelDesc(0, &desc);
        m_nWidth = int(desc.Width);
        m_nHeight = int(desc.Height);
        m_failedPath.clear();
        return true;
    }

    // DXT5 is forced only for non-2D textures while the dxt5 setting is on; otherwise the file's
    // own format is kept.
    const plat::D3DFORMAT format = !is2D && g_nDxt5 != 0 ? plat::D3DFMT_DXT5 : plat::D3DFMT_UNKNOWN;
    HRESULT hr = plat::D3DXCreateTextureFromFileInMemoryEx(
        device, file.GetData(), file.GetSize(), plat::D3DX_DEFAULT, plat::D3DX_DEFAULT, mipLevels, 0, format,
        plat::D3DPOOL_MANAGED, plat::D3DX_DEFAULT, plat::D3DX_FILTER_TRIANGLE | plat::D3DX_FILTER_DITHER, 0,
        nullptr, &m_pTexture, &why);
    if (FAILED(hr)) {
        KV_LOG_DXERROR(hr, why.c_str());
        TraceRefused(file, hr, why);
        m_failure = Unreadable("the image", hr, why);
        return false;
    }
    plat::D3DSURFACE_DESC desc{};
    m_pTexture->GetLevelDesc(0, &desc);
    m_nWidth = int(desc.Width);
    m_nHeight = int(desc.Height);
    // Clearing the path marks the load as successful for TraceNotLoaded.
    m_failedPath.clear();
    // Textures loaded as 2D or with a single level are left at their top level.
    if (!is2D && !noMip && g_nTexLod != -1) m_pTexture->SetLOD(DWORD(g_nTexLod));
    return true;
}
