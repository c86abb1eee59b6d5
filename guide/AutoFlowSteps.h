#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The nineteen steps of the guided AUTO mode, in the order they are taken, and the lookup
// of a step by its id. The table is constant: the driver, the guide dialog, the status bar,
// the step list and the evaluation only read it.
//
// Threads: the table is built on the first call of steps() (a function-local static, so two
// threads making the first call together are safe) and read-only afterwards.
namespace AutoFlow
{
    // One guided step. The texts are UTF-8 literals of the program image; nothing is owned.
    struct Step
    {
        const char* id;          // short lower-case id, unique in the table
        const char* title;       // Korean title (status bar, guide header, step list)
        const char* panel;       // screen shown when the step becomes current; "" = none
        const char* body;        // guide text: "\n" between lines, "· " starts a bullet
        bool required;           // marked "필수"; a failed check does not move on by itself
        int checkKind;           // rule that judges the step (0 = never judged)
        int figure;              // manual figure 0..7, read only when hasFigure
        bool hasFigure;
        const char* backTarget;  // id of an earlier step the guide can go back to; null = none
    };

    // The table: exactly 19 rows, built once.
    const std::vector<Step>& steps();

    // Index of the first step whose id equals `id` byte for byte; -1 when none (also for "").
    int indexOf (const juce::String& id);
}
