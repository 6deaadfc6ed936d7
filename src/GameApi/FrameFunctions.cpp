#include "GameApi/FrameFunctions.h"

// The script host's default game tables hold exactly these.
const SPScriptFunction* GetFrameFunctions()
{
    return GetDefaultFirstGameTable();
}

const SPScriptFunction* GetFrameSecondFunctions()
{
    return GetDefaultSecondGameTable();
}
