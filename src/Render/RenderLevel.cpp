/*
 * Keeps the plugged-in level and sky factory in file-local pointers that start out null. Only the
 * setters replace them, and nothing here takes ownership.
 */
#include "Render/RenderLevel.h"

namespace {

IPRenderLevel* g_pRenderLevel = nullptr;
SkyscapeFactory g_skyscapeFactory = nullptr;

} // namespace

void SetRenderLevel(IPRenderLevel* level)
{
    g_pRenderLevel = level;
}

IPRenderLevel* GetRenderLevel()
{
    return g_pRenderLevel;
}

void SetSkyscapeFactory(SkyscapeFactory factory)
{
    g_skyscapeFactory = factory;
}

SkyscapeFactory GetSkyscapeFactory()
{
    return g_skyscapeFactory;
}
