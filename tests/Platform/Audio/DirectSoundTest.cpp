// The buffer layer over OpenAL: which formats make a buffer, the volume and
// frequency ranges, play and stop, the 3D parameter sets, and what is left of
// a buffer once its device is gone.
#include "Platform/Audio/AudioDevice.h"
#include "Platform/Audio/DirectSound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace plat::audio;

// Each test creates its device on the loopback device kind. TearDown destroys the device before
// switching back to the playback kind, so later tests start from the default.
class DirectSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelectDeviceKind(DeviceKind::Loopback);
        ASSERT_EQ(DirectSoundCreate8(device), DS_OK);
    }
    void TearDown() override
    {
        device.reset();
        SelectDeviceKind(DeviceKind::Playback);
    }

    // Builds a 22050 Hz WAVEFORMATEX followed by the extra bytes, with cbSize set to their count.
    // Block align is channels × bits / 8, and the byte rate is rate × align: 2 channels of 16 bits
    // give align 4 and 88200 bytes per second. The result is a byte vector because the extra bytes
    // must follow the struct directly in memory.
    static std::vector<BYTE> FormatBytes(WORD tag, WORD channels, WORD bits, std::vector<BYTE> extra = {})
    {
        WAVEFORMATEX f{};
        f.wFormatTag = tag;
        f.nChannels = channels;
        f.nSamplesPerSec = 22050;
        f.wBitsPerSample = bits;
        f.nBlockAlign = WORD(channels * bits / 8);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        f.cbSize = WORD(extra.size());
        std::vector<BYTE> bytes(sizeof f + extra.size());
        std::memcpy(bytes.data(), &f, sizeof f);
        if (!extra.empty()) std::memcpy(bytes.data() + sizeof f, extra.data(), extra.size());
        return bytes;
    }

    HRESULT Make(const std::vector<BYTE>& format, DWORD flags, DWORD bytes, std::unique_ptr<CSoundBuffer>& buffer)
    {
        DSBUFFERDESC desc;
        desc.dwFlags = flags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = reinterpret_cast<const WAVEFORMATEX*>(format.data());
        return device->CreateSoundBuffer(&desc, buffer);
    }

    // A 16-bit mono buffer with volume and frequency control; 4410 bytes are 2205 samples, 0.1 s
    // at 22050 Hz. It uses EXPECT rather than ASSERT because Google Test's fatal assertions only
    // work in functions returning void.
    std::unique_ptr<CSoundBuffer> Plain(DWORD bytes = 4410)
    {
        std::unique_ptr<CSoundBuffer> buffer;
        EXPECT_EQ(Make(FormatBytes(1, 1, 16), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY, bytes, buffer), DS_OK);
        return buffer;
    }

    std::unique_ptr<CDirectSound> device;
};

// Fills the 22 bytes that follow cbSize in the extensible format layout: 16 in the valid-bits
// field at offset 0, 4 in the channel-mask field at offset 2, and the 16-byte subformat GUID at
// offset 6. The parameter becomes the GUID's first byte; the cases pass 0x01 for PCM and 0x03 for
// float.
std::vector<BYTE> Extensible(const BYTE first)
{
    std::vector<BYTE> extra(22, 0);
    extra[0] = 16;
    extra[2] = 4;
    const BYTE guid[16] = {first, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::memcpy(extra.data() + 6, guid, 16);
    return extra;
}

TEST_F(DirectSound, FormatsThatMakeABuffer)
{
    struct Case {
        const char* name;
        std::vector<BYTE> format;
        DWORD flags;
        DWORD bytes;
        HRESULT result;
    };
    // Only 8- and 16-bit PCM with one or two channels, plain or extensible, makes a buffer. A 3D
    // buffer must be mono. The three-channel case asks for 102 bytes, a whole number of its 6-byte
    // blocks, so that only the channel count can be refused.
    const Case cases[] = {
        {"16-bit mono", FormatBytes(1, 1, 16), 0, 100, DS_OK},
        {"8-bit stereo", FormatBytes(1, 2, 8), 0, 100, DS_OK},
        {"8-bit mono 3D", FormatBytes(1, 1, 8), DSBCAPS_CTRL3D, 100, DS_OK},
        {"extensible PCM", FormatBytes(0xFFFE, 2, 16, Extensible(0x01)), 0, 100, DS_OK},
        {"extensible float", FormatBytes(0xFFFE, 2, 16, Extensible(0x03)), 0, 100, DSERR_BADFORMAT},
        {"extensible without its extra bytes", FormatBytes(0xFFFE, 2, 16), 0, 100, DSERR_BADFORMAT},
        {"ADPCM", FormatBytes(2, 1, 4, {0, 0}), 0, 100, DSERR_BADFORMAT},
        {"float", FormatBytes(3, 1, 32), 0, 100, DSERR_BADFORMAT},
        {"24-bit", FormatBytes(1, 1, 24), 0, 100, DSERR_BADFORMAT},
        {"three channels", FormatBytes(1, 3, 16), 0, 102, DSERR_BADFORMAT},
        {"stereo 3D", FormatBytes(1, 2, 16), DSBCAPS_CTRL3D, 100, DSERR_INVALIDPARAM},
        {"3 bytes", FormatBytes(1, 1, 8), 0, 3, DSERR_INVALIDPARAM},
        {"empty", FormatBytes(1, 1, 8), 0, 0, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CSoundBuffer> buffer;
        EXPECT_EQ(Make(c.format, c.flags, c.bytes, buffer), c.result);
        // On failure no buffer is handed out. On success a 3D interface exists exactly when
        // DSBCAPS_CTRL3D was asked for.
        EXPECT_EQ(buffer != nullptr, c.result == DS_OK);
        if (buffer) {
            EXPECT_EQ(buffer->Get3DBuffer() != nullptr, (c.flags & DSBCAPS_CTRL3D) != 0);
        }
    }
    DSBUFFERDESC noFormat;
    noFormat.dwBufferBytes = 100;
    std::unique_ptr<CSoundBuffer> buffer;
    EXPECT_EQ(device->CreateSoundBuffer(&noFormat, buffer), DSERR_INVALIDPARAM);
}

TEST_F(DirectSound, VolumeInHundredthsOfADecibel)
{
    struct Case {
        LONG volume;
        float gain;
        LONG stored;
    };
    // Gain is 10^(v / 2000): −437 gives 10^−0.2185 ≈ 0.6046, and −7000 gives 10^−3.5 ≈ 0.000316.
    // At −10000 the gain is exactly 0. Stored volumes are clamped to −10000..0, so −20000 reads
    // back as −10000 and 300 as 0.
    const Case cases[] = {{0, 1.0f, 0},           {-437, 0.6046f, -437},      {-2214, 0.0782f, -2214},
                          {-7000, 0.000316f, -7000}, {-10000, 0.0f, -10000}, {-20000, 0.0f, -10000},
                          {300, 1.0f, 0}};
    std::unique_ptr<CSoundBuffer> buffer = Plain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        // The tolerance is 0.1 % of the expected gain plus a tiny floor, so the zero-gain cases
        // must come out essentially exactly 0.
        EXPECT_NEAR(GainFromHundredthsDb(c.volume), c.gain, c.gain * 1e-3f + 1e-9f);
        EXPECT_EQ(buffer->SetVolume(c.volume), DS_OK);
        // Preset to a value no case expects, so an out-parameter left untouched fails the check.
        LONG stored = 1;
        buffer->GetVolume(&stored);
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(DirectSound, FrequencyRangeKeepsTheLastValidValue)
{
    struct Case {
        DWORD frequency;
        HRESULT result;
        DWORD after;
    };
    // Frequencies from 100 to 200000 are taken, and 0 restores the format's 22050. Values outside
    // that range are refused and leave the last accepted value, so after 99 the rate is still 100
    // and after 200001 it is still 200000.
    const Case cases[] = {{11025, DS_OK, 11025},   {0, DS_OK, 22050},          {100, DS_OK, 100},
                          {99, DSERR_INVALIDPARAM, 100}, {200000, DS_OK, 200000}, {200001, DSERR_INVALIDPARAM, 200000},
                          {0xFFFFFFFFu, DSERR_INVALIDPARAM, 200000}};
    std::unique_ptr<CSoundBuffer> buffer = Plain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(buffer->SetFrequency(c.frequency), c.result);
        DWORD now = 0;
        buffer->GetFrequency(&now);
        EXPECT_EQ(now, c.after);
    }
}

TEST_F(DirectSound, OneShotEndsStoppedAndLoopingShowsInTheStatus)
{
    std::unique_ptr<CSoundBuffer> buffer = Plain(4410); // 0.1 s
    void* data;
    DWORD bytes;
    ASSERT_EQ(buffer->Lock(&data, &bytes), DS_OK);
    EXPECT_EQ(bytes, 4410u);
    ASSERT_EQ(buffer->Unlock(), DS_OK);
    // Holds two floats for each of up to 4410 rendered samples, the most any call below renders.
    std::vector<float> mix(2 * 4410);
    DWORD status = 0;

    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // Playing an already playing buffer without DSBPLAY_LOOPING clears only the looping flag. 2000
    // rendered samples then stay inside the 2205-sample buffer, so it is still playing.
    buffer->Play(0, 0, 0); // only the looping flag changes
    RenderSamples(mix.data(), 2000);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    // Three more blocks of 4410 samples run past the end of the one-shot buffer, which then
    // reports status 0.
    for (int i = 0; i < 3; ++i)
        RenderSamples(mix.data(), 4410);
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);

    buffer->Play(0, 0, 0);
    buffer->Stop();
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    // 4410 equals the buffer size, one past the last valid position, so it is refused.
    EXPECT_EQ(buffer->SetCurrentPosition(4410), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Restore(), DS_OK);
}

TEST_F(DirectSound, ParameterSetsKeepTheirValuesAndRefuseNonsense)
{
    std::unique_ptr<CSoundBuffer> buffer;
    ASSERT_EQ(Make(FormatBytes(1, 1, 16), DSBCAPS_CTRL3D, 100, buffer), DS_OK);
    CSound3DBuffer* voice = buffer->Get3DBuffer();
    DS3DBUFFER p;
    // Defaults are a minimum distance of 1 and normal mode. The values set next must read back
    // unchanged.
    voice->GetAllParameters(&p);
    EXPECT_EQ(p.flMinDistance, 1.0f);
    EXPECT_EQ(p.dwMode, DS3DMODE_NORMAL);
    p.vPosition = {1, 2, 3};
    p.flMinDistance = 10;
    p.flMaxDistance = 100;
    ASSERT_EQ(voice->SetAllParameters(&p, DS3D_IMMEDIATE), DS_OK);
    DS3DBUFFER back;
    voice->GetAllParameters(&back);
    EXPECT_EQ(back.vPosition.z, 3.0f);
    EXPECT_EQ(back.flMaxDistance, 100.0f);
    // The unary plus turns each captureless lambda into a plain function pointer, so the braced
    // list has one element type. Each bad copy starts from the accepted set, so exactly one field
    // is wrong per attempt. A refused set leaves the stored values alone, as the minimum distance
    // of 10 afterwards shows.
    for (auto broken : {+[](DS3DBUFFER& b) { b.dwMode = 3; }, +[](DS3DBUFFER& b) { b.flMinDistance = 0; },
                        +[](DS3DBUFFER& b) { b.flMaxDistance = -1; }}) {
        DS3DBUFFER bad = p;
        broken(bad);
        EXPECT_EQ(voice->SetAllParameters(&bad, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    }
    voice->GetAllParameters(&back);
    EXPECT_EQ(back.flMinDistance, 10.0f);

    DSBUFFERDESC desc;
    // A primary buffer needs only its flags. With DSBCAPS_CTRL3D it hands out the listener, whose
    // defaults are up = +y and rolloff 1.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    std::unique_ptr<CSoundBuffer> primary;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, primary), DS_OK);
    std::unique_ptr<CSound3DListener> listener;
    ASSERT_EQ(primary->GetListener(listener), DS_OK);
    DS3DLISTENER l;
    listener->GetAllParameters(&l);
    EXPECT_EQ(l.vOrientTop.y, 1.0f);
    EXPECT_EQ(l.flRolloffFactor, 1.0f);
    l.vOrientFront = {0, 0, 1};
    l.vOrientTop = {0, -1, 0};
    l.flRolloffFactor = 2;
    ASSERT_EQ(listener->SetAllParameters(&l, DS3D_IMMEDIATE), DS_OK);
    // A distance factor of 0, a rolloff of 11 and a negative Doppler factor are each refused, and
    // the listener keeps the values set before.
    for (auto broken : {+[](DS3DLISTENER& b) { b.flDistanceFactor = 0; }, +[](DS3DLISTENER& b) { b.flRolloffFactor = 11; },
                        +[](DS3DLISTENER& b) { b.flDopplerFactor = -1; }}) {
        DS3DLISTENER bad = l;
        broken(bad);
        EXPECT_EQ(listener->SetAllParameters(&bad, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    }
    DS3DLISTENER back2;
    listener->GetAllParameters(&back2);
    EXPECT_EQ(back2.vOrientTop.y, -1.0f);
    EXPECT_EQ(back2.flRolloffFactor, 2.0f);
}

TEST_F(DirectSound, PrimaryFormatRefusesWhatCannotBeMixed)
{
    DSBUFFERDESC desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    std::unique_ptr<CSoundBuffer> primary;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, primary), DS_OK);
    struct Case {
        WORD channels, bits, align;
        HRESULT result;
    };
    // Only 1 or 2 channels of 8 or 16 bits with a non-zero block align are accepted. The 24-bit
    // and three-channel cases pass a matching align so that only the bits or channels are at
    // fault.
    const Case cases[] = {{2, 16, 4, DS_OK},           {1, 8, 1, DS_OK},
                          {3, 16, 6, DSERR_INVALIDPARAM}, {0, 16, 2, DSERR_INVALIDPARAM},
                          {2, 24, 6, DSERR_INVALIDPARAM}, {2, 16, 0, DSERR_INVALIDPARAM}};
    for (const Case& c : cases) {
        // Aggregate order: tag 1, channels, 22050 Hz, byte rate of 22050 × align, align, bits, no
        // extra bytes.
        WAVEFORMATEX f{1, c.channels, 22050, 22050u * c.align, c.align, c.bits, 0};
        EXPECT_EQ(primary->SetFormat(&f), c.result) << c.channels << " " << c.bits << " " << c.align;
    }
    void* data;
    DWORD bytes;
    // A primary buffer can't be locked, and one created without DSBCAPS_CTRL3D gives no listener.
    EXPECT_EQ(primary->Lock(&data, &bytes), DSERR_INVALIDCALL);
    std::unique_ptr<CSound3DListener> listener;
    EXPECT_EQ(primary->GetListener(listener), DSERR_INVALIDCALL); // no 3D control
}

TEST_F(DirectSound, VoicesRunOutAsCreationFailures)
{
    std::vector<std::unique_ptr<CSoundBuffer>> buffers;
    HRESULT hr = DS_OK;
    // Creates 16-byte buffers until one fails. The 4000 cap ends the loop if none ever fails, and
    // hr is then still DS_OK, so the next check fails.
    while (buffers.size() < 4000) {
        std::unique_ptr<CSoundBuffer> buffer;
        hr = Make(FormatBytes(1, 1, 8), 0, 16, buffer);
        if (FAILED(hr)) break;
        buffers.push_back(std::move(buffer));
    }
    // Running out of voices shows as DSERR_ALLOCATED after at least 1024 buffers. Destroying one
    // buffer then leaves room for a new one.
    EXPECT_EQ(hr, DSERR_ALLOCATED);
    EXPECT_GE(buffers.size(), 1024u);
    buffers.pop_back();
    EXPECT_NE(Plain(), nullptr);
}

TEST(DirectSoundDevice, MissingDeviceAndBuffersThatOutliveTheirDevice)
{
    // With no device available, creation fails with DSERR_NODRIVER and hands out nothing.
    SelectDeviceKind(DeviceKind::Unavailable);
    std::unique_ptr<CDirectSound> device;
    EXPECT_EQ(DirectSoundCreate8(device), DSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);

    SelectDeviceKind(DeviceKind::Loopback);
    ASSERT_EQ(DirectSoundCreate8(device), DS_OK);
    WAVEFORMATEX f{1, 1, 22050, 22050, 1, 8, 0};
    DSBUFFERDESC desc;
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRL3D;
    desc.dwBufferBytes = 22050;
    desc.lpwfxFormat = &f;
    std::unique_ptr<CSoundBuffer> old;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, old), DS_OK);
    device.reset();
    // Once the device is gone the generation reads 0. The old buffer still exists but belongs to
    // no device.
    EXPECT_EQ(CurrentGeneration(), 0u);

    // A new device hands out the same voice names; the old buffer must not
    // reach them.
    ASSERT_EQ(DirectSoundCreate8(device), DS_OK);
    std::unique_ptr<CSoundBuffer> fresh;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, fresh), DS_OK);
    fresh->Unlock();
    fresh->Play(0, 0, DSBPLAY_LOOPING);

    // Every call that would reach a voice through the stale buffer returns DSERR_NODRIVER, and its
    // status reads 0 even though it was never stopped.
    EXPECT_EQ(old->Play(0, 0, 0), DSERR_NODRIVER);
    EXPECT_EQ(old->Stop(), DSERR_NODRIVER);
    EXPECT_EQ(old->SetVolume(0), DSERR_NODRIVER);
    EXPECT_EQ(old->SetFrequency(0), DSERR_NODRIVER);
    DS3DBUFFER p;
    old->Get3DBuffer()->GetAllParameters(&p);
    EXPECT_EQ(old->Get3DBuffer()->SetAllParameters(&p, DS3D_IMMEDIATE), DSERR_NODRIVER);
    DWORD status = 1;
    old->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    // Destroying the stale buffer must not stop the new buffer's voice, which keeps playing and
    // looping.
    old.reset();

    fresh->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    fresh.reset();
    device.reset();
    SelectDeviceKind(DeviceKind::Playback);
}

} // namespace
