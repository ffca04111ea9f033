// The threads a host runs at once: its audio thread processing blocks, the message thread
// opening, resizing and closing windows while the engine and display timers fire, and a third
// thread carrying the project chunk. Built with -DVELLOMAR_SANITIZERS=thread this is where
// ThreadSanitizer sees the engine's and the editor's shared state from all three sides; in the
// plain build it still checks what the threads may observe.

#include "tests/host/TestHost.h"
#include "tests/support/Probes.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

using testhost::PluginInstance;

namespace
{
RtaAudioProcessor& rta (PluginInstance& instance) { return static_cast<RtaAudioProcessor&> (instance.processor()); }

struct WindowSize
{
    int width, height;
};

// Every size that can reach the state: the default, the editor's resizes and the restored
// projects. All lie inside the editor's resize limits, so none is constrained to another.
const WindowSize editorSizes[] = { { 1200, 500 }, { 640, 200 }, { 2000, 900 } };
const WindowSize projectSizes[] = { { 790, 318 }, { 1000, 400 }, { 700, 250 } };

bool isKnownSize (int width, int height)
{
    const auto matches = [&] (const WindowSize& size) { return size.width == width && size.height == height; };
    return std::any_of (std::begin (editorSizes), std::end (editorSizes), matches)
        || std::any_of (std::begin (projectSizes), std::end (projectSizes), matches);
}

juce::MemoryBlock projectChunk (const WindowSize& size)
{
    PluginInstance source;
    auto ui = rta (source).valueTreeState.state.getChild (0);
    ui.setProperty ("width", size.width, nullptr);
    ui.setProperty ("height", size.height, nullptr);
    return source.saveState();
}

// Empty when the chunk is a well-formed state block whose size is one a thread put there;
// otherwise what is wrong with it.
std::string chunkProblem (const juce::MemoryBlock& chunk)
{
    const auto size = chunk.getSize();
    const auto* bytes = static_cast<const unsigned char*> (chunk.getData());

    if (size < 9)
        return "block of " + std::to_string (size) + " bytes";

    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return "wrong magic";

    if (juce::ByteOrder::littleEndianInt (bytes + 4) != (juce::uint32) (size - 9))
        return "length field does not match the block size";

    if (bytes[size - 1] != 0)
        return "no terminator";

    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes, (int) size);
    const auto* ui = xml != nullptr ? xml->getChildByName ("uiState") : nullptr;

    if (ui == nullptr)
        return "no uiState element";

    const int width = ui->getIntAttribute ("width"), height = ui->getIntAttribute ("height");

    if (! isKnownSize (width, height))
        return "size " + std::to_string (width) + " x " + std::to_string (height) + " that no thread wrote";

    return {};
}

// Problems seen on any thread, reported by the test's thread once the others have stopped.
class Findings
{
public:
    void add (const std::string& problem)
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (problems.size() < 10)
            problems.push_back (problem);
    }

    std::vector<std::string> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::move (problems);
    }

private:
    std::mutex mutex;
    std::vector<std::string> problems;
};

bool isMarker (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits == 0x7FC00000u;
}
} // namespace

TEST (Concurrency, AudioMessageAndStateThreadsShareTheProcessorSafely)
{
    using Clock = std::chrono::steady_clock;
    const auto runTime = std::chrono::milliseconds (1500);
    constexpr int preparedBlockSize = 256;
    constexpr int largestBlock = 3000;

    PluginInstance monoTrack (juce::AudioChannelSet::mono()), stereoTrack (juce::AudioChannelSet::stereo());
    PluginInstance* const tracks[] = { &monoTrack, &stereoTrack };

    for (auto* track : tracks)
        track->prepare (48000.0, preparedBlockSize);

    std::vector<juce::MemoryBlock> projects;
    for (const auto& size : projectSizes)
        projects.push_back (projectChunk (size));

    Findings findings;
    std::atomic<bool> stop { false };
    std::atomic<int> blocksProcessed { 0 }, blocksAnalysed { 0 }, chunksSaved { 0 }, chunksRestored { 0 };

    // Long enough for the longest block; shorter blocks refer to its start.
    auto signal = signals::noise (2, largestBlock + 64, 7);

    std::thread audioThread ([&]
    {
        int round = 0;

        while (! stop.load())
        {
            for (auto* track : tracks)
            {
                // Lengths the host varies between, including none at all, and one a sample longer
                // than it prepared for until the blocks reach the largest size: the host layer
                // then re-prepares here, under the callback lock, as the AAX client does.
                const int growing = juce::jmin (largestBlock, track->preparedBlockSize() + 1);

                for (int length : { 64, preparedBlockSize, 1, 0, 480, growing })
                {
                    juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), track->numChannels(), length);
                    track->bypassed = round % 9 == 4;
                    track->process (block);
                    blocksProcessed.fetch_add (1);

                    if (EngineProbe::analysing (rta (*track)))
                        blocksAnalysed.fetch_add (1);
                }
            }

            ++round;
        }
    });

    std::thread stateThread ([&]
    {
        size_t next = 0;

        while (! stop.load())
        {
            for (auto* track : tracks)
            {
                const auto problem = chunkProblem (track->saveState());
                chunksSaved.fetch_add (1);

                if (! problem.empty())
                    findings.add ("saved chunk: " + problem);

                track->restoreState (projects[next++ % projects.size()]);
                chunksRestored.fetch_add (1);
            }

            std::this_thread::yield();
        }
    });

    // This thread is JUCE's message thread: windows come and go, both timers run for real, and
    // the engine tick is also run directly so switch-ons and switch-offs meet blocks in flight.
    int takes = 0, windowsOpened = 0;
    const auto takePeaks = [&] (RtaAudioProcessor& p)
    {
        for (auto& slot : p.bandPeaks)
        {
            const float value = slot.exchange (p.noReadingMarker);

            if (! (value >= 0.0f) && ! isMarker (value))
                findings.add ("slot read " + std::to_string (value));
        }

        ++takes;
    };

    const auto start = Clock::now();

    for (int step = 0; Clock::now() - start < runTime; ++step)
    {
        for (size_t t = 0; t < std::size (tracks); ++t)
        {
            auto* const track = tracks[t];
            auto& p = rta (*track);

            // The two windows live a few steps each and close at different times.
            const bool closing = (step + 3 * (int) t) % 6 == 5;

            if (track->editor() == nullptr)
            {
                if (track->openEditor() != nullptr)
                    ++windowsOpened;
            }
            else if (closing)
            {
                // The editor follows the latest restore, the state thread replaces the tree it
                // has just bound to, and the window closes. The wait reads the restore count
                // relaxed, so it orders nothing between the threads: a synchronising load would
                // hide an unguarded access in the closing from ThreadSanitizer, and a long sleep
                // lets its record of the other thread's accesses run out.
                EditorProbe::tick (*static_cast<RtaAudioProcessorEditor*> (track->editor()));
                const int bound = p.stateRestoreCount.load (std::memory_order_relaxed);
                const auto giveUp = Clock::now() + std::chrono::milliseconds (100);

                while (p.stateRestoreCount.load (std::memory_order_relaxed) == bound && Clock::now() < giveUp)
                    std::this_thread::yield();

                track->closeEditor();
            }
            else
            {
                const auto& size = editorSizes[(size_t) step % std::size (editorSizes)];
                track->editor()->setSize (size.width, size.height);
            }

            EngineProbe::tick (p);
            takePeaks (p);
        }

        testhost::pumpMessages (5);
    }

    stop.store (true);
    audioThread.join();
    stateThread.join();

    for (const auto& problem : findings.take())
        ADD_FAILURE() << problem;

    // The run must have done what it is meant to stress, or its silence proves nothing.
    EXPECT_GT (blocksProcessed.load(), 100);
    EXPECT_GT (blocksAnalysed.load(), 10);
    EXPECT_GT (chunksRestored.load(), 10);
    EXPECT_GT (chunksSaved.load(), 10);
    EXPECT_GT (windowsOpened, 5);
    EXPECT_GT (takes, 100);

    for (auto* track : tracks)
    {
        EXPECT_GT (track->preparedBlockSize(), preparedBlockSize);
        track->closeEditor();
        EngineProbe::tick (rta (*track));
    }

    testhost::pumpMessages (50);

    // What the threads left behind is still a project that saves and restores byte for byte.
    for (auto* track : tracks)
    {
        const auto saved = track->saveState();
        EXPECT_EQ (chunkProblem (saved), "");

        PluginInstance fresh;
        fresh.restoreState (saved);
        EXPECT_EQ (fresh.saveState(), saved);

        track->restoreState (saved);
        EXPECT_EQ (track->saveState(), saved);
    }
}
