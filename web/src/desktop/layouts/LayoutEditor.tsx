// The "editor" subview: the open layout's header with its options, the deck background, and the
// deck preview beside the key editor. Edits reach the panels by the model's automatic push.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import type { GridLayoutStyle, SavedGridLayout } from '../../core/types';
import { Button } from '../../ui/Button';
import { Card } from '../../ui/Card';
import { ErrorLine, NoticeLine, StatusLines } from '../../ui/StatusLine';
import type { LayoutViewModel } from '../model/useLayoutsModel';
import { DeckPreview } from './DeckPreview';
import { StyleBackgroundControl, type StyleBackgroundControlProps } from './editor/BackgroundPickerControl';
import { KeyEditorPanel } from './editor/KeyEditorPanel';
import { LayoutOptionDialogs, type OptionDialogsState } from './LayoutOptionDialogs';
import { MenuButton } from './MenuButton';
import { scrollerOf } from './scroller';
import '../../ui/caption.css';
import './LayoutEditor.css';

// While a key is selected, a press anywhere but on a key or in the key editor clears the selection.
// A dialog (the asset picker a key's background or URL opened, say) is no press outside: the key
// stays selected whether the dialog picks something or is cancelled.
function useDeselectOutside(selected: boolean, panelRef: RefObject<HTMLElement>, deselect: () => void) {
  useEffect(() => {
    if (!selected) return undefined;
    const onPress = (event: PointerEvent) => {
      const target = event.target;
      if (!(target instanceof Element)) return;
      if (target.closest('.deck-preview__key, .dialog-overlay') || panelRef.current?.contains(target)) return;
      deselect();
    };
    document.addEventListener('pointerdown', onPress, true);
    return () => document.removeEventListener('pointerdown', onPress, true);
  }, [selected, panelRef, deselect]);
}

// While the pointer is over the deck and the key editor, their area keeps the tallest height it had
// since the pointer came: a shorter key editor for the next key would shorten the page, and a page
// scrolled near its end would then move the deck under the pointer. The height is let go when the
// pointer leaves.
function useHeightHeldUnderPointer(areaRef: RefObject<HTMLElement>) {
  useEffect(() => {
    const area = areaRef.current;
    if (!area) return undefined;
    const hold = () => area.style.setProperty('--held-height', `${area.getBoundingClientRect().height}px`);
    const release = () => area.style.removeProperty('--held-height');
    area.addEventListener('pointerdown', hold, true);
    area.addEventListener('pointerleave', release);
    return () => {
      area.removeEventListener('pointerdown', hold, true);
      area.removeEventListener('pointerleave', release);
      release();
    };
  }, [areaRef]);
}

// After a key is selected its editor starts in view: scrolled far down a long editor, the page
// would otherwise leave the next key's shorter one out of sight above (the held height keeps the
// page long). The page goes back just far enough to show the editor's top at its scroll margin,
// the distance at which the deck sticks: the deck, stuck there, stays where it was. Drawn before
// the frame is painted, so the editor never shows out of place.
function useEditorTopInView(panelRef: RefObject<HTMLElement>, index: number | null) {
  useLayoutEffect(() => {
    const panel = panelRef.current;
    if (index === null || !panel) return;
    const scroller = scrollerOf(panel);
    const viewTop = scroller === document.scrollingElement ? 0 : scroller.getBoundingClientRect().top + scroller.clientTop;
    const margin = Number.parseFloat(getComputedStyle(panel).scrollMarginTop) || 0;
    const hidden = viewTop + margin - panel.getBoundingClientRect().top;
    // Rounded up: the editor's top ends at the margin or a fraction of a pixel above it, where the
    // deck stays stuck, never a fraction below it, where the deck would follow.
    if (hidden > 0) scroller.scrollTop = Math.ceil(scroller.scrollTop - hidden);
  }, [panelRef, index]);
}

// The sync line: a push out, changes the program refused (not saved until one goes through), or
// everything sent.
const SYNC_TEXT = {
  busy: 'Syncing live changes...',
  refused: 'Changes not saved',
  synced: 'Synced live',
} as const;

interface EditorHeaderProps {
  name: string;
  syncState: keyof typeof SYNC_TEXT;
  isSavingGrid: boolean;
  isLayoutEditMode: boolean;
  setActiveDisabled: boolean;
  deleteDisabled: boolean;
  showDialog: OptionDialogsState['show'];
  requestLayoutSubview: LayoutViewModel['requestLayoutSubview'];
}

// The parts of the editor that do not show the keys are drawn again only when their own props
// change: a keystroke in a key's label draws the deck's one key and the key editor, not these.
const EditorHeader = memo(function EditorHeader(props: EditorHeaderProps) {
  const { name, syncState, isSavingGrid, isLayoutEditMode, showDialog } = props;
  return (
    <header className="layout-editor__header">
      <Button
        variant="secondary"
        className="layout-editor__back"
        aria-label="Back to list"
        title="Back to list"
        disabled={isSavingGrid}
        onClick={() => void props.requestLayoutSubview('manage')}
      >
        ←
      </Button>
      <div className="layout-editor__titles">
        <p className="caption layout-editor__kicker">Layout Editor</p>
        <h2 className="layout-editor__name">{name}</h2>
        <p className={`layout-editor__sync${syncState === 'synced' ? '' : ` layout-editor__sync--${syncState}`}`}>
          {SYNC_TEXT[syncState]}
        </p>
      </div>
      <MenuButton
        className="layout-editor__options"
        aria-label="Layout options"
        tooltip="Layout options"
        disabled={isSavingGrid}
        align="end"
        entries={[
          { label: 'Rename', onSelect: () => showDialog('rename'), disabled: !isLayoutEditMode },
          { label: 'Change Grid Size', onSelect: () => showDialog('grid'), disabled: !isLayoutEditMode },
          { label: 'Set As Active', onSelect: () => showDialog('set_active'), disabled: props.setActiveDisabled },
          { label: 'Delete', onSelect: () => showDialog('delete'), disabled: props.deleteDisabled, danger: true },
        ]}
      >
        ⋯
      </MenuButton>
    </header>
  );
});

const EditorStatus = memo(function EditorStatus({ notice, error }: { notice: string; error: string }) {
  return (
    <StatusLines className="layout-editor__status" bounded>
      <NoticeLine text={notice} />
      <ErrorLine text={error} />
    </StatusLines>
  );
});

type DeckVisualsProps = Omit<StyleBackgroundControlProps<GridLayoutStyle>, 'label' | 'pickerTitle'>;

const DeckVisuals = memo(function DeckVisuals(props: DeckVisualsProps) {
  return (
    <Card title="Visuals" className="layout-editor__visuals">
      <StyleBackgroundControl label="Deck background" pickerTitle="Layout Background Media" {...props} />
      <p className="layout-editor__visuals-note">Applies live to clients and preview.</p>
    </Card>
  );
});

export interface LayoutEditorProps {
  model: LayoutViewModel;
  layout: SavedGridLayout;
  dialogs: OptionDialogsState;
}

export function LayoutEditor({ model, layout, dialogs }: LayoutEditorProps) {
  const panelRef = useRef<HTMLElement>(null);
  const workspaceRef = useRef<HTMLDivElement>(null);
  const { gridStore, isSavingGrid, isLayoutEditMode, selectedGridIndex } = model;
  const grid = layout.layout;
  const button = selectedGridIndex === null ? null : (grid.buttons[selectedGridIndex] ?? null);
  const isActive = gridStore?.activeLayoutId === layout.id;
  const syncState: keyof typeof SYNC_TEXT = isSavingGrid ? 'busy' : model.hasRefusedChanges ? 'refused' : 'synced';
  const { setSelectedGridIndex, patchLayoutStyle } = model;
  const deselect = useCallback(() => setSelectedGridIndex(null), [setSelectedGridIndex]);
  useDeselectOutside(selectedGridIndex !== null, panelRef, deselect);
  useHeightHeldUnderPointer(workspaceRef);
  useEditorTopInView(panelRef, selectedGridIndex);

  const layoutId = layout.id;
  const patchDeckStyle = useCallback(
    (change: (style: GridLayoutStyle) => GridLayoutStyle) => patchLayoutStyle(layoutId, change),
    [patchLayoutStyle, layoutId],
  );

  return (
    <section className="layout-editor" aria-label="Layout editor">
      <EditorHeader
        name={layout.name}
        syncState={syncState}
        isSavingGrid={isSavingGrid}
        isLayoutEditMode={isLayoutEditMode}
        setActiveDisabled={!gridStore || isSavingGrid || isActive}
        deleteDisabled={!gridStore || gridStore.layouts.length < 2 || isSavingGrid}
        showDialog={dialogs.show}
        requestLayoutSubview={model.requestLayoutSubview}
      />

      <EditorStatus notice={model.gridNotice} error={model.gridError} />

      <DeckVisuals
        style={grid.style}
        patchStyle={patchDeckStyle}
        localServerBase={model.localServerBase}
        disabled={!isLayoutEditMode}
        uploading={model.isUploadingAssets}
        openAssetUrlPicker={model.openAssetUrlPicker}
      />

      <p className="layout-editor__hint">Select a key on the deck to edit design and function.</p>
      <div ref={workspaceRef} className="layout-editor__workspace">
        <DeckPreview
          grid={grid}
          selectedIndex={selectedGridIndex}
          mediaBase={model.localServerBase}
          onSelect={setSelectedGridIndex}
        />
        <KeyEditorPanel ref={panelRef} model={model} layoutId={layout.id} index={selectedGridIndex} button={button} />
      </div>

      <LayoutOptionDialogs model={model} layout={layout} dialogs={dialogs} />
    </section>
  );
}
