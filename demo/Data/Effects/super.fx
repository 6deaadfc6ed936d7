// The super weapon's flash: the vertex colour added over the whole frame,
// untextured, without depth or fog. Black leaves the frame as it is, white
// floods it. The quad's corners lie at 0 or at the screen's edge in pixels,
// so each corner maps onto the edge it stands for.
struct VS_OUTPUT
{
    float4 Pos : POSITION;
    float4 Diffuse : COLOR0;
};

VS_OUTPUT VS(float4 pos : POSITION, float4 diffuse : COLOR0)
{
    VS_OUTPUT o;
    const float2 corner = step(0.5, pos.xy);
    o.Pos = float4(corner.x * 2 - 1, 1 - corner.y * 2, 0, 1);
    o.Diffuse = diffuse;
    return o;
}

float4 PS(VS_OUTPUT i) : COLOR
{
    return float4(i.Diffuse.rgb, 1);
}

technique Super
{
    pass P0
    {
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        ZEnable = false;
        ZWriteEnable = false;
        CullMode = None;
        FogEnable = false;
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
    }
}
