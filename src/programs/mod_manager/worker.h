// Long work beside the window: one job at a time on a thread of its own, so that the window
// stays responsive. What a job says, warns and how far it is comes back to the window's
// thread (through Fl::awake), as does its question, which the window answers while the job
// waits; and at the end its failure, if any.
#pragma once

#include "format/failure.h"
#include "format/report.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What the window does with what comes back, on its own thread.
struct work_face {
    std::function<void(const std::string &)> say, warn;
    std::function<void(const std::string &step, std::uint64_t done, std::uint64_t total)> progress;
    std::function<bool(const std::vector<std::string> &about, const std::string &question)> ask;
};

class worker : public reporter {
public:
    explicit worker(work_face face) : face_(std::move(face)) {}
    ~worker() override;

    bool busy() const { return busy_; }
    // Starts a job; done runs on the window's thread once it has ended, with its failure
    // (pack_failure's reason and lines) or nothing.
    void start(std::function<void(reporter &)> job, std::function<void(const std::optional<pack_failure> &)> done);
    // Hands what came back to the window: called on its thread when it is woken.
    void deliver();

    // The reporter the job is given, called on the job's thread.
    void say(const std::string &line) override;
    void warn(const std::string &line) override;
    void progress(const std::string &step, std::uint64_t done, std::uint64_t total) override;
    bool ask(const std::vector<std::string> &about, const std::string &question) override;

private:
    struct message {
        enum class kind { say, warn, progress, ask, done } what;
        std::string text;
        std::uint64_t done = 0, total = 0;
        std::vector<std::string> about;
    };
    void post(message m);

    work_face face_;
    std::thread thread_;
    bool busy_ = false;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::deque<message> messages_;
    std::optional<bool> answer_;
    std::optional<pack_failure> failure_;
    std::function<void(const std::optional<pack_failure> &)> done_;
};
