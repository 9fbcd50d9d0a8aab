// PLUG-IN POINT: the Assets view (the media library).
import type { AssetsViewProps } from '../model/useAssetsModel';
import { ViewHeader } from '../ViewHeader';

export function AssetsView(_props: AssetsViewProps) {
  return (
    <div className="view-body">
      <ViewHeader title="Assets" lead="Upload and delete media assets." />
    </div>
  );
}
