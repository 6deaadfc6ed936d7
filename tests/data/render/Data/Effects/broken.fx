// Does not compile: the pixel shader returns an undeclared value.
float4 PS() : COLOR
{
    return missingValue;
}

technique T0
{
    pass P0
    {
        PixelShader = compile ps_2_0 PS();
    }
}
