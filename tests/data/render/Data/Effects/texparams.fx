// Texture parameters with a gap: tex0, tex1 and tex3.
float4x4 g_mWorldViewProjection;
texture tex0;
texture tex1;
texture tex3;
sampler2D s0 = sampler_state { Texture = <tex0>; };
sampler2D s1 = sampler_state { Texture = <tex1>; };
sampler2D s3 = sampler_state { Texture = <tex3>; };

struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float2 Uv : TEXCOORD0;
};

VS_OUTPUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUTPUT o;
    o.Pos = mul(pos, g_mWorldViewProjection);
    o.Uv = uv;
    return o;
}

float4 PS(VS_OUTPUT i) : COLOR
{
    return tex2D(s0, i.Uv) + tex2D(s1, i.Uv) + tex2D(s3, i.Uv);
}

technique T0
{
    pass P0
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
