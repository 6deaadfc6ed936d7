// Shader model 3: position and depth on struct members and returns, two
// render targets, the face register and the pixel position.
float4x4 g_mWorldViewProjection;
float g_fDepthBias;

struct VS_OUT
{
    float4 Pos : POSITION;
    float4 Col : COLOR0;
    float Fog : FOG;
};

VS_OUT VS(float4 p : POSITION, float4 c : COLOR0)
{
    VS_OUT o;
    o.Pos = mul(p, g_mWorldViewProjection);
    o.Col = c * 2;
    o.Fog = 1;
    return o;
}

struct PS_OUT
{
    float4 Color : COLOR0;
    float4 Normal : COLOR1;
    float Depth : DEPTH;
};

PS_OUT PS(float4 c : COLOR0, float face : VFACE, float2 vpos : VPOS)
{
    PS_OUT o;
    o.Color = c * face;
    o.Normal = float4(frac(vpos / 8), 0, 1);
    o.Depth = 0.5 + g_fDepthBias;
    return o;
}

technique T3
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS();
        PixelShader = compile ps_3_0 PS();
    }
}
