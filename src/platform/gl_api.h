/*
 * Declares the engine's OpenGL entry points as three X-macro lists: core 1.1 functions, later and
 * extension functions, and window-system functions. Each list item gives a return type, the name
 * without its prefix, and a parenthesised parameter list. The same item expands once here into a
 * member of GLApi and again in LoadGLApi into its lookup, so one line adds both. A missing core
 * entry makes loading fail, while an entry from the other two lists may simply stay null. qgl is
 * the single instance every caller goes through.
 */
#pragma once
// GLApi: the one table of OpenGL entry points. It is filled by LoadGLApi once
// a context is current; every GL call of the engine goes through `qgl`, so a
// test can swap an entry for a counting shim, and a missing extension entry
// point is a null pointer checked once at load.
//
// To add a function, add one line to the right list below.

#include <GL/gl.h>
#include <GL/glext.h>

namespace varneth {

// Core OpenGL 1.1 functions (always present).
#define VARNETH_GL_CORE(X)                                                                                  \
    X(void, Accum, (GLenum op, GLfloat value))                                                              \
    X(void, AlphaFunc, (GLenum func, GLclampf ref))                                                         \
    X(void, Begin, (GLenum mode))                                                                           \
    X(void, BindTexture, (GLenum target, GLuint texture))                                                   \
    X(void, BlendFunc, (GLenum sfactor, GLenum dfactor))                                                    \
    X(void, CallList, (GLuint list))                                                                        \
    X(void, Clear, (GLbitfield mask))                                                                       \
    X(void, ClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a))                                   \
    X(void, ClearDepth, (GLclampd depth))                                                                   \
    X(void, ClearStencil, (GLint s))                                                                        \
    X(void, ClipPlane, (GLenum plane, const GLdouble* equation))                                           \
    X(void, Color3f, (GLfloat r, GLfloat g, GLfloat b))                                                     \
    X(void, Color4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                          \
    X(void, Color4fv, (const GLfloat* v))                                                                   \
    X(void, Color4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a))                                         \
    X(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a))                                \
    X(void, ColorMaterial, (GLenum face, GLenum mode))                                                      \
    X(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer))                 \
    X(void, CopyTexImage2D, (GLenum t, GLint l, GLenum f, GLint x, GLint y, GLsizei w, GLsizei h, GLint b)) \
    X(void, CopyTexSubImage2D, (GLenum t, GLint l, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h)) \
    X(void, CullFace, (GLenum mode))                                                                        \
    X(void, DeleteLists, (GLuint list, GLsizei range))                                                      \
    X(void, DeleteTextures, (GLsizei n, const GLuint* textures))                                            \
    X(void, DepthFunc, (GLenum func))                                                                       \
    X(void, DepthMask, (GLboolean flag))                                                                    \
    X(void, DepthRange, (GLclampd n, GLclampd f))                                                           \
    X(void, Disable, (GLenum cap))                                                                          \
    X(void, DisableClientState, (GLenum array))                                                             \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))                                          \
    X(void, DrawBuffer, (GLenum mode))                                                                      \
    X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid* indices))                 \
    X(void, Enable, (GLenum cap))                                                                           \
    X(void, EnableClientState, (GLenum array))                                                              \
    X(void, End, (void))                                                                                    \
    X(void, EndList, (void))                                                                                \
    X(void, Finish, (void))                                                                                 \
    X(void, Flush, (void))                                                                                  \
    X(void, Fogf, (GLenum pname, GLfloat param))                                                            \
    X(void, Fogfv, (GLenum pname, const GLfloat* params))                                                   \
    X(void, Fogi, (GLenum pname, GLint param))                                                              \
    X(void, FrontFace, (GLenum mode))                                                                       \
    X(void, Frustum, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f))              \
    X(GLuint, GenLists, (GLsizei range))                                                                    \
    X(GLboolean, IsList, (GLuint list))                                                                        \
    X(void, GenTextures, (GLsizei n, GLuint* textures))                                                     \
    X(void, GetBooleanv, (GLenum pname, GLboolean* params))                                                 \
    X(GLenum, GetError, (void))                                                                             \
    X(void, GetFloatv, (GLenum pname, GLfloat* params))                                                     \
    X(void, GetIntegerv, (GLenum pname, GLint* params))                                                     \
    X(void, GetLightfv, (GLenum light, GLenum pname, GLfloat* params))                                      \
    X(const GLubyte*, GetString, (GLenum name))                                                             \
    X(void, GetTexEnviv, (GLenum target, GLenum pname, GLint* params))                                      \
    X(void, GetTexImage, (GLenum t, GLint l, GLenum f, GLenum ty, GLvoid* p))                               \
    X(void, GetTexLevelParameteriv, (GLenum t, GLint l, GLenum pname, GLint* params))                       \
    X(void, GetTexParameteriv, (GLenum t, GLenum pname, GLint* params))                                     \
    X(void, Hint, (GLenum target, GLenum mode))                                                             \
    X(GLboolean, IsEnabled, (GLenum cap))                                                                   \
    X(GLboolean, IsTexture, (GLuint texture))                                                               \
    X(void, LightModelfv, (GLenum pname, const GLfloat* params))                                            \
    X(void, LightModeli, (GLenum pname, GLint param))                                                       \
    X(void, Lightf, (GLenum light, GLenum pname, GLfloat param))                                            \
    X(void, Lightfv, (GLenum light, GLenum pname, const GLfloat* params))                                   \
    X(void, LineWidth, (GLfloat width))                                                                     \
    X(void, LoadIdentity, (void))                                                                           \
    X(void, LoadMatrixf, (const GLfloat* m))                                                                \
    X(void, Materialf, (GLenum face, GLenum pname, GLfloat param))                                          \
    X(void, Materialfv, (GLenum face, GLenum pname, const GLfloat* params))                                 \
    X(void, MatrixMode, (GLenum mode))                                                                      \
    X(void, MultMatrixf, (const GLfloat* m))                                                                \
    X(void, NewList, (GLuint list, GLenum mode))                                                            \
    X(void, Normal3f, (GLfloat x, GLfloat y, GLfloat z))                                                    \
    X(void, Normal3fv, (const GLfloat* v))                                                                  \
    X(void, NormalPointer, (GLenum type, GLsizei stride, const GLvoid* pointer))                            \
    X(void, Ortho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f))                \
    X(void, PixelStorei, (GLenum pname, GLint param))                                                       \
    X(void, PointSize, (GLfloat size))                                                                      \
    X(void, PolygonMode, (GLenum face, GLenum mode))                                                        \
    X(void, PolygonOffset, (GLfloat factor, GLfloat units))                                                 \
    X(void, PopAttrib, (void))                                                                              \
    X(void, PopMatrix, (void))                                                                              \
    X(void, PushAttrib, (GLbitfield mask))                                                                  \
    X(void, PushMatrix, (void))                                                                             \
    X(void, ReadBuffer, (GLenum mode))                                                                      \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, GLvoid* p))            \
    X(void, Rotatef, (GLfloat a, GLfloat x, GLfloat y, GLfloat z))                                          \
    X(void, Scalef, (GLfloat x, GLfloat y, GLfloat z))                                                      \
    X(void, Scissor, (GLint x, GLint y, GLsizei w, GLsizei h))                                              \
    X(void, ShadeModel, (GLenum mode))                                                                      \
    X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask))                                             \
    X(void, StencilMask, (GLuint mask))                                                                     \
    X(void, StencilOp, (GLenum fail, GLenum zfail, GLenum zpass))                                           \
    X(void, TexCoord2f, (GLfloat s, GLfloat t))                                                             \
    X(void, TexCoord2fv, (const GLfloat* v))                                                                \
    X(void, TexCoord3f, (GLfloat s, GLfloat t, GLfloat r))                                                  \
    X(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer))              \
    X(void, TexEnvf, (GLenum target, GLenum pname, GLfloat param))                                          \
    X(void, TexEnvfv, (GLenum target, GLenum pname, const GLfloat* params))                                 \
    X(void, TexEnvi, (GLenum target, GLenum pname, GLint param))                                            \
    X(void, TexGenfv, (GLenum coord, GLenum pname, const GLfloat* params))                                  \
    X(void, TexGeni, (GLenum coord, GLenum pname, GLint param))                                             \
    X(void, TexImage2D, (GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum ty, const GLvoid* p)) \
    X(void, TexParameterf, (GLenum target, GLenum pname, GLfloat param))                                    \
    X(void, TexParameteri, (GLenum target, GLenum pname, GLint param))                                      \
    X(void, TexSubImage2D, (GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty, const GLvoid* p)) \
    X(void, Translatef, (GLfloat x, GLfloat y, GLfloat z))                                                  \
    X(void, Vertex2f, (GLfloat x, GLfloat y))                                                               \
    X(void, Vertex3f, (GLfloat x, GLfloat y, GLfloat z))                                                    \
    X(void, Vertex3fv, (const GLfloat* v))                                                                  \
    X(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer))                \
    X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h))

// Entry points beyond 1.1: extensions and later core versions. Each may be
// null; the extension detection decides which paths use them.
#define VARNETH_GL_EXTENSION(X)                                                                             \
    X(void, ActiveTextureARB, (GLenum texture))                                                             \
    X(void, ClientActiveTextureARB, (GLenum texture))                                                       \
    X(void, MultiTexCoord2fARB, (GLenum target, GLfloat s, GLfloat t))                                      \
    X(void, MultiTexCoord3fARB, (GLenum target, GLfloat s, GLfloat t, GLfloat r))                           \
    X(void, BindBufferARB, (GLenum target, GLuint buffer))                                                  \
    X(void, BufferDataARB, (GLenum target, GLsizeiptrARB size, const GLvoid* data, GLenum usage))           \
    X(void, BufferSubDataARB, (GLenum target, GLintptrARB offset, GLsizeiptrARB size, const GLvoid* data))  \
    X(void, DeleteBuffersARB, (GLsizei n, const GLuint* buffers))                                           \
    X(void, GenBuffersARB, (GLsizei n, GLuint* buffers))                                                    \
    X(void, GetBufferSubDataARB, (GLenum target, GLintptrARB offset, GLsizeiptrARB size, GLvoid* data))     \
    X(void, FogCoordfEXT, (GLfloat coord))                                                                  \
    X(void, FogCoordPointerEXT, (GLenum type, GLsizei stride, const GLvoid* pointer))                       \
    X(void, CompressedTexImage2DARB, (GLenum t, GLint l, GLenum f, GLsizei w, GLsizei h, GLint b, GLsizei s, const GLvoid* d)) \
    X(void, BindFramebufferEXT, (GLenum target, GLuint framebuffer))                                        \
    X(void, BindRenderbufferEXT, (GLenum target, GLuint renderbuffer))                                      \
    X(GLenum, CheckFramebufferStatusEXT, (GLenum target))                                                   \
    X(void, DeleteFramebuffersEXT, (GLsizei n, const GLuint* framebuffers))                                 \
    X(void, DeleteRenderbuffersEXT, (GLsizei n, const GLuint* renderbuffers))                               \
    X(void, FramebufferRenderbufferEXT, (GLenum target, GLenum attachment, GLenum rbtarget, GLuint rb))     \
    X(void, FramebufferTexture2DEXT, (GLenum target, GLenum attachment, GLenum textarget, GLuint tex, GLint level)) \
    X(void, GenFramebuffersEXT, (GLsizei n, GLuint* framebuffers))                                          \
    X(void, GenRenderbuffersEXT, (GLsizei n, GLuint* renderbuffers))                                        \
    X(void, RenderbufferStorageEXT, (GLenum target, GLenum format, GLsizei w, GLsizei h))                   \
    X(void, RenderbufferStorageMultisampleEXT, (GLenum target, GLsizei samples, GLenum format, GLsizei w, GLsizei h)) \
    X(void, BlitFramebufferEXT, (GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLbitfield mask, GLenum filter)) \
    X(void, ActiveStencilFaceEXT, (GLenum face))                                                            \
    X(void, StencilOpSeparate, (GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass))                   \
    X(GLuint, GenFragmentShadersATI, (GLuint range))                                                        \
    X(void, BindFragmentShaderATI, (GLuint id))                                                             \
    X(void, DeleteFragmentShaderATI, (GLuint id))                                                           \
    X(void, BeginFragmentShaderATI, (void))                                                                 \
    X(void, EndFragmentShaderATI, (void))                                                                   \
    X(void, PassTexCoordATI, (GLuint dst, GLuint coord, GLenum swizzle))                                    \
    X(void, SampleMapATI, (GLuint dst, GLuint interp, GLenum swizzle))                                      \
    X(void, ColorFragmentOp1ATI, (GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod)) \
    X(void, ColorFragmentOp2ATI, (GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod)) \
    X(void, ColorFragmentOp3ATI, (GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod, GLuint arg3, GLuint arg3Rep, GLuint arg3Mod)) \
    X(void, AlphaFragmentOp1ATI, (GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod)) \
    X(void, AlphaFragmentOp2ATI, (GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod)) \
    X(void, AlphaFragmentOp3ATI, (GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod, GLuint arg3, GLuint arg3Rep, GLuint arg3Mod)) \
    X(void, SetFragmentShaderConstantATI, (GLuint dst, const GLfloat* value))                               \
    X(void, MultiTexCoord2fvARB, (GLenum target, const GLfloat* v))                                         \
    X(void, SecondaryColor3fEXT, (GLfloat r, GLfloat g, GLfloat b))                                         \
    X(void, SecondaryColor3fvEXT, (const GLfloat* v))                                                       \
    X(void, SecondaryColorPointerEXT, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer))     \
    X(void, VertexWeightfEXT, (GLfloat weight))                                                             \
    X(void, VertexWeightfvEXT, (const GLfloat* weight))                                                     \
    X(void, VertexWeightPointerEXT, (GLint size, GLenum type, GLsizei stride, const GLvoid* pointer))       \
    X(void, FogCoordfvEXT, (const GLfloat* coord))                                                          \
    X(void, BlendColorEXT, (GLclampf r, GLclampf g, GLclampf b, GLclampf a))                                \
    X(void, CombinerParameterfvNV, (GLenum pname, const GLfloat* params))                                   \
    X(void, CombinerParameterivNV, (GLenum pname, const GLint* params))                                     \
    X(void, CombinerParameterfNV, (GLenum pname, GLfloat param))                                            \
    X(void, CombinerParameteriNV, (GLenum pname, GLint param))                                              \
    X(void, CombinerInputNV, (GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping, GLenum componentUsage)) \
    X(void, CombinerOutputNV, (GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput, GLenum sumOutput, GLenum scale, GLenum bias, GLboolean abDotProduct, GLboolean cdDotProduct, GLboolean muxSum)) \
    X(void, FinalCombinerInputNV, (GLenum variable, GLenum input, GLenum mapping, GLenum componentUsage))   \
    X(void, LockArraysEXT, (GLint first, GLsizei count))                                                    \
    X(void, UnlockArraysEXT, (void))                                                                        \
    X(void, DrawRangeElementsEXT, (GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const GLvoid* indices)) \
    X(void, VertexArrayRangeNV, (GLsizei length, const GLvoid* pointer))                                    \
    X(void, FlushVertexArrayRangeNV, (void))                                                                \
    X(void, GenFencesNV, (GLsizei n, GLuint* fences))                                                       \
    X(void, DeleteFencesNV, (GLsizei n, const GLuint* fences))                                              \
    X(void, SetFenceNV, (GLuint fence, GLenum condition))                                                   \
    X(void, FinishFenceNV, (GLuint fence))                                                                  \
    X(GLuint, NewObjectBufferATI, (GLsizei size, const GLvoid* pointer, GLenum usage))                      \
    X(void, UpdateObjectBufferATI, (GLuint buffer, GLuint offset, GLsizei size, const GLvoid* pointer, GLenum preserve)) \
    X(void, FreeObjectBufferATI, (GLuint buffer))                                                           \
    X(void, ArrayObjectATI, (GLenum array, GLint size, GLenum type, GLsizei stride, GLuint buffer, GLuint offset)) \
    X(GLuint, GenVertexShadersEXT, (GLuint range))                                                          \
    X(void, DeleteVertexShaderEXT, (GLuint id))                                                             \
    X(void, BeginVertexShaderEXT, (void))                                                                   \
    X(void, EndVertexShaderEXT, (void))                                                                     \
    X(void, BindVertexShaderEXT, (GLuint id))                                                               \
    X(GLuint, BindParameterEXT, (GLenum value))                                                             \
    X(GLuint, BindLightParameterEXT, (GLenum light, GLenum value))                                          \
    X(GLuint, BindMaterialParameterEXT, (GLenum face, GLenum value))                                        \
    X(GLuint, BindTexGenParameterEXT, (GLenum unit, GLenum coord, GLenum value))                            \
    X(GLuint, BindTextureUnitParameterEXT, (GLenum unit, GLenum value))                                     \
    X(GLuint, GenSymbolsEXT, (GLenum datatype, GLenum storagetype, GLenum range, GLuint components))        \
    X(void, SetLocalConstantEXT, (GLuint id, GLenum type, const GLvoid* addr))                              \
    X(void, ShaderOp1EXT, (GLenum op, GLuint res, GLuint arg1))                                             \
    X(void, ShaderOp2EXT, (GLenum op, GLuint res, GLuint arg1, GLuint arg2))                                \
    X(void, ShaderOp3EXT, (GLenum op, GLuint res, GLuint arg1, GLuint arg2, GLuint arg3))                   \
    X(void, WriteMaskEXT, (GLuint res, GLuint in, GLenum outX, GLenum outY, GLenum outZ, GLenum outW))      \
    X(void, SwizzleEXT, (GLuint res, GLuint in, GLenum outX, GLenum outY, GLenum outZ, GLenum outW))        \
    X(void, InsertComponentEXT, (GLuint res, GLuint src, GLuint num))                                       \
    X(void, ExtractComponentEXT, (GLuint res, GLuint src, GLuint num))                                      \
    X(void, SetInvariantEXT, (GLuint id, GLenum type, const GLvoid* addr))                                  \
    X(void, VariantfvEXT, (GLuint id, const GLfloat* addr))                                                 \
    X(void, VariantPointerEXT, (GLuint id, GLenum type, GLuint stride, const GLvoid* addr))                 \
    X(void, EnableVariantClientStateEXT, (GLuint id))                                                       \
    X(void, DisableVariantClientStateEXT, (GLuint id))                                                      \
    X(void, PNTrianglesiATI, (GLenum pname, GLint param))                                                   \
    X(void, GenOcclusionQueriesNV, (GLsizei n, GLuint* ids))                                                \
    X(void, DeleteOcclusionQueriesNV, (GLsizei n, const GLuint* ids))                                       \
    X(void, BeginOcclusionQueryNV, (GLuint id))                                                             \
    X(void, EndOcclusionQueryNV, (void))                                                                    \
    X(void, GetOcclusionQueryivNV, (GLuint id, GLenum pname, GLint* params))                                \
    X(void, GenerateMipmapEXT, (GLenum target))

// Window-system entry points (looked up with the "glX" prefix), each may be null.
#define VARNETH_GLX_EXTENSION(X)                                                                            \
    X(void*, AllocateMemoryNV, (GLsizei size, GLfloat readFrequency, GLfloat writeFrequency, GLfloat priority)) \
    X(void, FreeMemoryNV, (GLvoid* pointer))

// Turns one list item into a function-pointer member: X(void, Begin, (GLenum mode)) becomes
// void(APIENTRY* Begin)(GLenum mode);. Members therefore carry no gl prefix and are called as
// qgl.Begin(...). The parameter list is pasted verbatim after the name, and commas inside it stay
// one macro argument because the parentheses group them.
#define VARNETH_GL_DECLARE(ret, name, params) ret(APIENTRY* name) params;
// Members follow list order: every core entry, then every extension entry, then the window-system
// entries. The struct holds nothing but pointers, so zero-initialising it or setting its bytes to
// zero makes every entry null.
struct GLApi {
    // Because the member list and the lookup in LoadGLApi expand from the same lists, they cannot
    // drift apart. Removing a line removes both the member and its lookup, and any caller using
    // that name then fails to compile.
    VARNETH_GL_CORE(VARNETH_GL_DECLARE)
    VARNETH_GL_EXTENSION(VARNETH_GL_DECLARE)
    VARNETH_GLX_EXTENSION(VARNETH_GL_DECLARE)
};
#undef VARNETH_GL_DECLARE

// Defined in gl_api.cpp as all null until LoadGLApi runs and again after ClearGLApi. An extension
// or window-system entry can still be null after a successful load, and calling a null pointer
// crashes.
extern GLApi qgl;

// Looks up a GL entry point of the current context (null when absent).
using GLProcLookup = void* (*)(const char* name);

// Fills qgl from the current context. Returns false when a core entry point
// is missing (no usable context). Extension entries may stay null.
bool LoadGLApi(GLProcLookup lookup);
// Clears the table (after the context is gone).
void ClearGLApi();

} // namespace varneth
