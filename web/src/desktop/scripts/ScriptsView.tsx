// Scripts: the saved scripts on the left, the one draft on the right with its save, test run and
// delete, and the captured output of the last test run.
import { useId } from 'react';
import type { ScriptRunResult, UserScriptLanguage } from '../../core/types';
import { Button } from '../../ui/Button';
import { Card } from '../../ui/Card';
import { ErrorLine, NoticeLine } from '../../ui/StatusLine';
import { TextField } from '../../ui/TextField';
import { codePlaceholder, SCRIPT_RUNTIMES } from '../model/scriptDraft';
import type { ScriptsViewProps } from '../model/useScriptsModel';
import { SelectField } from '../SelectField';
import { ViewHeader } from '../ViewHeader';
import '../DataView.css';
import './ScriptsView.css';

function OutputBlock({ caption, text }: { caption: string; text: string }) {
  const id = useId();
  if (text === '') return null;
  return (
    <div className="script-result__output">
      <p id={id} className="script-result__caption">
        {caption}
      </p>
      <pre className="script-result__pre" aria-labelledby={id} tabIndex={0}>
        {text}
      </pre>
    </div>
  );
}

function RunResultPanel({ result }: { result: ScriptRunResult }) {
  const ok = result.ok === true;
  return (
    <section className={`script-result script-result--${ok ? 'ok' : 'failed'}`} aria-label="Test result">
      {ok ? (
        <NoticeLine className="script-result__message" text={result.message} />
      ) : (
        <ErrorLine className="script-result__message" text={result.message} />
      )}
      <p className="script-result__exit">
        Exit code: <code>{String(result.exitCode)}</code>
      </p>
      <OutputBlock caption="stdout" text={typeof result.stdout === 'string' ? result.stdout : ''} />
      <OutputBlock caption="stderr" text={typeof result.stderr === 'string' ? result.stderr : ''} />
    </section>
  );
}

export function ScriptsView(props: ScriptsViewProps) {
  const codeId = useId();
  const { scripts, selectedScriptId } = props;
  const isSaved = selectedScriptId !== '' && scripts.some((script) => script.id === selectedScriptId);
  const isDeleting = isSaved && props.deletingScriptId === selectedScriptId;

  return (
    <div className="view-body scripts-view">
      <div className="data-view__top">
        <ViewHeader title="Scripts" lead="Create reusable scripts and link them to layout button triggers." />
        <div className="data-view__actions">
          <Button variant="primary" onClick={props.createScriptDraft}>
            New Script
          </Button>
        </div>
      </div>

      <div className="scripts-layout">
        <Card title="Saved Scripts" className="scripts-list">
          {scripts.length === 0 ? (
            <p className="scripts-list__empty">No scripts yet.</p>
          ) : (
            <ul className="scripts-list__items">
              {scripts.map((script) => (
                <li key={script.id}>
                  <button
                    type="button"
                    className={`scripts-list__item${script.id === selectedScriptId ? ' scripts-list__item--selected' : ''}`}
                    aria-current={script.id === selectedScriptId ? 'true' : undefined}
                    onClick={() => props.selectScript(script.id)}
                  >
                    <span className="scripts-list__name">{script.name}</span>
                    <span className="scripts-list__language">{script.language}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </Card>

        <section className="card scripts-editor" aria-label="Script editor" aria-busy={props.isRunningScript}>
          <div className="scripts-editor__fields">
            <TextField
              label="Script Name"
              value={props.draftName}
              onChange={props.setDraftName}
              placeholder="Launch Local Service"
            />
            <SelectField<UserScriptLanguage>
              label="Runtime"
              value={props.draftLanguage}
              options={SCRIPT_RUNTIMES}
              onChange={props.setDraftLanguage}
            />
          </div>
          <div className="scripts-editor__code">
            <label className="text-field__label" htmlFor={codeId}>
              Code
            </label>
            <textarea
              id={codeId}
              className="scripts-editor__textarea"
              value={props.draftCode}
              onChange={(event) => props.setDraftCode(event.target.value)}
              placeholder={codePlaceholder(props.draftLanguage)}
              spellCheck={false}
              autoComplete="off"
              autoCapitalize="off"
              autoCorrect="off"
              wrap="off"
            />
          </div>
          <div className="scripts-editor__actions">
            <Button variant="primary" disabled={props.isSavingScript} onClick={() => void props.saveScriptDraft()}>
              {props.isSavingScript ? 'Saving...' : isSaved ? 'Save Script' : 'Create Script'}
            </Button>
            <Button disabled={props.isRunningScript} onClick={() => void props.runScriptDraft()}>
              {props.isRunningScript ? (
                <>
                  <span className="scripts-editor__spinner" aria-hidden="true" />
                  Running...
                </>
              ) : (
                'Test Script'
              )}
            </Button>
            {isSaved ? (
              <Button
                variant="danger"
                className="scripts-editor__delete"
                disabled={isDeleting}
                onClick={() => void props.deleteScript()}
              >
                {isDeleting ? 'Deleting...' : 'Delete'}
              </Button>
            ) : null}
          </div>
          {props.scriptRunResult ? <RunResultPanel result={props.scriptRunResult} /> : null}
        </section>
      </div>

      <div className="data-view__lines">
        <NoticeLine text={props.scriptsNotice} />
        <ErrorLine text={props.scriptsError} />
      </div>
    </div>
  );
}
