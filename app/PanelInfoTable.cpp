/*
 * Copies each registry row's id, guide title and guide text into a static table and searches it
 * from the front, so a returned pointer stays valid while the program runs.
 */
#include "app/PanelInfoTable.h"

#include "app/ScreenRegistry.h"

const std::vector<PanelInfo>& panelInfoTable()
{
    static const std::vector<PanelInfo> table = []
    {
        std::vector<PanelInfo> rows;
        for (auto& row : ScreenRegistry::program().getRows())
            rows.push_back ({ row.id, row.guideTitle, row.guide });
        return rows;
    }();
    return table;
}

const PanelInfo* findPanelInfo (const juce::String& id)
{
    for (auto& row : panelInfoTable())
        if (row.id == id)
            return &row;
    return nullptr;
}
