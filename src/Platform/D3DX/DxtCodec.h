// DXT (S3TC) blocks both ways: decoding to B, G, R, A bytes for a GL
// without S3TC and for filtering, and compressing for textures that are
// asked for in a DXT format.
#pragma once

#include "Platform/D3DX/TextureLoader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

// Decodes one 4x4 block (8 bytes for DXT1, 16 for DXT3/5) into 16 pixels
// of B, G, R, A, row by row.
void DecodeDxtBlock(D3DFORMAT format, const std::uint8_t* block, std::uint8_t bgra[64]);

// Decodes a whole level. `data` must hold LevelBytes(format, width, height);
// returns false when it does not or the format is not a DXT one.
bool DecompressDxt(D3DFORMAT format, UINT width, UINT height, const std::uint8_t* data, std::size_t size,
                   std::vector<std::uint8_t>& bgra);

// Compresses width * height B, G, R, A pixels. Partial blocks at the right
// and bottom edges repeat the last column and row.
bool CompressDxt(D3DFORMAT format, UINT width, UINT height, const std::uint8_t* bgra,
                 std::vector<std::uint8_t>& blocks);

} // namespace plat
