// The role split: the desktop window gets the editor, loaded on demand so that phones never
// download it; every other browser gets the LAN panel.
import { Component, lazy, Suspense, type ReactNode } from 'react';
import { resolveApiBase } from './core/location';
import { isDesktopRuntime } from './core/runtime';
import { LanPanelRoot } from './lan/LanPanelRoot';

const DesktopShell = lazy(() => import('./desktop/DesktopShell'));

// Shows why the editor could not load instead of an empty window.
class LoadFailureBoundary extends Component<{ children: ReactNode }, { message: string | null }> {
  override state = { message: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { message: error instanceof Error ? error.message : 'Could not load the editor.' };
  }

  override render() {
    if (this.state.message === null) return this.props.children;
    return (
      <p className="load-failure" role="alert">
        {this.state.message}
      </p>
    );
  }
}

export function AppRoot() {
  if (isDesktopRuntime()) {
    return (
      <LoadFailureBoundary>
        <Suspense fallback={null}>
          <DesktopShell />
        </Suspense>
      </LoadFailureBoundary>
    );
  }
  return <LanPanelRoot apiBase={resolveApiBase()} />;
}
