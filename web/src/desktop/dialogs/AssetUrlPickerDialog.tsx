// The asset URL picker: a direct URL, or one of the media library's assets, or a new upload. The
// editor that opened it decides what happens with the chosen URL.
import { Button } from '../../ui/Button';
import { DialogFrame } from '../../ui/DialogFrame';
import { ErrorLine } from '../../ui/StatusLine';
import { TextField } from '../../ui/TextField';
import { resolveMediaUrl } from '../../core/presentation';
import type { MediaAssetInfo } from '../../core/types';
import type { AssetUrlPickerModalProps } from '../model/useAssetUrlPicker';
import './AssetUrlPickerDialog.css';

// Media are muted before they start, so autoplay is allowed.
function keepMuted(video: HTMLVideoElement | null) {
  if (!video) return;
  video.defaultMuted = true;
  video.muted = true;
}

function AssetCard({ asset, base, onUse }: { asset: MediaAssetInfo; base: string; onUse(): void }) {
  const src = resolveMediaUrl(asset.urlPath, base);
  const isVideo = typeof asset.mimeType === 'string' && asset.mimeType.startsWith('video/');
  return (
    <li className="asset-picker__card">
      <div className="asset-picker__preview">
        {isVideo ? (
          <video ref={keepMuted} src={src} muted loop autoPlay playsInline preload="metadata" />
        ) : (
          <img src={src} alt={asset.fileName} loading="lazy" />
        )}
      </div>
      <p className="asset-picker__name" title={asset.fileName}>
        {asset.fileName}
      </p>
      <Button size="small" aria-label={`Use Asset ${asset.fileName}`} onClick={onUse}>
        Use Asset
      </Button>
    </li>
  );
}

export function AssetUrlPickerDialog(props: AssetUrlPickerModalProps) {
  const { target } = props;
  if (!target) return null;
  const candidates = props.assetUrlPickerCandidates;
  return (
    <DialogFrame label={target.title} onClose={props.closeAssetUrlPicker} className="asset-picker">
      <h2 className="dialog-box__title">{target.title}</h2>
      <p className="dialog-box__lead">Enter a URL, pick an existing asset, or upload a new one.</p>

      {/* Enter in the URL field uses it, like "Use URL"; the search field below has no such action. */}
      <form
        className="asset-picker__direct"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          props.confirmAssetUrlPickerValue();
        }}
      >
        <TextField
          label="Direct URL"
          value={props.assetUrlPickerValue}
          onChange={props.setAssetUrlPickerValue}
          placeholder="https://example.com/image.png"
        />
        <Button type="submit" variant="primary" disabled={props.assetUrlPickerValue.trim() === ''}>
          Use URL
        </Button>
      </form>

      <div className="asset-picker__toolbar">
        <TextField
          className="asset-picker__search"
          label="Search existing assets"
          hideLabel
          type="search"
          value={props.assetUrlPickerSearch}
          onChange={props.setAssetUrlPickerSearch}
          placeholder="Search existing assets..."
        />
        <Button disabled={props.isUploadingAssets} onClick={() => props.pickerUploadRef.current?.click()}>
          {props.isUploadingAssets ? 'Uploading...' : 'Upload New'}
        </Button>
        <Button variant="ghost" onClick={props.requestAssetsView}>
          Open Assets
        </Button>
        <input
          ref={props.pickerUploadRef}
          className="visually-hidden"
          type="file"
          accept="image/*,video/*"
          tabIndex={-1}
          aria-hidden="true"
          onChange={props.uploadAssetFromPicker}
        />
      </div>
      <ErrorLine className="asset-picker__error" text={props.assetUrlPickerError} />

      {props.mediaAssets.length === 0 ? (
        <p className="asset-picker__empty">No uploaded assets yet.</p>
      ) : candidates.length === 0 ? (
        <p className="asset-picker__empty">No assets match your search.</p>
      ) : (
        <ul className="asset-picker__grid" aria-label="Existing assets">
          {candidates.map((asset) => (
            <AssetCard
              key={asset.id}
              asset={asset}
              base={props.localServerBase}
              onUse={() => props.selectAssetFromPicker(asset)}
            />
          ))}
        </ul>
      )}

      <div className="dialog-box__actions">
        <Button onClick={props.closeAssetUrlPicker}>Close</Button>
      </div>
    </DialogFrame>
  );
}
