/*
 * Keeps the single animation manager and its name table, which animations fill and empty through
 * their own constructor and destructor.
 */
#include "Render/PAnimationManager.h"

#include "Render/PAnimation.h"

CPAnimationManager* CPAnimationManager::s_instance = nullptr;

CPAnimationManager::CPAnimationManager()
{
    m_animations.reserve(100);
    s_instance = this;
}

CPAnimationManager::~CPAnimationManager()
{
    if (s_instance == this) s_instance = nullptr;
}

SmartPtr<CPAnimation> CPAnimationManager::GetOrLoad(const std::string& name, CPFile& reader, float scale, bool* loaded)
{
    // operator[] adds a null slot for a new name; the constructor then finds the key present, so
    // this assignment fills the slot.
    CPAnimation*& entry = m_animations[name];
    if (!entry) entry = new CPAnimation(name);
    SmartPtr<CPAnimation> animation = entry;
    const bool whole = animation->Load(reader, scale);
    if (loaded) *loaded = whole;
    return animation;
}

CPAnimation* CPAnimationManager::Find(const std::string& name) const
{
    auto it = m_animations.find(name);
    return it != m_animations.end() ? it->second : nullptr;
}
