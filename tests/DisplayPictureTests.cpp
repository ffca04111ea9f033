#include "tests/support/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace displaytest;
using testhost::PluginInstance;

// Renders the editor at its default size, showing music-like input fed through the engine, into
// the PNG that the documentation shows. It writes a file, so it runs only when asked to:
//
//   VELLOMAR_PICTURE=docs/vellomar.png build/tests/VellomarTests --gtest_filter='DisplayPicture.*'
//
// The signal and the refresh are driven step by step, so the same build gives the same picture.
namespace
{
// Pink noise (Paul Kellet's refined filter on white noise): equal power in every third octave,
// so each band shows a little of it, the way a mix fills the whole meter.
class PinkNoise
{
public:
    float next()
    {
        const float white = random.nextFloat() * 2.0f - 1.0f;
        b0 = 0.99886f * b0 + white * 0.0555179f;
        b1 = 0.99332f * b1 + white * 0.0750759f;
        b2 = 0.96900f * b2 + white * 0.1538520f;
        b3 = 0.86650f * b3 + white * 0.3104856f;
        b4 = 0.55000f * b4 + white * 0.5329522f;
        b5 = -0.7616f * b5 - white * 0.0168980f;
        const float pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362f;
        b6 = white * 0.115926f;
        return pink * 0.025f;
    }

private:
    juce::Random random { 20240611 };
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

struct Tone
{
    double frequency;
    float decibels;
};
} // namespace

TEST (DisplayPicture, RendersTheEditorShowingASignal)
{
    const char* target = std::getenv ("VELLOMAR_PICTURE");

    if (target == nullptr)
        GTEST_SKIP() << "set VELLOMAR_PICTURE to the PNG file to write";

    constexpr double rate = 48000.0;
    constexpr int blockLength = 1600; // one 33 ms refresh per block

    PluginInstance instance;
    auto& processor = rta (instance);
    instance.prepare (rate, blockLength);
    auto& editor = openEditor (instance);
    EngineProbe::tick (processor); // the engine sees the editor and starts analysing
    ASSERT_TRUE (EngineProbe::analysing (processor));

    // A bass line, a kick's body, a voice and its harmonics, a hi-hat's shimmer.
    const Tone tones[] = { { 50.0, -9.0f }, { 80.0, -5.0f }, { 160.0, -13.0f }, { 315.0, -17.0f }, { 500.0, -11.0f },
                           { 1000.0, -14.0f }, { 2000.0, -19.0f }, { 4000.0, -23.0f }, { 10000.0, -29.0f } };

    PinkNoise noise;
    int sample = 0;

    for (int block = 0; block < 60; ++block)
    {
        juce::AudioBuffer<float> audio (2, blockLength);

        for (int i = 0; i < blockLength; ++i, ++sample)
        {
            float value = noise.next();

            for (const auto& tone : tones)
                value += juce::Decibels::decibelsToGain (tone.decibels)
                         * (float) std::sin (juce::MathConstants<double>::twoPi * tone.frequency * sample / rate);

            audio.setSample (0, i, value);
            audio.setSample (1, i, value);
        }

        instance.process (audio);
        EditorProbe::tick (editor);
    }

    const auto picture = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (target);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
}
