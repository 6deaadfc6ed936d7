// The minimap: the level's map texel (its turning coordinates) with the
// alpha of the round-edged mask (fixed coordinates), blended, no depth.
texture tex0;
texture tex1;

technique T
{
    pass P0
    {
        Lighting = false;
        CullMode = None;
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        Texture[0] = <tex0>;
        MinFilter[0] = Linear;
        MagFilter[0] = Linear;
        MipFilter[0] = None;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        TexCoordIndex[0] = 0;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Texture;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Texture;
        Texture[1] = <tex1>;
        MinFilter[1] = Linear;
        MagFilter[1] = Linear;
        MipFilter[1] = None;
        AddressU[1] = Clamp;
        AddressV[1] = Clamp;
        TexCoordIndex[1] = 1;
        ColorOp[1] = SelectArg1;
        ColorArg1[1] = Current;
        AlphaOp[1] = Modulate;
        AlphaArg1[1] = Texture;
        AlphaArg2[1] = Current;
        ColorOp[2] = Disable;
        AlphaOp[2] = Disable;
    }
}
