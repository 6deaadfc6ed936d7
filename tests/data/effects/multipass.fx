// Several techniques: shader passes, a pass without shaders and a pass with
// only a vertex shader, the first technique's vertex shader used twice.
float4x4 g_mWorldViewProjection;
float4 g_vDiffuse = {1, 1, 1, 1};
float4 g_vGlow = {1, 0.5, 0, 1};
texture tex0;
texture tex1;
sampler sBase = sampler_state { Texture = <tex0>; };
sampler sDetail = sampler_state { Texture = (tex1); AddressU = Mirror; };

void VS(float4 pos : POSITION, float2 uv : TEXCOORD0, float2 uv1 : TEXCOORD1,
        out float4 oPos : POSITION, out float2 oUv : TEXCOORD0, out float2 oUv1 : TEXCOORD1)
{
    oPos = mul(pos, g_mWorldViewProjection);
    oUv = uv;
    oUv1 = uv1;
}

float4 PSBase(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(sBase, uv) * g_vDiffuse;
}

float4 PSDetail(float2 uv : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0
{
    half4 base = tex2D(sBase, uv);
    return lerp(base, base * tex2D(sDetail, uv1) * 2, 0.5) + g_vGlow * 0.1;
}

technique TwoPass
{
    pass Base
    {
        VertexShader = compile vs_1_1 VS();
        PixelShader = compile ps_1_4 PSBase();
    }
    pass Detail
    {
        AlphaBlendEnable = true;
        SrcBlend = DestColor;
        DestBlend = Zero;
        VertexShader = compile vs_1_1 VS();
        PixelShader = compile ps_2_0 PSDetail();
    }
}

technique FixedFunction
{
    pass P0
    {
        VertexShader = NULL;
        PixelShader = NULL;
        Lighting = true;
        MaterialDiffuse = (g_vDiffuse);
        WorldTransform[0] = (g_mWorldViewProjection);
        Texture[0] = <tex0>;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        ColorOp[1] = Disable;
    }
    pass Mixed
    {
        VertexShader = compile vs_1_1 VS();
        PixelShader = NULL;
        Texture[0] = <tex0>;
        ColorOp[0] = SelectArg1;
    }
}
