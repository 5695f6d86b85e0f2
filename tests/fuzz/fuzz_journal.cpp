// libFuzzer target: one input is the text of a journal or of a record (of the game's files,
// or of the mods an install put in), as pack_assets reads
// them back from a game's folder, where anyone may have changed them. Each must read as
// what it says or be refused, never crash. A journal that reads names only the files a
// journal of its kind may name, each once, since the next run renames them on its word; a journal or a
// record that reads is read the same again from the text written of it.
#include "game/journal.h"
#include "game/mods_record.h"
#include "game/records.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_journal: %s\n", what);
    std::abort();
}

bool same(const journal &a, const journal &b)
{
    if (a.doing != b.doing || a.changes.size() != b.changes.size())
        return false;
    for (std::size_t i = 0; i < a.changes.size(); ++i)
        if (a.changes[i].final != b.changes[i].final || a.changes[i].before != b.changes[i].before ||
            a.changes[i].after != b.changes[i].after)
            return false;
    return true;
}

void check_journal(const std::string &text)
{
    std::optional<journal> run = parse_journal(text);
    if (!run)
        return;
    std::vector<std::filesystem::path> allowed = replaceable_files(run->doing);
    for (const file_change &change : run->changes) {
        auto named = std::find(allowed.begin(), allowed.end(), change.final);
        if (named == allowed.end())
            fail("a journal names a file no journal may name, or one twice");
        allowed.erase(named);
        if (!change.after.present())
            fail("a journal names no file after");
    }
    std::optional<journal> again = parse_journal(journal_text(*run));
    if (!again || !same(*run, *again))
        fail("a journal reads otherwise from its own text");
}

void check_record(const std::string &text)
{
    std::optional<digests> record = parse_record(text);
    if (!record)
        return;
    for (const digest &file : *record)
        if (!file.present())
            fail("a record holds a size below zero");
    std::optional<digests> again = parse_record(record_text("again", *record));
    if (!again || *again != *record)
        fail("a record reads otherwise from its own text");
}

void check_mods_record(const std::string &text)
{
    std::optional<mods_record> record = parse_mods_record(text);
    if (!record)
        return;
    std::optional<mods_record> again = parse_mods_record(mods_record_text(*record));
    if (!again || !(*again == *record))
        fail("a record of mods reads otherwise from its own text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    check_journal(text);
    check_record(text);
    check_mods_record(text);
    return 0;
}
