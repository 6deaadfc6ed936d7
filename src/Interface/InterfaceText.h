// One text element of an interface screen: the game object that carries its
// quads, its font, its pixel position and its text.
#pragma once

#include "Core/SmartPtr.h"
#include "World/PGameObject.h"

#include <string>

struct InterfaceText {
    SmartPtr<CPGameObject> textObject;
    std::string fontName;
    float x = 0;
    float y = 0;
    std::string text;
};

// A game object named "text" with a render object of its own, for text quads.
SmartPtr<CPGameObject> CreateTextObject();
