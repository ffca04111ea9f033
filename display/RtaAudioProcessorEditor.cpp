#include "display/RtaAudioProcessorEditor.h"

#include "BinaryData.h"

#include <limits>
#include <optional>

const char* const landingPageUrl = VELLOMAR_LANDING_PAGE_URL;

void openLandingPage() { juce::URL (landingPageUrl).launchInDefaultBrowser(); }

namespace
{
const juce::StringArray bandNames { "25",   "31.5",  "40",  "50",  "63",   "80",  "100", "125",   "160",  "200",
                                    "250",  "315",   "400", "500", "630",  "800", "1K",  "1.25K", "1.6K", "2K",
                                    "2.5K", "3.15K", "4K",  "5K",  "6.3K", "8K",  "10K", "12.5K", "16K",  "20K" };

const juce::Identifier uiStateType ("uiState");
const juce::Identifier widthProperty ("width");
const juce::Identifier heightProperty ("height");

// A stored width or height as the editor can use it: a positive int as the layout writes it, or
// the text a restored project holds, which must be nothing but decimal digits. Anything else (a
// sign, spaces, a fraction, an exponent, trailing letters, a double or a bool, which the plug-in
// never stores) is unusable. A number too big for an int is still a size, just far too large.
std::optional<int> storedDimension (const juce::var& stored)
{
    constexpr juce::int64 largest = std::numeric_limits<int>::max();

    if (stored.isInt() || stored.isInt64())
    {
        const auto number = (juce::int64) stored;
        return number > 0 ? std::optional<int> ((int) juce::jmin (number, largest)) : std::nullopt;
    }

    if (! stored.isString())
        return std::nullopt;

    const auto text = stored.toString();

    if (text.isEmpty())
        return std::nullopt;

    juce::int64 number = 0;

    for (auto c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;

        number = juce::jmin (number * 10 + (c - '0'), largest);
    }

    return number > 0 ? std::optional<int> ((int) number) : std::nullopt;
}
} // namespace

//==============================================================================
RtaAudioProcessorEditor::RtaAudioProcessorEditor (RtaAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      logoButton (juce::ImageCache::getFromMemory (BinaryData::tarviksoftwarelogo_rot_png,
                                                   BinaryData::tarviksoftwarelogo_rot_pngSize),
                  1.0f,
                  0.7f,
                  1.0f)
{
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    setSize (defaultWidth, defaultHeight);

    for (int band = 0; band < numBands; ++band)
    {
        const auto& name = bandNames[band];

        auto& column = ledStacks[(size_t) band];
        column.setName (name);
        addAndMakeVisible (column);

        auto& label = bandLabels[(size_t) band];
        label.setText (name, juce::dontSendNotification);
        label.setFont (label.getFont().withHeight (8.0f));
        label.setJustificationType (juce::Justification::centred);
        label.setMinimumHorizontalScale (0.2f);
        addAndMakeVisible (label);

        auto& smoother = smoothers[(size_t) band];
        smoother.setUpdateRate (30.0f);
        smoother.setHalfLife (0.3f);
    }

    setupScale();
    resized();

    addAndMakeVisible (logoButton);
    logoButton.onClick = openLandingPage;

    setOpaque (true);
    startTimer (meterRefreshIntervalMs);

    // Bound only now, so the layouts above never overwrite the stored size; listening only after
    // the stored size is applied, so applying it doesn't echo back through valueChanged.
    bindToStoredSize();
    applyStoredSize();
    widthValue.addListener (this);
    heightValue.addListener (this);
}

RtaAudioProcessorEditor::~RtaAudioProcessorEditor()
{
    // Letting go of the bound values detaches listeners from the state tree, which a restore on
    // the host's thread may be tearing down at the same moment: do it under the state lock.
    widthValue.removeListener (this);
    heightValue.removeListener (this);

    const juce::ScopedLock lock (audioProcessor.stateLock);
    widthValue.referTo (juce::Value());
    heightValue.referTo (juce::Value());
}

//==============================================================================
void RtaAudioProcessorEditor::bindToStoredSize()
{
    const juce::ScopedLock lock (audioProcessor.stateLock);

    boundRestoreCount = audioProcessor.stateRestoreCount.load();

    auto& state = audioProcessor.valueTreeState.state;
    auto uiState = state.getChildWithName (uiStateType);

    // A restored project may lack the size entirely; open at the default size and store later
    // sizes, rather than bind to nothing and show a 0 × 0 window that can never be saved.
    if (! uiState.isValid())
    {
        uiState = juce::ValueTree (uiStateType);
        state.appendChild (uiState, nullptr);
    }

    if (! uiState.hasProperty (widthProperty))
        uiState.setProperty (widthProperty, defaultWidth, nullptr);

    if (! uiState.hasProperty (heightProperty))
        uiState.setProperty (heightProperty, defaultHeight, nullptr);

    widthValue.referTo (uiState.getPropertyAsValue (widthProperty, nullptr));
    heightValue.referTo (uiState.getPropertyAsValue (heightProperty, nullptr));
}

void RtaAudioProcessorEditor::applyStoredSize()
{
    const auto width = storedDimension (widthValue.getValue());
    const auto height = storedDimension (heightValue.getValue());

    // A size the editor can't use, say a 0-pixel window, would leave nothing to see or grab; half
    // of one is no better a guess than none, so either dimension failing opens the default.
    if (width.has_value() && height.has_value())
        setSize (juce::jlimit (minimumWidth, maximumWidth, *width),
                 juce::jlimit (minimumHeight, maximumHeight, *height));
    else
        setSize (defaultWidth, defaultHeight);

    // An unchanged size brings no layout and so no write, and the tree would keep a size the
    // editor doesn't have. A stored text that reads as the current size stays as it is.
    if (width != getWidth() || height != getHeight())
        storeSize();
}

void RtaAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (editorBackgroundColour); }

void RtaAudioProcessorEditor::resized()
{
    const int width = getWidth();
    const int height = getHeight();

    // The fraction is applied in single precision: in double, 0.04f is a hair below 0.04 and every
    // multiple of 25 pixels would lose a column of the logo.
    const int logoWidth = juce::jmin ((int) ((float) width * logoColumnFraction), width);
    const int logoHeight =
        resizableCorner != nullptr ? height - juce::jmin (height, resizableCorner->getHeight()) : height;

    logoButton.setBounds (width - logoWidth + logoInset, logoInset, juce::jmax (0, logoWidth - 2 * logoInset),
                          juce::jmax (0, logoHeight - 2 * logoInset));

    const int scaleWidth = juce::jmin (width - logoWidth, scaleColumnWidth);
    const int bandAreaWidth = width - logoWidth - scaleWidth;
    const int labelRowHeight = juce::jmin (height, bandLabelRowHeight);
    const int meterHeight = height - labelRowHeight;

    // Scale labels stack upwards from the bottom, "-36" lowest, so each lines up with its LED.
    const int scaleLabelHeight = (int) ((float) meterHeight / 10.0f);
    int freeBottom = meterHeight;

    for (auto& label : scaleLabels)
    {
        const int h = juce::jmin (scaleLabelHeight, freeBottom);
        label.setBounds (0, freeBottom - h, scaleWidth, h);
        freeBottom -= h;
    }

    const int columnWidth = bandAreaWidth / numBands;
    const int ledGap = (int) ((float) columnWidth * ledInsetFraction);
    int columnX = scaleWidth;
    int freeWidth = bandAreaWidth;

    for (int band = 0; band < numBands; ++band)
    {
        const int w = juce::jmin (columnWidth, freeWidth);
        bandLabels[(size_t) band].setBounds (columnX, meterHeight, w, labelRowHeight);
        ledStacks[(size_t) band].setBounds (columnX + ledGap, 0, juce::jmax (0, w - 2 * ledGap),
                                            juce::jmax (0, meterHeight));
        columnX += w;
        freeWidth -= w;
    }

    storeSize();
}

void RtaAudioProcessorEditor::storeSize()
{
    // Kept in the state tree so the host saves the size with the project; the lock keeps the
    // write apart from a save or restore on the host's thread.
    const juce::ScopedLock lock (audioProcessor.stateLock);
    widthValue = getWidth();
    heightValue = getHeight();
}

//==============================================================================
void RtaAudioProcessorEditor::timerCallback()
{
    // A project reloaded while the window is open: follow it to the restored size.
    if (audioProcessor.stateRestoreCount.load() != boundRestoreCount)
    {
        widthValue.removeListener (this);
        heightValue.removeListener (this);
        bindToStoredSize();
        applyStoredSize();
        widthValue.addListener (this);
        heightValue.addListener (this);
    }

    for (int band = 0; band < numBands; ++band)
    {
        // Exchanging the marker in takes each published peak exactly once. A band that yields
        // the marker has had no block since the last tick and is left as it is: its level
        // doesn't decay while nothing is being analysed.
        const float peak = audioProcessor.bandPeaks[(size_t) band].exchange (audioProcessor.noReadingMarker);

        if (! (peak >= 0.0f))
            continue;

        ledStacks[(size_t) band].setLevel (smoothers[(size_t) band].process (peak));
    }
}

void RtaAudioProcessorEditor::valueChanged (juce::Value&) { applyStoredSize(); }

//==============================================================================
void RtaAudioProcessorEditor::setupScale()
{
    std::vector<std::pair<float, juce::Colour>> ledLevels;

    for (int k = 0; k < (int) scaleLabels.size(); ++k)
    {
        const int decibels = -36 + 4 * k;
        const auto colour = decibels == 0     ? juce::Colours::red
                            : decibels >= -6  ? juce::Colours::orange
                            : decibels >= -12 ? juce::Colours::yellow
                                              : juce::Colours::lime;

        ledLevels.emplace_back ((float) decibels, colour);

        auto& label = scaleLabels[(size_t) k];
        label.setText (juce::String (decibels), juce::dontSendNotification);
        label.setFont (bandLabels[(size_t) k].getFont().withHeight (8.0f));
        label.setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (label);
    }

    for (auto& column : ledStacks)
        column.setLeds (ledLevels);
}
