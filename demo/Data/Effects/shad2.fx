// The shadow pass: geometry laid on the ground under an object darkens what
// is already drawn there by its vertex alpha, without writing depth.
float4x4 g_mWorldViewProjection;
float g_fShadowStrength = 0.5f;

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float4 Diffuse : COLOR0;
};

VS_OUTPUT VS(float4 pos : POSITION, float4 diffuse : COLOR0)
{
    VS_OUTPUT o;
    o.Pos = mul(pos, g_mWorldViewProjection);
    o.Diffuse = diffuse;
    return o;
}

float4 PS(VS_OUTPUT i) : COLOR
{
    return float4(0, 0, 0, i.Diffuse.a * g_fShadowStrength);
}

technique Shadow
{
    pass P0
    {
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
