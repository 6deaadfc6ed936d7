// Motion blur: the scene smeared towards the centre of the screen. The mask
// keeps the middle sharp; the faster the car, the stronger the smear.
texture tex0; // the scene
texture tex1; // the mask, in its alpha
sampler2D sScene = sampler_state
{
    Texture = <tex0>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};
sampler2D sMask = sampler_state
{
    Texture = <tex1>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float SpeedRatio = 0;
int Forward = 0;

float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float2 toCentre = float2(0.5, 0.5) - uv;
    float3 sum = 0;
    for (int i = 0; i < 8; i++)
        sum += tex2D(sScene, uv + toCentre * (i * 0.02)).rgb;
    float alpha = tex2D(sMask, uv).a * SpeedRatio;
    return float4(sum / 8, alpha);
}

technique RadialBlur
{
    pass P0
    {
        PixelShader = compile ps_2_0 PS();
    }
}
