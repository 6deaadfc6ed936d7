// Varyings that Direct3D 9 links by semantic although their widths differ.
float4x4 g_mWorldViewProjection;

void VS(float4 p : POSITION, float4 c : COLOR0, float2 uv : TEXCOORD0,
        out float4 oPos : POSITION, out float4 oColor : COLOR0, out float4 oUv1 : TEXCOORD1,
        out float2 oUv3 : TEXCOORD3)
{
    oPos = mul(p, g_mWorldViewProjection);
    oColor = c;
    oUv1 = float4(uv, 0, 1);
    oUv3 = uv;
}

float4 PS(float3 c : COLOR0, float2 uv1 : TEXCOORD1, float2 uv2 : TEXCOORD2, float4 uv3 : TEXCOORD3) : COLOR
{
    return float4(c, 1) + float4(uv1, uv2) + uv3;
}

technique T
{
    pass P0
    {
        VertexShader = compile vs_1_1 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
