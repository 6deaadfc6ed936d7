// DDS files: the header checked against the bytes that are really there,
// then the stored faces and mip levels copied out as they are.
#pragma once

#include "Platform/D3DX/TextureLoader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

bool IsDdsFile(const std::uint8_t* data, std::size_t size);

// Reads the header into `info`. With `image` it also copies every stored
// level of every face (R8G8B8 and the B8G8R8 orders become X8R8G8B8 or
// A8R8G8B8, X4R4G4B4 becomes A4R4G4B4: the forms the device has). Returns false with a reason for a
// header that is malformed, names an unsupported format or promises more
// bytes than the file has.
bool ReadDds(const std::uint8_t* data, std::size_t size, D3DXIMAGE_INFO& info, TextureImage* image,
             std::string& error);

} // namespace plat
