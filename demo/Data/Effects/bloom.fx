// Bloom, first step: keeps only what is brighter than anything a clear sky
// holds (a luminance above Threshold, eased in: the sun, flashes, the cores
// of fire, headlights) and spreads it sideways. Reads and writes the
// 512 x 384 bloom targets. The glow keeps the colour of what glows; the
// frame adds it to the picture as its own square (source colour times
// itself), so a faint glow all but vanishes and only a strong one shows.
// The weights sum to 1: the glow is spread, not strengthened.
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

float Threshold = 0.8;

float3 Bright(float2 uv)
{
    float3 c = tex2D(s0, uv).rgb;
    float w = saturate((dot(c, float3(0.299, 0.587, 0.114)) - Threshold) / (1 - Threshold));
    return c * (w * w);
}

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    const float dx = 4.0 / 512.0;
    float3 sum = Bright(uv) * 0.22;
    sum += (Bright(uv + float2(dx, 0)) + Bright(uv - float2(dx, 0))) * 0.19;
    sum += (Bright(uv + float2(2 * dx, 0)) + Bright(uv - float2(2 * dx, 0))) * 0.13;
    sum += (Bright(uv + float2(3 * dx, 0)) + Bright(uv - float2(3 * dx, 0))) * 0.07;
    return float4(sum, 1);
}

technique BrightPass
{
    pass P0
    {
        PixelShader = compile ps_2_0 PS();
    }
}
