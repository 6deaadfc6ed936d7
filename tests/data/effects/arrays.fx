// Skinning with a constant array palette, light arrays and a static table.
float4x4 g_mViewProjection;
float4x3 g_mBones[26];
float4 g_vLightPos[4];
float g_fWeights[3] = {0.5, 0.25, 0.25};
int g_nNumLights = 2;
bool g_bSkinned = true;
static const float4 kOffsets[4] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}
};

struct VS_IN
{
    float4 Pos : POSITION;
    float4 Weights : BLENDWEIGHT;
    float4 Indices : BLENDINDICES;
    float3 Normal : NORMAL;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float4 Diffuse : COLOR0;
};

VS_OUT VS(VS_IN i)
{
    VS_OUT o;
    int4 idx = D3DCOLORtoUBYTE4(i.Indices);
    float3 p = i.Pos.xyz;
    if (g_bSkinned) {
        p = mul(i.Pos, g_mBones[idx.x]) * i.Weights.x + mul(i.Pos, g_mBones[idx.y]) * i.Weights.y;
    }
    float4 light = 0;
    for (int l = 0; l < g_nNumLights; ++l)
        light += saturate(dot(i.Normal, normalize(g_vLightPos[l].xyz - p))) * g_fWeights[l % 3];
    o.Pos = mul(float4(p, 1) + kOffsets[idx.z & 3], g_mViewProjection);
    o.Diffuse = light;
    return o;
}

float4 PS(float4 c : COLOR0) : COLOR
{
    return c;
}

technique Skin
{
    pass P0
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
