/*
 * Parses a DDS image held in memory. ReadDds calls ReadDdsLayout to check the magic, the 124-byte
 * header and that the buffer holds every level of every face, then fills the image info. It copies
 * pixels through CopyDdsFaces and CopyLevel only when an image is passed. Formats are recognised
 * from DXT FourCC codes or from exact channel masks. Some byte orders are converted while copying,
 * so info.Format reports the file's format while image.Format reports the loaded one from
 * DdsLoadedFormat. Cube maps need all six faces and square sides, and volume textures are
 * rejected.
 */
#include "Platform/D3DX/DdsReader.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// The four magic bytes "DDS " plus the 124-byte header. Pixel data starts immediately after.
constexpr std::size_t kHeaderBytes = 4 + 124;

constexpr std::uint32_t kFlagMipMapCount = 0x20000;
constexpr std::uint32_t kPfAlphaPixels = 0x1;
constexpr std::uint32_t kPfAlpha = 0x2;
constexpr std::uint32_t kPfFourCC = 0x4;
constexpr std::uint32_t kPfRgb = 0x40;
constexpr std::uint32_t kPfLuminance = 0x20000;
constexpr std::uint32_t kCaps2Cubemap = 0x200;
constexpr std::uint32_t kCaps2AllFaces = 0xFC00;
constexpr std::uint32_t kCaps2Volume = 0x200000;

// Little-endian read assembled from individual bytes, so the result does not depend on host byte
// order or alignment.
std::uint32_t Read32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

struct PixelFormat {
    // Filled from the header in this field order: flags, FourCC, bit count, then the R, G, B and A
    // masks.
    std::uint32_t flags, fourCC, bits, r, g, b, a;
};

struct MaskFormat {
    std::uint32_t bits, r, g, b, a;
    D3DFORMAT format;
};

// Uncompressed layouts by their channel masks. A zero alpha mask in the
// table matches a file without alpha pixels.
constexpr MaskFormat kRgbFormats[] = {
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, D3DFMT_A8R8G8B8},
    {32, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_X8R8G8B8},
    {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, D3DFMT_A8B8G8R8},
    {32, 0xFF, 0xFF00, 0xFF0000, 0, D3DFMT_X8B8G8R8},
    {24, 0xFF0000, 0xFF00, 0xFF, 0, D3DFMT_R8G8B8},
    {16, 0xF800, 0x7E0, 0x1F, 0, D3DFMT_R5G6B5},
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000, D3DFMT_A1R5G5B5},
    {16, 0x7C00, 0x3E0, 0x1F, 0, D3DFMT_X1R5G5B5},
    {16, 0xF00, 0xF0, 0xF, 0xF000, D3DFMT_A4R4G4B4},
    {16, 0xF00, 0xF0, 0xF, 0, D3DFMT_X4R4G4B4},
};

D3DFORMAT FormatOf(const PixelFormat& pf)
{
    if (pf.flags & kPfFourCC) {
        switch (pf.fourCC) {
        case D3DFourCC('D', 'X', 'T', '1'):
            return D3DFMT_DXT1;
        case D3DFourCC('D', 'X', 'T', '3'):
            return D3DFMT_DXT3;
        case D3DFourCC('D', 'X', 'T', '5'):
            return D3DFMT_DXT5;
        default:
            return D3DFMT_UNKNOWN;
        }
    }
    // The alpha mask counts only when the alpha-pixels flag is set. A 32-bit file with mask
    // 0xFF000000 but no flag therefore matches X8R8G8B8, not A8R8G8B8.
    const std::uint32_t alpha = (pf.flags & kPfAlphaPixels) ? pf.a : 0;
    if (pf.flags & kPfRgb) {
        // Bit count and all four masks must match exactly, and the first matching entry wins.
        for (const MaskFormat& m : kRgbFormats)
            if (m.bits == pf.bits && m.r == pf.r && m.g == pf.g && m.b == pf.b && m.a == alpha)
                return m.format;
        return D3DFMT_UNKNOWN;
    }
    if (pf.flags & kPfLuminance) {
        if (pf.bits == 8 && pf.r == 0xFF && alpha == 0) return D3DFMT_L8;
        if (pf.bits == 16 && pf.r == 0xFF && alpha == 0xFF00) return D3DFMT_A8L8;
        return D3DFMT_UNKNOWN;
    }
    // Reached only when neither the RGB nor the luminance flag is set.
    if ((pf.flags & kPfAlpha) && pf.bits == 8 && pf.a == 0xFF) return D3DFMT_A8;
    return D3DFMT_UNKNOWN;
}

// The format a stored level keeps in memory.
D3DFORMAT DdsLoadedFormat(D3DFORMAT file)
{
    // R8G8B8 is widened to four bytes, the B-first 32-bit orders are swapped into A8R8G8B8 or
    // X8R8G8B8, and X4R4G4B4 gains opaque alpha. Every other format is stored unchanged.
    switch (file) {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8B8G8R8:
        return D3DFMT_X8R8G8B8;
    case D3DFMT_A8B8G8R8:
        return D3DFMT_A8R8G8B8;
    case D3DFMT_X4R4G4B4:
        return D3DFMT_A4R4G4B4;
    default:
        return file;
    }
}

// Copies one stored level, reordering to B, G, R, A where the file has
// another byte order. Unused X bits become opaque alpha so that the level
// reads the same whatever the writer left there.
TextureLevel CopyLevel(D3DFORMAT file, UINT width, UINT height, const std::uint8_t* src)
{
    TextureLevel level;
    level.Width = width;
    level.Height = height;
    const D3DFORMAT loaded = DdsLoadedFormat(file);
    // Pitch follows the loaded format, because that is the layout Data ends up with.
    level.Pitch = RowPitch(loaded, width);
    const std::size_t pixels = std::size_t(width) * height;
    switch (file) {
    case D3DFMT_R8G8B8:
        level.Data.resize(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            // Each 3-byte pixel is copied unchanged and padded with 255. A 2x1 level turns 6
            // source bytes into 8.
            std::memcpy(&level.Data[i * 4], src + i * 3, 3);
            level.Data[i * 4 + 3] = 255;
        }
        break;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_X8R8G8B8:
        level.Data.resize(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = src + i * 4;
            std::uint8_t* q = &level.Data[i * 4];
            // Bytes 0 and 2 are exchanged for the two B-first orders. X8R8G8B8 keeps its order and
            // passes through here only so its X byte is forced to 255.
            const bool swap = file != D3DFMT_X8R8G8B8;
            q[0] = swap ? p[2] : p[0];
            q[1] = p[1];
            q[2] = swap ? p[0] : p[2];
            q[3] = file == D3DFMT_A8B8G8R8 ? p[3] : 255;
        }
        break;
    case D3DFMT_X4R4G4B4:
        level.Data.resize(pixels * 2);
        for (std::size_t i = 0; i < pixels; ++i) {
            level.Data[i * 2] = src[i * 2];
            // The second byte holds the top nibble, where X4R4G4B4 keeps its unused bits. Setting
            // it to 0xF makes the alpha opaque.
            level.Data[i * 2 + 1] = std::uint8_t(src[i * 2 + 1] | 0xF0);
        }
        break;
    default:
        // Compressed and other unconverted formats are copied byte for byte, sized by the file
        // format.
        level.Data.assign(src, src + LevelBytes(file, width, height));
        break;
    }
    return level;
}

} // namespace

bool IsDdsFile(const std::uint8_t* data, std::size_t size)
{
    // Only the magic is checked here. Header size and contents are checked in ReadDdsLayout.
    return size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

namespace {

// What the header says: the size, the mip chain, the format and the faces.
struct DdsLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    UINT levels = 1;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool cube = false;
    int faces = 1;
};

// Reads and checks the header and that the data hold the whole chain of
// every face; false with the reason otherwise.
bool ReadDdsLayout(const std::uint8_t* data, std::size_t size, DdsLayout& layout, std::string& error)
{
    if (!IsDdsFile(data, size)) {
        error = "not a DDS file";
        return false;
    }
    if (size < kHeaderBytes) {
        error = "DDS header truncated";
        return false;
    }
    const std::uint8_t* h = data + 4;
    // Offsets are relative to h, after the magic: header size at 0 must be 124, and pixel-format
    // size at 72 must be 32.
    if (Read32(h) != 124 || Read32(h + 72) != 32) {
        error = "DDS header size fields are wrong";
        return false;
    }
    const std::uint32_t flags = Read32(h + 4);
    const std::uint32_t height = Read32(h + 8);
    const std::uint32_t width = Read32(h + 12);
    const std::uint32_t mipCount = Read32(h + 24);
    const PixelFormat pf{Read32(h + 76), Read32(h + 80), Read32(h + 84), Read32(h + 88),
                         Read32(h + 92), Read32(h + 96), Read32(h + 100)};
    const std::uint32_t caps2 = Read32(h + 108);

    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide) {
        error = "DDS size " + std::to_string(width) + "x" + std::to_string(height) + " out of range";
        return false;
    }
    if (caps2 & kCaps2Volume) {
        error = "DDS volume textures are not supported";
        return false;
    }
    const bool cube = (caps2 & kCaps2Cubemap) != 0;
    // A cube map is accepted only when all six face bits are set.
    if (cube && (caps2 & kCaps2AllFaces) != kCaps2AllFaces) {
        error = "DDS cube map without all six faces";
        return false;
    }
    if (cube && width != height) {
        error = "DDS cube map with non-square faces";
        return false;
    }
    const D3DFORMAT format = FormatOf(pf);
    if (format == D3DFMT_UNKNOWN) {
        error = "DDS pixel format not supported";
        return false;
    }
    // The mip count is used only when its flag is set and it is nonzero. Otherwise the file has
    // one level.
    const UINT levels = (flags & kFlagMipMapCount) && mipCount > 0 ? mipCount : 1;
    if (levels > FullMipCount(width, height)) {
        error = "DDS mip count " + std::to_string(levels) + " exceeds the chain of its size";
        return false;
    }

    const int faces = cube ? 6 : 1;
    std::size_t faceBytes = 0;
    for (UINT i = 0; i < levels; ++i)
        faceBytes += LevelBytes(format, std::max<UINT>(1, width >> i), std::max<UINT>(1, height >> i));
    // size - kHeaderBytes cannot wrap, because size was checked against kHeaderBytes above.
    if (faceBytes * faces > size - kHeaderBytes) {
        error = "DDS data truncated: " + std::to_string(faceBytes * faces) + " bytes expected, " +
                std::to_string(size - kHeaderBytes) + " present";
        return false;
    }

    // layout is written only after every check has passed, so a failed read leaves it unchanged.
    layout.width = width;
    layout.height = height;
    layout.levels = levels;
    layout.format = format;
    layout.cube = cube;
    layout.faces = faces;
    return true;
}

// Every face's mip chain, copied in file order.
void CopyDdsFaces(const std::uint8_t* data, const DdsLayout& layout, TextureImage& image)
{
    image.Format = DdsLoadedFormat(layout.format);
    image.Cube = layout.cube;
    // Replaces any earlier faces, so the image holds only this file's levels.
    image.Faces.assign(layout.faces, {});
    const std::uint8_t* p = data + kHeaderBytes;
    for (int f = 0; f < layout.faces; ++f) {
        for (UINT i = 0; i < layout.levels; ++i) {
            const UINT width = std::max<UINT>(1, layout.width >> i);
            const UINT height = std::max<UINT>(1, layout.height >> i);
            image.Faces[f].push_back(CopyLevel(layout.format, width, height, p));
            // The source pointer advances by the file format's size, not by the size of the
            // possibly widened copy.
            p += LevelBytes(layout.format, width, height);
        }
    }
}

} // namespace

bool ReadDds(const std::uint8_t* data, std::size_t size, D3DXIMAGE_INFO& info, TextureImage* image,
             std::string& error)
{
    DdsLayout layout;
    if (!ReadDdsLayout(data, size, layout, error)) return false;

    info.Width = layout.width;
    info.Height = layout.height;
    info.Depth = 1;
    info.MipLevels = layout.levels;
    // The file's own format. The copied image may hold a converted one, set by CopyDdsFaces.
    info.Format = layout.format;
    info.ResourceType = layout.cube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    info.ImageFileFormat = D3DXIFF_DDS;
    // Passing a null image only queries the header: info is filled and no pixels are copied.
    if (!image) return true;

    CopyDdsFaces(data, layout, *image);
    return true;
}

} // namespace plat
