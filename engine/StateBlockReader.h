#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Reads the state tree out of a block in JUCE's binary XML form ("VC2!", a 32-bit text length,
// the UTF-8 text, a 0 byte), or gives an invalid tree when the block is not usable.
//
// The block comes from a project file, a preset or a host's chunk, so its text is read by expat,
// a parser made for hostile input, and the tree is built from expat's events. JUCE's own XML
// reader never sees it (it can loop forever, read past its text or recurse without bound on
// malformed input), nor does juce::ValueTree::fromXml (it allocates binary properties from sizes
// written in the text). For every well-formed text JUCE's reader reads safely, the tree is the
// one those two would give, within limits on nesting, properties per element and distinct names
// that keep the restore's time in proportion to the block. Nothing is thrown: an unusable block,
// a failed allocation included, gives an invalid tree.
juce::ValueTree readStateBlock (const void* data, int sizeInBytes);
