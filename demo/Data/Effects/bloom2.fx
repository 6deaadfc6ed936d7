// Bloom, second step: spreads the bright parts up and down, with the first
// step's weights (they sum to 1: the glow is spread, not strengthened).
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

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    const float dy = 4.0 / 384.0;
    float3 sum = tex2D(s0, uv).rgb * 0.22;
    sum += (tex2D(s0, uv + float2(0, dy)).rgb + tex2D(s0, uv - float2(0, dy)).rgb) * 0.19;
    sum += (tex2D(s0, uv + float2(0, 2 * dy)).rgb + tex2D(s0, uv - float2(0, 2 * dy)).rgb) * 0.13;
    sum += (tex2D(s0, uv + float2(0, 3 * dy)).rgb + tex2D(s0, uv - float2(0, 3 * dy)).rgb) * 0.07;
    return float4(sum, 1);
}

technique Spread
{
    pass P0
    {
        PixelShader = compile ps_2_0 PS();
    }
}
