/*
 * Renders a list of files on several threads and sums up the results in a text table. The calling
 * thread creates each FileRender, hands its render() to a worker and later finishes it; a worker
 * announces its end by pushing its job's index onto a queue. The calling thread sleeps on that
 * queue, completes the job it names and starts the next file in the free slot. Errors from a
 * single file are kept as text in its Job, so they end up in the table instead of stopping the
 * batch.
 */
#include "tools/render/BatchRender.h"

#include "tools/render/FileRender.h"
#include "tools/render/RenderError.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qzrender
{
namespace
{
// One file's work and results. While its thread runs, only the worker touches render and error;
// the calling thread reads them again after the join. An empty error means success.
struct Job
{
    juce::File input, output;
    std::unique_ptr<FileRender> render;
    std::thread thread;
    juce::String error;
    Levels in, out;
    double largestDropDb = 0.0;
    // startedAt is in milliseconds, seconds in seconds.
    double startedAt = 0.0, seconds = 0.0;
};

juce::String reasonOf (const std::exception& error)
{
    return juce::String::fromUTF8 (error.what());
}

juce::String formatTable (const std::vector<Job>& jobs)
{
    const juce::StringArray headings { "file", "in LUFS", "in dBTP", "out LUFS", "out dBTP", "drop dB" };
    // The first column is as wide as its longest entry, heading included, so it must be measured
    // before any row is built.
    int nameWidth = headings[0].length();
    for (const auto& job : jobs)
        nameWidth = std::max (nameWidth, job.input.getFileName().length());

    constexpr int numberWidth = 9;
    const auto row = [&] (const juce::StringArray& cells)
    {
        auto line = cells[0].paddedRight (' ', nameWidth);
        for (int i = 1; i < cells.size(); ++i)
            line << "  " << cells[i].paddedLeft (' ', numberWidth);
        return line.trimEnd() + "\n";
    };

    auto table = row (headings);
    for (const auto& job : jobs)
    {
        const auto name = job.input.getFileName();
        // A failed job has no levels to show, so its reason takes the place of the number columns.
        if (job.error.isNotEmpty())
            table << name.paddedRight (' ', nameWidth) << "  failed: " << job.error << "\n";
        else
            table << row ({ name, LevelSummary::formatDb (job.in.loudnessLufs), LevelSummary::formatDb (job.in.truePeakDb),
                            LevelSummary::formatDb (job.out.loudnessLufs), LevelSummary::formatDb (job.out.truePeakDb),
                            LevelSummary::formatDb (job.largestDropDb) });
    }
    return table;
}
} // namespace

// `progress` is called on the calling thread and must not throw: leaving while a worker is still
// joinable would end the program through std::thread's destructor.
BatchRender::Outcome BatchRender::run (const RenderOptions& options, const std::function<void (const juce::String&)>& progress)
{
    if (! options.outputFolder.createDirectory())
        throw RenderError ("cannot create the folder " + options.outputFolder.getFullPathName().quoted());

    // Sized once and never grown, because the workers hold references to the elements.
    std::vector<Job> jobs ((size_t) options.inputs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        jobs[i].input = options.inputs[(int) i];
        jobs[i].output = options.outputFolder.getChildFile (jobs[i].input.getFileName());
    }

    // Guards `finished` alone; `done` and `running` belong to the calling thread.
    std::mutex mutex;
    std::condition_variable finishedChanged;
    std::deque<size_t> finished;
    int done = 0;

    const auto report = [&] (Job& job)
    {
        // Counts in order of completion, failures included, so [2/5] need not be the second input.
        ++done;
        auto line = "[" + juce::String (done) + "/" + juce::String ((int) jobs.size()) + "] " + job.input.getFileName();
        if (job.error.isNotEmpty())
            line << ": failed: " << job.error;
        else
            line << " -> " << job.output.getFullPathName() << " (" << juce::String (job.seconds, 1) << " s)";
        progress (line);
    };

    // Loading and preparing happen here, on the message thread; the worker only processes blocks.
    const auto start = [&] (Job& job, size_t index)
    {
        try
        {
            job.startedAt = juce::Time::getMillisecondCounterHiRes();
            job.render = std::make_unique<FileRender> (options, job.input, job.output, false);
        }
        catch (const std::exception& error)
        {
            job.error = reasonOf (error);
            job.render.reset();
            // Reported here because a job without a thread never reaches complete().
            report (job);
            return false;
        }

        // index is captured by value, since start's parameter is gone by the time the worker uses
        // it.
        job.thread = std::thread ([&job, index, &mutex, &finished, &finishedChanged]
        {
            // An exception that left the thread function would terminate the whole program, so it
            // is kept as text.
            try
            {
                job.render->render();
            }
            catch (const std::exception& error)
            {
                job.error = reasonOf (error);
            }
            const std::lock_guard<std::mutex> lock (mutex);
            finished.push_back (index);
            finishedChanged.notify_one();
        });
        return true;
    };

    const auto complete = [&] (Job& job)
    {
        // The worker has already queued its index, so this wait is short, and after it the job's
        // fields can be read without the lock.
        job.thread.join();
        try
        {
            if (job.error.isEmpty())
            {
                job.render->finish();
                const auto& summary = job.render->getSummary();
                // The levels are copied out before render is destroyed below.
                job.in = summary.getInputLevels();
                job.out = summary.getOutputLevels();
                job.largestDropDb = summary.getLargestDropDb();
            }
        }
        catch (const std::exception& error)
        {
            job.error = reasonOf (error);
        }
        // An unfinished output's temporary file goes with its writer.
        job.render.reset();
        job.seconds = (juce::Time::getMillisecondCounterHiRes() - job.startedAt) / 1000.0;
        report (job);
    };

    size_t next = 0;
    int running = 0;
    // Needs options.jobs to be at least 1, or nothing would start and the loop would never end.
    // With three files and two jobs, files 0 and 1 start, and file 2 starts once either is
    // complete.
    while (next < jobs.size() || running > 0)
    {
        while (running < options.jobs && next < jobs.size())
        {
            if (start (jobs[next], next))
                ++running;
            ++next;
        }

        // Here every remaining start has failed; waiting would block for good, as no worker is
        // left to notify.
        if (running == 0)
            continue;

        size_t index = 0;
        {
            std::unique_lock<std::mutex> lock (mutex);
            // The predicate covers a worker that finished before this wait began, as well as
            // spurious wake-ups. The lock is dropped before complete(), so other workers can queue
            // meanwhile.
            finishedChanged.wait (lock, [&] { return ! finished.empty(); });
            index = finished.front();
            finished.pop_front();
        }
        complete (jobs[index]);
        --running;
    }

    Outcome outcome;
    outcome.table = formatTable (jobs);
    for (const auto& job : jobs)
        outcome.failed += job.error.isNotEmpty() ? 1 : 0;
    return outcome;
}
} // namespace qzrender
