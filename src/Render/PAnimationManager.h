// The table of frame animations by name. It holds no references: an
// animation enters it when it is made and leaves it when it is destroyed.
// The application makes the one manager.
#pragma once

#include "Core/SmartPtr.h"

#include <string>
#include <unordered_map>

class CPAnimation;
class CPFile;

class CPAnimationManager {
public:
    CPAnimationManager();
    virtual ~CPAnimationManager();

    static CPAnimationManager* GetInstance() { return s_instance; }

    // The animation of the name, made when the table has none, then loaded
    // from the reader in either case: a name met again is read afresh.
    // loaded, when given, tells whether the frame data were read whole.
    SmartPtr<CPAnimation> GetOrLoad(const std::string& name, CPFile& reader, float scale, bool* loaded = nullptr);

    CPAnimation* Find(const std::string& name) const;
    std::size_t GetCount() const { return m_animations.size(); }

private:
    friend class CPAnimation;
    CPAnimationManager(const CPAnimationManager&) = delete;
    CPAnimationManager& operator=(const CPAnimationManager&) = delete;

    static CPAnimationManager* s_instance;
    std::unordered_map<std::string, CPAnimation*> m_animations;
};
