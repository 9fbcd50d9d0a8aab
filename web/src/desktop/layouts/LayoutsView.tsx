// The Layouts view: under its heading, the layout cards ("manage"), the layout editor ("editor")
// or the Auto-switching subview.
import { AutoSwitchingView } from '../autoSwitching/AutoSwitchingView';
import type { LayoutViewModel } from '../model/useLayoutsModel';
import { ViewHeader } from '../ViewHeader';
import { LayoutCards } from './LayoutCards';
import { LayoutEditor } from './LayoutEditor';
import { useOptionDialogs } from './LayoutOptionDialogs';
import '../DataView.css';

export function LayoutsView({ model }: { model: LayoutViewModel }) {
  const dialogs = useOptionDialogs(model.selectedLayout, model.layoutSubview);
  return (
    <div className="view-body layouts-view">
      <ViewHeader
        title="Layouts"
        lead="Manage now shows only layout cards. Click any layout card to open its editor."
      />
      {model.layoutSubview === 'manage' ? <LayoutCards model={model} /> : null}
      {model.layoutSubview === 'editor' ? (
        model.selectedLayout ? (
          <LayoutEditor model={model} layout={model.selectedLayout} dialogs={dialogs} />
        ) : (
          <p className="data-view__empty">Select a layout from Manage to open the editor.</p>
        )
      ) : null}
      {model.layoutSubview === 'auto_switching' ? <AutoSwitchingView model={model} /> : null}
    </div>
  );
}
