/*
 * Gives tests direct access to private members of the processor and the editor, which works only
 * while those classes grant these structs access. Buffers, filters and components come back by
 * reference, so a test sees and changes the live object.
 */
#pragma once

#include "display/RtaAudioProcessorEditor.h"
#include "engine/RtaAudioProcessor.h"

// The tests' window into state that the plug-in keeps private.
struct EngineProbe
{
    static bool analysing (RtaAudioProcessor& p) { return p.analysing.load(); }
    static bool fadeInPending (RtaAudioProcessor& p) { return p.fadeInPending.load(); }
    // Changes the flag alone, without running a block or a timer tick.
    static void setAnalysing (RtaAudioProcessor& p, bool on) { p.analysing.store (on); }
    static void setFadeInPending (RtaAudioProcessor& p, bool on) { p.fadeInPending.store (on); }
    static juce::AudioBuffer<float>& monoBuffer (RtaAudioProcessor& p) { return p.monoBuffer; }
    static ThirdOctaveFilterBank& filterBank (RtaAudioProcessor& p) { return p.filterBank; }
    // Runs one timer callback directly on the calling thread, whether or not the timer is running,
    // so no message loop is needed.
    static void tick (RtaAudioProcessor& p) { p.timerCallback(); }
    static bool timerRunning (RtaAudioProcessor& p) { return p.isTimerRunning(); }
    static int timerInterval (RtaAudioProcessor& p) { return p.getTimerInterval(); }
};

struct EditorProbe
{
    using Editor = RtaAudioProcessorEditor;
    static auto& ledStacks (Editor& e) { return e.ledStacks; }
    static auto& bandLabels (Editor& e) { return e.bandLabels; }
    static auto& scaleLabels (Editor& e) { return e.scaleLabels; }
    static auto& smoothers (Editor& e) { return e.smoothers; }
    static auto& logoButton (Editor& e) { return e.logoButton; }
    // Returned by reference because a copied juce::Value has its own listener list.
    static juce::Value& widthValue (Editor& e) { return e.widthValue; }
    static juce::Value& heightValue (Editor& e) { return e.heightValue; }
    static void tick (Editor& e) { e.timerCallback(); }
    static bool timerRunning (Editor& e) { return e.isTimerRunning(); }
    static int timerInterval (Editor& e) { return e.getTimerInterval(); }
};
