// The sky's second effect: loaded with every sky and never drawn.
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
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = Modulate;
        AlphaArg1[0] = Texture;
        AlphaArg2[0] = Diffuse;
        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;
        MinFilter[0] = Linear;
        MagFilter[0] = Linear;
        MipFilter[0] = Linear;
    }
}
