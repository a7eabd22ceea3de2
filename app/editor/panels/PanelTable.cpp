/*
 * Chooses which panel widget an editor shows for a tool. The map holds builders for the tools that
 * have a panel of their own, and a lookup that finds none falls back to the standard builder. The
 * shared table is filled once, on first use, and is const from then on. A builder makes its widget
 * only when it is called with a root view, so filling the table creates no panel.
 */
#include "app/editor/panels/PanelTable.h"

#include "app/editor/ToolEditorView.h"
#include "app/editor/panels/AudioChannelsPanel.h"
#include "app/editor/panels/CollagePanel.h"
#include "app/editor/panels/CreateVideoPanel.h"
#include "app/editor/panels/CropPanel.h"
#include "app/editor/panels/JoinVideosPanel.h"
#include "app/editor/panels/SnapshotsPanel.h"
#include "app/editor/panels/SpeedPanel.h"
#include "app/editor/panels/SplitVideoPanel.h"
#include "app/editor/panels/StandardPanel.h"
#include "app/editor/panels/TrimAudioPanel.h"
#include "app/editor/panels/TrimVideoPanel.h"

namespace tamarindle {

PanelBuilder PanelTable::builderFor(ToolKind tool) const {
    // An entry that holds an empty std::function counts as missing, so such a tool still gets the
    // standard panel.
    if (const auto found = panels.find(tool); found != panels.end() && found->second) return found->second;
    return standard;
}

const PanelTable& PanelTable::program() {
    // The panels join this table as they are written.
    static const PanelTable table = [] {
        PanelTable panels;
        panels.panels[ToolKind::trimVideo] = [](ToolEditorView& root) { return new TrimVideoPanel(root.model()); };
        panels.panels[ToolKind::changeVideoSpeed] = [](ToolEditorView& root) {
            return new SpeedPanel(root.model());
        };
        panels.panels[ToolKind::videoSnapshots] = [](ToolEditorView& root) {
            return new SnapshotsPanel(root.model());
        };
        // Both crop tools share one builder: the lambda goes into cropVideo's entry, which is then
        // copied into cropImage's. Their panel gets the root view itself, not just its model.
        panels.panels[ToolKind::cropImage] = panels.panels[ToolKind::cropVideo] = [](ToolEditorView& root) {
            return new CropPanel(root);
        };
        panels.panels[ToolKind::createCollage] = [](ToolEditorView& root) { return new CollagePanel(root.model()); };
        panels.panels[ToolKind::trimAudio] = [](ToolEditorView& root) { return new TrimAudioPanel(root.model()); };
        panels.panels[ToolKind::audioChannels] = [](ToolEditorView& root) {
            return new AudioChannelsPanel(root.model());
        };
        panels.panels[ToolKind::joinVideos] = [](ToolEditorView& root) { return new JoinVideosPanel(root.model()); };
        panels.panels[ToolKind::audioToVideo] = [](ToolEditorView& root) {
            return new CreateVideoPanel(root.model());
        };
        panels.standard = [](ToolEditorView& root) { return new StandardPanel(root); };
        panels.panels[ToolKind::splitVideo] = [](ToolEditorView& root) { return new SplitVideoPanel(root.model()); };
        return panels;
    }();
    return table;
}

}  // namespace tamarindle
