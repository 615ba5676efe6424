// The OpenGL 3.3 core declarations for this folder's sources only; nothing
// outside src/platform/gpu includes a GL header.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
