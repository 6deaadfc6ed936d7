/*
 * Copies the texture list and, when destroyed, drops those references and leaves the cache's block
 * list.
 */
#include "Render/PTextureBlock.h"

#include "Render/PTextureCache.h"

CPTextureBlock::CPTextureBlock(const std::vector<SmartPtr<CPTexture>>& textures) : m_textures(textures)
{
}

CPTextureBlock::~CPTextureBlock()
{
    m_textures.clear();
    if (CPTextureCache* cache = CPTextureCache::GetInstance()) cache->RemoveTextureBlock(this);
}
