#pragma once

#include "engine/io/SndfileReader.h"

#include <memory>

// Opens an audio file that the user chose for playback, through a decoder made for files
// from anywhere (SndfileReader), and checks it before anything of the player changes: a
// supported sample rate and channel count, data that is all there, a beginning that
// decodes as far as it declares, and decoded values no louder than +24 dBFS. What plays
// later is guarded by its player (the reader's damage flag, the level of every block).
//
// Returns the reader (at most two channels, the file's first two), or null with error set
// to the message for the user: "파일을 열 수 없습니다: <name> — <reason>". Any thread; no
// shared state.
std::unique_ptr<SndfileReader> openPlayableAudioFile (const juce::File& file, juce::String& error);

// Frames of the beginning that are decoded and checked when a file is opened.
constexpr int playableAudioProbeFrames = 48000;
