#pragma once
// One transfer engine, upload or download, behind the job controls both share, so that one
// table of cases runs against each. The cases use nothing but this header; each engine's
// adapter (upload_under_test.cpp, download_under_test.cpp) makes its engine with stand-in
// ports and runs the case's job body in it.

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace carrowen::job_control {

using Json = nlohmann::ordered_json;

struct PageEvent {
    std::string name;
    Json arguments;
};

// What a job body does with its engine, on the job thread or on a worker thread it starts.
class Job {
public:
    virtual ~Job() = default;
    virtual void finish(bool success, const std::string& message) = 0;
    virtual void emit_progress(bool force) = 0;
    // The engine's cancellable sleep of `seconds` clock time; false once the job is stopped.
    virtual bool sleep(double seconds) = 0;
    // The job's stop signal, for the body's own waits.
    virtual std::stop_token stop_token() = 0;
    virtual bool cancelled() = 0;
    // A failure that ends the whole job (a full disk, a refused account), met by the
    // calling worker the way the engine's own workers meet it.
    virtual void fatal() = 0;
};

// Every job of the engine runs this.
using JobBody = std::function<void(Job&)>;

class EngineUnderTest {
public:
    // Cancels a running job and joins its threads.
    virtual ~EngineUnderTest() = default;

    // The direction as the page events name it: "upload" or "download".
    virtual std::string direction() const = 0;
    // start's answer while a job runs.
    virtual std::string busy_error() const = 0;
    struct Refusal {
        std::string source, destination, error;
    };
    // Arguments that start refuses, each with its answer.
    virtual std::vector<Refusal> refusals() const = 0;

    // With arguments that start accepts.
    virtual Json start() = 0;
    virtual Json start(const std::string& source, const std::string& destination) = 0;
    virtual bool pause() = 0;
    virtual bool resume() = 0;
    virtual bool cancel() = 0;
    virtual bool is_active() const = 0;
    virtual bool is_paused() const = 0;
    // Waits until the job's threads ended; the case makes sure they will.
    virtual void join() = 0;

    // Every page event so far, in order.
    virtual std::vector<PageEvent> events() const = 0;
    std::vector<PageEvent> named(std::string_view name) const {
        std::vector<PageEvent> out;
        for (auto& event : events())
            if (event.name == name) out.push_back(std::move(event));
        return out;
    }
    // Waits up to `real_seconds` until the page got `count` events called `name`.
    virtual bool wait_for_events(std::string_view name, std::size_t count, double real_seconds) = 0;
    // Called on the emitting thread after each page event, so that a case can act at that
    // moment, as the page's queue starts the next job from inside onTransferComplete.
    virtual void on_event(std::function<void(std::string_view)> hook) = 0;
    // Waits up to `real_seconds` until the threads of `count` jobs ended, counting from
    // the first job: each job's thread gives back what it holds while it runs.
    virtual bool wait_for_ended_jobs(int count, double real_seconds) = 0;
};

std::unique_ptr<EngineUnderTest> make_upload_under_test(JobBody body);
std::unique_ptr<EngineUnderTest> make_download_under_test(JobBody body);

}  // namespace carrowen::job_control
