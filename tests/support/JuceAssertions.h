#pragma once

// A JUCE assertion fails the running test, except inside one of these: for hostile input that
// JUCE checks in debug builds but handles all the same.
struct ScopedJuceAssertionsAllowed
{
    ScopedJuceAssertionsAllowed();
    ~ScopedJuceAssertionsAllowed();
};
