#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>
#include <string>

// Empty when two state trees hold the same types, the same properties (names in order, kinds of
// value and values) and the same children; otherwise where they first differ. Stricter than
// juce::ValueTree::isEquivalentTo, which takes the text "790" for the int 790.
inline std::string
describeTreeDifference (const juce::ValueTree& a, const juce::ValueTree& b, const std::string& path = "/")
{
    const auto kindOf = [] (const juce::var& v) {
        return v.isBinaryData() ? "binary" : v.isString() ? "text" : v.isVoid() ? "void" : "number";
    };

    // juce::MemoryBlock's own comparison hands memcmp a null pointer for two empty blocks.
    const auto sameBytes = [] (const juce::MemoryBlock& x, const juce::MemoryBlock& y)
    { return x.getSize() == y.getSize() && (x.isEmpty() || std::memcmp (x.getData(), y.getData(), x.getSize()) == 0); };

    if (a.isValid() != b.isValid())
        return path + ": only one tree is valid";

    if (a.getType() != b.getType())
        return path + ": type " + a.getType().toString().toStdString() + " against "
               + b.getType().toString().toStdString();

    const auto where = path + a.getType().toString().toStdString();

    if (a.getNumProperties() != b.getNumProperties())
        return where + ": " + std::to_string (a.getNumProperties()) + " properties against "
               + std::to_string (b.getNumProperties());

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        const auto& va = a[name];
        const auto& vb = b.getProperty (b.getPropertyName (i));
        const bool sameValue = va.isBinaryData() && vb.isBinaryData()
                                   ? sameBytes (*va.getBinaryData(), *vb.getBinaryData())
                                   : va.toString() == vb.toString();

        if (name != b.getPropertyName (i) || std::string (kindOf (va)) != kindOf (vb) || ! sameValue)
            return where + ": property " + std::to_string (i) + " is " + name.toString().toStdString() + " ("
                   + kindOf (va) + ") against " + b.getPropertyName (i).toString().toStdString() + " (" + kindOf (vb)
                   + ")";
    }

    if (a.getNumChildren() != b.getNumChildren())
        return where + ": " + std::to_string (a.getNumChildren()) + " children against "
               + std::to_string (b.getNumChildren());

    for (int i = 0; i < a.getNumChildren(); ++i)
    {
        const auto difference = describeTreeDifference (a.getChild (i), b.getChild (i), where + "/");

        if (! difference.empty())
            return difference;
    }

    return {};
}
