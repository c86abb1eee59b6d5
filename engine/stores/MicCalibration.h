#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

// The process-wide correction curve of the measurement microphone, loaded from the
// calibration text file that comes with it (frequency and deviation columns, optionally a
// "Sens Factor" line). Corrections are minus the file's deviations, so adding them to a
// measured spectrum shows the sound field rather than the microphone.
//
// Every operation may be called from any thread; load and clear are meant for the message
// thread (they also write the remembered path into the reference-level settings).
class MicCalibration
{
public:
    static MicCalibration& getInstance();

    // Reads a calibration file: the path is opened once and only a regular file is read.
    // On failure error holds the message for the user (naming the line and the value
    // where one line is at fault, the number of points where there are too few), false
    // is returned and the previous curve stays; on success error is not touched, and
    // notice, when given, receives what the file holds that was not used (a heading that
    // looks like a data line written wrong, a sensitivity in a form not read), for the
    // load's message; empty when everything was used.
    bool load (const juce::File& file, juce::String& error, juce::String* notice = nullptr);

    // Adds the interpolated correction to a dB spectrum of N/2 + 1 bins in place (the curve
    // is copied once, so one spectrum is never corrected by two curves).
    void applyTo (std::vector<float>& spectrumDb, double sampleRate) const;

    // Correction in dB at hz, interpolated in log frequency; held flat beyond the ends;
    // 0 when no curve is loaded or hz is no number. Always a number.
    float correctionAt (float hz) const;

    float getSensitivity() const;
    bool hasSensitivity() const;
    juce::String getDescription() const;
    bool isLoaded() const;
    // File name of the loaded file; "" when none is loaded or the file no longer exists.
    juce::String getFileName() const;
    // The full path of the loaded file; "" when none.
    juce::String getPath() const;

    // Forgets the curve and the remembered path.
    void clear();
    // Loads the file remembered in the reference-level settings; forgets it when it no
    // longer loads.
    void reloadFromSettings();

    // The parsed content of a calibration file.
    struct ParsedFile
    {
        std::vector<float> frequencies;   // ascending
        std::vector<float> corrections;   // minus the deviations
        float sensitivity = 0.0f;
        bool sensitivityPresent = false;
        bool unclearDecimalComma = false; // "20,5 -0,5": decimal commas in space-separated columns
        int lineTooLong = 0;              // the line (from 1) of more than maxLineBytes (parsing stopped there)
        bool sensitivityUnreadable = false; // a "Sens Factor" too large for a float
        juce::String sensitivityNotANumber; // the text of a "Sens Factor" that is no number ("nan")
        int unreadableDeviationLine = 0;    // first line (from 1) whose deviation is no number; 0: none
        juce::String unreadableDeviation;   // its text ("nan", "inf", "n/a")
        int refusedLine = 0;                // first line (from 1) that cannot be read as it stands; 0: none
        juce::String refusedReason;         // why (a number with thousands separators, a deviation
                                            // beyond maxDeviationDb, a repeated frequency, a
                                            // header that names no level column, a second
                                            // "Sens Factor" of another value)
        int dataLikeHeadingLine = 0;        // first heading that looks like a data line written
        juce::String dataLikeHeadingReason; // wrong ("O20 -1", "\"20\",\"-1\""), and why; 0: none
        juce::StringArray notes;            // lines not used, each named (at most maxNotes)
        int notesLeftOut = 0;               // such lines beyond maxNotes
    };

    // Parses the text of a calibration file (no file access, no lock). Columns are
    // separated by white space, commas or semicolons; on a line whose columns are separated
    // by semicolons or tabs a comma is a decimal comma ("20,00;-0,50"). A comma between
    // digits on a line of space-separated columns, or a line of more than two
    // comma-separated integers ("23,9,0,3"), cannot be read either way and marks the file
    // as unclear. A deviation that is no number ("nan", "inf", "n/a") beside a frequency,
    // and a "Sens Factor" ("=", ":" or nothing before it) that is none, are recorded so
    // that the file is refused with the reason. A line that names the columns ("Freq Phase
    // dB", "* Freq(Hz) SPL(dB)") says where the frequency and the level stand on the lines
    // after it (else the first two columns).
    // Lines that '*' or '#' starts are comments wherever they stand; a line whose first
    // column is a word, a quoted line and a "Sens..." line are headings only before the
    // first data line (a heading that looks like a data line written wrong, "O20 -1",
    // "nan 5", "\"20\",\"-1\"", is noted, and so is a sensitivity in another form than
    // "Sens Factor"; two "Sens Factor" lines of different values refuse the file) (the first whose first column starts as a number, in ASCII or
    // fullwidth digits). From there on every line is read as data or the file is refused
    // with the first line that cannot be (refusedLine) and why, never read from part of its
    // text, as something else, or left out: a frequency that is no number ("1k", "2O",
    // "1000-30", "l000", "inf", "nan", "- 2000", "\"2000\"", fullwidth digits), a frequency
    // without its deviation, columns apart by a space other than the ASCII ones (no-break,
    // ideographic), a control character, a number with thousands separators ("1.000,5",
    // "2'000", "2 000", "1,000,0.5"), a decimal mark that could group thousands as well
    // ("2.000;0,5", a point where the file's numbers use a comma, or "1,000;3" where no
    // other number of the file shows the comma to be the decimal point), a frequency
    // outside 0 < f < maxFrequencyHz as the float kept ("0", "-100", "250000", "1e400",
    // "1e-50"), a frequency below minFrequencyHz ("1e-45"), a deviation beyond
    // maxDeviationDb and a frequency given twice.
    // A line longer than maxLineBytes (white space around it left out)
    // stops the parse (lineTooLong). Linear in the length of the text.
    static ParsedFile parse (const juce::String& text);

    // The one-line summary of a curve, e.g. "20Hz ~ 20.0kHz  ·  256점".
    static juce::String describe (const std::vector<float>& frequencies);

    static constexpr juce::int64 maxFileBytes = 4194304;
    static constexpr int minPoints = 4;
    static constexpr int maxLineBytes = 1024;
    static constexpr float maxDeviationDb = 60.0f;
    static constexpr float maxFrequencyHz = 200000.0f;   // points lie at minFrequencyHz or above and below this
    static constexpr float minFrequencyHz = 1.0f;
    static constexpr int maxNotes = 3;

    MicCalibration() = default;

private:
    static float interpolate (const std::vector<float>& frequencies, const std::vector<float>& corrections, float hz);

    mutable std::mutex mutex;
    std::vector<float> frequencies;
    std::vector<float> corrections;
    juce::String path;
    juce::String description;
    float sensitivity = 0.0f;
    bool sensitivityPresent = false;
};
