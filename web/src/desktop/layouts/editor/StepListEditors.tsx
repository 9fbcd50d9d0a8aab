// The editors of the two step-list actions: a sequence ("multi_action") and an on/off switch
// ("multi_action_switch"). Each step has its delay, its single-step action and "Remove Step"; a
// list keeps 1 to 24 steps, so steps never nest and a list is never empty.
import { useId } from 'react';
import { normalizeStepDelayMs } from '../../../core/actions';
import { MAX_MULTI_ACTION_DELAY_MS, MAX_MULTI_ACTION_STEPS } from '../../../core/constants';
import type { ActionOfType, GridActionStep, GridLeafActionType } from '../../../core/types';
import { toSafeDomId } from '../../../core/presentation';
import { Button } from '../../../ui/Button';
import { SelectField } from '../../SelectField';
import {
  addStep,
  leafActionOfNewType,
  patchStepList,
  removeStep,
  setStepDelay,
  type ActionAddress,
  type StepListKey,
} from '../../model/layoutEdits';
import {
  actionTypeOptions,
  changeAt,
  LEAF_ACTION_TYPES,
  LeafActionEditor,
  type ActionEditorEnv,
  type ActionEditorProps,
} from './leafActionEditors';
import { NumberField } from './NumberField';
import './StepListEditors.css';

interface StepListProps {
  title: string;
  lead?: string;
  steps: GridActionStep[];
  list: StepListKey;
  address: ActionAddress;
  idPrefix: string;
  env: ActionEditorEnv;
}

function StepList({ title, lead, steps, list, address, idPrefix, env }: StepListProps) {
  const titleId = useId();
  const patchList = (change: (steps: GridActionStep[]) => GridActionStep[]) =>
    env.patchActionAt(address, (action) => patchStepList(action, list, change));
  const options = actionTypeOptions(LEAF_ACTION_TYPES, env.scripts);
  return (
    <section className="step-list" aria-labelledby={titleId}>
      <h4 id={titleId} className="step-list__title">
        {title}
      </h4>
      {lead ? <p className="step-list__lead">{lead}</p> : null}
      <ol className="step-list__steps">
        {steps.map((step, index) => {
          const stepAddress: ActionAddress = { ...address, step: { list, index } };
          const stepPrefix = toSafeDomId(`${idPrefix}-${list}-${index}`);
          return (
            <li key={index} className="step-list__item">
              <fieldset className="step-card" disabled={env.disabled}>
                <legend className="step-card__title">Step {index + 1}</legend>
                <div className="step-card__fields">
                  <NumberField
                    label="Delay before step (ms)"
                    min={0}
                    max={MAX_MULTI_ACTION_DELAY_MS}
                    value={step.delayMs}
                    onValue={(value) => patchList((current) => setStepDelay(current, index, normalizeStepDelayMs(value)))}
                  />
                  <SelectField
                    label="Step action"
                    value={step.action.type}
                    options={options}
                    onChange={(type: GridLeafActionType) =>
                      env.patchActionAt(stepAddress, () => leafActionOfNewType(type, env))
                    }
                  />
                </div>
                <LeafActionEditor
                  key={`${stepPrefix}-${step.action.type}`}
                  action={step.action}
                  address={stepAddress}
                  idPrefix={stepPrefix}
                  env={env}
                  onChange={changeAt(env, stepAddress, step.action.type)}
                />
                <div className="step-card__actions">
                  <Button
                    size="small"
                    variant="ghost"
                    className="step-card__remove"
                    disabled={steps.length <= 1}
                    onClick={() => patchList((current) => removeStep(current, index))}
                  >
                    Remove Step
                  </Button>
                </div>
              </fieldset>
            </li>
          );
        })}
      </ol>
      <Button size="small" disabled={env.disabled || steps.length >= MAX_MULTI_ACTION_STEPS} onClick={() => patchList(addStep)}>
        Add Step
      </Button>
    </section>
  );
}

export function MultiActionEditor({ action, address, idPrefix, env }: ActionEditorProps<ActionOfType<'multi_action'>>) {
  return (
    <StepList
      title="Sequence Steps"
      lead="Steps run in order. Delay is applied before each step."
      steps={action.steps}
      list="steps"
      address={address}
      idPrefix={idPrefix}
      env={env}
    />
  );
}

export function MultiActionSwitchEditor({ action, address, idPrefix, env, onChange }: ActionEditorProps<ActionOfType<'multi_action_switch'>>) {
  return (
    <div className="switch-editor">
      <SelectField
        label="Initial switch state"
        value={action.initialStateOn ? 'on' : 'off'}
        options={[
          { value: 'off', label: 'Off (first press executes ON sequence)' },
          { value: 'on', label: 'On (first press executes OFF sequence)' },
        ]}
        disabled={env.disabled}
        onChange={(state) => onChange((current) => ({ ...current, initialStateOn: state === 'on' }))}
      />
      <StepList title="ON Sequence" steps={action.onSteps} list="onSteps" address={address} idPrefix={idPrefix} env={env} />
      <StepList title="OFF Sequence" steps={action.offSteps} list="offSteps" address={address} idPrefix={idPrefix} env={env} />
    </div>
  );
}
