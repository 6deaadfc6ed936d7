// The effect of materials whose own effect could not be built: plain magenta,
// so that the fault shows on screen.
float4x4 g_mWorldViewProjection;

float4 VS(float4 pos : POSITION) : POSITION
{
    return mul(pos, g_mWorldViewProjection);
}

float4 PS() : COLOR
{
    return float4(1, 0, 1, 1);
}

technique Error
{
    pass P0
    {
        CullMode = None;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
