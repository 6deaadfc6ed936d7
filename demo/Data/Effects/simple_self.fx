// The night backdrop of level 12: its texture alone, lit by nothing.
texture tex0;

technique T
{
    pass P0
    {
        Lighting = false;
        CullMode = None;
        FogEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        Texture[0] = <tex0>;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Texture;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Texture;
        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;
        MinFilter[0] = Linear;
        MagFilter[0] = Linear;
        MipFilter[0] = Linear;
    }
}
