// The player car's soft shadow: ground triangles under the car, darkened by
// the alpha of the shadow texture stretched across the car's footprint. No
// depth is written, so the car and the ground stay as they were.
float4x4 g_mWorldViewProjection;

texture tex0;
sampler2D s0 = sampler_state
{
    Texture = <tex0>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float2 Uv : TEXCOORD0;
};

VS_OUTPUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.Pos = mul(pos, g_mWorldViewProjection);
    o.Uv = uv;
    return o;
}

float4 PS(VS_OUTPUT i) : COLOR
{
    return float4(0, 0, 0, tex2D(s0, i.Uv).a * 0.75f);
}

technique Shadow
{
    pass P0
    {
        CullMode = None;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
