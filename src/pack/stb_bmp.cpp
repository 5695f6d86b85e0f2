// stb_image's code, in a file of its own so that it alone is built with -fwrapv. Reading
// through callbacks, it adds up the bytes read so far in an int, which passes 2^31 in a
// file past 2 GiB; it looks at that sum only while it reads the headers, long before it
// could wrap, and -fwrapv makes the wrap itself defined.
#define STB_IMAGE_IMPLEMENTATION
#include "pack/stb_bmp.h"
