// Lit by the values the frame shares through the pool.
float4x4 g_mWorldViewProjection;
float4x4 g_mWorld;
shared float4x4 g_mViewInv;
shared float4 g_vLight;
shared float4 g_vLightColor;
shared float4 g_vAmbient;
shared float4 g_vCameraPos;

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float4 Diffuse : COLOR0;
};

VS_OUTPUT VS(float4 pos : POSITION, float3 normal : NORMAL)
{
    VS_OUTPUT o;
    o.Pos = mul(pos, g_mWorldViewProjection);
    float3 n = normalize(mul(normal, (float3x3)g_mWorld));
    float3 toEye = normalize(g_vCameraPos.xyz - mul(pos, g_mWorld).xyz);
    float light = saturate(dot(n, -g_vLight.xyz)) + 0.0 * dot(toEye, g_mViewInv[2].xyz);
    o.Diffuse = light * g_vLightColor + g_vAmbient;
    return o;
}

float4 PS(VS_OUTPUT i) : COLOR
{
    return i.Diffuse;
}

technique T0
{
    pass P0
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
