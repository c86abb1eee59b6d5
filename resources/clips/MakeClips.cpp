// Writes the five dashboard clips that the program embeds: the phrase of
// DashboardSounds::makePhrase placed at each listening point, 48 kHz stereo, as Ogg Vorbis
// files under the names the program looks them up by.
//
//   make_dashboard_clips <folder>
//
// Run it again after the phrase or the placing changes, and commit the files.

#include "engine/signals/DashboardSounds.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: make_dashboard_clips <folder>\n");
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();
    const char* names[] = { "Tavin_left.ogg", "Tavin_left_center.ogg", "Tavin_center.ogg", "Tavin_right_center.ogg",
                            "Tavin_right.ogg" };
    constexpr double rate = 48000.0;

    juce::OggVorbisAudioFormat ogg;
    const int quality = ogg.getQualityOptions().indexOf ("128 kbps");

    for (int point = 0; point < DashboardSounds::numPoints; ++point)
    {
        const auto clip = DashboardSounds::makeClip (point, rate);
        const auto file = folder.getChildFile (names[point]);
        file.deleteFile();
        auto stream = file.createOutputStream();
        if (stream == nullptr)
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::unique_ptr<juce::AudioFormatWriter> writer (
            ogg.createWriterFor (stream.get(), rate, 2, 16, {}, juce::jmax (0, quality)));
        if (writer == nullptr)
        {
            std::fprintf (stderr, "no Ogg Vorbis writer\n");
            return 1;
        }
        stream.release(); // the writer owns it now
        writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples());
        writer.reset();
        std::printf ("%s: %d samples\n", file.getFullPathName().toRawUTF8(), clip.getNumSamples());
    }
    return 0;
}
