// Text quads: the font atlas's white glyphs, blended by their alpha. Drawn
// smaller than the atlas (below 1024 x 768) the glyphs are filtered, so
// that no one-texel stroke falls between two pixels' samples; at full size
// each pixel takes its texel as it is.
texture tex0;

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
        MagFilter[0] = Point;
        MipFilter[0] = None;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Texture;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Texture;
        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;
    }
}
