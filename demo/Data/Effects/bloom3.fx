// Bloom, last step: the scene with the glow in it, a little more contrast.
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

float Contrast = 1.1;

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float3 c = tex2D(s0, uv).rgb;
    return float4(saturate((c - 0.5) * Contrast + 0.5), 1);
}

technique Grade
{
    pass P0
    {
        PixelShader = compile ps_2_0 PS();
    }
}
