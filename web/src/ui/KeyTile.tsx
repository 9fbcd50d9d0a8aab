// One key of a button grid, as phones and the editor's deck preview draw it: the button's own
// colour or picture (or the key gradient), a video behind the label when the medium is a video,
// and the label as plain text with its line breaks, broken only between words and drawn smaller
// when a word is wider than the key or its lines taller (useLabelFit). Lines cut at the floor are
// drawn as the fit broke them, and the key is then named by its whole label. Callers wire up the
// events.
import { useRef, type ButtonHTMLAttributes, type CSSProperties } from 'react';
import {
  getButtonVisualStyle,
  isVideoMediaUrl,
  resolveMediaUrl,
  type ButtonVisualStyle,
} from '../core/presentation';
import type { GridButton } from '../core/types';
import { labelLineHeight } from './labelFit';
import { useLabelFit } from './useLabelFit';
import './KeyTile.css';

export type KeyTileLook = 'rest' | 'pressed' | 'tap' | 'double_tap';

export interface KeyTileProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'style' | 'children'> {
  label: string;
  visual: ButtonVisualStyle;
  // The resolved medium when it is a video; pictures come in `visual` as a background.
  videoUrl?: string;
  look?: KeyTileLook;
}

const LOOK_CLASS: Record<KeyTileLook, string> = {
  rest: '',
  pressed: ' key-tile--pressed',
  tap: ' key-tile--tap',
  double_tap: ' key-tile--double-tap',
};

// Autoplay needs the element muted before it starts; React sets `muted` only as a property.
function keepMuted(video: HTMLVideoElement | null) {
  if (!video) return;
  video.defaultMuted = true;
  video.muted = true;
}

export function KeyTile({ label, visual, videoUrl, look = 'rest', className, type = 'button', ...rest }: KeyTileProps) {
  const keyRef = useRef<HTMLButtonElement>(null);
  const labelRef = useRef<HTMLSpanElement>(null);
  const ownSize = Number.parseFloat(visual.fontSize);
  const fit = useLabelFit(labelRef, label, ownSize, keyRef);
  const labelStyle: CSSProperties = {
    fontSize: fit.fontSize === ownSize ? undefined : `${fit.fontSize}px`,
    lineHeight: `${labelLineHeight(fit.fontSize)}px`,
    maxHeight: fit.boxHeight === null ? undefined : `${fit.boxHeight}px`,
  };
  const ownFace = visual.backgroundColor !== undefined || visual.backgroundImage !== undefined;
  const classes = `key-tile${LOOK_CLASS[look]}${ownFace ? ' key-tile--own-face' : ''}${className ? ` ${className}` : ''}`;
  return (
    <button
      ref={keyRef}
      type={type}
      className={classes}
      style={visual}
      data-look={look}
      aria-label={fit.shown === null ? undefined : label}
      {...rest}
    >
      {videoUrl ? (
        <video
          ref={keepMuted}
          className="key-tile__video"
          src={videoUrl}
          muted
          loop
          autoPlay
          playsInline
          aria-hidden="true"
          tabIndex={-1}
        />
      ) : null}
      <span
        ref={labelRef}
        className="key-tile__label"
        style={labelStyle}
        data-cut={fit.cut || undefined}
        data-lines={fit.lines ?? undefined}
      >
        {fit.shown ?? label}
      </span>
    </button>
  );
}

// A layout's column or row count as grid tracks: at least one.
export function trackCount(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 1 ? Math.floor(value) : 1;
}

// The text a key shows: an empty label reads as the key's number.
export function keyLabel(label: string, index: number): string {
  return label === '' ? `Button ${index + 1}` : label;
}

export interface GridButtonKeyProps extends Omit<KeyTileProps, 'label' | 'visual' | 'videoUrl'> {
  button: GridButton;
  index: number;
  // What the button's medium is resolved against: the server the page talks to.
  mediaBase: string;
}

// The key of one button of a layout, at its position in the list.
export function GridButtonKey({ button, index, mediaBase, ...rest }: GridButtonKeyProps) {
  const mediaUrl = resolveMediaUrl(button.style.backgroundMediaUrl, mediaBase);
  return (
    <KeyTile
      label={keyLabel(button.label, index)}
      visual={getButtonVisualStyle(button, mediaUrl)}
      videoUrl={isVideoMediaUrl(mediaUrl) ? mediaUrl : undefined}
      {...rest}
    />
  );
}
