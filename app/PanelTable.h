#pragma once

// One screen of the main window: its id, the English title shown above the panel area
// and the sidebar section it belongs to (UTF-8, constant).
struct PanelEntry
{
    const char* id;
    const char* title;
    const char* section;
};

// Every screen in sidebar order, ended by a row whose id is null.
extern const PanelEntry panelTable[];

// Number of screens in panelTable (the end row not counted).
int numPanelEntries();
