#include "app/TolmApplication.h"

START_JUCE_APPLICATION (TolmApplication)
