/*
 * Turns the text of mod.json into a manifest, or throws a refusal at the first thing that breaks
 * the format. parse_json builds the tree while parse_guard watches it; parse_manifest then takes
 * the root's fields and has parse_pictures hand each picture to parse_picture. The field helpers
 * check presence and type before converting, and carry where, the start of their messages, so a
 * refusal names the picture at fault.
 */
#include "mod/manifest.h"
#include "mod/entries.h"

#include <set>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

// The format itself needs three levels: the root object, the list of pictures and a picture; the
// rest is room for keys that are skipped.
const int max_depth = 8;
const std::size_t max_text_bytes = 200;

bool is_printable(const std::string &text)
{
    // Unsigned, since where char is signed the bytes of a UTF-8 character, 0x80 and up, would be
    // negative and count as below 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// Text from mod.json as a one-line message may show it.
std::string shown(const std::string &text)
{
    if (!is_printable(text))
        return "(a text with a control character)";
    return text.size() <= max_text_bytes ? text : text.substr(0, max_text_bytes) + "...";
}

// Watches the parse as it goes: refuses a key twice in one object, and nesting deeper than
// the format needs, before it costs memory.
class parse_guard {
public:
    bool operator()(int depth, json::parse_event_t event, json &parsed)
    {
        // The root starts at depth 0, so levels at depths 0 to 7 pass and a ninth, at depth 8, is
        // refused.
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= max_depth)
            refuse("mod.json nests deeper than " + std::to_string(max_depth) + " levels");
        if (event == json::parse_event_t::object_start)
            keys_.emplace_back();
        if (event == json::parse_event_t::object_end)
            keys_.pop_back();
        if (event == json::parse_event_t::key && !keys_.back().insert(parsed.get<std::string>()).second)
            refuse("mod.json has a key twice in one object: " + shown(parsed.get<std::string>()));
        return true;
    }

private:
    // One set for each object still open, innermost last, so the same key may stand in two
    // pictures but not twice in one.
    std::vector<std::set<std::string>> keys_;
};

json parse_json(const std::string &text)
{
    parse_guard guard;
    try {
        // std::ref lets copies of the callback share this guard's stack. What the guard throws
        // through refuse is no json::exception, so it passes the catch below with its own reason.
        return json::parse(text, std::ref(guard));
    } catch (const json::exception &error) {
        // "[json.exception.parse_error.101] parse error at line 1, ...": the part after
        // the bracket says what and where.
        std::string what = error.what();
        std::size_t bracket = what.find("] ");
        refuse("mod.json is not JSON: " + shown(bracket == std::string::npos ? what : what.substr(bracket + 2)));
    }
}

const json &field(const json &object, const char *key, const std::string &where)
{
    auto found = object.find(key);
    if (found == object.end())
        refuse(where + " has no \"" + key + "\"");
    return *found;
}

std::string text_field(const json &object, const char *key, const std::string &where)
{
    const json &value = field(object, key, where);
    if (!value.is_string())
        refuse(where + ": \"" + key + "\" is not text");
    const std::string &text = value.get_ref<const std::string &>();
    if (text.size() > max_text_bytes)
        refuse(where + ": \"" + key + "\" is longer than " + std::to_string(max_text_bytes) + " bytes");
    if (!is_printable(text))
        refuse(where + ": \"" + key + "\" holds a control character");
    return text;
}

std::string optional_text_field(const json &object, const char *key, const std::string &where)
{
    // Only a missing key gives ""; one that is there must be text, so null is refused.
    if (object.find(key) == object.end())
        return "";
    return text_field(object, key, where);
}

std::uint64_t hash_of_text(const std::string &text, const char *key, const std::string &where)
{
    // Checked before stoull, which would take a sign or "0x" and throw on text without digits; 16
    // hex digits just fill 64 bits.
    if (text.size() != 16 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
        refuse(where + ": \"" + key + "\" is not 16 lowercase hex digits");
    return std::stoull(text, nullptr, 16);
}

mod_archive archive_field(const json &picture, const std::string &where)
{
    std::string archive = text_field(picture, "archive", where);
    if (archive == "gx00")
        return mod_archive::gx00;
    if (archive == "pnglib")
        return mod_archive::pnglib;
    refuse(where + ": \"archive\" is neither \"gx00\" nor \"pnglib\"");
}

int number_field(const json &picture, const std::string &where)
{
    const json &value = field(picture, "number", where);
    // The type comes first, so 7.0 and "7" are refused before any comparison, and the range makes
    // the conversion to int lossless.
    if (!value.is_number_integer() || value < 0 || value > mod_limits::last_number)
        refuse(where + ": \"number\" is not a whole number from 0 to " + std::to_string(mod_limits::last_number));
    return value.get<int>();
}

std::optional<std::uint64_t> base_field(const json &picture, const std::string &where)
{
    // The key must be there even when there is no base: null says so, and a missing key is
    // refused.
    const json &value = field(picture, "base", where);
    if (value.is_null())
        return std::nullopt;
    return hash_of_text(text_field(picture, "base", where), "base", where);
}

manifest_picture parse_picture(const json &picture, std::size_t index)
{
    std::string where = "mod.json: picture " + std::to_string(index + 1);
    if (!picture.is_object())
        refuse(where + " is not an object");
    manifest_picture result;
    result.archive = archive_field(picture, where);
    result.number = number_field(picture, where);
    result.file = text_field(picture, "file", where);
    result.base = base_field(picture, where);
    result.hash = hash_of_text(text_field(picture, "hash", where), "hash", where);
    std::string expected = picture_file_name(result.archive, result.number);
    if (result.file != expected)
        refuse(where + ": \"file\" is " + result.file + ", but its archive and number make it " + expected);
    return result;
}

std::vector<manifest_picture> parse_pictures(const json &root)
{
    const json &list = field(root, "pictures", "mod.json");
    if (!list.is_array())
        refuse("mod.json: \"pictures\" is not a list");
    if (list.empty())
        refuse("mod.json lists no picture");
    std::vector<manifest_picture> pictures;
    std::set<std::string> files;
    for (std::size_t i = 0; i < list.size(); ++i) {
        pictures.push_back(parse_picture(list[i], i));
        // The file name was checked against archive and number, so a repeated name is also a
        // repeated pair.
        if (!files.insert(pictures.back().file).second)
            refuse("mod.json lists " + pictures.back().file + " twice");
    }
    return pictures;
}

} // namespace

bool is_mod_text(const std::string &text)
{
    if (text.size() > max_text_bytes || !is_printable(text))
        return false;
    // dump throws on a string that is not UTF-8; its output is not needed.
    try { // UTF-8, as JSON text must be
        (void)json(text).dump();
        return true;
    } catch (const json::exception &) {
        return false;
    }
}

manifest parse_manifest(const std::string &text)
{
    json root = parse_json(text);
    if (!root.is_object())
        refuse("mod.json is not an object");
    manifest result;
    result.name = text_field(root, "name", "mod.json");
    if (result.name.empty())
        refuse("mod.json: \"name\" is empty");
    // An empty version or author reads the same as a missing one.
    result.version = optional_text_field(root, "version", "mod.json");
    result.author = optional_text_field(root, "author", "mod.json");
    result.pack_assets = text_field(root, "pack_assets", "mod.json");
    result.pictures = parse_pictures(root);
    return result;
}
