#version 330
// Darkens the lower half of every source line, like the gaps between the
// beam's lines on a television.
#pragma parameter SCANLINE_STRENGTH "Scanline darkness" 0.35 0.0 1.0 0.05
#if defined(VERTEX)
in vec4 VertexCoord;
in vec2 TexCoord;
out vec2 vTex;
uniform mat4 MVPMatrix;
void main()
{
    gl_Position = MVPMatrix * VertexCoord;
    vTex = TexCoord;
}
#elif defined(FRAGMENT)
in vec2 vTex;
out vec4 FragColor;
uniform sampler2D Texture;
uniform vec2 InputSize;
uniform vec2 OrigInputSize;
uniform float SCANLINE_STRENGTH;
void main()
{
    vec3 c = texture(Texture, vTex).rgb;
    // Lines of the original picture, whatever the passes before scaled it to.
    float lines = OrigInputSize.y > 0.0 ? OrigInputSize.y : InputSize.y;
    float within = fract(vTex.y * lines);
    float shade = within < 0.5 ? 1.0 : 1.0 - SCANLINE_STRENGTH;
    FragColor = vec4(c * shade, 1.0);
}
#endif
