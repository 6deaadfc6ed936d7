// Glows and halos: the texture times the vertex colour, added to the scene
// by its alpha; depth tested, not written; no fog.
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
    float4 Diffuse : COLOR0;
    float2 Uv : TEXCOORD0;
};

VS_OUTPUT VS(float4 pos : POSITION, float4 diffuse : COLOR0, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.Pos = mul(pos, g_mWorldViewProjection);
    o.Diffuse = diffuse;
    o.Uv = uv;
    return o;
}

float4 PS(VS_OUTPUT i) : COLOR
{
    return tex2D(s0, i.Uv) * i.Diffuse;
}

technique Glow
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        ZEnable = true;
        ZWriteEnable = false;
        FogEnable = false;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
