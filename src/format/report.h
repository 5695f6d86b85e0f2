// What an operation tells whoever runs it, and what it asks: the lines it says, its
// warnings, how far it is, and the one yes/no question a double-click asks. The console
// prints them; the window shows them. One code path, two faces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class reporter {
public:
    virtual ~reporter() = default;
    // A line of what the operation did or found.
    virtual void say(const std::string &line) = 0;
    // A line of what it passed over or could not do, which does not stop it.
    virtual void warn(const std::string &line) = 0;
    // How far a step is, done of total ("Packing pictures", 120 of 4234): called as often
    // as the work goes on; the face decides when to show it.
    virtual void progress(const std::string &step, std::uint64_t done, std::uint64_t total) = 0;
    // A question to be answered yes or no, after the lines that say what it is about; a
    // face that cannot ask (a console shared with a prompt, a pipe) answers no.
    virtual bool ask(const std::vector<std::string> &about, const std::string &question) = 0;
};

// Bytes worked through of a step's total (copying, hashing), told to a reporter as they go.
struct byte_count {
    reporter &report;
    std::string step;
    std::uint64_t total, done = 0;
    void add(std::uint64_t bytes)
    {
        done += bytes;
        report.progress(step, done, total);
    }
};

// A reporter that passes everything over and answers no: for runs whose words no one reads.
class quiet_reporter : public reporter {
public:
    void say(const std::string &) override {}
    void warn(const std::string &) override {}
    void progress(const std::string &, std::uint64_t, std::uint64_t) override {}
    bool ask(const std::vector<std::string> &, const std::string &) override { return false; }
};
