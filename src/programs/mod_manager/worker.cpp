/*
 * Carries a job's messages from its thread to the window's through one locked queue. The reporter
 * methods and the end of the job put messages in with post, which wakes the window's thread;
 * deliver then takes them out in order and calls face_. Only ask makes the job wait for the
 * window.
 */
#include "programs/mod_manager/worker.h"

#include <FL/Fl.H>

#include <new>

namespace {

void wake(void *data)
{
    static_cast<worker *>(data)->deliver();
}

} // namespace

worker::~worker()
{
    if (thread_.joinable())
        thread_.join();
}

void worker::start(std::function<void(reporter &)> job, std::function<void(const std::optional<pack_failure> &)> done)
{
    if (thread_.joinable())
        thread_.join();
    busy_ = true;
    done_ = std::move(done);
    failure_.reset();
    // An exception leaving the thread's function would end the program, so these kinds are turned
    // into a failure to hand over.
    thread_ = std::thread([this, job = std::move(job)] {
        std::optional<pack_failure> failed;
        try {
            job(*this);
        } catch (const pack_failure &failure) {
            failed = failure;
        } catch (const std::bad_alloc &) {
            failed = pack_failure{"not enough memory", {}};
        } catch (const std::exception &error) { // a library's own, which the code means never to see
            failed = pack_failure{error.what(), {}};
        }
        {
            std::lock_guard<std::mutex> hold(mutex_);
            failure_ = failed;
        }
        // Posted last, so whatever the job said is delivered before its end.
        post({message::kind::done, "", 0, 0, {}});
    });
}

void worker::post(message m)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (m.what == message::kind::progress) {
            // Only the latest counts: the window draws at its own pace.
            for (message &waiting : messages_)
                if (waiting.what == message::kind::progress) {
                    // The newer figures take the older one's place in the queue: with 10 of 100
                    // and then a line waiting, 50 of 100 still comes before that line. The wake
                    // for the older message serves for both.
                    waiting = m;
                    return;
                }
        }
        messages_.push_back(std::move(m));
    }
    Fl::awake(wake, this);
}

void worker::deliver()
{
    // One call empties the queue, so a later wake may find nothing and return. The lock is let go
    // before face_ is called, so the job can go on posting meanwhile.
    for (;;) {
        message m;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (messages_.empty())
                return;
            m = std::move(messages_.front());
            messages_.pop_front();
        }
        switch (m.what) {
        case message::kind::say:
            face_.say(m.text);
            break;
        case message::kind::warn:
            face_.warn(m.text);
            break;
        case message::kind::progress:
            face_.progress(m.text, m.done, m.total);
            break;
        case message::kind::ask: {
            bool yes = face_.ask(m.about, m.text);
            std::lock_guard<std::mutex> hold(mutex_);
            answer_ = yes;
            answered_.notify_one();
            break;
        }
        case message::kind::done: {
            if (thread_.joinable())
                thread_.join();
            busy_ = false;
            std::optional<pack_failure> failed;
            {
                std::lock_guard<std::mutex> hold(mutex_);
                failed = failure_;
            }
            // Moved out first, with busy_ already false, because done may call start, which sets
            // done_ anew.
            auto done = std::move(done_);
            if (done)
                done(failed);
            break;
        }
        }
    }
}

void worker::say(const std::string &line)
{
    post({message::kind::say, line, 0, 0, {}});
}

void worker::warn(const std::string &line)
{
    post({message::kind::warn, line, 0, 0, {}});
}

void worker::progress(const std::string &step, std::uint64_t done, std::uint64_t total)
{
    post({message::kind::progress, step, done, total, {}});
}

bool worker::ask(const std::vector<std::string> &about, const std::string &question)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Cleared before the question is posted; afterwards it could wipe out a quick answer and
        // leave the job waiting.
        answer_.reset();
    }
    post({message::kind::ask, question, 0, 0, about});
    std::unique_lock<std::mutex> hold(mutex_);
    answered_.wait(hold, [this] { return answer_.has_value(); });
    return *answer_;
}
