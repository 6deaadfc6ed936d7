// Textures by specification and the shared texture blocks. A texture that
// cannot be loaded is replaced by "error.tga" under the name asked for. The
// name "video" is reserved for the texture the video player draws into.
//
// The cache does not own its textures and blocks: they live as long as
// materials hold them and leave the cache when they go.
#pragma once

#include "Core/PTask.h"
#include "Core/SmartPtr.h"
#include "Render/PTexture.h"
#include "Render/PTextureBlock.h"

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class CPTextureCache {
public:
    CPTextureCache();
    virtual ~CPTextureCache();

    static CPTextureCache* GetInstance() { return s_instance; }

    // Never null; the first request of a specification decides its format.
    SmartPtr<CPTexture> GetTexture(const std::string& specification, bool is2D);
    SmartPtr<CPTextureBlock> GetTextureBlock(const std::vector<std::string>& specifications, bool is2D);

    void RemoveTexture(CPTexture* texture);
    void RemoveTextureBlock(CPTextureBlock* block);

    // Creates the video player chosen by the "obsolete" setting: the filter
    // graph player for 0, the multimedia-streaming player otherwise. Their
    // script functions are in the game tables.
    void CreateVideoPlayer();
    const SmartPtr<IPTask>& GetVideoPlayer() const { return m_videoPlayer; }
    // Points the "video" entry (named "VIDEO") at a player's texture, or at
    // none; the entry does not hold a reference.
    void PublishVideoTexture(plat::CTexture* texture);
    const SmartPtr<IPTask>& GetAVIPlayer() const { return m_aviPlayer; }

    // For tests and the object report.
    std::size_t GetTextureCount() const { return m_textures.size(); }
    std::size_t GetBlockCount() const { return m_blocks.size(); }

private:
    static CPTextureCache* s_instance;

    std::list<CPTextureBlock*> m_blocks;
    std::unordered_map<std::string, CPTexture*> m_textures;
    SmartPtr<CPTexture> m_videoTexture;
    SmartPtr<IPTask> m_videoPlayer;
    SmartPtr<IPTask> m_aviPlayer;
};
