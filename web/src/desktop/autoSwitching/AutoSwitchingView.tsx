// The Auto-switching subview of the Layouts view: the smart-layout rules in priority order, the
// engine switch, Save and Reload. Rules are reordered by dragging their handle, or from the
// keyboard with the arrow keys on the handle. The view's own state (expanded rules, the drag, its
// notice and error lines) starts afresh every time it is shown.
import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { defaultSmartLayoutConfig } from '../../core/smartLayout';
import { Button } from '../../ui/Button';
import { Card } from '../../ui/Card';
import { ErrorLine, NoticeLine, StatusLines } from '../../ui/StatusLine';
import {
  dropMoves,
  duplicateSmartLayoutRule,
  freeLayoutIds,
  NO_FREE_LAYOUT_FOR_DUPLICATE,
} from '../model/smartLayoutDraft';
import type { LayoutViewModel } from '../model/useLayoutsModel';
import { SmartLayoutRuleCard } from './SmartLayoutRuleCard';
import { SwitchButton } from './SwitchButton';
import '../../ui/caption.css';
import './AutoSwitchingView.css';

const movedNotice = (position: number) => `Rule moved to position ${position + 1}.`;

// React keys for the rules: their ids, told apart should two rules share one.
function ruleKeys(ids: readonly string[]): string[] {
  const seen = new Map<string, number>();
  return ids.map((id) => {
    const count = seen.get(id) ?? 0;
    seen.set(id, count + 1);
    return count === 0 ? id : `${id}#${count}`;
  });
}

export function AutoSwitchingView({ model }: { model: LayoutViewModel }) {
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const [dragSource, setDragSource] = useState<number | null>(null);
  const [dropTarget, setDropTarget] = useState<number | null>(null);
  const [viewNotice, setViewNotice] = useState('');
  const [viewError, setViewError] = useState('');
  // Read by the drag events that follow dragstart before React has drawn it.
  const dragSourceRef = useRef<number | null>(null);
  const handles = useRef(new Map<number, HTMLElement>());
  const [focusHandleAt, setFocusHandleAt] = useState<number | null>(null);

  const saving = model.isSavingSmartLayout;
  const rules = model.smartLayoutRules;
  const keys = ruleKeys(rules.map((rule) => rule.id));

  // After a move from the keyboard the handle of the moved rule keeps the focus.
  useEffect(() => {
    if (focusHandleAt === null) return;
    handles.current.get(focusHandleAt)?.focus();
    setFocusHandleAt(null);
  }, [focusHandleAt]);

  const showMoved = (position: number) => {
    setViewNotice(movedNotice(position));
    setViewError('');
  };

  const clearDrag = () => {
    dragSourceRef.current = null;
    setDragSource(null);
    setDropTarget(null);
  };

  const duplicate = (position: number) => {
    if (freeLayoutIds(model.layouts, rules).length === 0) {
      setViewError(NO_FREE_LAYOUT_FOR_DUPLICATE);
      setViewNotice('');
      return;
    }
    const nowMs = Date.now();
    model.updateSmartLayoutConfig((config) => duplicateSmartLayoutRule(config, model.layouts, position, nowMs) ?? config);
    setViewNotice('Rule duplicated.');
    setViewError('');
  };

  const dragHandlersFor = (index: number) => ({
    onDragStart(event: DragEvent<HTMLElement>) {
      dragSourceRef.current = index;
      setDragSource(index);
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', String(index));
      const card = event.currentTarget.closest('li');
      if (card) event.dataTransfer.setDragImage(card, 24, 24);
    },
    onDragOver(event: DragEvent<HTMLElement>) {
      if (dragSourceRef.current === null) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'move';
      if (index !== dragSourceRef.current && dropTarget !== index) setDropTarget(index);
    },
    onDrop(event: DragEvent<HTMLElement>) {
      const source = dragSourceRef.current;
      if (source === null) return;
      event.preventDefault();
      for (const [position, direction] of dropMoves(source, index)) model.moveSmartLayoutRule(position, direction);
      clearDrag();
      showMoved(index);
    },
    onDragEnd: clearDrag,
    onHandleKeyDown(event: KeyboardEvent<HTMLElement>) {
      const target = event.key === 'ArrowUp' ? index - 1 : event.key === 'ArrowDown' ? index + 1 : null;
      if (target === null) return;
      event.preventDefault();
      if (target < 0 || target >= rules.length) return;
      model.moveSmartLayoutRule(index, target < index ? 'up' : 'down');
      showMoved(target);
      setFocusHandleAt(target);
    },
  });

  const toggleExpanded = (id: string) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const engineOn = (model.smartLayoutDraft ?? defaultSmartLayoutConfig).enabled;

  return (
    <Card title="Auto Switching" className="auto-switching">
      <div className="auto-switching__header">
        <p className="card__lead auto-switching__lead">Define top-to-bottom rule priority. First enabled match wins.</p>
        <div className="auto-switching__health">
          <span className="caption auto-switching__caption">System Health</span>
          <span className={`smart-pill ${model.running ? 'smart-pill--success' : 'smart-pill--danger'}`}>
            {model.running ? `Accepting (${model.clientCount})` : 'Offline'}
          </span>
          <span className="smart-pill">{`Active: ${model.activeLayoutName}`}</span>
        </div>
      </div>

      <div className="auto-switching__toolbar">
        <SwitchButton
          label="Enable auto switching rules"
          on={engineOn}
          onText="Engine enabled"
          offText="Engine disabled"
          disabled={saving}
          onToggle={() => model.updateSmartLayoutConfig((config) => ({ ...config, enabled: !config.enabled }))}
        />
        <div className="auto-switching__actions">
          <Button disabled={!model.canAddSmartLayoutRule || saving} onClick={() => model.addSmartLayoutRule()}>
            Add Rule
          </Button>
          <Button variant="primary" disabled={model.smartLayoutSaveDisabled} onClick={() => void model.saveSmartLayoutConfig()}>
            {saving ? 'Saving...' : 'Save'}
          </Button>
          <Button variant="ghost" disabled={saving} onClick={() => void model.loadSmartLayoutConfig()}>
            Reload
          </Button>
        </div>
      </div>

      <div className="auto-switching__status">
        <span className={`smart-pill ${model.isSmartLayoutDirty ? 'smart-pill--pending' : 'smart-pill--success'}`}>
          {model.isSmartLayoutDirty ? 'Pending unsaved changes' : 'All rules saved'}
        </span>
        {model.canAddSmartLayoutRule ? null : <span className="smart-pill smart-pill--muted">All layouts already mapped</span>}
      </div>

      <StatusLines className="auto-switching__lines">
        <NoticeLine text={viewNotice} />
        <ErrorLine text={viewError} />
        <NoticeLine text={model.smartLayoutNotice} />
        <ErrorLine text={model.smartLayoutError} />
      </StatusLines>

      {rules.length === 0 ? (
        <p className="auto-switching__empty">
          No auto-switch rules yet. Add your first rule to start routing layouts automatically.
        </p>
      ) : (
        <ol className="smart-rules">
          {model.smartLayoutRulesWithIndex.map(({ rule, index }) => (
            <SmartLayoutRuleCard
              key={keys[index]}
              model={model}
              rule={rule}
              index={index}
              expanded={!collapsed.has(rule.id)}
              onToggleExpanded={() => toggleExpanded(rule.id)}
              onDuplicate={() => duplicate(index)}
              isDragSource={dragSource === index}
              isDropTarget={dropTarget === index}
              drag={dragHandlersFor(index)}
              handleRef={(element) => {
                if (element) handles.current.set(index, element);
                else handles.current.delete(index);
              }}
            />
          ))}
        </ol>
      )}
    </Card>
  );
}
