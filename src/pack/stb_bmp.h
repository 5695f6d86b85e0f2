// stb_image as the packer uses it: BMP files alone, read through callbacks, failures in
// words for people, and a side as long as an image of the archive may have pixels.
#pragma once

#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS 715827882
#include <stb_image.h>
