// Precompiled header shared by every target with a user interface.
#pragma once

#include "engine/EnginePch.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>
