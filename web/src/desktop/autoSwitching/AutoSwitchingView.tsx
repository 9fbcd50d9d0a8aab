// PLUG-IN POINT: the Auto-switching subview of the Layouts view (the smart-layout rules).
import { Card } from '../../ui/Card';
import type { LayoutViewModel } from '../model/useLayoutsModel';

export function AutoSwitchingView(_props: { model: LayoutViewModel }) {
  return (
    <Card title="Auto Switching">
      <p className="card__lead">Define top-to-bottom rule priority. First enabled match wins.</p>
    </Card>
  );
}
