// Bloom, second step: spreads the bright parts up and down.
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
    float4 sum = tex2D(s0, uv) * 0.3;
    sum += (tex2D(s0, uv + float2(0, dy)) + tex2D(s0, uv - float2(0, dy))) * 0.25;
    sum += (tex2D(s0, uv + float2(0, 2 * dy)) + tex2D(s0, uv - float2(0, 2 * dy))) * 0.2;
    sum += (tex2D(s0, uv + float2(0, 3 * dy)) + tex2D(s0, uv - float2(0, 3 * dy))) * 0.15;
    return float4(sum.rgb, 1);
}

technique Spread
{
    pass P0
    {
        PixelShader = compile ps_2_0 PS();
    }
}
