/*
 * Hands out textures and texture blocks by specification through one global instance, which is set
 * when the cache is made. Entries are raw pointers: textures and blocks remove themselves from the
 * maps in their destructors. The cache keeps its own reference only to the reserved video texture.
 */
#include "Render/PTextureCache.h"

#include "Core/PDatorManager.h"
#include "Render/PAVIPlayer.h"
#include "Render/PVideoPlayer.h"

CPTextureCache* CPTextureCache::s_instance = nullptr;

CPTextureCache::CPTextureCache()
{
    s_instance = this;
    m_textures.reserve(100);
    m_videoTexture = new CPTexture();
    // The reserved entry is made up front, so a request for "video" finds it instead of loading a
    // file.
    m_textures["video"] = m_videoTexture.Get();
}

CPTextureCache::~CPTextureCache()
{
    // The player publishes its empty texture while the entry still exists.
    if (auto* player = dynamic_cast<CPVideoPlayer*>(m_videoPlayer.Get())) player->Close();
    if (auto* player = dynamic_cast<CPAVIPlayer*>(m_aviPlayer.Get())) player->Close();
    m_videoTexture = nullptr;
    m_aviPlayer = nullptr;
    m_videoPlayer = nullptr;
    m_textures.clear();
    m_blocks.clear();
    if (s_instance == this) s_instance = nullptr;
}

SmartPtr<CPTexture> CPTextureCache::GetTexture(const std::string& specification, bool is2D)
{
    auto it = m_textures.find(specification);
    // Exact match: unlike static buffer names, specifications here are case-sensitive.
    if (it != m_textures.end()) return SmartPtr<CPTexture>(it->second);

    SmartPtr<CPTexture> texture = new CPTexture();
    if (!texture->Load(specification, is2D)) {
        texture->TraceNotLoaded("data\\textures\\error.tga");
        texture = new CPTexture();
        if (!texture->Load("error.tga", false)) texture->TraceNotLoaded("nothing: drawn without a texture");
    }
    m_textures[specification] = texture.Get();
    return texture;
}

SmartPtr<CPTextureBlock> CPTextureCache::GetTextureBlock(const std::vector<std::string>& specifications,
                                                         bool is2D)
{
    std::vector<SmartPtr<CPTexture>> textures;
    textures.reserve(specifications.size());
    for (const std::string& specification : specifications)
        textures.push_back(GetTexture(specification, is2D));

    // Textures are shared by specification, so comparing pointers element by element finds a block
    // with the same list; the search is linear in the number of blocks.
    for (CPTextureBlock* block : m_blocks) {
        if (block->GetTextures().size() != textures.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < textures.size() && same; ++i)
            same = block->GetTextures()[i] == textures[i];
        if (same) return SmartPtr<CPTextureBlock>(block);
    }
    SmartPtr<CPTextureBlock> block = new CPTextureBlock(textures);
    m_blocks.push_back(block.Get());
    return block;
}

void CPTextureCache::RemoveTexture(CPTexture* texture)
{
    // Removes only the first entry holding this pointer.
    for (auto it = m_textures.begin(); it != m_textures.end(); ++it) {
        if (it->second == texture) {
            m_textures.erase(it);
            return;
        }
    }
}

void CPTextureCache::RemoveTextureBlock(CPTextureBlock* block)
{
    m_blocks.remove(block);
}

void CPTextureCache::PublishVideoTexture(plat::CTexture* texture)
{
    // Finds the reserved entry made in the constructor; the specification VIDEO keeps its
    // destructor from releasing the player's texture.
    SmartPtr<CPTexture> entry = GetTexture("video", true);
    entry->SetTexture(texture);
    entry->SetSpecification("VIDEO");
}

void CPTextureCache::CreateVideoPlayer()
{
    // A nonzero setting picks the AVI player.
    if (g_nObsolete)
        m_aviPlayer = new CPAVIPlayer();
    else
        m_videoPlayer = new CPVideoPlayer();
}
