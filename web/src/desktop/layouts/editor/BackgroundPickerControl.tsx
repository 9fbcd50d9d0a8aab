// The background of a key or of the deck: a swatch of what is set, "Set Background" with a colour
// (the browser's colour chooser) or a medium (the asset picker), and "Clear".
import { useId, useRef, type CSSProperties } from 'react';
import { cssUrl, isVideoMediaUrl, resolveMediaUrl } from '../../../core/presentation';
import type { GridButtonStyle, GridLayoutStyle } from '../../../core/types';
import { Button } from '../../../ui/Button';
import { withBackgroundColor, withBackgroundMedia, withoutBackground } from '../../model/layoutEdits';
import type { AssetUrlPickerTarget } from '../../model/useAssetUrlPicker';
import { MenuButton } from '../MenuButton';
import './BackgroundPickerControl.css';

export const DEFAULT_SWATCH_COLOR = '#1a2a3d';

// The colour chooser only takes "#" and six hex digits: a three-digit colour is spelt out, anything
// else starts the chooser from the default.
export function colorFieldValue(color: string): string {
  const trimmed = color.trim();
  if (/^#[0-9a-f]{6}$/i.test(trimmed)) return trimmed.toLowerCase();
  if (/^#[0-9a-f]{3}$/i.test(trimmed)) {
    return `#${[...trimmed.slice(1).toLowerCase()].map((digit) => digit + digit).join('')}`;
  }
  return DEFAULT_SWATCH_COLOR;
}

export function backgroundCaption(color: string, media: string): string {
  if (media.trim() !== '') return 'Media selected';
  return `Color ${color.trim() || DEFAULT_SWATCH_COLOR}`;
}

// Media are muted before they start, so autoplay is allowed.
function keepMuted(video: HTMLVideoElement | null) {
  if (!video) return;
  video.defaultMuted = true;
  video.muted = true;
}

export interface BackgroundPickerControlProps {
  label: string;
  color: string;
  media: string;
  localServerBase: string;
  disabled: boolean;
  uploading: boolean;
  onColor(color: string): void;
  onPickMedia(): void;
  onClear(): void;
}

export function BackgroundPickerControl(props: BackgroundPickerControlProps) {
  const { label, color, media, localServerBase, disabled, uploading } = props;
  const labelId = useId();
  const colorRef = useRef<HTMLInputElement>(null);
  const mediaUrl = media.trim() === '' ? '' : resolveMediaUrl(media, localServerBase);
  const isVideo = mediaUrl !== '' && isVideoMediaUrl(mediaUrl);
  const swatch: CSSProperties =
    mediaUrl === ''
      ? { backgroundColor: color.trim() || DEFAULT_SWATCH_COLOR }
      : isVideo
        ? {}
        : { backgroundImage: cssUrl(mediaUrl) };

  const openColorChooser = () => {
    const field = colorRef.current;
    if (!field) return;
    try {
      if (typeof field.showPicker === 'function') {
        field.showPicker();
        return;
      }
    } catch {
      // Fall back to a click, which every engine answers with its chooser.
    }
    field.click();
  };

  return (
    <div className="background-picker" role="group" aria-labelledby={labelId}>
      <span id={labelId} className="background-picker__label">
        {label}
      </span>
      <div className="background-picker__row">
        <span className="background-picker__swatch" style={swatch} aria-hidden="true">
          {isVideo ? <video ref={keepMuted} src={mediaUrl} muted loop autoPlay playsInline /> : null}
        </span>
        <MenuButton
          size="small"
          disabled={disabled}
          entries={[
            { label: 'Color', onSelect: openColorChooser, disabled },
            { label: 'Media', onSelect: props.onPickMedia, disabled: disabled || uploading },
          ]}
        >
          Set Background
        </MenuButton>
        <Button size="small" variant="ghost" disabled={disabled || (color.trim() === '' && media.trim() === '')} onClick={props.onClear}>
          Clear
        </Button>
        <input
          ref={colorRef}
          className="background-picker__color visually-hidden"
          type="color"
          tabIndex={-1}
          aria-hidden="true"
          disabled={disabled}
          value={colorFieldValue(color)}
          onChange={(event) => props.onColor(event.target.value)}
        />
      </div>
      <p className="background-picker__caption">{backgroundCaption(color, media)}</p>
    </div>
  );
}

export interface StyleBackgroundControlProps<S extends GridLayoutStyle | GridButtonStyle> {
  label: string;
  // The asset picker's title for this background.
  pickerTitle: string;
  style: S;
  // Changes the style of the key or layout the control was drawn for.
  patchStyle(change: (style: S) => S): void;
  localServerBase: string;
  disabled: boolean;
  uploading: boolean;
  openAssetUrlPicker(target: AssetUrlPickerTarget): void;
}

// The control over a key's or the deck's style: a colour empties the medium, a medium (from the
// asset picker, delivered to this key or layout whatever is selected by then) the colour.
export function StyleBackgroundControl<S extends GridLayoutStyle | GridButtonStyle>(props: StyleBackgroundControlProps<S>) {
  const { label, pickerTitle, style, patchStyle, openAssetUrlPicker } = props;
  return (
    <BackgroundPickerControl
      label={label}
      color={style.backgroundColor}
      media={style.backgroundMediaUrl}
      localServerBase={props.localServerBase}
      disabled={props.disabled}
      uploading={props.uploading}
      onColor={(color) => patchStyle((current) => withBackgroundColor(current, color))}
      onPickMedia={() =>
        openAssetUrlPicker({
          title: pickerTitle,
          currentValue: style.backgroundMediaUrl,
          onPick: (url) => patchStyle((current) => withBackgroundMedia(current, url)),
        })
      }
      onClear={() => patchStyle(withoutBackground)}
    />
  );
}
