// Assets: the media library with previews from the LAN server, search, type filter and sort, the
// drop zone and the file picker for uploads, and deletion.
import { useId } from 'react';
import { formatAssetBytes } from '../../core/presentation';
import type { MediaAssetInfo } from '../../core/types';
import { Button } from '../../ui/Button';
import { ErrorLine, NoticeLine } from '../../ui/StatusLine';
import { TextField } from '../../ui/TextField';
import { ASSET_SORT_ORDERS, ASSET_TYPE_FILTERS } from '../model/assetList';
import type { AssetsViewProps } from '../model/useAssetsModel';
import { SelectField } from '../SelectField';
import { ViewHeader } from '../ViewHeader';
import { AssetPreview } from './AssetPreview';
import '../DataView.css';
import './AssetsView.css';

interface AssetCardProps {
  asset: MediaAssetInfo;
  base: string;
  isDeleting: boolean;
  isUploading: boolean;
  onDelete(): void;
}

function AssetCard({ asset, base, isDeleting, isUploading, onDelete }: AssetCardProps) {
  return (
    <li className="asset-card">
      <div className="asset-card__preview">
        <AssetPreview asset={asset} base={base} />
      </div>
      <div className="asset-card__body">
        <p className="asset-card__name" title={asset.fileName}>
          {asset.fileName}
        </p>
        <p className="asset-card__size">{formatAssetBytes(asset.sizeBytes)}</p>
      </div>
      <Button
        variant="danger"
        size="small"
        className="asset-card__delete"
        aria-label={`Delete ${asset.fileName}`}
        disabled={isDeleting || isUploading}
        onClick={onDelete}
      >
        {isDeleting ? 'Deleting...' : 'Delete'}
      </Button>
    </li>
  );
}

export function AssetsView(props: AssetsViewProps) {
  const pickerId = useId();
  const { mediaAssets, filteredAssets } = props;

  return (
    <div className="view-body assets-view">
      <div className="data-view__top">
        <ViewHeader title="Assets" lead="Upload and delete media assets." />
        <div className="data-view__actions">
          <Button disabled={props.isLoadingAssets || props.isUploadingAssets} onClick={() => void props.refreshAssets()}>
            {props.isLoadingAssets ? 'Refreshing...' : 'Refresh'}
          </Button>
        </div>
      </div>

      <div className="assets-tools">
        <TextField
          className="assets-tools__search"
          label="Search assets"
          hideLabel
          type="search"
          value={props.assetSearchQuery}
          onChange={props.setAssetSearchQuery}
          placeholder="Search by file name or type..."
        />
        <SelectField
          label="Asset type"
          hideLabel
          value={props.assetTypeFilter}
          options={ASSET_TYPE_FILTERS}
          onChange={props.setAssetTypeFilter}
        />
        <SelectField
          label="Sort assets"
          hideLabel
          value={props.assetSortOrder}
          options={ASSET_SORT_ORDERS}
          onChange={props.setAssetSortOrder}
        />
      </div>

      <div className="assets-upload">
        <div
          className={`assets-drop${props.isAssetDragActive ? ' assets-drop--active' : ''}${props.isUploadingAssets ? ' assets-drop--busy' : ''}`}
          aria-label="Drop zone"
          role="region"
          onDragEnter={props.handleAssetDragOver}
          onDragOver={props.handleAssetDragOver}
          onDragLeave={props.handleAssetDragLeave}
          onDrop={props.handleAssetDrop}
        >
          <span className="assets-drop__icon">
            <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true" focusable="false">
              <path
                d="M12 15V4M7.5 8.5 12 4l4.5 4.5M4 14v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4"
                fill="none"
                stroke="currentColor"
                strokeWidth="1.8"
                strokeLinecap="round"
                strokeLinejoin="round"
              />
            </svg>
          </span>
          <p className="assets-drop__text">Drop files here to upload.</p>
        </div>
        <div className="assets-picker">
          <label className="visually-hidden" htmlFor={pickerId}>
            Choose files to upload
          </label>
          <input
            id={pickerId}
            className="assets-picker__input"
            type="file"
            accept="image/*,video/*"
            multiple
            disabled={props.isUploadingAssets}
            onChange={(event) => {
              const files = Array.from(event.target.files ?? []);
              // Emptied after every choice, so choosing the same file again uploads it again.
              event.target.value = '';
              void props.handleAssetFilesSelected(files);
            }}
          />
        </div>
      </div>

      <p className="assets-count" aria-live="polite">
        Showing {filteredAssets.length} of {mediaAssets.length} assets.
      </p>

      {mediaAssets.length === 0 ? (
        <p className="data-view__empty">No uploaded assets yet.</p>
      ) : filteredAssets.length === 0 ? (
        <p className="data-view__empty">No assets match the current search/filter.</p>
      ) : (
        <ul className="assets-grid" aria-label="Media assets">
          {filteredAssets.map((asset) => (
            <AssetCard
              key={asset.id}
              asset={asset}
              base={props.localServerBase}
              isDeleting={props.deletingAssetId === asset.id}
              isUploading={props.isUploadingAssets}
              onDelete={() => void props.removeMediaAsset(asset.id)}
            />
          ))}
        </ul>
      )}

      <div className="data-view__lines">
        <NoticeLine text={props.assetNotice} />
        <ErrorLine text={props.assetError} />
      </div>
    </div>
  );
}
