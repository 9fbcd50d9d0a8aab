// A card's preview: an image that the browser loads lazily, or a muted, looping inline video that
// gets its source only once it comes near the visible part of the view and is paused while it is
// out of sight, so a library of large videos neither downloads nor decodes what nobody sees.
import { useEffect, useRef, useState } from 'react';
import { resolveMediaUrl } from '../../core/presentation';
import type { MediaAssetInfo } from '../../core/types';
import { isVideoAsset } from '../model/assetList';

// How far outside the visible part a video starts loading.
const VIDEO_LOAD_MARGIN = '200px';

function LazyVideo({ src, label }: { src: string; label: string }) {
  const ref = useRef<HTMLVideoElement>(null);
  const canObserve = typeof IntersectionObserver !== 'undefined';
  const [isNear, setIsNear] = useState(!canObserve);
  const [wasNear, setWasNear] = useState(!canObserve);
  // The first start is the autoplay's; play() only resumes what going out of sight paused.
  const pausedOutOfSight = useRef(false);

  useEffect(() => {
    const video = ref.current;
    if (!video || !canObserve) return undefined;
    const observer = new IntersectionObserver(
      (entries) => {
        const near = entries.some((entry) => entry.isIntersecting);
        setIsNear(near);
        if (near) setWasNear(true);
      },
      { rootMargin: VIDEO_LOAD_MARGIN },
    );
    observer.observe(video);
    return () => observer.disconnect();
  }, [canObserve]);

  useEffect(() => {
    const video = ref.current;
    if (!video || !wasNear) return;
    // Muted before it starts, so it may play by itself.
    video.defaultMuted = true;
    video.muted = true;
    if (isNear && pausedOutOfSight.current) {
      pausedOutOfSight.current = false;
      void video.play()?.catch(() => undefined);
    } else if (!isNear && !video.paused) {
      pausedOutOfSight.current = true;
      video.pause();
    }
  }, [isNear, wasNear]);

  return (
    <video
      ref={ref}
      src={wasNear ? src : undefined}
      aria-label={label}
      muted
      loop
      playsInline
      autoPlay={wasNear}
      preload={wasNear ? 'auto' : 'none'}
    />
  );
}

export function AssetPreview({ asset, base }: { asset: MediaAssetInfo; base: string }) {
  const src = resolveMediaUrl(asset.urlPath, base);
  if (isVideoAsset(asset)) {
    return (
      <>
        <LazyVideo src={src} label={asset.fileName} />
        <span className="asset-preview__video-mark" aria-hidden="true" />
      </>
    );
  }
  return <img src={src} alt={asset.fileName} loading="lazy" decoding="async" />;
}
