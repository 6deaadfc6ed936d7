// Bloom, first step: keeps what is brighter than the threshold and spreads
// it sideways. Reads and writes the 512 x 384 bloom targets.
texture tex0;
sampler2D s0 = sampler_state
{
    Texture = <tex0>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float Threshold = 0.6;

float4 Bright(float2 uv)
{
    float3 c = tex2D(s0, uv).rgb;
    return float4(max(c - Threshold, 0) / (1 - Threshold), 1);
}

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    const float dx = 4.0 / 512.0;
    float4 sum = Bright(uv) * 0.3;
    sum += (Bright(uv + float2(dx, 0)) + Bright(uv - float2(dx, 0))) * 0.25;
    sum += (Bright(uv + float2(2 * dx, 0)) + Bright(uv - float2(2 * dx, 0))) * 0.2;
    sum += (Bright(uv + float2(3 * dx, 0)) + Bright(uv - float2(3 * dx, 0))) * 0.15;
    return float4(sum.rgb, 1);
}

technique BrightPass
{
    pass P0
    {
        PixelShader = compile ps_2_0 PS();
    }
}
