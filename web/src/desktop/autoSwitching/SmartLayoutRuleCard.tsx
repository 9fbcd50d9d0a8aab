// One rule of the Auto-switching view: its head (drag handle, position, type, state, buttons), the
// one-line summary, and while expanded the rule as a sentence with its further settings.
import type { DragEvent, KeyboardEvent, ReactNode, Ref } from 'react';
import type { SmartLayoutRule } from '../../core/types';
import type { LayoutViewModel } from '../model/useLayoutsModel';
import {
  layoutChoicesFor,
  toggledRule,
  withChromeScope,
  withLayout,
  withMatcher,
  withMatchType,
  withSwitchType,
  withTabUrlRegex,
  withUserVariable,
} from '../model/smartLayoutDraft';
import { RuleIcon } from './RuleIcon';
import {
  CHROME_SCOPE_OPTIONS,
  matcherPlaceholder,
  matchModeOptions,
  readsName,
  ruleControlId,
  SWITCH_TYPE_OPTIONS,
  switchTypeLabel,
  TAB_URL_REGEX_PLACEHOLDER,
  type RuleControl,
} from './ruleSentence';
import { SwitchButton } from './SwitchButton';
import '../../ui/caption.css';
import '../../ui/field.css';
import '../SelectField.css';

export interface RuleDragHandlers {
  onDragStart(event: DragEvent<HTMLElement>): void;
  onDragOver(event: DragEvent<HTMLElement>): void;
  onDrop(event: DragEvent<HTMLElement>): void;
  onDragEnd(): void;
  onHandleKeyDown(event: KeyboardEvent<HTMLElement>): void;
}

export interface SmartLayoutRuleCardProps {
  model: LayoutViewModel;
  rule: SmartLayoutRule;
  index: number;
  expanded: boolean;
  onToggleExpanded(): void;
  onDuplicate(): void;
  isDragSource: boolean;
  isDropTarget: boolean;
  drag: RuleDragHandlers;
  handleRef: Ref<HTMLSpanElement>;
}

export function SmartLayoutRuleCard(props: SmartLayoutRuleCardProps) {
  const { model, rule, index, expanded, drag } = props;
  const saving = model.isSavingSmartLayout;
  const switchType = model.smartLayoutSwitchTypeForRule(rule);
  const chromeMode = model.smartLayoutChromeMatchModeForRule(rule);
  const change = (edit: (current: SmartLayoutRule) => SmartLayoutRule) => model.updateSmartLayoutRuleAt(index, edit);
  const idOf = (control: RuleControl) => ruleControlId(rule, index, control, model.toSafeDomId);
  const position = index + 1;
  const classes = `smart-rule${props.isDragSource ? ' smart-rule--dragging' : ''}${props.isDropTarget ? ' smart-rule--drop-target' : ''}${rule.enabled ? '' : ' smart-rule--paused'}`;

  return (
    <li className={classes} onDragOver={drag.onDragOver} onDrop={drag.onDrop}>
      <div className="smart-rule__head">
        {/* A span, since browsers do not start a drag from a button; it is focusable and moves the
            rule with the arrow keys. */}
        <span
          ref={props.handleRef}
          role="button"
          tabIndex={0}
          className="smart-rule__handle"
          draggable
          title="Drag to reorder"
          aria-label={`Drag rule ${position} to reorder`}
          aria-keyshortcuts="ArrowUp ArrowDown"
          onDragStart={drag.onDragStart}
          onDragEnd={drag.onDragEnd}
          onKeyDown={drag.onHandleKeyDown}
        >
          <RuleIcon name="grip" />
        </span>
        <div className="smart-rule__pills">
          <span className="smart-pill smart-pill--strong">{`Rule ${position}`}</span>
          <span className="smart-pill">{switchTypeLabel(switchType)}</span>
          <span className={`smart-pill ${rule.enabled ? 'smart-pill--success' : 'smart-pill--muted'}`}>{rule.enabled ? 'Active' : 'Paused'}</span>
        </div>
        <div className="smart-rule__buttons">
          <button
            type="button"
            className="smart-icon-button"
            title={expanded ? 'Collapse to summary' : 'Edit rule'}
            aria-label={expanded ? 'Collapse to summary' : 'Edit rule'}
            aria-expanded={expanded}
            onClick={props.onToggleExpanded}
          >
            <RuleIcon name={expanded ? 'collapse' : 'expand'} />
          </button>
          <button
            type="button"
            className="smart-icon-button"
            title="Duplicate rule"
            aria-label="Duplicate rule"
            disabled={saving}
            onClick={props.onDuplicate}
          >
            <RuleIcon name="duplicate" />
          </button>
          <button
            type="button"
            className="smart-icon-button smart-icon-button--danger"
            title="Delete rule"
            aria-label="Delete rule"
            disabled={saving}
            onClick={() => model.removeSmartLayoutRuleAt(index)}
          >
            <RuleIcon name="delete" />
          </button>
        </div>
      </div>
      <p className="smart-rule__summary">{model.smartLayoutRuleSummary(rule, switchType, chromeMode)}</p>

      {expanded ? (
        <div className="smart-rule__body">
          <p className="caption smart-rule__caption">Sentence Logic</p>
          <div className="smart-rule__sentence">
            <label className="smart-rule__word" htmlFor={idOf('switch-type')}>
              IF
            </label>
            <OptionSelect
              id={idOf('switch-type')}
              value={switchType}
              options={SWITCH_TYPE_OPTIONS}
              disabled={saving}
              onChange={(value) => change((current) => withSwitchType(current, value, model.userVariableNames))}
            />
            <label className="smart-rule__word" htmlFor={idOf('matcher')}>
              IS
            </label>
            <input
              id={idOf('matcher')}
              className="field-control smart-field smart-field--matcher"
              type="text"
              value={rule.appMatcher}
              placeholder={matcherPlaceholder(rule, switchType, model.smartLayoutMatcherPlaceholder)}
              autoComplete="off"
              spellCheck={false}
              disabled={saving}
              onChange={(event) => change((current) => withMatcher(current, event.target.value))}
            />
            <label className="smart-rule__word" htmlFor={idOf('layout-id')}>
              THEN
            </label>
            <LayoutSelect model={model} rule={rule} index={index} id={idOf('layout-id')} disabled={saving} />
          </div>

          <div className="smart-rule__settings">
            <Setting label="Match Mode" id={idOf('match-type')}>
              <OptionSelect
                id={idOf('match-type')}
                value={rule.matchType}
                options={matchModeOptions(switchType)}
                disabled={saving}
                onChange={(value) => change((current) => withMatchType(current, value))}
              />
              <p className="smart-rule__hint">
                Reads <code>{readsName(rule, model.SMART_LAYOUT_SOURCE_VARIABLE_LABEL)}</code>
              </p>
            </Setting>

            {switchType === 'chrome' ? (
              <Setting label="Chrome Scope" id={idOf('chrome-mode')}>
                <OptionSelect
                  id={idOf('chrome-mode')}
                  value={chromeMode}
                  options={CHROME_SCOPE_OPTIONS}
                  disabled={saving}
                  onChange={(value) => change((current) => withChromeScope(current, value))}
                />
              </Setting>
            ) : null}

            {switchType === 'variable' ? (
              <Setting label="User Variable" id={idOf('user-variable')}>
                <OptionSelect
                  id={idOf('user-variable')}
                  value={rule.userVariableName}
                  options={[{ value: '', label: 'Select variable' }, ...model.userVariableNames.map((name) => ({ value: name, label: name }))]}
                  disabled={saving}
                  onChange={(value) => change((current) => withUserVariable(current, value))}
                />
                {model.userVariableNames.length === 0 ? (
                  <p className="smart-rule__hint">Create user variables in Variables page first.</p>
                ) : null}
              </Setting>
            ) : null}

            {switchType === 'chrome' && chromeMode === 'profile_and_tab_url_regex' ? (
              <Setting label="Tab URL Regex" id={idOf('tab-url-regex')} wide>
                <input
                  id={idOf('tab-url-regex')}
                  className="field-control smart-field smart-field--mono"
                  type="text"
                  value={rule.browserTabUrlRegex}
                  placeholder={TAB_URL_REGEX_PLACEHOLDER}
                  autoComplete="off"
                  spellCheck={false}
                  disabled={saving}
                  onChange={(event) => change((current) => withTabUrlRegex(current, event.target.value))}
                />
                <p className="smart-rule__hint">
                  Applied to <code>CURRENT_BROWSER_TAB_URL</code>
                </p>
              </Setting>
            ) : null}
          </div>

          <div className="smart-rule__toggle">
            <SwitchButton
              label={`Toggle rule ${position}`}
              on={rule.enabled}
              onText="Rule active in execution order"
              offText="Rule paused"
              disabled={saving}
              onToggle={() => change(toggledRule)}
            />
          </div>
        </div>
      ) : null}
    </li>
  );
}

// The layouts this rule may switch to. A rule whose layout is gone (deleted in the Layouts view)
// has no matching choice: the select then shows an empty entry rather than a layout it does not name.
function LayoutSelect({ model, rule, index, id, disabled }: { model: LayoutViewModel; rule: SmartLayoutRule; index: number; id: string; disabled: boolean }) {
  const choices = layoutChoicesFor(model.layouts, model.smartLayoutRules, index);
  const matched = choices.some((layout) => layout.id === rule.layoutId);
  return (
    <span className="select-field__control smart-select">
      <select
        id={id}
        className="field-control smart-field"
        value={matched ? rule.layoutId : ''}
        disabled={disabled}
        onChange={(event) => model.updateSmartLayoutRuleAt(index, (current) => withLayout(current, event.target.value))}
      >
        {matched ? null : <option value="" disabled />}
        {choices.map((layout) => (
          <option key={layout.id} value={layout.id}>
            {layout.name}
          </option>
        ))}
      </select>
    </span>
  );
}

function Setting({ label, id, wide, children }: { label: string; id: string; wide?: boolean; children: ReactNode }) {
  return (
    <div className={`smart-rule__setting${wide ? ' smart-rule__setting--wide' : ''}`}>
      <label className="smart-rule__label" htmlFor={id}>
        {label}
      </label>
      {children}
    </div>
  );
}

interface OptionSelectProps<T extends string> {
  id: string;
  value: T;
  options: ReadonlyArray<{ value: T; label: string }>;
  disabled: boolean;
  onChange(value: T): void;
}

function OptionSelect<T extends string>({ id, value, options, disabled, onChange }: OptionSelectProps<T>) {
  return (
    <span className="select-field__control smart-select">
      <select id={id} className="field-control smart-field" value={value} disabled={disabled} onChange={(event) => onChange(event.target.value as T)}>
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </span>
  );
}
