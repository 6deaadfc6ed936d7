/*
 * Reads DDS, PNG, JPG, BMP and TGA files into a TextureImage of stored faces and levels, then
 * builds the requested texture from them. ReadImage picks the reader by the file's signature and
 * falls back to TGA; each reader can fill only the info or also the pixels. BuildTexture rounds
 * the size up to powers of two and keeps stored levels that already fit. It makes the rest by
 * decoding to B, G, R, A bytes, resampling and encoding again. The format helpers at the top give
 * the byte sizes shared by the readers, the DXT codec and the texture creators.
 */
#include "Platform/D3DX/TextureLoader.h"

#include "Platform/D3DX/DdsReader.h"
#include "Platform/D3DX/DxtCodec.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace plat {

// ---------------------------------------------------------------------------
// Formats

bool IsDxtFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
}

// Bytes of one uncompressed pixel. The result is 0 for DXT and for every format the loader cannot
// handle, which IsLoaderFormat relies on.
UINT BytesPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        return 4;
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
        return 2;
    case D3DFMT_A8:
    case D3DFMT_L8:
        return 1;
    default:
        return 0;
    }
}

bool IsLoaderFormat(D3DFORMAT format)
{
    return IsDxtFormat(format) || BytesPerPixel(format) != 0;
}

UINT DxtBlockBytes(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 ? 8 : (format == D3DFMT_DXT3 || format == D3DFMT_DXT5) ? 16 : 0;
}

// For DXT a row is a row of 4x4 blocks, at least one: width 1 in DXT1 gives 8 bytes, and width 10
// in DXT5 gives 3 * 16 = 48.
UINT RowPitch(D3DFORMAT format, UINT width)
{
    if (IsDxtFormat(format)) return std::max<UINT>(1, (width + 3) / 4) * DxtBlockBytes(format);
    return width * BytesPerPixel(format);
}

// Block rows for DXT, so height 10 gives 3; pixel rows otherwise.
UINT RowCount(D3DFORMAT format, UINT height)
{
    return IsDxtFormat(format) ? std::max<UINT>(1, (height + 3) / 4) : height;
}

std::size_t LevelBytes(D3DFORMAT format, UINT width, UINT height)
{
    return std::size_t(RowPitch(format, width)) * RowCount(format, height);
}

// Counts the halvings of the longer side down to 1, plus the top level, so 256x64 gives 9 levels.
UINT FullMipCount(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT side = std::max(width, height); side > 1; side >>= 1)
        ++levels;
    return levels;
}

namespace {

// Bit replication as in the DXT decoder: Expand5(31) is 255 and Expand5(16) is 132.
int Expand5(unsigned v)
{
    return int((v << 3) | (v >> 2));
}
int Expand6(unsigned v)
{
    return int((v << 2) | (v >> 4));
}
// Rounds to the nearest step; To5(128) is (3968 + 127) / 255 = 16.
unsigned To5(int v)
{
    return unsigned((v * 31 + 127) / 255);
}
unsigned To6(int v)
{
    return unsigned((v * 63 + 127) / 255);
}
unsigned To4(int v)
{
    return unsigned((v * 15 + 127) / 255);
}

// Writes one B, G, R, A pixel; A8R8G8B8 is already stored in that byte order. The second source
// byte is read only for formats of two or more bytes.
void DecodePixel(D3DFORMAT format, const std::uint8_t* p, std::uint8_t* q)
{
    const unsigned v16 = unsigned(p[0]) | (unsigned(BytesPerPixel(format) > 1 ? p[1] : 0) << 8);
    switch (format) {
    case D3DFMT_A8R8G8B8:
        std::memcpy(q, p, 4);
        break;
    case D3DFMT_X8R8G8B8:
        q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
        break;
    case D3DFMT_R8G8B8:
        q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
        break;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        // The ABGR formats store R, G, B, A, so R and B trade places.
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
        q[3] = format == D3DFMT_A8B8G8R8 ? p[3] : 255;
        break;
    case D3DFMT_R5G6B5:
        q[0] = std::uint8_t(Expand5(v16 & 31));
        q[1] = std::uint8_t(Expand6((v16 >> 5) & 63));
        q[2] = std::uint8_t(Expand5((v16 >> 11) & 31));
        q[3] = 255;
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        q[0] = std::uint8_t(Expand5(v16 & 31));
        q[1] = std::uint8_t(Expand5((v16 >> 5) & 31));
        q[2] = std::uint8_t(Expand5((v16 >> 10) & 31));
        // Alpha is the top bit of A1R5G5B5; X1R5G5B5 is always opaque.
        q[3] = format == D3DFMT_X1R5G5B5 || (v16 & 0x8000) ? 255 : 0;
        break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        // Each 4-bit channel is multiplied by 17, so 15 gives 255 and 8 gives 136.
        q[0] = std::uint8_t((v16 & 15) * 17);
        q[1] = std::uint8_t(((v16 >> 4) & 15) * 17);
        q[2] = std::uint8_t(((v16 >> 8) & 15) * 17);
        q[3] = format == D3DFMT_X4R4G4B4 ? 255 : std::uint8_t(((v16 >> 12) & 15) * 17);
        break;
    case D3DFMT_A8:
        q[0] = q[1] = q[2] = 0;
        q[3] = p[0];
        break;
    case D3DFMT_L8:
        q[0] = q[1] = q[2] = p[0];
        q[3] = 255;
        break;
    case D3DFMT_A8L8:
        q[0] = q[1] = q[2] = p[0];
        q[3] = p[1];
        break;
    default:
        std::memset(q, 0, 4);
        break;
    }
}

// The inverse of DecodePixel. R8G8B8 writes three bytes and drops alpha, and a format it does not
// know writes nothing.
void EncodePixel(D3DFORMAT format, const std::uint8_t* q, std::uint8_t* p)
{
    const int b = q[0], g = q[1], r = q[2], a = q[3];
    unsigned v16 = 0;
    switch (format) {
    case D3DFMT_A8R8G8B8:
        std::memcpy(p, q, 4);
        return;
    case D3DFMT_X8R8G8B8:
        p[0] = q[0], p[1] = q[1], p[2] = q[2], p[3] = 255;
        return;
    case D3DFMT_R8G8B8:
        p[0] = q[0], p[1] = q[1], p[2] = q[2];
        return;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        p[0] = q[2], p[1] = q[1], p[2] = q[0];
        p[3] = format == D3DFMT_A8B8G8R8 ? q[3] : 255;
        return;
    case D3DFMT_A8:
        p[0] = std::uint8_t(a);
        return;
    case D3DFMT_L8:
    case D3DFMT_A8L8:
        // Rec. 601 luma, as the D3DX conversions to luminance use.
        p[0] = std::uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
        if (format == D3DFMT_A8L8) p[1] = std::uint8_t(a);
        return;
    case D3DFMT_R5G6B5:
        v16 = (To5(r) << 11) | (To6(g) << 5) | To5(b);
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        v16 = (To5(r) << 10) | (To5(g) << 5) | To5(b);
        // One bit of alpha: values of 128 and above count as opaque.
        if (format == D3DFMT_X1R5G5B5 || a >= 128) v16 |= 0x8000;
        break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        v16 = (To4(r) << 8) | (To4(g) << 4) | To4(b);
        // The X4 form stores 15 in its unused nibble.
        v16 |= (format == D3DFMT_X4R4G4B4 ? 15u : To4(a)) << 12;
        break;
    default:
        return;
    }
    p[0] = std::uint8_t(v16);
    p[1] = std::uint8_t(v16 >> 8);
}

// bgra holds width * height pixels. DXT levels become blocks and the others packed rows, so Pitch
// matches RowPitch for the format either way.
TextureLevel EncodeLevel(D3DFORMAT format, UINT width, UINT height, const std::vector<std::uint8_t>& bgra)
{
    TextureLevel level;
    level.Width = width;
    level.Height = height;
    level.Pitch = RowPitch(format, width);
    if (IsDxtFormat(format)) {
        CompressDxt(format, width, height, bgra.data(), level.Data);
        return level;
    }
    const UINT bpp = BytesPerPixel(format);
    const std::size_t pixels = std::size_t(width) * height;
    level.Data.resize(pixels * bpp);
    for (std::size_t i = 0; i < pixels; ++i)
        EncodePixel(format, &bgra[i * 4], &level.Data[i * bpp]);
    return level;
}

} // namespace

// Reads pixels as packed rows of width * bytes per pixel, whatever level.Pitch says. Returns false
// for data shorter than LevelBytes, a zero size or an unknown format.
bool ConvertLevelToBgra8(D3DFORMAT format, const TextureLevel& level, std::vector<std::uint8_t>& bgra)
{
    if (!IsLoaderFormat(format) || level.Width == 0 || level.Height == 0 ||
        level.Data.size() < LevelBytes(format, level.Width, level.Height))
        return false;
    if (IsDxtFormat(format))
        return DecompressDxt(format, level.Width, level.Height, level.Data.data(), level.Data.size(), bgra);
    const UINT bpp = BytesPerPixel(format);
    const std::size_t pixels = std::size_t(level.Width) * level.Height;
    bgra.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i)
        DecodePixel(format, &level.Data[i * bpp], &bgra[i * 4]);
    return true;
}

namespace {

// ---------------------------------------------------------------------------
// Filtering

UINT NextPowerOfTwo(UINT v)
{
    // 0 and 1 give 1, 256 stays 256, and 300 gives 512.
    UINT p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// Weights of the triangle filter along one axis. Going up it is the linear
// interpolation between the neighbouring source pixels; going down every
// destination pixel averages the source pixels under its footprint,
// weighted by how much of each it covers (for exact halving, the plain 2:1
// box).
struct Tap {
    UINT source;
    float weight;
};

// srcLen and dstLen must be above zero. Upscaling maps pixel centres: going from 2 to 4 has scale
// 0.5, so i = 1 lands at 0.25 and takes 0.75 of pixel 0 and 0.25 of pixel 1. i = 0 lands at -0.25,
// clamps to 0 and takes pixel 0 alone.
std::vector<std::vector<Tap>> FilterTaps(UINT srcLen, UINT dstLen)
{
    std::vector<std::vector<Tap>> taps(dstLen);
    const double scale = double(srcLen) / dstLen;
    for (UINT i = 0; i < dstLen; ++i) {
        if (scale <= 1.0) {
            const double pos = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(srcLen - 1));
            const UINT i0 = UINT(pos);
            const float t = float(pos - i0);
            taps[i].push_back({i0, 1 - t});
            if (t > 0) taps[i].push_back({std::min(i0 + 1, srcLen - 1), t});
        } else {
            // Downscaling covers [i * scale, (i + 1) * scale). Going from 3 to 2 has scale 1.5, so
            // pixel 0 takes 1 of source 0 and 0.5 of source 1, weighted 2/3 and 1/3 after dividing
            // by scale.
            const double lo = i * scale, hi = (i + 1) * scale;
            for (UINT j = UINT(lo); j < srcLen && j < hi; ++j) {
                const double w = std::min<double>(j + 1, hi) - std::max<double>(j, lo);
                if (w > 0) taps[i].push_back({j, float(w / scale)});
            }
        }
    }
    return taps;
}

// Resamples a B, G, R, A image held as floats, one axis at a time.
std::vector<float> ResampleRows(const std::vector<float>& src, UINT w, UINT h, UINT dw)
{
    const auto taps = FilterTaps(w, dw);
    std::vector<float> dst(std::size_t(dw) * h * 4, 0.0f);
    for (UINT y = 0; y < h; ++y) {
        const float* row = &src[std::size_t(y) * w * 4];
        float* out = &dst[std::size_t(y) * dw * 4];
        for (UINT x = 0; x < dw; ++x)
            for (const Tap& t : taps[x])
                for (int c = 0; c < 4; ++c)
                    out[x * 4 + c] += t.weight * row[t.source * 4 + c];
    }
    return dst;
}

// Every output row is a weighted sum of whole source rows.
std::vector<float> ResampleColumns(const std::vector<float>& src, UINT w, UINT h, UINT dh)
{
    const auto taps = FilterTaps(h, dh);
    std::vector<float> dst(std::size_t(w) * dh * 4, 0.0f);
    const std::size_t rowFloats = std::size_t(w) * 4;
    for (UINT y = 0; y < dh; ++y) {
        float* out = &dst[y * rowFloats];
        for (const Tap& t : taps[y]) {
            const float* row = &src[t.source * rowFloats];
            for (std::size_t k = 0; k < rowFloats; ++k)
                out[k] += t.weight * row[k];
        }
    }
    return dst;
}

// Exact halving (every mip step): the triangle filter is then the 2:1 box,
// done in integers with the same rounding as the general path.
std::vector<std::uint8_t> Halve(const std::vector<std::uint8_t>& src, UINT w, UINT dw, UINT dh, UINT sx,
                                UINT sy)
{
    // sx and sy are each 1 or 2, so each output averages 1, 2 or 4 pixels, rounded to nearest; for
    // example, 1 and 2 give (3 + 1) / 2 = 2.
    std::vector<std::uint8_t> out(std::size_t(dw) * dh * 4);
    const UINT n = sx * sy;
    for (UINT y = 0; y < dh; ++y) {
        for (UINT x = 0; x < dw; ++x) {
            for (int c = 0; c < 4; ++c) {
                UINT sum = 0;
                for (UINT j = 0; j < sy; ++j)
                    for (UINT i = 0; i < sx; ++i)
                        sum += src[((std::size_t(y) * sy + j) * w + x * sx + i) * 4 + c];
                out[(std::size_t(y) * dw + x) * 4 + c] = std::uint8_t((sum + n / 2) / n);
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> Resample(const std::vector<std::uint8_t>& bgra, UINT w, UINT h, UINT dw, UINT dh)
{
    if (w == dw && h == dh) return bgra;
    // When each axis keeps its size or halves exactly, the integer box is used and the float path
    // is skipped.
    if ((w == dw || w == dw * 2) && (h == dh || h == dh * 2)) return Halve(bgra, w, dw, dh, w / dw, h / dh);
    std::vector<float> img(bgra.begin(), bgra.end());
    // Rows go first, so the column pass runs on the already narrowed dw-wide image.
    if (w != dw) img = ResampleRows(img, w, h, dw);
    if (h != dh) img = ResampleColumns(img, dw, h, dh);
    std::vector<std::uint8_t> out(img.size());
    for (std::size_t i = 0; i < img.size(); ++i)
        out[i] = std::uint8_t(std::clamp(img[i] + 0.5f, 0.0f, 255.0f));
    return out;
}

// ---------------------------------------------------------------------------
// TGA

struct Reader {
    const std::uint8_t* p;
    std::size_t size;
    std::size_t pos = 0;

    // Comparing against size - pos cannot overflow the way pos + n could, but it needs pos to be
    // no larger than size.
    bool Has(std::size_t n) const { return size - pos >= n; }
};

struct TgaHeader {
    UINT idLength, mapType, imageType, mapFirst, mapLength, mapEntryBits, width, height, bits, descriptor;
};

bool ParseTgaHeader(const std::uint8_t* d, std::size_t size, TgaHeader& h, std::string& error)
{
    if (size < 18) {
        error = "file too short for any image format";
        return false;
    }
    auto u16 = [&](int o) { return UINT(d[o]) | (UINT(d[o + 1]) << 8); };
    // Fields at fixed offsets, 16-bit values little-endian: id length 0, map type 1, image type 2,
    // first map index 3, map length 5, map entry bits 7, width 12, height 14, bits 16, descriptor
    // 17.
    h = {d[0], d[1], d[2], u16(3), u16(5), d[7], u16(12), u16(14), d[16], d[17]};
    // The low three bits give the kind (1 colour-mapped, 2 true colour, 3 grey), and bit 8 marks
    // run-length packets.
    const UINT type = h.imageType & 7;
    const bool mapped = type == 1;
    const bool bitsOk = (type == 1 && h.bits == 8) ||
                        (type == 2 && (h.bits == 15 || h.bits == 16 || h.bits == 24 || h.bits == 32)) ||
                        (type == 3 && (h.bits == 8 || h.bits == 16));
    // Refused: map types above 1, image types 0 and 8, kinds above 3, depths that do not fit the
    // kind, and a mapped image without a map.
    if (h.mapType > 1 || (h.imageType & ~8u) == 0 || type > 3 || !bitsOk || (mapped && h.mapType != 1)) {
        error = "unrecognised image file";
        return false;
    }
    // A colour map in front of true-colour pixels is only skipped, whatever
    // its entry size; a colour-mapped image needs entries it can read.
    if (mapped && h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 &&
        h.mapEntryBits != 32) {
        error = "TGA colour map entry size not supported";
        return false;
    }
    if (h.width == 0 || h.height == 0 || h.width > kMaxTextureSide || h.height > kMaxTextureSide) {
        error = "TGA size " + std::to_string(h.width) + "x" + std::to_string(h.height) + " out of range";
        return false;
    }
    return true;
}

// The format of the decoded values: the map entry size for mapped images, and L8 or A8L8 for grey.
// 16-bit pixels give A1R5G5B5 only when the descriptor's low four bits are nonzero. 32 bits and
// anything else fall to A8R8G8B8.
D3DFORMAT TgaFileFormat(const TgaHeader& h)
{
    const UINT type = h.imageType & 7;
    const UINT bits = type == 1 ? h.mapEntryBits : h.bits;
    if (type == 3) return bits == 8 ? D3DFMT_L8 : D3DFMT_A8L8;
    switch (bits) {
    case 15:
        return D3DFMT_X1R5G5B5;
    case 16:
        return (h.descriptor & 15) ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    case 24:
        return D3DFMT_R8G8B8;
    default:
        return D3DFMT_A8R8G8B8;
    }
}

// The format the texture keeps: 24-bit pixels are widened to X8R8G8B8.
D3DFORMAT WidenedFormat(D3DFORMAT file)
{
    return file == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : file;
}

// The pixels after the header and colour map, unpacked from their run-length
// packets and looked up in the map, as rows of the file format.
bool DecodeTgaPixels(const std::uint8_t* d, std::size_t size, Reader& in, const TgaHeader& h,
                     const std::uint8_t* map, UINT mapEntryBytes, std::vector<std::uint8_t>& raw,
                     std::string& error)
{
    const D3DFORMAT fileFormat = TgaFileFormat(h);
    const bool mapped = (h.imageType & 7) == 1;
    const bool rle = (h.imageType & 8) != 0;
    const UINT srcBytes = (h.bits + 7) / 8;
    const UINT outBytes = BytesPerPixel(fileFormat);
    const std::size_t pixels = std::size_t(h.width) * h.height;

    // A run-length packet yields at most 128 pixels, so the remaining bytes
    // bound the pixel count before anything is allocated.
    const std::size_t left = size - in.pos;
    // Raw data must hold pixels * srcBytes bytes. A run packet of at least 2 bytes gives at most
    // 128 pixels, so RLE data gives no more than 64 pixels per byte; 1000 bytes left can cover at
    // most 64000 pixels.
    if ((!rle && left / srcBytes < pixels) || (rle && left * 64 < pixels)) {
        error = "TGA pixel data truncated";
        return false;
    }

    raw.assign(pixels * outBytes, 0);
    // Mapped images store one 8-bit index, which must fall in [mapFirst, mapFirst + mapLength).
    // The entry is copied as a pixel of the map format, whose size equals mapEntryBytes.
    auto put = [&](std::size_t index, const std::uint8_t* src) -> bool {
        if (!mapped) {
            std::memcpy(&raw[index * outBytes], src, outBytes);
            return true;
        }
        const UINT entry = src[0];
        if (entry < h.mapFirst || entry - h.mapFirst >= h.mapLength) return false;
        std::memcpy(&raw[index * outBytes], map + std::size_t(entry - h.mapFirst) * mapEntryBytes, outBytes);
        return true;
    };
    std::size_t done = 0;
    while (done < pixels) {
        std::size_t count = 1;
        bool run = false;
        if (rle) {
            if (!in.Has(1)) {
                error = "TGA pixel data truncated";
                return false;
            }
            const std::uint8_t packet = d[in.pos++];
            run = (packet & 0x80) != 0;
            // The low 7 bits hold the count minus 1, so 1 to 128. A packet running past the last
            // pixel is cut to what is left.
            count = std::min<std::size_t>((packet & 0x7F) + 1, pixels - done);
        }
        // A run packet holds one value for all its pixels and a raw packet one per pixel. Without
        // RLE each pass handles a single pixel.
        const std::size_t need = run || !rle ? srcBytes : srcBytes * count;
        if (!in.Has(need)) {
            error = "TGA pixel data truncated";
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* src = d + in.pos + (run ? 0 : i * srcBytes);
            if (!put(done + i, src)) {
                error = "TGA colour index outside its colour map";
                return false;
            }
        }
        in.pos += need;
        done += count;
    }

    return true;
}

// The decoded rows turned the right way up in the loaded format.
TextureLevel TgaLevel(const TgaHeader& h, const std::vector<std::uint8_t>& raw)
{
    const D3DFORMAT fileFormat = TgaFileFormat(h);
    const UINT outBytes = BytesPerPixel(fileFormat);
    // The file's rows start at the bottom unless the descriptor says top,
    // and run left to right unless it says right.
    const D3DFORMAT loaded = WidenedFormat(fileFormat);
    TextureLevel level;
    level.Width = h.width;
    level.Height = h.height;
    level.Pitch = RowPitch(loaded, h.width);
    level.Data.resize(LevelBytes(loaded, h.width, h.height));
    const bool topDown = (h.descriptor & 0x20) != 0;
    const bool rightToLeft = (h.descriptor & 0x10) != 0;
    const UINT loadedBytes = BytesPerPixel(loaded);
    for (UINT y = 0; y < h.height; ++y) {
        // In bottom-up files, output row 0 comes from the last stored row.
        const UINT sy = topDown ? y : h.height - 1 - y;
        for (UINT x = 0; x < h.width; ++x) {
            const UINT sx = rightToLeft ? h.width - 1 - x : x;
            const std::uint8_t* s = &raw[(std::size_t(sy) * h.width + sx) * outBytes];
            std::uint8_t* t = &level.Data[(std::size_t(y) * h.width + x) * loadedBytes];
            std::memcpy(t, s, outBytes);
            if (loaded == D3DFMT_X8R8G8B8) t[3] = 255;
        }
    }
    return level;
}

// With no image only the header is read. info then gets the file format: the map entry format for
// mapped images, and R8G8B8 (before widening) for 24-bit ones.
bool ReadTga(const std::uint8_t* d, std::size_t size, D3DXIMAGE_INFO& info, TextureImage* image,
             std::string& error)
{
    TgaHeader h;
    if (!ParseTgaHeader(d, size, h, error)) return false;
    const D3DFORMAT fileFormat = TgaFileFormat(h);
    info = {};
    info.Width = h.width;
    info.Height = h.height;
    info.Format = fileFormat;
    info.ImageFileFormat = D3DXIFF_TGA;
    if (!image) return true;

    Reader in{d, size, 18};
    if (!in.Has(h.idLength)) {
        error = "TGA truncated in its identification field";
        return false;
    }
    in.pos += h.idLength;

    // Colour map, kept as pixels of the file format.
    const UINT mapEntryBytes = (h.mapEntryBits + 7) / 8;
    const std::size_t mapBytes = h.mapType == 1 ? std::size_t(h.mapLength) * mapEntryBytes : 0;
    if (!in.Has(mapBytes)) {
        error = "TGA truncated in its colour map";
        return false;
    }
    const std::uint8_t* map = d + in.pos;
    in.pos += mapBytes;

    std::vector<std::uint8_t> raw;
    if (!DecodeTgaPixels(d, size, in, h, map, mapEntryBytes, raw, error)) return false;

    const D3DFORMAT loaded = WidenedFormat(fileFormat);
    TextureLevel level = TgaLevel(h, raw);
    image->Format = loaded;
    image->Cube = false;
    image->Faces.assign(1, {});
    image->Faces[0].push_back(std::move(level));
    return true;
}

// ---------------------------------------------------------------------------
// BMP, PNG and JPG through stb_image

bool StbFileFormat(const std::uint8_t* d, std::size_t size, D3DXIMAGE_FILEFORMAT& format)
{
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(d, png, 8) == 0)
        format = D3DXIFF_PNG;
    else if (size >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        format = D3DXIFF_JPG;
    else if (size >= 2 && d[0] == 'B' && d[1] == 'M')
        format = D3DXIFF_BMP;
    else
        return false;
    return true;
}

// One channel gives L8, two A8L8, three R8G8B8 (widened when loaded), anything else A8R8G8B8.
D3DFORMAT StbFormat(int components)
{
    switch (components) {
    case 1:
        return D3DFMT_L8;
    case 2:
        return D3DFMT_A8L8;
    case 3:
        return D3DFMT_R8G8B8;
    default:
        return D3DFMT_A8R8G8B8;
    }
}

const char* FileFormatName(D3DXIMAGE_FILEFORMAT f)
{
    switch (f) {
    case D3DXIFF_PNG:
        return "PNG";
    case D3DXIFF_JPG:
        return "JPG";
    default:
        return "BMP";
    }
}

bool ReadStb(const std::uint8_t* d, std::size_t size, D3DXIMAGE_FILEFORMAT fileFormat, D3DXIMAGE_INFO& info,
             TextureImage* image, std::string& error)
{
    const std::string name = FileFormatName(fileFormat);
    if (size > std::size_t(INT_MAX)) {
        error = name + " file too large";
        return false;
    }
    int w = 0, h = 0, comp = 0;
    // Only the header is read first, so the size is checked before stb_image allocates the pixels.
    if (!stbi_info_from_memory(d, int(size), &w, &h, &comp)) {
        error = name + " header unreadable: " + (stbi_failure_reason() ? stbi_failure_reason() : "?");
        return false;
    }
    if (w <= 0 || h <= 0 || UINT(w) > kMaxTextureSide || UINT(h) > kMaxTextureSide || comp < 1 || comp > 4) {
        error = name + " size " + std::to_string(w) + "x" + std::to_string(h) + " out of range";
        return false;
    }
    info = {};
    info.Width = UINT(w);
    info.Height = UINT(h);
    info.Format = StbFormat(comp);
    info.ImageFileFormat = fileFormat;
    if (!image) return true;

    int lw = 0, lh = 0, lcomp = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(d, int(size), &lw, &lh, &lcomp, comp), stbi_image_free);
    if (!pixels || lw != w || lh != h) {
        error = name + " data unreadable: " + (stbi_failure_reason() ? stbi_failure_reason() : "?");
        return false;
    }
    const D3DFORMAT loaded = WidenedFormat(info.Format);
    TextureLevel level;
    level.Width = info.Width;
    level.Height = info.Height;
    level.Pitch = RowPitch(loaded, level.Width);
    level.Data.resize(LevelBytes(loaded, level.Width, level.Height));
    const std::size_t count = std::size_t(w) * h;
    const stbi_uc* s = pixels.get();
    for (std::size_t i = 0; i < count; ++i, s += comp) {
        // loaded is L8, A8L8 or a 4-byte format, so the target step is 1, 2 or 4 bytes while the
        // source step is comp.
        std::uint8_t* t = &level.Data[i * BytesPerPixel(loaded)];
        switch (comp) {
        case 1:
            t[0] = s[0];
            break;
        case 2:
            t[0] = s[0], t[1] = s[1];
            break;
        default: // stb gives R, G, B(, A)
            // R and B trade places to give the B, G, R, A order of the 32-bit formats.
            t[0] = s[2], t[1] = s[1], t[2] = s[0], t[3] = comp == 4 ? s[3] : 255;
            break;
        }
    }
    image->Format = loaded;
    image->Cube = false;
    image->Faces.assign(1, {});
    image->Faces[0].push_back(std::move(level));
    return true;
}

// ---------------------------------------------------------------------------
// Any file

bool ReadImage(const void* data, std::size_t size, D3DXIMAGE_INFO& info, TextureImage* image,
               std::string& error)
{
    if (!data || size == 0) {
        error = "empty image file";
        return false;
    }
    const auto* d = static_cast<const std::uint8_t*>(data);
    // DDS and the stb formats are told apart by their signatures; everything else goes to the TGA
    // reader.
    if (IsDdsFile(d, size)) return ReadDds(d, size, info, image, error);
    D3DXIMAGE_FILEFORMAT stbFormat;
    if (StbFileFormat(d, size, stbFormat)) return ReadStb(d, size, stbFormat, info, image, error);
    // TGA has no signature; its header is checked for sense instead.
    return ReadTga(d, size, info, image, error);
}

// Builds the texture from the file's levels: the size rounded up to powers
// of two, the requested number of levels, the requested format. Stored
// levels are used as far as they go (resampled if their size differs);
// the rest are filtered down from the last one.
HRESULT BuildTexture(const TextureImage& src, const TextureLoadOptions& options, TextureImage& out,
                     std::string& error)
{
    const D3DFORMAT format = options.Format == D3DFMT_UNKNOWN ? src.Format : options.Format;
    if (!IsLoaderFormat(format)) {
        error = "texture format " + std::to_string(DWORD(format)) + " not supported";
        return D3DERR_INVALIDCALL;
    }
    // The size comes from the first face's top level; 300x200 becomes 512x256, with FullMipCount
    // 10.
    const UINT width = NextPowerOfTwo(src.Width()), height = NextPowerOfTwo(src.Height());
    const UINT full = FullMipCount(width, height);
    // A larger MipLevels is clamped to the full chain.
    const UINT levels = options.MipLevels == 0 || options.MipLevels == D3DX_DEFAULT
                            ? full
                            : std::min(options.MipLevels, full);

    TextureImage result;
    result.Format = format;
    result.Cube = src.Cube;
    result.Faces.resize(src.Faces.size());
    for (std::size_t f = 0; f < src.Faces.size(); ++f) {
        const std::vector<TextureLevel>& stored = src.Faces[f];
        std::vector<std::uint8_t> bgra; // the last level built, for filtering the next
        UINT pw = 0, ph = 0;
        for (UINT i = 0; i < levels; ++i) {
            // Each level halves, never going below 1; level 9 of 512x256 is 1x1.
            const UINT w = std::max<UINT>(1, width >> i), h = std::max<UINT>(1, height >> i);
            const bool last = i + 1 == levels;
            if (i < stored.size()) {
                const TextureLevel& s = stored[i];
                // A stored level of the right size and format is kept as it is. It is decoded only
                // when it is the last stored level and more levels must be filtered from it.
                if (s.Width == w && s.Height == h && src.Format == format) {
                    result.Faces[f].push_back(s);
                    if (!last && i + 1 >= stored.size() && !ConvertLevelToBgra8(format, s, bgra)) {
                        error = "stored level unreadable";
                        return D3DXERR_INVALIDDATA;
                    }
                } else {
                    // Otherwise the stored level is decoded from the file format, resampled to the
                    // target size and encoded; its pixels stay in bgra for the levels after it.
                    std::vector<std::uint8_t> decoded;
                    if (!ConvertLevelToBgra8(src.Format, s, decoded)) {
                        error = "stored level unreadable";
                        return D3DXERR_INVALIDDATA;
                    }
                    bgra = Resample(decoded, s.Width, s.Height, w, h);
                    result.Faces[f].push_back(EncodeLevel(format, w, h, bgra));
                }
            } else {
                // Past the stored levels, each level is filtered from the previous one, pw x ph.
                // With power-of-two sizes this is always an exact halving or a kept axis, so
                // Resample takes the Halve path.
                bgra = Resample(bgra, pw, ph, w, h);
                result.Faces[f].push_back(EncodeLevel(format, w, h, bgra));
            }
            pw = w;
            ph = h;
        }
    }
    out = std::move(result);
    return D3D_OK;
}

void SetError(std::string* error, const std::string& text)
{
    if (error) *error = text;
}

} // namespace

// Reads only the header; info is changed only on success.
HRESULT GetImageInfoFromMemory(const void* data, std::size_t size, D3DXIMAGE_INFO& info, std::string* error)
{
    std::string why;
    D3DXIMAGE_INFO read;
    if (!ReadImage(data, size, read, nullptr, why)) {
        SetError(error, why);
        return D3DXERR_INVALIDDATA;
    }
    info = read;
    return D3D_OK;
}

HRESULT LoadTextureFromMemory(const void* data, std::size_t size, TextureKind kind,
                              const TextureLoadOptions& options, TextureImage& out, std::string* error)
{
    std::string why;
    D3DXIMAGE_INFO info;
    TextureImage src;
    if (!ReadImage(data, size, info, &src, why)) {
        SetError(error, why);
        return D3DXERR_INVALIDDATA;
    }
    // A cube texture needs a cube source; a 2D texture made from a cube file keeps only the first
    // face.
    if (kind == TextureKind::Cube && !src.Cube) {
        SetError(error, "not a cube map: cube textures are read from DDS cube files");
        return D3DXERR_INVALIDDATA;
    }
    if (kind != TextureKind::Cube && src.Cube) {
        src.Faces.resize(1);
        src.Cube = false;
    }
    const HRESULT hr = BuildTexture(src, options, out, why);
    if (FAILED(hr)) SetError(error, why);
    return hr;
}

} // namespace plat
