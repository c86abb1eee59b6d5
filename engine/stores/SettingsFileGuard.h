#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Safe opening of the program's small XML settings files. JUCE's properties file hands the
// file to its binary reader (which trusts sizes and inflates compressed data) and its XML
// parser (which reads past its buffer on invalid UTF-8, recurses once per nesting level,
// and on some malformed documents runs for seconds) without any check. openSettingsFile
// looks at the file first: a file that is too large, not strict UTF-8 or not in the shape
// of a settings document as JUCE writes it is moved aside to
// "<name>.broken" (replacing an older one) so that the user's data is kept and the next
// save does not overwrite it, and the settings start from their defaults.
//
// Message thread (file access); the checks themselves are free of shared state.

// The largest settings file read; ours are a few hundred bytes.
constexpr juce::int64 maxSettingsFileBytes = 256 * 1024;
// True when the bytes are a settings document that JUCE may parse: within the size, strict
// UTF-8 without zero bytes, and in the shape JUCE writes: an optional XML declaration, a
// PROPERTIES element holding only VALUE elements with double-quoted attributes.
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
