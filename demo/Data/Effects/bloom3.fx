// Bloom, last step: the scene with the glow in it, copied back texel for
// texel. No grading: a contrast curve here would push a bright sky towards
// white and every colour away from the one the level gives it.
texture tex0;
sampler2D s0 = sampler_state
{
    Texture = <tex0>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    return float4(tex2D(s0, uv).rgb, 1);
}

technique Copy
{
    pass P0
    {
        PixelShader = compile ps_2_0 PS();
    }
}
