// The level's models: the first texture times the vertex colour, lit by the
// ambient colour and the lights of the frame (the sky's sun by day, its dim
// light by night).
texture tex0;

technique Lit
{
    pass P0
    {
        Lighting = true;
        NormalizeNormals = true;
        ColorVertex = true;
        DiffuseMaterialSource = Color1;
        AmbientMaterialSource = Color1;
        SpecularMaterialSource = Material;
        EmissiveMaterialSource = Material;
        SpecularEnable = false;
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
        AddressU[0] = Wrap;
        AddressV[0] = Wrap;
    }
}
