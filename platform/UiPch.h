// Precompiled header shared by every target with a user interface (the UI libraries of
// every layer, the program, the UI tests and the UI benchmarks).
#pragma once

#include "engine/EnginePch.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>
