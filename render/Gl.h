// The GL loader and window library, included in this order everywhere.
#pragma once

#include <glad/gl.h>
// glad must come first: it provides the GL declarations GLFW would otherwise pull in.
#include <GLFW/glfw3.h>
