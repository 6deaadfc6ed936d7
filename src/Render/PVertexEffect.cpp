/*
 * Implements the five vertex effects and the factory that builds them from text. Each Apply first
 * advances its effect by the global frame delta through Update. It then copies every vertex from
 * source to destination and rewrites texture coordinates or the diffuse colour in the destination.
 * Anim reads per-frame atlas offsets built once in its constructor. Flick and Fade write an alpha
 * byte over white RGB, and MovingTex keeps its offsets wrapped into 0..1. CloneVertexEffects
 * copies a list together with each effect's current state.
 */
#include "Render/PVertexEffect.h"

#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "Platform/System/System.h"
#include "Render/FrameGrid.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// The low 8 bits of the truncated value, as an alpha byte.
DWORD LowByteOfTruncation(double value)
{
    // NaN and infinities give 0, because fmod of them is NaN and converting NaN to an integer is
    // undefined.
    if (!std::isfinite(value)) return 0;
    // fmod keeps the sign of its argument, so a negative result is moved up by 256: -1.7 truncates
    // to -1, stays -1, and becomes 255.
    double wrapped = std::fmod(std::trunc(value), 256.0);
    if (wrapped < 0) wrapped += 256.0;
    return DWORD(wrapped) & 0xFFu;
}

void CopyVertex(SPVertex* destination, const SPVertex* source, int i)
{
    // The copy is skipped when both pointers are the same array, which lets Apply work in place.
    if (destination != source) destination[i] = source[i];
}

// Brings an offset into 0..1. An exact 1 stays 1 (and so does any exact
// whole number above 1, which a stepwise wrap would also leave at 1); values
// too large to step through, or not finite, are cut down at once.
float WrapUnit(float offset)
{
    if (!std::isfinite(offset)) return 0.0f;
    if (offset > 1.0f) {
        // Subtracting the floor keeps the fraction: 2.25 becomes 0.25, while 3.0 becomes 0 and is
        // then set to 1.
        offset -= std::floor(offset);
        if (offset == 0.0f) offset = 1.0f;
    } else if (offset < 0.0f) {
        // For a negative offset the floor lies below it: -0.25 minus -1 gives 0.75.
        offset -= std::floor(offset);
        if (offset > 1.0f) // -tiny + 1 can round up past 1
            offset = 1.0f;
    }
    return offset;
}

bool ArgumentCharactersValid(const std::string& arg)
{
    for (char c : arg) {
        // Only the characters are checked, not their order, so "1-2" or ".." pass and are read by
        // the parsers as far as they can.
        if (c != '-' && c != '.' && (c < '0' || c > '9')) return false;
    }
    return true;
}

float ParseFloat(const std::string& arg)
{
    // atof gives 0 for an empty string or one with no leading number.
    return float(std::atof(arg.c_str()));
}

} // namespace

// ---------------------------------------------------------------------------

CPVertexEffectAnim::CPVertexEffectAnim(int columns, int rows, float framesPerSecond)
    : m_nColumns(columns), m_nRows(rows), m_fFramesPerSecond(framesPerSecond), m_nFrameCount(columns * rows),
      m_fCellWidth(1.0f / float(columns)), m_fCellHeight(1.0f / float(rows))
{
    // Each cell gives the top-left corner of one frame, in the grid's order, so frame n uses the
    // offsets at index n.
    for (const SPFrameRect& cell : BuildFrameGrid(columns, rows)) {
        m_uOffsets.push_back(cell.left);
        m_vOffsets.push_back(cell.top);
    }
}

void CPVertexEffectAnim::Update(float seconds)
{
    m_fTime += seconds;
    // Negative rates or times and products too large for an int all land on
    // a frame inside the table.
    m_nCurrentFrame = WrapFrameIndex(double(m_fTime) * double(m_fFramesPerSecond), m_nFrameCount);
}

void CPVertexEffectAnim::Apply(SPVertex* destination, const SPVertex* source, int count)
{
    Update(g_fDeltaTime);
    const float u = m_uOffsets[std::size_t(m_nCurrentFrame)];
    const float v = m_vOffsets[std::size_t(m_nCurrentFrame)];
    for (int i = 0; i < count; ++i) {
        CopyVertex(destination, source, i);
        // The vertex's own u0 and v0, taken as 0..1, are shrunk to one cell and moved to the
        // current frame's corner: with 4 columns the cell width is 0.25, so u0 = 1 lands 0.25
        // right of the cell's left edge.
        destination[i].u0 = u + m_fCellWidth * destination[i].u0;
        destination[i].v0 = v + m_fCellHeight * destination[i].v0;
    }
}

std::unique_ptr<IPVertexEffect> CPVertexEffectAnim::Clone() const
{
    return std::make_unique<CPVertexEffectAnim>(*this);
}

// ---------------------------------------------------------------------------

CPVertexEffectFlick::CPVertexEffectFlick(float speed, unsigned char minimumAlpha, unsigned char maximumAlpha)
    : m_fSpeed(speed), m_minimum(minimumAlpha), m_maximum(maximumAlpha),
      m_fAmplitude(float(int(maximumAlpha) - int(minimumAlpha)) * 0.5f),
      m_middle((unsigned char)(SaturatingInt(double(minimumAlpha) + double(m_fAmplitude)))),
      m_fTime(float(plat::Rand()))
{
}

void CPVertexEffectFlick::Update(float seconds)
{
    m_fTime += seconds;
    // Alpha swings as a sine around the middle by the amplitude: a minimum of 50 and a maximum of
    // 150 give amplitude 50 and middle 100, so the alpha runs from 50 to 150.
    m_nCurrentAlpha =
        SaturatingInt(std::sin(double(m_fTime) * double(m_fSpeed)) * double(m_fAmplitude) + double(m_middle));
}

void CPVertexEffectFlick::Apply(SPVertex* destination, const SPVertex* source, int count)
{
    Update(g_fDeltaTime);
    for (int i = 0; i < count; ++i) {
        CopyVertex(destination, source, i);
        const float sourceAlpha = float(destination[i].diffuse >> 24);
        // 0.003921569 is 1/255, so the vertex's alpha is scaled by the current alpha: 255 times
        // 128 / 255 gives 128.
        const DWORD alpha = LowByteOfTruncation(sourceAlpha * float(m_nCurrentAlpha) * 0.003921569f);
        // The RGB bits are set to white whatever colour the source vertex had.
        destination[i].diffuse = (alpha << 24) | 0x00FFFFFFu;
    }
}

std::unique_ptr<IPVertexEffect> CPVertexEffectFlick::Clone() const
{
    return std::make_unique<CPVertexEffectFlick>(*this);
}

// ---------------------------------------------------------------------------

CPVertexEffectMovingTex::CPVertexEffectMovingTex(float uSpeed, float vSpeed)
    : m_fUSpeed(uSpeed), m_fVSpeed(vSpeed)
{
    // One random start for both directions, so that copies of a model scroll
    // out of step with each other.
    const float r = float(plat::Rand());
    // The offsets start out unwrapped; the first Update brings them into 0..1.
    m_fUOffset = r * uSpeed;
    m_fVOffset = r * vSpeed;
}

void CPVertexEffectMovingTex::Update(float seconds)
{
    // Wrapping at every step keeps the offsets small, so the float sum does not grow as time runs.
    m_fUOffset = WrapUnit(m_fUOffset + seconds * m_fUSpeed);
    m_fVOffset = WrapUnit(m_fVOffset + seconds * m_fVSpeed);
}

void CPVertexEffectMovingTex::Apply(SPVertex* destination, const SPVertex* source, int count)
{
    Update(g_fDeltaTime);
    for (int i = 0; i < count; ++i) {
        CopyVertex(destination, source, i);
        // The offset is added to the vertex's coordinate without wrapping, so a coordinate can end
        // up as much as 1 above its source value.
        destination[i].u0 += m_fUOffset;
        destination[i].v0 += m_fVOffset;
    }
}

std::unique_ptr<IPVertexEffect> CPVertexEffectMovingTex::Clone() const
{
    return std::make_unique<CPVertexEffectMovingTex>(*this);
}

// ---------------------------------------------------------------------------

CPVertexEffectFade::CPVertexEffectFade(float rate) : m_fRate(rate)
{
}

void CPVertexEffectFade::Update(float seconds)
{
    m_fAlpha -= seconds * m_fRate;
    // Alpha is clamped only from below; Reset sets it back to 255.
    if (m_fAlpha < 0.0f) m_fAlpha = 0.0f;
}

void CPVertexEffectFade::Apply(SPVertex* destination, const SPVertex* source, int count)
{
    Update(g_fDeltaTime);
    // A negative rate lets alpha climb past 255; only its low byte is used.
    const DWORD diffuse = (LowByteOfTruncation(m_fAlpha) << 24) | 0x00FFFFFFu;
    for (int i = 0; i < count; ++i) {
        CopyVertex(destination, source, i);
        destination[i].diffuse = diffuse;
    }
}

std::unique_ptr<IPVertexEffect> CPVertexEffectFade::Clone() const
{
    return std::make_unique<CPVertexEffectFade>(*this);
}

// ---------------------------------------------------------------------------

CPVertexEffectEnvironment::CPVertexEffectEnvironment(float scale) : m_fScale(scale)
{
}

void CPVertexEffectEnvironment::Apply(SPVertex* destination, const SPVertex* source, int count)
{
    // This effect's Update does nothing; the call keeps every Apply in the same order of steps.
    Update(g_fDeltaTime);
    for (int i = 0; i < count; ++i) {
        CopyVertex(destination, source, i);
        SPVertex& vertex = destination[i];
        // The second coordinates come from the x and y position divided by the scale, plus half
        // the normal's x and y: scale 10, x 5 and nx 1 give 0.5 + 0.5 = 1.
        vertex.u1 = vertex.x / m_fScale + vertex.nx * 0.5f;
        vertex.v1 = vertex.y / m_fScale + vertex.ny * 0.5f;
    }
}

std::unique_ptr<IPVertexEffect> CPVertexEffectEnvironment::Clone() const
{
    return std::make_unique<CPVertexEffectEnvironment>(*this);
}

// ---------------------------------------------------------------------------

std::unique_ptr<IPVertexEffect> CreateVertexEffect(const std::string& name,
                                                   const std::vector<std::string>& args)
{
    std::string kind = name;
    for (char& c : kind) {
        // Only ASCII capitals are lowered, so a name matches in any case.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    for (const std::string& arg : args) {
        // One argument with any other character rejects the effect, whatever its name.
        if (!ArgumentCharactersValid(arg)) return nullptr;
    }

    if (kind == "anim") {
        if (args.size() != 3) return nullptr;
        const int columns = TextToInt(args[0]);
        const int rows = TextToInt(args[1]);
        // The grid is checked here because the constructor requires a valid grid to build its
        // offset tables.
        if (!IsFrameGridAcceptable(columns, rows)) return nullptr;
        return std::make_unique<CPVertexEffectAnim>(columns, rows, ParseFloat(args[2]));
    }
    if (kind == "flick") {
        if (args.size() != 3) return nullptr;
        // The casts to unsigned char keep only the low byte, so a bound of 300 becomes 44.
        return std::make_unique<CPVertexEffectFlick>(ParseFloat(args[0]), (unsigned char)TextToInt(args[1]),
                                                     (unsigned char)TextToInt(args[2]));
    }
    if (kind == "movingtex") {
        if (args.size() != 2) return nullptr;
        return std::make_unique<CPVertexEffectMovingTex>(ParseFloat(args[0]), ParseFloat(args[1]));
    }
    if (kind == "fade") {
        if (args.size() != 1) return nullptr;
        return std::make_unique<CPVertexEffectFade>(ParseFloat(args[0]));
    }
    if (kind == "environment") {
        if (args.size() != 1) return nullptr;
        const float scale = ParseFloat(args[0]);
        // Apply divides by the scale, so a scale of 0 is refused here.
        if (scale == 0.0f) return nullptr;
        return std::make_unique<CPVertexEffectEnvironment>(scale);
    }
    return nullptr;
}

VertexEffectList CloneVertexEffects(const VertexEffectList& effects)
{
    VertexEffectList copies;
    copies.reserve(effects.size());
    for (const auto& effect : effects)
        copies.push_back(effect ? effect->Clone() : nullptr);
    return copies;
}
