// PLUG-IN POINT: the Layouts view (layout cards, the layout editor with its deck preview and key
// editor) and its Auto-switching subview, drawn under the view's heading.
import { AutoSwitchingView } from '../autoSwitching/AutoSwitchingView';
import type { LayoutViewModel } from '../model/useLayoutsModel';
import { ViewHeader } from '../ViewHeader';

export function LayoutsView({ model }: { model: LayoutViewModel }) {
  return (
    <div className="view-body">
      <ViewHeader
        title="Layouts"
        lead="Manage now shows only layout cards. Click any layout card to open its editor."
      />
      {model.layoutSubview === 'auto_switching' ? <AutoSwitchingView model={model} /> : null}
    </div>
  );
}
