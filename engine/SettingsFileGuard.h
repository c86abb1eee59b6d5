#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Safe opening of the program's small XML settings files. JUCE's properties file hands the
// file to its binary reader (which trusts sizes and inflates compressed data) and its XML
// parser (which reads past its buffer on invalid UTF-8 and recurses once per nesting
// level) without any check. openSettingsFile looks at the file first: a file that is too
// large, not UTF-8, nested too deeply or not a settings document is moved aside to
// "<name>.broken" (replacing an older one) so that the user's data is kept and the next
// save does not overwrite it, and the settings start from their defaults.
//
// Message thread (file access); the checks themselves are free of shared state.

// The largest settings file read; ours are a few hundred bytes.
constexpr juce::int64 maxSettingsFileBytes = 256 * 1024;
// The deepest element nesting read; ours is 2.
constexpr int maxSettingsNesting = 16;

// True when the bytes are a settings document that JUCE may parse: within the size, strict
// UTF-8 without zero bytes, nesting within the limit, and an XML document whose root is
// JUCE's PROPERTIES element.
bool isSoundSettingsText (const void* data, size_t size);

// Checks the file (when it exists) as above; a file that fails is renamed to
// "<file name>.broken" in the same folder. Returns true when the file is absent or sound.
bool setAsideBrokenSettingsFile (const juce::File& file);

// A properties file for the options (or for the given file with them), opened after
// setAsideBrokenSettingsFile.
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::PropertiesFile::Options& options);
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options);

// A stored number: the value when its whole text is a finite decimal number (surrounding
// white space allowed), else fallback. JUCE's own getDoubleValue reads "abc" as 0.
double readSettingsNumber (const juce::PropertySet& settings, juce::StringRef key, double fallback);
