#include "World/PRenderObjectLoader.h"

#include "Core/PFile.h"
#include "Core/Utils.h"
#include "Render/RenderGlobals.h"

#include <vector>

CPRenderObjectLoader* CPRenderObjectLoader::s_instance = nullptr;

CPRenderObjectLoader::CPRenderObjectLoader()
{
    s_instance = this;
}

CPRenderObjectLoader::~CPRenderObjectLoader()
{
    if (s_instance == this) s_instance = nullptr;
}

void CPRenderObjectLoader::SetDefaultVertexColor(DWORD color)
{
    ::SetDefaultVertexColor(color);
}

DWORD CPRenderObjectLoader::GetDefaultVertexColor() const
{
    return ::GetDefaultVertexColor();
}

namespace {

constexpr UINT kKeyBytes = 52; // the duration and twelve floats

} // namespace

void CPRenderObjectLoader::LoadPartAnimations(const std::string& fileName, PartAnimationTable& table)
{
    if (!IsDataFileName(fileName)) return;
    CPFile file("Data\\Animations\\" + fileName, false);
    if (FAILED(file.Load())) return;

    // Every track brings at least its name length and key count.
    const std::int32_t tracks = file.ReadInt();
    for (std::int32_t i = 0; i < tracks && !file.ReadFailed() && file.GetBytesLeft() >= 8; ++i) {
        std::string part = file.ReadString();
        const std::int32_t keys = file.ReadInt();
        if (file.ReadFailed() || (keys > 0 && UINT(keys) > file.GetBytesLeft() / kKeyBytes)) return;
        ToLowerString(part);

        std::vector<D3DXMATRIX> matrices;
        std::vector<float> durations;
        if (keys > 0) {
            matrices.reserve(std::size_t(keys));
            durations.reserve(std::size_t(keys));
        }
        for (std::int32_t k = 0; k < keys; ++k) {
            durations.push_back(file.ReadFloat());
            // Column by column, rows 1 to 4; the fourth column is not stored.
            D3DXMATRIX m;
            float* columns[3][4] = {{&m._11, &m._21, &m._31, &m._41},
                                    {&m._12, &m._22, &m._32, &m._42},
                                    {&m._13, &m._23, &m._33, &m._43}};
            for (auto& column : columns)
                for (float* element : column)
                    *element = file.ReadFloat();
            m._14 = m._24 = m._34 = 0.0f;
            m._44 = 1.0f;
            matrices.push_back(m);
        }
        SmartPtr<CPPartAnimation> track = new CPPartAnimation();
        track->SetKeys(matrices, durations);
        table[part] = track;
    }
}

CPRenderObjectLoader* GetRenderObjectLoader()
{
    return CPRenderObjectLoader::GetInstance();
}
