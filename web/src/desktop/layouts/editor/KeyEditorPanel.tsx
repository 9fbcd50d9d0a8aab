// The key editor beside the deck: the selected key's "Design" and "Function" tabs, or the hint to
// select a key. Everything shown is read from the store copy on every redraw.
import { forwardRef, memo, useCallback, useId, useRef, type KeyboardEvent } from 'react';
import { GRID_ACTION_TYPES } from '../../../core/actions';
import { BUTTON_LABEL_MAX_LENGTH, DEFAULT_TITLE_FONT_SIZE, GRID_TRIGGERS, MAX_TITLE_FONT_SIZE, MIN_TITLE_FONT_SIZE } from '../../../core/constants';
import { actionForTrigger, triggerLabel } from '../../../core/grid';
import { horizontalAlignToCss, toSafeDomId } from '../../../core/presentation';
import type { EditorTrigger, GridButton, GridButtonStyle } from '../../../core/types';
import { clampDimension, cutCodePoints } from '../../../core/values';
import { SelectField } from '../../SelectField';
import { TextField } from '../../../ui/TextField';
import { actionOfNewType, type ActionAddress } from '../../model/layoutEdits';
import type { EditorPanel, LayoutViewModel } from '../../model/useLayoutsModel';
import { ActionEditor } from './actionEditors';
import { StyleBackgroundControl } from './BackgroundPickerControl';
import { actionTypeOptions, changeAt, type ActionEditorEnv } from './leafActionEditors';
import { NumberField } from './NumberField';
import './KeyEditorPanel.css';

const HORIZONTAL_OPTIONS = [
  { value: 'left', label: 'Left' },
  { value: 'center', label: 'Center' },
  { value: 'right', label: 'Right' },
];
const VERTICAL_OPTIONS = [
  { value: 'top', label: 'Top' },
  { value: 'center', label: 'Center' },
  { value: 'bottom', label: 'Bottom' },
];
const TRIGGER_OPTIONS = GRID_TRIGGERS.map((trigger) => ({ value: trigger, label: triggerLabel(trigger) }));

export function actionEditorEnv(model: LayoutViewModel): ActionEditorEnv {
  return {
    disabled: !model.isLayoutEditMode,
    variableNames: model.userVariableNames,
    scripts: model.scripts,
    hasPicker: true,
    patchActionAt: model.patchActionAt,
    pickLaunchCommandPath: model.pickLaunchCommandPath,
    openAssetUrlPicker: model.openAssetUrlPicker,
    uploadAssetForUrlField: model.uploadAssetForUrlField,
    requestScriptsView: model.requestScriptsView,
    toOpenUrlAddress: model.toOpenUrlAddress,
  };
}

interface TabProps {
  model: LayoutViewModel;
  layoutId: string;
  index: number;
  button: GridButton;
}

interface KeyStyleFieldsProps {
  style: GridButtonStyle;
  patchStyle(change: (style: GridButtonStyle) => GridButtonStyle): void;
  localServerBase: string;
  disabled: boolean;
  uploading: boolean;
  openAssetUrlPicker: LayoutViewModel['openAssetUrlPicker'];
}

// The Design tab's fields below the label. They read only the key's style, which a keystroke in
// the label leaves as it is, so typing draws the label field alone.
const KeyStyleFields = memo(function KeyStyleFields({ style, patchStyle, disabled, ...background }: KeyStyleFieldsProps) {
  return (
    <>
      <StyleBackgroundControl
        label="Button background"
        pickerTitle="Button Background Media"
        style={style}
        patchStyle={patchStyle}
        disabled={disabled}
        {...background}
      />
      <div className="key-editor__pair">
        <SelectField
          label="Title horizontal alignment"
          value={horizontalAlignToCss(style.titleHorizontalAlign)}
          options={HORIZONTAL_OPTIONS}
          disabled={disabled}
          onChange={(titleHorizontalAlign) => patchStyle((current) => ({ ...current, titleHorizontalAlign }))}
        />
        <SelectField
          label="Title vertical alignment"
          value={verticalChoice(style.titleVerticalAlign)}
          options={VERTICAL_OPTIONS}
          disabled={disabled}
          onChange={(titleVerticalAlign) => patchStyle((current) => ({ ...current, titleVerticalAlign }))}
        />
      </div>
      <NumberField
        className="key-editor__font-size"
        label="Title font size"
        min={MIN_TITLE_FONT_SIZE}
        max={MAX_TITLE_FONT_SIZE}
        value={style.titleFontSize}
        disabled={disabled}
        onValue={(size) =>
          patchStyle((current) => ({
            ...current,
            titleFontSize: clampDimension(size, MIN_TITLE_FONT_SIZE, MAX_TITLE_FONT_SIZE, DEFAULT_TITLE_FONT_SIZE),
          }))
        }
      />
    </>
  );
});

function DesignTab({ model, layoutId, index, button }: TabProps) {
  const { patchButtonAt } = model;
  const disabled = !model.isLayoutEditMode;
  const patchStyle = useCallback(
    (change: (style: GridButtonStyle) => GridButtonStyle) =>
      patchButtonAt(layoutId, index, (current) => ({ ...current, style: change(current.style) })),
    [patchButtonAt, layoutId, index],
  );
  return (
    <div className="key-editor__fields">
      <TextField
        label="Label"
        value={button.label}
        placeholder="Button label"
        disabled={disabled}
        onChange={(text) =>
          patchButtonAt(layoutId, index, (current) => ({ ...current, label: cutCodePoints(text, BUTTON_LABEL_MAX_LENGTH) }))
        }
      />
      <KeyStyleFields
        style={button.style}
        patchStyle={patchStyle}
        localServerBase={model.localServerBase}
        disabled={disabled}
        uploading={model.isUploadingAssets}
        openAssetUrlPicker={model.openAssetUrlPicker}
      />
    </div>
  );
}

function verticalChoice(align: unknown): string {
  return align === 'top' || align === 'bottom' ? align : 'center';
}

function FunctionTab({ model, layoutId, index, button }: TabProps) {
  const trigger = model.editorTrigger;
  const action = actionForTrigger(button, trigger);
  const env = actionEditorEnv(model);
  const address: ActionAddress = { layoutId, buttonIndex: index, trigger };
  const idPrefix = toSafeDomId(`key-${index}-${trigger}`);
  return (
    <div className="key-editor__fields">
      <SelectField
        label="Trigger setup"
        value={trigger}
        options={TRIGGER_OPTIONS}
        disabled={env.disabled}
        onChange={(next: EditorTrigger) => model.setEditorTrigger(next)}
      />
      <SelectField
        label={`${triggerLabel(trigger)} action`}
        value={action.type}
        options={actionTypeOptions(GRID_ACTION_TYPES, env.scripts)}
        disabled={env.disabled}
        onChange={(type) => model.patchActionAt(address, () => actionOfNewType(type, env))}
      />
      {env.scripts.length === 0 ? (
        <p className="key-editor__hint">No scripts available. Open Scripts in the sidebar to create one.</p>
      ) : null}
      <ActionEditor
        key={`${idPrefix}-${action.type}`}
        action={action}
        address={address}
        idPrefix={idPrefix}
        env={env}
        onChange={changeAt(env, address, action.type)}
      />
    </div>
  );
}

const TABS: readonly { id: EditorPanel; label: string }[] = [
  { id: 'design', label: 'Design' },
  { id: 'function', label: 'Function' },
];

export interface KeyEditorPanelProps {
  model: LayoutViewModel;
  layoutId: string;
  index: number | null;
  button: GridButton | null;
}

export const KeyEditorPanel = forwardRef<HTMLElement, KeyEditorPanelProps>(function KeyEditorPanel(
  { model, layoutId, index, button },
  ref,
) {
  const headingId = useId();
  const tabsId = useId();
  const tabRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const panel = model.activeEditorPanel;

  // Left and right move between the tabs and show the one they reach.
  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    const next = TABS[(TABS.findIndex((tab) => tab.id === panel) + 1) % TABS.length];
    model.setActiveEditorPanel(next.id);
    tabRefs.current[TABS.indexOf(next)]?.focus();
  };

  return (
    <aside ref={ref} className="key-editor" aria-labelledby={headingId}>
      <header className="key-editor__header">
        <h3 id={headingId} className="key-editor__title">
          {index !== null ? `Button ${index + 1}` : 'Button Editor'}
        </h3>
        <p className="key-editor__subtitle">{index !== null ? 'Live key settings' : 'Select a key to begin'}</p>
      </header>
      {index !== null && button ? (
        <>
          <div className="key-editor__tabs" role="tablist" aria-label="Key settings" onKeyDown={onTabKey}>
            {TABS.map((tab, position) => (
              <button
                key={tab.id}
                ref={(element) => {
                  tabRefs.current[position] = element;
                }}
                type="button"
                role="tab"
                id={`${tabsId}-${tab.id}`}
                aria-selected={panel === tab.id}
                aria-controls={`${tabsId}-panel`}
                tabIndex={panel === tab.id ? 0 : -1}
                className={`key-editor__tab${panel === tab.id ? ' key-editor__tab--active' : ''}`}
                onClick={() => model.setActiveEditorPanel(tab.id)}
              >
                {tab.label}
              </button>
            ))}
          </div>
          <div id={`${tabsId}-panel`} role="tabpanel" aria-labelledby={`${tabsId}-${panel}`} className="key-editor__panel">
            {panel === 'design' ? (
              <DesignTab model={model} layoutId={layoutId} index={index} button={button} />
            ) : (
              <FunctionTab model={model} layoutId={layoutId} index={index} button={button} />
            )}
          </div>
        </>
      ) : (
        <p className="data-view__empty key-editor__empty">Select a key in the deck to edit design and behavior.</p>
      )}
    </aside>
  );
});
