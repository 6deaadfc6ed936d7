// Device objects: reference counting, vertex and index buffers, textures and
// their surfaces.
#include "Platform/D3D9/DeviceGl.h"

#include "Platform/D3DX/DxtCodec.h"

#include <algorithm>
#include <cstring>

namespace plat {

// ---------------------------------------------------------------------------
// Formats

bool GlFormatOf(D3DFORMAT format, GlFormat* out)
{
    // Each case gives the GL storage, the client format and type used for uploads, the byte sizes,
    // and a swizzle. The swizzle lets one storage serve several Direct3D layouts: L8 and A8 both
    // store a single red channel, which the swizzle spreads to RGB or moves to alpha. On false,
    // *out is left untouched.
    GlFormat f;
    switch (format) {
    case D3DFMT_A8R8G8B8:
        // On a little-endian host an A8R8G8B8 texel lies in memory as B, G, R, A bytes, which is
        // what GL_BGRA with GL_UNSIGNED_BYTE reads.
        f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        break;
    case D3DFMT_X8R8G8B8:
        // Same storage as A8R8G8B8; the swizzle reads alpha as one, so whatever the X byte holds
        // never reaches a shader.
        f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        break;
    case D3DFMT_R5G6B5:
        // With GL_RGB and GL_UNSIGNED_SHORT_5_6_5, red sits in the high bits of the 16-bit value,
        // as in Direct3D's R5G6B5.
        f = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        break;
    case D3DFMT_A1R5G5B5:
        // The _REV packed types put the last named component in the high bits, so GL_BGRA with
        // 1_5_5_5_REV places alpha at bit 15 and blue in the low five bits, matching A1R5G5B5.
        f = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        break;
    case D3DFMT_X1R5G5B5:
        f = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        break;
    case D3DFMT_A4R4G4B4:
        f = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        break;
    case D3DFMT_L8:
        f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, {GL_RED, GL_RED, GL_RED, GL_ONE}};
        break;
    case D3DFMT_A8:
        // A8 keeps its value in red; the swizzle makes RGB zero and moves red to alpha.
        f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
        break;
    case D3DFMT_A8L8:
        f = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 0, {GL_RED, GL_RED, GL_RED, GL_GREEN}};
        break;
    // Compressed formats have no client format or type and bytesPerPixel 0; RowPitch and
    // LevelBytes size them from blockBytes instead: 8 bytes per 4x4 block for DXT1, 16 for DXT3
    // and DXT5.
    case D3DFMT_DXT1:
        f = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, 8, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        break;
    case D3DFMT_DXT3:
        f = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        break;
    case D3DFMT_DXT5:
        f = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        break;
    // Any other format is refused; CreateGl turns that into D3DERR_INVALIDCALL.
    default:
        return false;
    }
    *out = f;
    return true;
}

UINT RowPitch(const GlFormat& f, UINT width)
{
    // Compressed rows count 4x4 blocks, rounding up and never fewer than one: a DXT1 level 6
    // texels wide is (6+3)/4 = 2 blocks, 16 bytes, and a width of 1 still takes one 8-byte block.
    if (f.blockBytes) return std::max<UINT>(1, (width + 3) / 4) * f.blockBytes;
    // Uncompressed rows are packed with no padding, which matches the GL_UNPACK_ALIGNMENT of 1 set
    // before every upload.
    return width * f.bytesPerPixel;
}

UINT LevelBytes(const GlFormat& f, UINT width, UINT height)
{
    // Height is counted in block rows too: a 6x6 DXT5 level is 2 rows of 2 * 16 bytes, 64 bytes in
    // all.
    if (f.blockBytes) return RowPitch(f, width) * std::max<UINT>(1, (height + 3) / 4);
    return RowPitch(f, width) * height;
}

// ---------------------------------------------------------------------------
// Reference counting

CDeviceObject::CDeviceObject(CDevice* device, D3DPOOL pool)
    : m_device(device), m_pool(pool), m_holdsReset(pool == D3DPOOL_DEFAULT)
{
    // Every object enters the device's set, and a default-pool object is also counted in
    // m_defaultPoolObjects; the destructor undoes both.
    m_device->m_gl->objects.insert(this);
    if (m_holdsReset) ++m_device->m_defaultPoolObjects;
}

CDeviceObject::~CDeviceObject()
{
    // With m_device null, the device's set and count are not touched.
    if (m_device) {
        m_device->m_gl->objects.erase(this);
        if (m_holdsReset) --m_device->m_defaultPoolObjects;
    }
}

UINT CDeviceObject::AddRef()
{
    return ++m_refs;
}

UINT CDeviceObject::Release()
{
    // On the last release, GL names are freed only while the device still has a context, and that
    // context is made current first so the deletes reach it. The object then deletes itself, and
    // the count returned comes from the local, so no member is read after the delete.
    const UINT left = --m_refs;
    if (left == 0) {
        if (m_device && m_device->m_gl->context) {
            m_device->MakeCurrent();
            FreeGl();
        }
        delete this;
    }
    return left;
}

// ---------------------------------------------------------------------------
// Buffers

namespace {

// The largest of count indices at p (any alignment); with out, the indices
// are copied there in the same pass. Blocks of a fixed size let the compiler
// use vector compares: the dynamic ring's index buffers go through here
// whole every frame.
template <class T> UINT HighestIndex(const BYTE* p, UINT count, BYTE* out = nullptr)
{
    // Keeps 32 running maxima, one per lane, so the compares within a block do not depend on each
    // other. The lanes fold into one value after the blocks, and a tail shorter than a block is
    // scanned one index at a time. For 70 indices, two blocks cover 0..63 and the tail loop covers
    // 64..69.
    constexpr UINT kLanes = 32;
    T lanes[kLanes] = {};
    UINT i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        T block[kLanes];
        // memcpy rather than a cast of p, since index data at an odd offset need not be aligned
        // for T.
        std::memcpy(block, p + std::size_t(i) * sizeof(T), sizeof block);
        for (UINT k = 0; k < kLanes; ++k)
            lanes[k] = lanes[k] < block[k] ? block[k] : lanes[k];
        if (out) std::memcpy(out + std::size_t(i) * sizeof(T), block, sizeof block);
    }
    // The lanes start at zero, so a count of 0 yields 0.
    T highest = 0;
    for (UINT k = 0; k < kLanes; ++k)
        highest = std::max(highest, lanes[k]);
    for (; i < count; ++i) {
        T v;
        std::memcpy(&v, p + std::size_t(i) * sizeof(T), sizeof v);
        highest = std::max(highest, v);
        if (out) std::memcpy(out + std::size_t(i) * sizeof(T), &v, sizeof v);
    }
    return UINT(highest);
}

} // namespace

CBuffer::CBuffer(CDevice* device, UINT size, DWORD usage, D3DPOOL pool, unsigned target)
    : CDeviceObject(device, pool), m_target(target), m_usage(usage), m_size(size)
{
    // Buffers that map GL storage on lock start with no CPU copy; Shadow creates one if a lock has
    // to fall back to it.
    if (!MapsOnLock()) m_shadow.resize(size);
}

CBuffer::~CBuffer() = default;

bool CBuffer::MapsOnLock() const
{
    // Both usage bits are needed; dynamic alone or write-only alone keeps the CPU copy.
    const DWORD dynamicWriteOnly = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
    return m_target == GL_ARRAY_BUFFER && m_pool == D3DPOOL_DEFAULT &&
           (m_usage & dynamicWriteOnly) == dynamicWriteOnly;
}

BYTE* CBuffer::Shadow()
{
    // A mapping buffer gets its copy here the first time a lock cannot map.
    if (m_shadow.size() != m_size) m_shadow.resize(m_size);
    return m_shadow.data();
}

HRESULT CBuffer::CreateGl()
{
    // A zero-size buffer gets no GL name; Lock then hands out s_empty, and Unlock returns early
    // because m_name is 0.
    if (m_size == 0) return D3D_OK;
    glGenBuffers(1, &m_name);
    // Working through GL_COPY_WRITE_BUFFER leaves the element-array binding, which is VAO state
    // tracked in boundElements, as it was.
    glBindBuffer(GL_COPY_WRITE_BUFFER, m_name);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(m_size), nullptr,
                 (m_usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // Any GL error pending at this point is reported as out of video memory.
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

void CBuffer::FreeGl()
{
    if (m_name) {
        if (m_device) {
            // GL may hand the name out again: forget it wherever it is remembered.
            CDevice::Gl& gl = *m_device->m_gl;
            // Setting layoutFvf back to its initial 0xFFFFFFFF matches no recorded layout, so the
            // next draw sets the VAO layout again instead of trusting a name that may now belong
            // to another buffer.
            if (gl.layoutBuffer == m_name) gl.layoutFvf = 0xFFFFFFFF;
            if (gl.boundElements == m_name) gl.boundElements = 0;
        }
        // Deleting a mapped buffer unmaps it.
        glDeleteBuffers(1, &m_name);
        m_name = 0;
        m_mapped = nullptr;
    }
}

HRESULT CBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    // Only one lock at a time: a second Lock before Unlock fails.
    if (!m_device || m_locked) return D3DERR_INVALIDCALL;
    const UINT total = Size();
    // The check is written as size > total - offset so that it cannot wrap: offset 10 with size
    // 0xFFFFFFFF on a 16-byte buffer gives total - offset = 6 and is refused, where offset + size
    // would wrap to 9.
    if (offset > total || (size != 0 && size > total - offset)) return D3DERR_INVALIDCALL;
    if (size == 0) size = total - offset;
    m_discard = (flags & D3DLOCK_DISCARD) != 0;
    m_lockOffset = offset;
    // A read-only lock records a size of 0, so Unlock copies nothing back and the mapping path
    // below is skipped.
    m_lockSize = (flags & D3DLOCK_READONLY) ? 0 : size;

    // The caller writes into GL's storage directly: no copy on Unlock, and
    // what it leaves unwritten keeps GL's contents. Only on the thread that
    // has the device's context; other threads go through the CPU copy.
    if (m_lockSize && m_name && MapsOnLock() && SDL_GL_GetCurrentContext() == m_device->m_gl->context) {
        GLbitfield access = GL_MAP_WRITE_BIT;
        // A whole-buffer discard invalidates the entire buffer, and a partial discard invalidates
        // only the locked range.
        if (m_discard)
            access |=
                offset == 0 && size == total ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_INVALIDATE_RANGE_BIT;
        else if (flags & D3DLOCK_NOOVERWRITE)
            access |= GL_MAP_UNSYNCHRONIZED_BIT; // the caller keeps off what draws still read
        glBindBuffer(GL_COPY_WRITE_BUFFER, m_name);
        m_mapped = static_cast<BYTE*>(glMapBufferRange(GL_COPY_WRITE_BUFFER, offset, size, access));
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        if (m_mapped) {
            *data = m_mapped;
            m_locked = true;
            return D3D_OK;
        }
        // The failed map leaves errors pending; up to 8 are drained so a later glGetError check
        // does not see them. The lock then falls back to the CPU copy.
        for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
        }
    }

    // An empty buffer still hands out a valid address for a copy of 0 bytes.
    static BYTE s_empty[4];
    *data = total ? Shadow() + offset : s_empty;
    // For a mapping buffer, Shadow() sized the copy just above, so the pointer stays within
    // m_size.
    m_locked = true;
    return D3D_OK;
}

HRESULT CBuffer::Unlock()
{
    if (!m_device || !m_locked) return D3DERR_INVALIDCALL;
    m_locked = false;
    // A mapped lock was written straight into GL's storage; unmapping ends it.
    if (m_mapped) {
        m_mapped = nullptr;
        m_device->MakeCurrent();
        glBindBuffer(GL_COPY_WRITE_BUFFER, m_name);
        // GL_FALSE: the system took the storage away while it was mapped and
        // the contents are undefined. The lock is over all the same.
        const GLboolean kept = glUnmapBuffer(GL_COPY_WRITE_BUFFER);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        return kept ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
    }
    // Read-only and zero-size locks have nothing to copy back.
    if (m_lockSize == 0 || !m_name) return D3D_OK;
    m_device->MakeCurrent();
    glBindBuffer(GL_COPY_WRITE_BUFFER, m_name);
    // whole decides both the invalidate flag and, further down, whether the index bound is
    // replaced or only raised.
    const bool whole = m_lockOffset == 0 && m_lockSize == Size();
    const GLenum usage = (m_usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    const BYTE* written = m_shadow.data() + m_lockOffset;

    if (m_target == GL_ELEMENT_ARRAY_BUFFER) {
        // Draws are checked against the highest index; it is found in the
        // same pass that copies the indices into GL's storage.
        const UINT indexSize = static_cast<CIndexBuffer*>(this)->Format() == D3DFMT_INDEX32 ? 4 : 2;
        // count rounds down: a 7-byte lock of 16-bit indices scans and copies 3 indices (6 bytes),
        // and the memcpy below copies the last byte without scanning it.
        const UINT count = m_lockSize / indexSize;
        // The mapped range is all rewritten below: its old contents may go,
        // and draws still reading them do not stall us.
        auto* out = static_cast<BYTE*>(glMapBufferRange(
            GL_COPY_WRITE_BUFFER, m_lockOffset, m_lockSize,
            GL_MAP_WRITE_BIT | (whole ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_INVALIDATE_RANGE_BIT)));
        UINT highest;
        if (out) {
            highest = indexSize == 2 ? HighestIndex<std::uint16_t>(written, count, out)
                                     : HighestIndex<std::uint32_t>(written, count, out);
            const UINT copied = count * indexSize;
            std::memcpy(out + copied, written + copied, m_lockSize - copied);
            // Storage lost while mapped: the CPU copy still has every byte.
            if (!glUnmapBuffer(GL_COPY_WRITE_BUFFER))
                glBufferSubData(GL_COPY_WRITE_BUFFER, m_lockOffset, m_lockSize, written);
        } else {
            // The map failed: its pending errors are drained, the indices are uploaded with
            // glBufferSubData, and they are scanned in a separate pass.
            for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
            }
            glBufferSubData(GL_COPY_WRITE_BUFFER, m_lockOffset, m_lockSize, written);
            highest = indexSize == 2 ? HighestIndex<std::uint16_t>(written, count)
                                     : HighestIndex<std::uint32_t>(written, count);
        }
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        // A partial write keeps the old bound: it may only be too high, which
        // sends draws to the exact check.
        m_maxIndex = whole ? highest : std::max(m_maxIndex, highest);
        // For example, after a whole write whose highest index is 900, a partial write whose
        // highest is 50 leaves m_maxIndex at 900, while a whole write whose highest is 50 lowers
        // it to 50.
        m_maxIndexKnown = true;
        return D3D_OK;
    }

    // The whole-buffer discard respecifies storage of the same size and usage hint; any other
    // write updates the range in place.
    if (m_discard && whole) {
        // Fresh storage: draws still reading the old contents do not stall us.
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(Size()), written, usage);
    } else {
        glBufferSubData(GL_COPY_WRITE_BUFFER, m_lockOffset, m_lockSize, written);
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return D3D_OK;
}

CVertexBuffer::CVertexBuffer(CDevice* device, UINT size, DWORD usage, DWORD fvf, D3DPOOL pool)
    : CBuffer(device, size, usage, pool, GL_ARRAY_BUFFER), m_fvf(fvf)
{
}

HRESULT CVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) const
{
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, m_usage, m_pool, Size(), m_fvf};
    return D3D_OK;
}

CIndexBuffer::CIndexBuffer(CDevice* device, UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : CBuffer(device, size, usage, pool, GL_ELEMENT_ARRAY_BUFFER), m_format(format)
{
}

HRESULT CIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) const
{
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {m_format, D3DRTYPE_INDEXBUFFER, m_usage, m_pool, Size()};
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Textures

CBaseTexture::CBaseTexture(CDevice* device, UINT width, UINT height, UINT levels, DWORD usage,
                           D3DFORMAT format, D3DPOOL pool)
    : CDeviceObject(device, pool), m_width(width), m_height(height), m_levels(levels), m_usage(usage),
      m_format(format)
{
}

CBaseTexture::~CBaseTexture() = default;

UINT CBaseTexture::LevelWidth(UINT level) const
{
    // Each level halves and floors at 1: width 100 gives 12 at level 3, and at level 7 gives 1,
    // since 100 >> 7 is 0.
    return std::max<UINT>(1, m_width >> level);
}
UINT CBaseTexture::LevelHeight(UINT level) const
{
    return std::max<UINT>(1, m_height >> level);
}

unsigned CBaseTexture::GlTarget() const
{
    return Kind() == TextureKind::Cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

unsigned CBaseTexture::FaceTarget(UINT face) const
{
    // The cube face targets are consecutive enums from POSITIVE_X, so faces 0 to 5 map to them by
    // addition; a 2D texture ignores face.
    return Kind() == TextureKind::Cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
}

bool CBaseTexture::Lockable() const
{
    // Only lockable textures keep a CPU copy of each level; LockLevel refuses the rest.
    return m_pool != D3DPOOL_DEFAULT || (m_usage & D3DUSAGE_DYNAMIC);
}

HRESULT CBaseTexture::CreateGl()
{
    GlFormat f;
    if (!GlFormatOf(m_format, &f)) return D3DERR_INVALIDCALL;
    const UINT faces = FaceCount();
    if (Lockable()) {
        // One zero-filled copy per face and level at index face * m_levels + level; the lock and
        // dirty flags and the cube surfaces use the same index. On a cube with 3 levels, face 2
        // level 1 is index 7.
        m_shadow.resize(faces * m_levels);
        for (UINT face = 0; face < faces; ++face)
            for (UINT level = 0; level < m_levels; ++level)
                m_shadow[face * m_levels + level].assign(LevelBytes(f, LevelWidth(level), LevelHeight(level)),
                                                         0);
    }
    m_levelLocked.assign(faces * m_levels, 0);
    m_levelDirty.assign(faces * m_levels, 0);

    // Earlier errors are drained so the check at the end reflects only this creation.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &m_name);
    const GLenum target = GlTarget();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, m_name);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // Limiting the base and maximum level to the levels created keeps a texture with a short mip
    // chain complete for sampling.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(m_levels - 1));
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (UINT face = 0; face < faces; ++face) {
        for (UINT level = 0; level < m_levels; ++level) {
            const UINT w = LevelWidth(level), h = LevelHeight(level);
            // With m_decode set, a compressed format is stored as uncompressed BGRA8, and Upload
            // decodes the blocks into it.
            if (f.blockBytes && m_decode) {
                glTexImage2D(FaceTarget(face), GLint(level), GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA,
                             GL_UNSIGNED_BYTE, nullptr);
            } else if (f.blockBytes) {
                // Compressed allocation takes an image of exactly LevelBytes, so a zero-filled one
                // is given.
                std::vector<BYTE> zeros(LevelBytes(f, w, h), 0);
                glCompressedTexImage2D(FaceTarget(face), GLint(level), f.internalFormat, GLsizei(w),
                                       GLsizei(h), 0, GLsizei(zeros.size()), zeros.data());
            } else {
                glTexImage2D(FaceTarget(face), GLint(level), GLint(f.internalFormat), GLsizei(w), GLsizei(h),
                             0, f.format, f.type, nullptr);
            }
        }
    }
    glBindTexture(target, 0);
    // Unit 0's binding changed here, and a new name may equal one still recorded for some unit, so
    // every recorded binding is forgotten and the next draw binds textures again.
    m_device->m_gl->texturesDirty = true;
    for (GLuint& b : m_device->m_gl->boundTexture)
        b = 0;
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

void CBaseTexture::FreeGl()
{
    if (m_name) {
        if (m_device) {
            // A deleted name can be handed out again, so every unit's record of it is cleared.
            for (GLuint& b : m_device->m_gl->boundTexture)
                if (b == m_name) b = 0;
        }
        glDeleteTextures(1, &m_name);
        m_name = 0;
    }
}

DWORD CBaseTexture::SetLOD(DWORD lod)
{
    const DWORD previous = m_lod;
    // Outside the managed pool, or with no device, the call returns 0 and changes nothing.
    if (m_pool != D3DPOOL_MANAGED || !m_device) return 0;
    // The LOD is clamped to the last level: with 5 levels, a request of 9 gives 4.
    m_lod = std::min<DWORD>(lod, m_levels - 1);
    if (m_lod != previous) {
        m_device->MakeCurrent();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GlTarget(), m_name);
        glTexParameteri(GlTarget(), GL_TEXTURE_BASE_LEVEL, GLint(m_lod));
        glBindTexture(GlTarget(), 0);
        // Unit 0's record is cleared because this texture was just bound there and then unbound.
        m_device->m_gl->boundTexture[0] = 0;
    }
    return previous;
}

HRESULT CBaseTexture::LockLevel(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    if (!locked) return D3DERR_INVALIDCALL;
    locked->pBits = nullptr;
    locked->Pitch = 0;
    if (!m_device || face >= FaceCount() || level >= m_levels || !Lockable()) return D3DERR_INVALIDCALL;
    GlFormat f;
    GlFormatOf(m_format, &f);
    const UINT w = LevelWidth(level), h = LevelHeight(level);
    UINT x = 0, y = 0;
    // right and bottom are exclusive and must lie within the level; a compressed lock must start
    // on a 4-texel block boundary.
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            UINT(rect->right) > w || UINT(rect->bottom) > h)
            return D3DERR_INVALIDCALL;
        x = UINT(rect->left);
        y = UINT(rect->top);
        if (f.blockBytes && (x % 4 || y % 4)) return D3DERR_INVALIDCALL;
    }
    const UINT index = face * m_levels + level;
    // The mutex guards the lock and dirty flags against Upload running on another thread.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_levelLocked[index]) return D3DERR_INVALIDCALL;
    m_levelLocked[index] = 1;
    const UINT pitch = RowPitch(f, w);
    // For a DXT1 level 16 wide, the pitch is 4 blocks * 8 = 32 bytes, and a rect at (8, 4) starts
    // at 1 * 32 + 2 * 8 = 48. For A8R8G8B8 at width 16, the pitch is 64, and (8, 4) starts at 4 *
    // 64 + 8 * 4 = 288.
    const UINT offset =
        f.blockBytes ? (y / 4) * pitch + (x / 4) * f.blockBytes : y * pitch + x * f.bytesPerPixel;
    // The caller writes the CPU copy; GL sees the data only when Upload runs after the unlock.
    locked->pBits = m_shadow[index].data() + offset;
    locked->Pitch = std::int32_t(pitch);
    return D3D_OK;
}

HRESULT CBaseTexture::UnlockLevel(UINT face, UINT level)
{
    if (!m_device || face >= FaceCount() || level >= m_levels) return D3DERR_INVALIDCALL;
    const UINT index = face * m_levels + level;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_levelLocked[index]) return D3DERR_INVALIDCALL;
    m_levelLocked[index] = 0;
    // The level is marked for Upload, which sends it whole, whatever rectangle was locked.
    m_levelDirty[index] = 1;
    m_anyDirty = true;
    return D3D_OK;
}

void CBaseTexture::Upload()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // With nothing dirty, or no GL name, the flags are left as they are.
    if (!m_anyDirty || !m_name) return;
    GlFormat f;
    GlFormatOf(m_format, &f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GlTarget(), m_name);
    // Unit 0 now holds this texture, so its recorded binding is cleared.
    m_device->m_gl->boundTexture[0] = 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    bool pending = false;
    for (UINT face = 0; face < FaceCount(); ++face) {
        for (UINT level = 0; level < m_levels; ++level) {
            const UINT index = face * m_levels + level;
            if (!m_levelDirty[index]) continue;
            if (m_levelLocked[index]) {
                pending = true; // still being written; next time
                continue;
            }
            const UINT w = LevelWidth(level), h = LevelHeight(level);
            const std::vector<BYTE>& data = m_shadow[index];
            if (f.blockBytes && m_decode) {
                std::vector<std::uint8_t> texels;
                // If DecompressDxt returns false, nothing is uploaded for this level.
                if (DecompressDxt(m_format, w, h, data.data(), data.size(), texels))
                    glTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(w), GLsizei(h), GL_BGRA,
                                    GL_UNSIGNED_BYTE, texels.data());
            } else if (f.blockBytes)
                glCompressedTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(w), GLsizei(h),
                                          f.internalFormat, GLsizei(data.size()), data.data());
            else
                glTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(w), GLsizei(h), f.format,
                                f.type, data.data());
            m_levelDirty[index] = 0;
        }
    }
    glBindTexture(GlTarget(), 0);
    // m_anyDirty stays set only if a dirty level was still locked and skipped.
    m_anyDirty = pending;
}

static void FillLevelDesc(const CBaseTexture& t, D3DSURFACE_DESC* desc, UINT w, UINT h)
{
    desc->Format = t.Format();
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = t.Usage();
    desc->Pool = t.Pool();
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = w;
    desc->Height = h;
}

HRESULT CTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const
{
    if (!desc || level >= m_levels) return D3DERR_INVALIDCALL;
    FillLevelDesc(*this, desc, LevelWidth(level), LevelHeight(level));
    return D3D_OK;
}

HRESULT CCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const
{
    if (!desc || level >= m_levels) return D3DERR_INVALIDCALL;
    FillLevelDesc(*this, desc, LevelWidth(level), LevelHeight(level));
    return D3D_OK;
}

HRESULT CTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    return LockLevel(0, level, locked, rect, flags);
}
HRESULT CTexture::UnlockRect(UINT level)
{
    return UnlockLevel(0, level);
}

HRESULT CCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                               DWORD flags)
{
    return LockLevel(face, level, locked, rect, flags);
}
HRESULT CCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    return UnlockLevel(face, level);
}

HRESULT CTexture::GetSurfaceLevel(UINT level, CSurface** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!m_device || level >= m_levels) return D3DERR_INVALIDCALL;
    // Surfaces are created on first request and kept in m_surfaces, so later calls hand out the
    // same object.
    if (m_surfaces.empty()) m_surfaces.resize(m_levels);
    if (!m_surfaces[level]) {
        auto* s = new CSurface(m_device, m_pool);
        s->m_container = this;
        s->m_level = level;
        FillLevelDesc(*this, &s->m_desc, LevelWidth(level), LevelHeight(level));
        m_surfaces[level].reset(s);
    }
    *out = m_surfaces[level].get();
    // The reference is taken on the texture, since the surface's own AddRef and Release forward to
    // its container.
    AddRef();
    return D3D_OK;
}

HRESULT CCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, CSurface** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Faces are the values 0 to 5, up to D3DCUBEMAP_FACE_NEGATIVE_Z.
    if (!m_device || level >= m_levels || face > D3DCUBEMAP_FACE_NEGATIVE_Z) return D3DERR_INVALIDCALL;
    // Six faces of m_levels each, indexed like the shadow copies.
    if (m_surfaces.empty()) m_surfaces.resize(6 * m_levels);
    const UINT index = face * m_levels + level;
    if (!m_surfaces[index]) {
        auto* s = new CSurface(m_device, m_pool);
        s->m_container = this;
        s->m_face = face;
        s->m_level = level;
        FillLevelDesc(*this, &s->m_desc, LevelWidth(level), LevelHeight(level));
        m_surfaces[index].reset(s);
    }
    *out = m_surfaces[index].get();
    AddRef();
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Surfaces

CSurface::CSurface(CDevice* device, D3DPOOL pool) : CDeviceObject(device, pool)
{
}

CSurface::~CSurface() = default;

UINT CSurface::AddRef()
{
    // A surface inside a texture shares the texture's count, so releasing it releases the texture;
    // a standalone surface counts itself.
    return m_container ? m_container->AddRef() : CDeviceObject::AddRef();
}
UINT CSurface::Release()
{
    return m_container ? m_container->Release() : CDeviceObject::Release();
}

void CSurface::FreeGl()
{
    // Only a renderbuffer name is freed here; a surface inside a texture holds no GL texture of
    // its own.
    if (m_renderbuffer) {
        glDeleteRenderbuffers(1, &m_renderbuffer);
        m_renderbuffer = 0;
    }
}

HRESULT CSurface::GetDesc(D3DSURFACE_DESC* desc) const
{
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

} // namespace plat
