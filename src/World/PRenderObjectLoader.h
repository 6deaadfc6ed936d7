// The loader of models and their part animations. The application makes the
// one loader.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/System/Types.h"
#include "World/PPartAnimation.h"

#include <string>
#include <unordered_map>

// Part name (lower case) to its track.
using PartAnimationTable = std::unordered_map<std::string, SmartPtr<CPPartAnimation>>;

class CPRenderObjectLoader {
public:
    CPRenderObjectLoader();
    virtual ~CPRenderObjectLoader();

    static CPRenderObjectLoader* GetInstance() { return s_instance; }

    // Reads "Data\Animations\" + the file name into the table, one new track
    // per part; a later track of a part replaces the earlier. A file that
    // cannot be found (or a name that would leave the folder) adds nothing;
    // a damaged one adds the tracks read whole before the fault.
    void LoadPartAnimations(const std::string& fileName, PartAnimationTable& table);

    // The diffuse colour every loaded vertex gets.
    void SetDefaultVertexColor(DWORD color);
    DWORD GetDefaultVertexColor() const;

private:
    CPRenderObjectLoader(const CPRenderObjectLoader&) = delete;
    CPRenderObjectLoader& operator=(const CPRenderObjectLoader&) = delete;

    static CPRenderObjectLoader* s_instance;
};
