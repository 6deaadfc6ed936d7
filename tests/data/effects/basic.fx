// A lit, textured effect: one technique, one pass, both shaders.
float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float4x4 g_mWorld : WORLD;
shared float4 g_vLight = {0, -1, 0, 1};
shared float4 g_vLightColor = {1, 1, 1, 1};
float4 g_vReg10 : register(c10);
float g_fAmbient < string UIName = "Ambient"; > = 0.25;

texture tex0;
sampler2D s0 = sampler_state
{
    Texture = <tex0>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Point;
    AddressU = Wrap;
    AddressV = Clamp;
};

struct VS_INPUT
{
    float4 Pos : POSITION;
    float3 Normal : NORMAL;
    float4 Diffuse : COLOR0;
    float2 Uv : TEXCOORD0;
};

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float4 Diffuse : COLOR0;
    float2 Uv : TEXCOORD0;
};

VS_OUTPUT VS(VS_INPUT i)
{
    VS_OUTPUT o;
    o.Pos = mul(i.Pos, g_mWorldViewProjection);
    float3 n = normalize(mul(i.Normal, (float3x3)g_mWorld));
    float light = saturate(dot(n, -g_vLight.xyz));
    o.Diffuse = i.Diffuse * (light * g_vLightColor + g_fAmbient) + g_vReg10;
    o.Uv = i.Uv;
    return o;
}

float4 PS(VS_OUTPUT i) : COLOR
{
    return tex2D(s0, i.Uv) * i.Diffuse;
}

technique TBasic
{
    pass P0
    {
        ZEnable = true;
        ZWriteEnable = true;
        AlphaBlendEnable = false;
        CullMode = CCW;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
