/*
 * Builds the pieces the demo generators write: an uncompressed TGA from a per-pixel callback, and
 * model geometry appended to vertex and index vectors. AddBox and FlatQuadNode pass corners to
 * AddQuad. AddQuad and AddTriangle number their new vertices from the vector's current size, so
 * several shapes can share one node's vectors in any order. BoxNode and FlatQuadNode wrap this
 * into a named MeshNode.
 */
#include "DemoFiles.h"

#include <fstream>

namespace kvdemo {

bool WriteTga(const std::filesystem::path& path, int width, int height, int bits,
              const std::function<Rgba(int, int)>& pixel)
{
    // The header stores width and height low byte first and the bit depth in its seventeenth byte.
    // The pixels follow in row order, y = 0 first, as the callback gives them.
    std::vector<std::uint8_t> bytes = {0,
                                       0,
                                       2,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       std::uint8_t(width),
                                       std::uint8_t(width >> 8),
                                       std::uint8_t(height),
                                       std::uint8_t(height >> 8),
                                       std::uint8_t(bits),
                                       std::uint8_t(bits == 32 ? 0x28 : 0x20)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            // Each pixel is stored blue first, and the alpha byte follows only at 32 bits. So a 64
            // by 64 image at 24 bits is 18 + 12288 bytes.
            bytes.insert(bytes.end(), {p.b, p.g, p.r});
            if (bits == 32) bytes.push_back(p.a);
        }
    // The whole image is built in memory and handed to WriteFile as one string; WriteFile's result
    // is this function's result.
    return kvdata::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

SPVertex MeshVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    // Value-initialising zeroes every field not set below.
    SPVertex p{};
    p.x = x, p.y = y, p.z = z;
    p.nx = nx, p.ny = ny, p.nz = nz;
    p.diffuse = 0xFFFFFFFF;
    p.u0 = u, p.v0 = v;
    return p;
}

void AddQuad(std::vector<SPVertex>& vertices, std::vector<SPIndex>& indices, const D3DXVECTOR3 (&c)[4],
             const D3DXVECTOR3& n)
{
    // New vertices are numbered from the current count: with 4 already present, this quad's
    // indices are 4,5,6,4,6,7.
    const SPIndex first = SPIndex(vertices.size());
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i)
        vertices.push_back(MeshVertex(c[i].x, c[i].y, c[i].z, n.x, n.y, n.z, uv[i][0], uv[i][1]));
    // Both triangles keep the corners' order, so the quad faces the way the corners turn.
    for (int i : {0, 1, 2, 0, 2, 3})
        indices.push_back(SPIndex(first + i));
}

void AddTriangle(std::vector<SPVertex>& vertices, std::vector<SPIndex>& indices, const D3DXVECTOR3& a,
                 const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    const D3DXVECTOR3 ab = b - a, ac = c - a;
    D3DXVECTOR3 n;
    // The normal is ab × ac, so it points to the side from which a, b, c run counter-clockwise.
    // Each triangle gets three vertices of its own, so it stays flat-shaded.
    D3DXVec3Cross(&n, &ab, &ac);
    D3DXVec3Normalize(&n, &n);
    const SPIndex first = SPIndex(vertices.size());
    vertices.push_back(MeshVertex(a.x, a.y, a.z, n.x, n.y, n.z, 0, 1));
    vertices.push_back(MeshVertex(b.x, b.y, b.z, n.x, n.y, n.z, 1, 1));
    vertices.push_back(MeshVertex(c.x, c.y, c.z, n.x, n.y, n.z, 0.5f, 0));
    indices.insert(indices.end(), {first, SPIndex(first + 1), SPIndex(first + 2)});
}

void AddBox(std::vector<SPVertex>& vertices, std::vector<SPIndex>& indices, const D3DXVECTOR3& lo,
            const D3DXVECTOR3& hi)
{
    const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
    // Each face gets its own four vertices, 24 vertices and 36 indices per box, so a corner shared
    // by three faces carries three different normals.
    const D3DXVECTOR3 faces[6][4] = {
        {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, // -y, the front
        {{x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}}, // +y
        {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}, // +x
        {{x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}}, // -x
        {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}, // +z
        {{x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}}, // -z
    };
    const D3DXVECTOR3 normals[6] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f)
        AddQuad(vertices, indices, faces[f], normals[f]);
}

kvdata::MeshNode BoxNode(const std::string& name, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
{
    kvdata::MeshNode node;
    node.name = name;
    AddBox(node.vertices, node.indices, lo, hi);
    return node;
}

kvdata::MeshNode FlatQuadNode(const std::string& name, float halfX, float halfY)
{
    kvdata::MeshNode node;
    node.name = name;
    const D3DXVECTOR3 c[4] = {{-halfX, -halfY, 0}, {halfX, -halfY, 0}, {halfX, halfY, 0}, {-halfX, halfY, 0}};
    // The rectangle lies at z = 0 with normal +z. AddQuad's texture order puts v = 0 along its +y
    // edge and u = 0 along its -x edge.
    AddQuad(node.vertices, node.indices, c, {0, 0, 1});
    return node;
}

} // namespace kvdemo
