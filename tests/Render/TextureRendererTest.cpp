// The texture renderer filter: which media types it takes, the texture it
// makes for a frame size, and the frame copy into 32-bit and 16-bit textures
// on the streaming thread or kept for the game thread.
#include "RenderFixture.h"

#include "Core/PDatorManager.h"
#include "Platform/D3D9/Device.h"
#include "Platform/D3D9/Direct3D.h"
#include "Render/PTextureRenderer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

using kvtest::RenderFixture;
using namespace plat::video;

namespace {

// A media type that points at its own VIDEOINFOHEADER. Because pbFormat holds the address of info,
// a copy of a VideoType would still point at the original's header, so each one is used where it
// is built. Only the size and subtype vary; the bit count is always 24.
struct VideoType {
    VIDEOINFOHEADER info;
    AM_MEDIA_TYPE type;
    VideoType(LONG width, LONG height, MediaSubtype subtype = MediaSubtype::RGB24)
    {
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biBitCount = 24;
        type.majortype = MediaMajorType::Video;
        type.subtype = subtype;
        type.formattype = MediaFormatType::VideoInfo;
        type.cbFormat = sizeof info;
        type.pbFormat = reinterpret_cast<const BYTE*>(&info);
    }
};

// The pixel (b, g, r) a frame has at x, y.
BYTE Channel(int x, int y, int c)
{
    // Each channel of each pixel gets its own value, truncated to a byte. For example, at x = 1, y
    // = 0 the red channel (c = 2) is 40 + 170 + 1 = 211.
    return BYTE(x * 40 + y * 7 + c * 85 + 1);
}

// A frame of width x height with padded rows, holding only rows rows.
CMediaSample* Frame(int width, int height, int rows = -1)
{
    if (rows < 0) rows = height;
    // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16.
    const int pitch = (width * 3 + 3) & ~3;
    // The buffer and the actual data length cover only rows rows, so a frame can be shorter than
    // its stated height; the caller releases the sample.
    auto* sample = new CMediaSample(std::size_t(pitch) * rows);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                data[y * pitch + x * 3 + c] = Channel(x, y, c);
    sample->SetActualDataLength(std::size_t(pitch) * rows);
    return sample;
}

class TextureRenderer : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        // After a fatal failure in the base SetUp, the filter gets no device.
        if (HasFatalFailure()) return;
        filter.SetDevice(device);
    }
    void TearDown() override
    {
        // Releases the texture the filter created for player, and puts g_nCritical back to the
        // value saved when the fixture was built.
        if (player.texture) player.texture->Release();
        player.texture = nullptr;
        g_nCritical = m_critical;
        RenderFixture::TearDown();
    }

    std::vector<std::uint32_t> Texels()
    {
        plat::D3DSURFACE_DESC desc{};
        player.texture->GetLevelDesc(0, &desc);
        plat::D3DLOCKED_RECT locked{};
        EXPECT_EQ(player.texture->LockRect(0, &locked, nullptr, 0), plat::D3D_OK);
        // Copies level 0 into a vector with desc.Width texels per row, dropping the pitch padding;
        // every texel is taken as 4 bytes.
        std::vector<std::uint32_t> texels(std::size_t(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(texels.data() + y * desc.Width, static_cast<BYTE*>(locked.pBits) + y * locked.Pitch,
                        desc.Width * 4);
        player.texture->UnlockRect(0);
        return texels;
    }

    // Whether the texture (stride texels a row) holds the frame in its
    // top-left corner and nothing below row rows.
    void ExpectFrame(int width, int rows, int stride)
    {
        const std::vector<std::uint32_t> texels = Texels();
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x) {
                // Frame bytes run blue, green, red, so the expected texel puts channel 2 in bits
                // 16 to 23 and channel 0 in the low byte, with the top byte 0xFF.
                const std::uint32_t expected = 0xFF000000u | std::uint32_t(Channel(x, y, 2)) << 16 |
                                               std::uint32_t(Channel(x, y, 1)) << 8 | Channel(x, y, 0);
                ASSERT_EQ(texels[std::size_t(y * stride + x)], expected) << x << "," << y;
            }
        // Everything from row rows onward must still be zero; columns to the right of the frame
        // within the checked rows are not examined.
        for (std::size_t i = std::size_t(rows * stride); i < texels.size(); ++i) ASSERT_EQ(texels[i], 0u) << i;
    }

    // The filter writes its texture and format into player, which is declared before filter so
    // that it is constructed first.
    SPVideoTexture player;
    CPTextureRenderer filter{&player};

private:
    // Read when the fixture is constructed, before any test changes g_nCritical.
    const std::int32_t m_critical = g_nCritical;
};

} // namespace

TEST_F(TextureRenderer, TakesOnlyRgb24VideoInAVideoInfoBlock)
{
    VideoType rgb24(16, 16), rgb32(16, 16, MediaSubtype::RGB32), yv12(16, 16, MediaSubtype::YV12);
    VideoType audio(16, 16), wave(16, 16);
    audio.type.majortype = MediaMajorType::Audio;
    wave.type.formattype = MediaFormatType::WaveFormatEx;
    // A null type gives E_POINTER, and a format block that is not a VIDEOINFOHEADER gives
    // E_INVALIDARG. Other video or audio types give E_FAIL.
    EXPECT_EQ(filter.CheckMediaType(nullptr), E_POINTER);
    EXPECT_EQ(filter.CheckMediaType(&wave.type), E_INVALIDARG);
    EXPECT_EQ(filter.CheckMediaType(&audio.type), E_FAIL);
    EXPECT_EQ(filter.CheckMediaType(&rgb32.type), E_FAIL);
    EXPECT_EQ(filter.CheckMediaType(&yv12.type), E_FAIL);
    EXPECT_EQ(filter.CheckMediaType(&rgb24.type), S_OK);
}

TEST_F(TextureRenderer, TextureSizeFollowsTheFrameAndTheDevice)
{
    plat::D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), plat::D3D_OK);
    const LONG maximum = LONG(caps.MaxTextureWidth);
    const struct {
        LONG width, height;
        bool pow2;
        HRESULT expected;
        UINT textureWidth, textureHeight;
    } cases[] = {
        {320, 240, true, S_OK, 512, 256},
        {320, -240, true, S_OK, 512, 256},
        {5, 3, true, S_OK, 8, 4},
        {1, 1, true, S_OK, 2, 2},
        {256, 256, true, S_OK, 256, 256},
        {320, 240, false, S_OK, 320, 240},
        {5, 3, false, S_OK, 5, 3},
        {0, 240, false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
        {-5, 3, false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
        {5, INT_MIN, false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
        {maximum + 1, 4, false, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
        {INT_MAX, 4, true, VFW_E_TYPE_NOT_ACCEPTED, 0, 0},
    };
    // With pow2Textures, each side rounds up to a power of two of at least 2: 320 x 240 becomes
    // 512 x 256, 5 x 3 becomes 8 x 4, and 1 x 1 becomes 2 x 2. A height of -240 gives the same
    // texture as 240. Refused are a width of 0 or below, a height of INT_MIN, a width over
    // MaxTextureWidth, and INT_MAX with rounding.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.pow2 ? " pow2" : ""));
        // A default profile with only pow2Textures set for this case.
        plat::CapabilityProfile profile;
        profile.pow2Textures = c.pow2;
        plat::ScopedCapabilityProfile scoped(profile);
        // The previous case's texture is released so that each case sees the texture made by its
        // own SetMediaType.
        if (player.texture) player.texture->Release();
        player.texture = nullptr;
        VideoType type(c.width, c.height);
        EXPECT_EQ(filter.SetMediaType(&type.type), c.expected);
        if (c.expected != S_OK) continue;
        ASSERT_NE(player.texture, nullptr);
        plat::D3DSURFACE_DESC desc{};
        player.texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.textureWidth);
        EXPECT_EQ(desc.Height, c.textureHeight);
        EXPECT_EQ(player.format, plat::D3DFMT_X8R8G8B8);
        // The source pitch is the row size in bytes rounded up to 4: 320 x 3 = 960, while 5 x 3 =
        // 15 becomes 16.
        EXPECT_EQ(filter.GetSourcePitch(), (int(c.width) * 3 + 3) & ~3);
    }
}

TEST_F(TextureRenderer, ASecondFormatReleasesTheFirstTexture)
{
    VideoType type(16, 16);
    ASSERT_EQ(filter.SetMediaType(&type.type), S_OK);
    plat::CTexture* first = player.texture;
    // The extra reference keeps the first texture alive. A Release count of 0 then shows that the
    // filter dropped its own reference when the second format came.
    first->AddRef();
    ASSERT_EQ(filter.SetMediaType(&type.type), S_OK);
    EXPECT_NE(player.texture, first);
    EXPECT_EQ(first->Release(), 0u);
}

TEST_F(TextureRenderer, CopiesTheFrameIntoTheTopLeftRowForRow)
{
    plat::CapabilityProfile profile;
    profile.pow2Textures = true;
    plat::ScopedCapabilityProfile scoped(profile);
    const struct {
        int width, height, rows;
    } cases[] = {{5, 3, 3}, {8, 4, 4}, {7, 5, 2}, {1, 1, 1}};
    // With g_nCritical at 1, DoRenderSample copies the frame on the calling thread. In the 7 x 5
    // case the sample holds only 2 rows, and the texture below them stays zero.
    g_nCritical = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", rows " << c.rows);
        VideoType type(c.width, c.height);
        ASSERT_EQ(filter.SetMediaType(&type.type), S_OK);
        CMediaSample* sample = Frame(c.width, c.height, c.rows);
        EXPECT_EQ(filter.DoRenderSample(sample), S_OK);
        sample->Release();
        plat::D3DSURFACE_DESC desc{};
        player.texture->GetLevelDesc(0, &desc);
        // The texture width is the stride, which is 8 for a 5-wide frame here.
        ExpectFrame(c.width, c.rows, int(desc.Width));
    }
}

TEST_F(TextureRenderer, WithCriticalOffTheGameThreadCopiesTheKeptFrame)
{
    // With g_nCritical at 0, the filter keeps the sample instead of copying it. Before
    // SetMediaType, a copy gives E_UNEXPECTED, and CopyKeptSample with nothing kept gives S_OK.
    g_nCritical = 0;
    CMediaSample* early = Frame(4, 2);
    EXPECT_EQ(filter.CopySampleToTexture(early), E_UNEXPECTED);
    EXPECT_EQ(filter.CopySampleToTexture(nullptr), E_POINTER);
    EXPECT_EQ(filter.CopyKeptSample(), S_OK);
    VideoType type(4, 2);
    ASSERT_EQ(filter.SetMediaType(&type.type), S_OK);
    EXPECT_EQ(filter.DoRenderSample(early), S_OK);
    early->Release(); // the filter holds its own reference
    // The texture stays all zero until CopyKeptSample copies the kept frame. 4 x 2 is already a
    // power of two each way, so the stride is 4 whatever the profile.
    ExpectFrame(4, 0, 4);
    EXPECT_EQ(filter.CopyKeptSample(), S_OK);
    ExpectFrame(4, 2, 4);
}

TEST_F(TextureRenderer, SixteenBitTexturesTakeFiveBitsAChannel)
{
    VideoType type(5, 1);
    ASSERT_EQ(filter.SetMediaType(&type.type), S_OK);
    // Swaps the filter's texture for a 16-bit one of the same size and sets player.format so the
    // copy packs to A1R5G5B5; TearDown releases the new texture.
    player.texture->Release();
    ASSERT_EQ(device->CreateTexture(5, 1, 1, 0, plat::D3DFMT_A1R5G5B5, plat::D3DPOOL_MANAGED, &player.texture),
              plat::D3D_OK);
    player.format = plat::D3DFMT_A1R5G5B5;
    CMediaSample* sample = Frame(5, 1);
    g_nCritical = 1;
    EXPECT_EQ(filter.DoRenderSample(sample), S_OK);
    sample->Release();
    plat::D3DLOCKED_RECT locked{};
    ASSERT_EQ(player.texture->LockRect(0, &locked, nullptr, 0), plat::D3D_OK);
    for (int x = 0; x < 5; ++x) {
        std::uint16_t texel;
        std::memcpy(&texel, static_cast<BYTE*>(locked.pBits) + x * 2, 2);
        // The top bit is set, followed by the top 5 bits of red, green and blue. At x = 0, red 171
        // gives 21, green 86 gives 10 and blue 1 gives 0, so the texel is 0xD540.
        EXPECT_EQ(texel, 0x8000 | (Channel(x, 0, 2) >> 3) << 10 | (Channel(x, 0, 1) >> 3) << 5 | Channel(x, 0, 0) >> 3);
    }
    player.texture->UnlockRect(0);
}
