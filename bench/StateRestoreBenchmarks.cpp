// What restoring a large state block costs the host's message thread, per MiB of block, shape by
// shape: the time per MiB should stay about the same from 1 MiB to 16 MiB, and be no worse than
// JUCE's own path (getXmlFromBinary and ValueTree::fromXml) on the same block. A block past one of
// the reader's limits is refused as soon as the limit is reached; the "restored" counter says
// which blocks were.
//
// JUCE's path takes minutes on some 16 MiB shapes, so its 16 MiB cases run only when the
// environment variable VELLOMAR_BENCH_JUCE_16MIB is set.

#include "engine/RtaAudioProcessor.h"
#include "tests/host/TestHost.h"
#include "tests/support/StateBlocks.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace
{
constexpr size_t mebibyte = 1 << 20;

// The reader's nesting limit, counting the root.
constexpr int maxDepth = 256;

std::string name (char prefix, int index) { return prefix + std::to_string (index); }

// Each shape writes elements until the next would take the text past its size.
using Shape = std::function<std::string (size_t size)>;

// Repeats a piece until the text, with what must still close it, would grow past its size.
std::string
fill (const std::string& start, const std::function<std::string (int)>& piece, const std::string& end, size_t size)
{
    auto text = start;

    for (int i = 0;; ++i)
    {
        auto next = piece (i);

        if (text.size() + next.size() + end.size() > size)
            break;

        text += next;
    }

    return text + end;
}

std::string oneElementWithDistinctAttributes (size_t size)
{
    return fill (
        "<a", [] (int i) { return " " + name ('a', i) + "=\"\""; }, "/>", size);
}

std::string binaryAttributesOnOneElement (size_t size)
{
    return fill (
        "<a", [] (int i) { return " base64:" + name ('b', i) + "=\"4.AAAAAA\""; }, "/>", size);
}

std::string distinctElementAndAttributeNames (size_t size)
{
    return fill (
        "<r>", [] (int i) { return "<" + name ('n', i) + " " + name ('m', i) + "=\"\"/>"; }, "</r>", size);
}

std::string siblings (size_t size)
{
    return fill (
        "<r>", [] (int) { return std::string ("<e/>"); }, "</r>", size);
}

std::string nestingAtTheDepthCapRepeated (size_t size)
{
    std::string nest;

    for (int i = 1; i < maxDepth; ++i)
        nest += "<a>";

    for (int i = 1; i < maxDepth; ++i)
        nest += "</a>";

    return fill (
        "<r>", [&nest] (int) { return nest; }, "</r>", size);
}

std::string oneLongValue (size_t size)
{
    const std::string start = "<r v=\"", end = "\"/>";
    return start + std::string (size - start.size() - end.size(), 'x') + end;
}

// Valid in JUCE's form: the size, a '.', and exactly (8 × size + 5) / 6 characters.
std::string oneLargeBinaryValue (size_t size)
{
    const std::string start = "<r base64:v=\"", end = "\"/>";
    size_t bytes = (size - start.size() - end.size() - 10) * 6 / 8;
    auto digits = std::to_string (bytes) + ".";
    return start + digits + std::string ((bytes * 8 + 5) / 6, 'A') + end;
}

std::string deepThenWide (size_t size)
{
    std::string open, close;

    for (int i = 1; i < maxDepth; ++i)
    {
        open += "<a>";
        close += "</a>";
    }

    return fill (
        "<r>" + open, [] (int) { return std::string ("<e/>"); }, close + "</r>", size);
}

// The most a block may hold without being refused: elements at the limit on properties, their
// names shared, and then the limit on names.
std::string elementsAtThePropertyLimit (size_t size)
{
    std::string element = "<e";

    for (int i = 0; i < 1024; ++i)
        element += " " + name ('p', i) + "=\"\"";

    element += "/>";
    return fill (
        "<r>", [&element] (int) { return element; }, "</r>", size);
}

std::string namesAtTheLimit (size_t size)
{
    // One name for the root, and 4095 for the children's types and properties.
    return fill (
        "<r>",
        [] (int i)
        {
            const int n = i % 2047;
            return "<" + name ('n', n) + " " + name ('m', n) + "=\"\"/>";
        },
        "</r>", size);
}

// Names are pooled for the whole process, and a pool still holding a previous case's millions
// of names makes every new one dearer to insert; each case starts from the pool it would find in
// a fresh host, as far as names still in use allow.
void forgetUnusedNames() { juce::StringPool::getGlobalPool().garbageCollect(); }

// The block last asked for, kept while both paths read it.
const juce::MemoryBlock& blockFor (const std::string& shapeName, const Shape& shape, size_t size)
{
    static std::string cachedName;
    static size_t cachedSize = 0;
    static juce::MemoryBlock cached;

    if (shapeName != cachedName || size != cachedSize)
    {
        cached.reset();
        cached = makeStateBlock (shape (size));
        cachedName = shapeName;
        cachedSize = size;
    }

    return cached;
}

void reportPerMebibyte (benchmark::State& state, const juce::MemoryBlock& block, bool restored)
{
    const auto mebibytes = (double) block.getSize() / (double) mebibyte;
    state.SetBytesProcessed (state.iterations() * (juce::int64) block.getSize());
    state.counters["time_per_MiB"] =
        benchmark::Counter (mebibytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["restored"] = restored ? 1.0 : 0.0;
}

// Through the processor, as a host restores a project: the block read and its tree made the
// processor's, then let go when the default state is restored after it, so that each iteration
// pays for destroying the tree it made, as JUCE's does.
void restoreOurs (benchmark::State& state, const std::string& shapeName, const Shape& shape, size_t size)
{
    const auto& block = blockFor (shapeName, shape, size);
    testhost::PluginInstance instance;
    auto& processor = static_cast<RtaAudioProcessor&> (instance.processor());
    juce::MemoryBlock defaults;
    processor.getStateInformation (defaults);
    const auto restoresBefore = processor.stateRestoreCount.load();
    forgetUnusedNames();

    for (auto _ : state)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
        processor.setStateInformation (defaults.getData(), (int) defaults.getSize());
    }

    // Each iteration restores the defaults once; a restored block adds one more.
    reportPerMebibyte (state, block, processor.stateRestoreCount.load() - restoresBefore > state.iterations());
}

// JUCE's path on the same block: its XML reader, then the tree built from the XML; both go once
// the tree is made, as the old state goes in ours.
void restoreJuce (benchmark::State& state, const std::string& shapeName, const Shape& shape, size_t size)
{
    const auto& block = blockFor (shapeName, shape, size);
    bool restored = false;
    forgetUnusedNames();

    for (auto _ : state)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        const auto tree = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
        benchmark::DoNotOptimize (tree.getNumChildren());
        restored = tree.isValid();
    }

    reportPerMebibyte (state, block, restored);
}

const bool registered = []
{
    const std::pair<const char*, Shape> shapes[] = {
        { "oneElementWithDistinctAttributes", oneElementWithDistinctAttributes },
        { "binaryAttributesOnOneElement", binaryAttributesOnOneElement },
        { "distinctElementAndAttributeNames", distinctElementAndAttributeNames },
        { "siblings", siblings },
        { "nestingAtTheDepthCapRepeated", nestingAtTheDepthCapRepeated },
        { "oneLongValue", oneLongValue },
        { "oneLargeBinaryValue", oneLargeBinaryValue },
        { "deepThenWide", deepThenWide },
        { "elementsAtThePropertyLimit", elementsAtThePropertyLimit },
        { "namesAtTheLimit", namesAtTheLimit },
    };

    const bool juceAtLargeSizes = std::getenv ("VELLOMAR_BENCH_JUCE_16MIB") != nullptr;

    for (const auto& [shapeName, shape] : shapes)
    {
        for (const size_t mebibytes : { size_t { 1 }, size_t { 16 } })
        {
            const auto size = mebibytes * mebibyte;
            const auto label = "restoreState/" + std::string (shapeName) + "/" + std::to_string (mebibytes) + "MiB";
            const std::string shapeKey = shapeName;

            benchmark::RegisterBenchmark ((label + "/ours").c_str(),
                                          [shapeKey, shape = shape, size] (benchmark::State& state)
                                          { restoreOurs (state, shapeKey, shape, size); })
                ->Unit (benchmark::kMillisecond);

            if (mebibytes == 1 || juceAtLargeSizes)
            {
                auto* juce = benchmark::RegisterBenchmark ((label + "/juce").c_str(),
                                                           [shapeKey, shape = shape, size] (benchmark::State& state)
                                                           { restoreJuce (state, shapeKey, shape, size); })
                                 ->Unit (benchmark::kMillisecond);

                if (mebibytes > 1)
                    juce->Iterations (1);
            }
        }
    }

    return true;
}();
} // namespace
