// Benchmark aid for the sound layer: looping 3D voices moved with OpenAL
// calls made directly, the baseline the engine's sound updates are measured
// against. Not used by the game.
#pragma once

#include "Platform/D3D9/D3D9Types.h"

#include <vector>

namespace plat::audio {

class AudioBareScene {
public:
    // voices looping mono 16-bit voices of a 1 kHz tone at 22,050 Hz, with the
    // distances 10 and 100, on the open device.
    explicit AudioBareScene(int voices);
    ~AudioBareScene();
    AudioBareScene(const AudioBareScene&) = delete;
    AudioBareScene& operator=(const AudioBareScene&) = delete;

    // Per voice its position and velocity, then the listener's position,
    // velocity and orientation: the calls one game frame makes.
    void Update(const std::vector<D3DVECTOR>& positions, const D3DVECTOR& velocity, const D3DVECTOR& listener,
                const D3DVECTOR& front, const D3DVECTOR& top);

private:
    std::vector<unsigned> m_sources;
    unsigned m_buffer = 0;
};

} // namespace plat::audio
