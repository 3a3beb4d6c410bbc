// The Irrlicht peer: the peer scene (peer_scene.h) drawn by Irrlicht 1.8's
// OpenGL driver as an application would: one mesh scene node per copy (16-bit
// indices), two point lights without fall-off, the first casting stencil
// shadows through Irrlicht's depth-fail shadow volume nodes when shadows are
// on, a camera orbiting the layout. Irrlicht needs an X display (run it under
// xvfb-run). Prints the frame times (frame start to frame start).
//
//   xvfb-run -s "-screen 0 1024x768x24" peer_irrlicht [--grid N] [--copies N] [--shadows on|off] [--frames N]
//                                                    [--picture OUT.ppm --still SECONDS]
#include "peer_scene.h"

#include <irrlicht.h>

#include <GL/gl.h>

#include <vector>

using namespace irr;

int main(int argc, char** argv)
{
    peers::TuneHeapLikeThePlayer();
    peers::SceneParams p;
    if (!peers::ParseSceneArgs(argc, argv, 1, &p)) return 2;
    IrrlichtDevice* device = createDevice(video::EDT_OPENGL, core::dimension2d<u32>(p.width, p.height), 32, false,
                                          true /* stencil */, false /* vsync */);
    if (!device) {
        fprintf(stderr, "peer_irrlicht: no device\n");
        return 1;
    }
    device->getLogger()->setLogLevel(ELL_ERROR);
    video::IVideoDriver* driver = device->getVideoDriver();
    scene::ISceneManager* smgr = device->getSceneManager();

    video::IImage* image = driver->createImage(video::ECF_R8G8B8, core::dimension2d<u32>(p.textureSize, p.textureSize));
    for (int y = 0; y < p.textureSize; ++y) {
        for (int x = 0; x < p.textureSize; ++x) {
            uint8_t rgb[3];
            peers::TexturePixel(x, y, rgb);
            image->setPixel(x, y, video::SColor(255, rgb[0], rgb[1], rgb[2]));
        }
    }
    video::ITexture* texture = driver->addTexture("tiles", image);
    image->drop();

    for (int c = 0; c < p.copies; ++c) {
        scene::SMeshBuffer* buffer = new scene::SMeshBuffer();
        for (int z = 0; z < p.grid; ++z) {
            for (int x = 0; x < p.grid; ++x) {
                const float fx = static_cast<float>(x), fz = static_cast<float>(z);
                const float dx = peers::Height(fx + 1, fz) - peers::Height(fx - 1, fz);
                const float dz = peers::Height(fx, fz + 1) - peers::Height(fx, fz - 1);
                core::vector3df normal(-dx, 2.0f, -dz);
                normal.normalize();
                buffer->Vertices.push_back(video::S3DVertex(fx, peers::Height(fx, fz), fz, normal.X, normal.Y,
                                                            normal.Z, video::SColor(255, 255, 255, 255),
                                                            fx / (p.grid - 1), fz / (p.grid - 1)));
            }
        }
        for (int z = 0; z + 1 < p.grid; ++z) {
            for (int x = 0; x + 1 < p.grid; ++x) {
                const u16 a = static_cast<u16>(z * p.grid + x), b = static_cast<u16>(a + 1);
                const u16 d = static_cast<u16>(a + p.grid), cc = static_cast<u16>(d + 1);
                // The floor program's order: Irrlicht's left-handed frame mirrors the
                // scene, so the counter-clockwise triangles appear clockwise, its front faces.
                const u16 quad[6] = {a, d, cc, a, cc, b};
                for (u16 i : quad) buffer->Indices.push_back(i);
            }
        }
        buffer->recalculateBoundingBox();
        buffer->setHardwareMappingHint(scene::EHM_STATIC);
        scene::SMesh* mesh = new scene::SMesh();
        mesh->addMeshBuffer(buffer);
        mesh->recalculateBoundingBox();
        buffer->drop();
        float x = 0.0f, z = 0.0f;
        peers::CopyOrigin(p, c, &x, &z);
        scene::IMeshSceneNode* node = smgr->addMeshSceneNode(mesh, nullptr, -1, core::vector3df(x, 0, z));
        node->setMaterialTexture(0, texture);
        node->setMaterialFlag(video::EMF_LIGHTING, true);
        node->getMaterial(0).DiffuseColor = video::SColor(255, 255, 255, 255);
        node->getMaterial(0).AmbientColor = video::SColor(255, 0, 0, 0);
        if (p.shadows) node->addShadowVolumeSceneNode(nullptr, -1, true, peers::FarPlane(p));
        mesh->drop();
    }
    smgr->setAmbientLight(video::SColorf(0, 0, 0, 1));
    for (int l = 0; l < 2; ++l) {
        float at[3];
        peers::LightPosition(p, l, at);
        scene::ILightSceneNode* light = smgr->addLightSceneNode(
            nullptr, core::vector3df(at[0], at[1], at[2]),
            video::SColorf(peers::kLightColour[l][0], peers::kLightColour[l][1], peers::kLightColour[l][2], 1.0f),
            peers::FarPlane(p));
        light->getLightData().Attenuation = core::vector3df(1, 0, 0);  // no fall-off
        light->enableCastShadow(l == 0 && p.shadows);
    }
    scene::ICameraSceneNode* camera = smgr->addCameraSceneNode();
    camera->setFOV(peers::kFieldOfView * peers::kPi / 180.0f);
    camera->setAspectRatio(static_cast<float>(p.width) / static_cast<float>(p.height));
    camera->setNearValue(peers::kNearPlane);
    camera->setFarValue(peers::FarPlane(p));

    peers::FrameTimer timer;
    for (int frame = 0; frame < p.frames && device->run(); ++frame) {
        const float seconds = p.picture ? p.stillSeconds : timer.Seconds();
        float eye[3], target[3];
        peers::CameraAt(p, seconds, eye, target);
        camera->setPosition(core::vector3df(eye[0], eye[1], eye[2]));
        camera->setTarget(core::vector3df(target[0], target[1], target[2]));
        driver->beginScene(true, true, video::SColor(255, 0, 0, 0));
        smgr->drawAll();
        if (p.picture && frame + 1 == p.frames) {
            // Read before the swap, while the back buffer holds this frame.
            std::vector<uint8_t> rgb(static_cast<size_t>(p.width) * p.height * 3);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, p.width, p.height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
            if (!peers::WritePicture(p.picture, rgb.data(), p.width, p.height)) {
                fprintf(stderr, "peer_irrlicht: cannot write %s\n", p.picture);
                return 1;
            }
        }
        driver->endScene();
        timer.FrameEnds();
    }
    timer.Print(10);
    device->drop();
    return 0;
}
