// Entry functions with uniform parameters bound by compile arguments.
float4x4 g_mWorldViewProjection;
float g_fScale = 0.5;
texture tex0;
sampler2D sDiff = sampler_state { Texture = <tex0>; };

float4 VS(float4 p : POSITION, float2 uv : TEXCOORD0, out float2 oUv : TEXCOORD0,
          uniform float k) : POSITION
{
    oUv = uv * k;
    return mul(p, g_mWorldViewProjection);
}

float4 PSArgs(float2 t0 : TEXCOORD0, uniform bool bTextured, uniform int nMode) : COLOR
{
    float4 c = bTextured ? tex2D(sDiff, t0) : float4(1, 1, 1, 1);
    if (nMode == 2)
        c *= g_fScale;
    return c;
}

technique Args
{
    pass Textured
    {
        VertexShader = compile vs_2_0 VS(1.0);
        PixelShader = compile ps_2_0 PSArgs(true, 2);
    }
    pass Plain
    {
        VertexShader = compile vs_2_0 VS(2.0 * g_fScale);
        PixelShader = compile ps_2_0 PSArgs(false, 0);
    }
}
