/*
 * Builds one looping 1 kHz tone shared by a set of OpenAL sources, starts them all playing, and
 * each Update moves them and the listener with direct AL calls; the destructor deletes the sources
 * before the buffer they play.
 */
#include "platform/AudioBenchScene.h"

#include <AL/al.h>

#include <cmath>
#include <cstdint>

namespace plat::audio {

AudioBareScene::AudioBareScene(int voices)
{
    // One second of sound: 22050 samples at 22050 Hz hold exactly 1000 cycles, so the looped
    // buffer joins without a jump, and amplitude 16000 stays inside the int16 range.
    std::vector<std::int16_t> tone(22050);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(16000 * std::sin(6.283185307179586 * 1000.0 * double(i) / 22050.0));
    alGenBuffers(1, &m_buffer);
    alBufferData(m_buffer, AL_FORMAT_MONO16, tone.data(), ALsizei(tone.size() * 2), 22050);
    m_sources.resize(std::size_t(voices));
    alGenSources(voices, m_sources.data());
    for (ALuint source : m_sources) {
        alSourcei(source, AL_BUFFER, ALint(m_buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcef(source, AL_REFERENCE_DISTANCE, 10.0f);
        alSourcef(source, AL_MAX_DISTANCE, 100.0f);
        alSourcePlay(source);
    }
}

AudioBareScene::~AudioBareScene()
{
    alDeleteSources(ALsizei(m_sources.size()), m_sources.data());
    alDeleteBuffers(1, &m_buffer);
}

void AudioBareScene::Update(const std::vector<D3DVECTOR>& positions, const D3DVECTOR& velocity,
                            const D3DVECTOR& listener, const D3DVECTOR& front, const D3DVECTOR& top)
{
    for (std::size_t i = 0; i < m_sources.size() && i < positions.size(); ++i) {
        // Negating z turns left-handed Direct3D coordinates into OpenAL's right-handed ones; every
        // voice gets the same velocity.
        alSource3f(m_sources[i], AL_POSITION, positions[i].x, positions[i].y, -positions[i].z);
        alSource3f(m_sources[i], AL_VELOCITY, velocity.x, velocity.y, -velocity.z);
    }
    alListener3f(AL_POSITION, listener.x, listener.y, -listener.z);
    alListener3f(AL_VELOCITY, 0, 0, 0);
    const ALfloat orientation[6] = {front.x, front.y, -front.z, top.x, top.y, -top.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

} // namespace plat::audio
