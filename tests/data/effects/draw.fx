// Small effects drawn by the runtime tests.
float4x4 g_mWorldViewProjection;
shared float4 g_vColor = {1, 1, 1, 1};
float4x3 g_mPart;
string Name = "draw";
texture tex0;
sampler2D s0 = sampler_state
{
    Texture = <tex0>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float2 Uv : TEXCOORD0;
};

VS_OUT VS(float4 p : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.Pos = mul(p, g_mWorldViewProjection);
    o.Uv = uv;
    return o;
}

float4 PSTex(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv) * g_vColor; }
float4 PSColor() : COLOR { return g_vColor; }
float4 PSPart() : COLOR { return float4(mul(float4(1, 1, 1, 1), g_mPart), 1); }

technique Textured
{
    pass P0
    {
        CullMode = None;
        ZEnable = false;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PSTex();
    }
}

technique ScreenColor
{
    pass P0
    {
        ZEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = Zero;
        PixelShader = compile ps_2_0 PSColor();
    }
}

technique Part
{
    pass P0
    {
        CullMode = None;
        ZEnable = false;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PSPart();
    }
}

technique Fixed
{
    pass P0
    {
        ZEnable = false;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = TFactor;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = TFactor;
        TextureFactor = 0xFF00FF00;
    }
}

technique AlphaTested
{
    pass P0
    {
        ZEnable = false;
        AlphaTestEnable = true;
        AlphaFunc = Greater;
        AlphaRef = 128;
        PixelShader = compile ps_2_0 PSColor();
    }
}

void VSColor(float4 p : POSITION, float2 uv : TEXCOORD0, out float4 oPos : POSITION, out float4 oColor : COLOR0,
             out float2 oUv : TEXCOORD0)
{
    oPos = mul(p, g_mWorldViewProjection);
    oColor = g_vColor * 2;
    oUv = uv;
}

technique VertexOnly
{
    pass P0
    {
        CullMode = None;
        ZEnable = false;
        VertexShader = compile vs_1_1 VSColor();
        PixelShader = NULL;
        Texture[0] = <tex0>;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;
    }
}

void VSFog(float4 p : POSITION, out float4 oPos : POSITION, out float oFog : FOG)
{
    oPos = mul(p, g_mWorldViewProjection);
    oFog = 0.25;
}

technique Fogged
{
    pass P0
    {
        CullMode = None;
        ZEnable = false;
        FogEnable = true;
        FogColor = 0xFF0000FF;
        VertexShader = compile vs_2_0 VSFog();
        PixelShader = compile ps_2_0 PSColor();
    }
}

technique VertexFactor
{
    pass P0
    {
        CullMode = None;
        ZEnable = false;
        VertexShader = compile vs_1_1 VSColor();
        PixelShader = NULL;
        TextureFactor = 0xFF20A040;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = TFactor;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = TFactor;
    }
}
