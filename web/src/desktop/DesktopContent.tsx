// The content area: exactly one view by `activeView`, then the alert section.
import type { ReactNode } from 'react';
import type { DesktopView } from '../core/desktopUiStore';
import { AlertSection } from './AlertSection';
import { AssetsView } from './assets/AssetsView';
import { HomeView } from './home/HomeView';
import { LayoutsView } from './layouts/LayoutsView';
import { LogsView } from './logs/LogsView';
import type { DesktopModel } from './model/useDesktopModel';
import { ScriptsView } from './scripts/ScriptsView';
import { SettingsView } from './settings/SettingsView';
import { VariablesView } from './variables/VariablesView';
import './DesktopContent.css';

const VIEWS: Record<DesktopView, (model: DesktopModel) => ReactNode> = {
  home: (model) => <HomeView {...model.homeViewProps} />,
  layouts: (model) => <LayoutsView model={model.layoutViewModel} />,
  assets: (model) => <AssetsView {...model.assetsViewProps} />,
  scripts: (model) => <ScriptsView {...model.scriptsViewProps} />,
  variables: (model) => <VariablesView {...model.variablesViewProps} />,
  logs: (model) => <LogsView {...model.logsViewProps} />,
  settings: (model) => <SettingsView {...model.settingsViewProps} />,
};

export function DesktopContent({ model }: { model: DesktopModel }) {
  return (
    <main className="desktop-content" aria-label="Tolvex Desktop">
      <div className="desktop-content__inner">
        {VIEWS[model.activeView](model)}
        <AlertSection model={model.alertModel} />
      </div>
    </main>
  );
}
