// Writing a mod as a zip file (see mod.h for what it holds), for a player to share.
#pragma once

#include "mod/mod.h"

#include <string>
#include <vector>

// mod.json for a mod: its fields in the order mod.h shows them, two spaces of indent, a
// newline at the end.
std::string manifest_text(const mod &written);

// The bytes of a zip file holding mod.json, then the pictures in the mod's order, each
// under the name its archive and number give. The same mod gives the same bytes: every
// entry carries one fixed time and the same attributes, whatever the clock or the files'
// own. BMP files and mod.json are deflated, PNG files (compressed already) stored.
std::vector<unsigned char> write_mod_zip(const mod &written);
